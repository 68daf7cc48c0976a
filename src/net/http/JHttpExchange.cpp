/*
 * Chains a head-producing stage and a body stage under one deadline and reports a single outcome.
 * The first stage's success starts the second, whose success ends the exchange; failures and
 * time-outs end it from either stage. The running flags decide which stage is current and cause
 * callbacks that arrive after the end to be ignored. The download classes supply the body block
 * and translate the outcome for their listener.
 */
#include "net/http/JHttpExchange.h"

#include "net/socket/JSocket.h"

namespace comm::dodiv {

JHttpExchange::JHttpExchange(std::shared_ptr<JStage> first, JHttpHeadProducer* producer,
                             std::shared_ptr<JHttpBodyStage> second)
    : first_(std::move(first)), second_(std::move(second)) {
  // The head travels from the producer to the body stage, which needs the socket, with this
  // exchange set as the next receiver.
  if (producer) producer->setHeadCallback(second_.get());
  second_->setNextHeadCallback(this);
  first_->setListener(this);
  second_->setListener(this);
}

JHttpExchange::~JHttpExchange() {
  cancelTimer();
  if (running_) (secondRunning_ ? static_cast<JStage&>(*second_) : *first_).cancel();
}

void JHttpExchange::start(JScheduler& scheduler, int32_t ms) {
  startTimer(scheduler, ms);
  // Set before the stage starts, because a stage that finished inside start would otherwise have
  // its callback ignored.
  running_ = true;
  secondRunning_ = false;
  first_->start(scheduler);
}

// Leaves the deadline timer alone, unlike stop; if it fires later, timedOut finds running_ false
// and returns.
void JHttpExchange::cancel() {
  if (!running_) return;
  (secondRunning_ ? static_cast<JStage&>(*second_) : *first_).cancel();
  running_ = false;
  secondRunning_ = false;
}

void JHttpExchange::stop() {
  cancelTimer();
  cancel();
}

void JHttpExchange::onStageSucceeded() {
  if (!running_) return;
  if (!secondRunning_) {
    // Set before the start as well: if the body stage succeeded at once, the callback would
    // otherwise take it for the first stage and start it again.
    secondRunning_ = true;
    second_->start(*scheduler_);
    return;
  }
  cancelTimer();
  running_ = false;
  secondRunning_ = false;
  onExchangeSucceeded();
}

void JHttpExchange::onStageFailed(ZTResult result) {
  if (!running_) return;
  cancelTimer();
  running_ = false;
  secondRunning_ = false;
  onExchangeFailed(result);
}

// Serves both a stage's time-out and the exchange's own deadline. Whichever comes first clears
// running_, so the other has no effect.
void JHttpExchange::timedOut() {
  if (!running_) return;
  cancelTimer();
  cancel();
  onExchangeTimedOut();
}

// Counts finished stages, not bytes: 0 of 2 during the first, 1 of 2 during the second. Once the
// exchange has ended, `done` is back at 0.
void JHttpExchange::progress(uint32_t& done, uint32_t& total) {
  done = secondRunning_ ? 1 : 0;
  total = 2;
}

JHttpDownload::JHttpDownload(std::shared_ptr<JStage> first, JHttpHeadProducer* producer,
                             JHttpDownloadListener* listener)
    : JHttpDownload(std::move(first), producer, listener, std::make_shared<ZTMemBlock>()) {}

// The base is built before the members, so the body stage takes its reference from the parameter,
// which is moved into body_ only afterwards.
JHttpDownload::JHttpDownload(std::shared_ptr<JStage> first, JHttpHeadProducer* producer,
                             JHttpDownloadListener* listener, std::shared_ptr<ZTMemBlock> body)
    : JHttpExchange(std::move(first), producer, std::make_shared<JHttpBodyBufferStage>(*body)),
      body_(std::move(body)),
      listener_(listener) {}

void JHttpDownload::onExchangeSucceeded() {
  if (listener_) listener_->onDownloaded(response_, *body_);
}

void JHttpDownload::onExchangeFailed(const ZTResult& result) {
  if (listener_) listener_->onDownloadFailed(result, response_);
}

void JHttpDownload::onExchangeTimedOut() {
  if (listener_) listener_->onDownloadTimedOut();
}

JHttpUrlDownload::JHttpUrlDownload(std::shared_ptr<JHttpSocketSource> source, JHttpDownloadListener* listener)
    : JHttpUrlDownload(std::make_shared<JHttpUrlStage>(std::move(source)), listener) {}

// The one stage serves as first stage, head producer and target of the setters. The base gets a
// copy of the pointer, and the move into urlStage_ comes last.
JHttpUrlDownload::JHttpUrlDownload(std::shared_ptr<JHttpUrlStage> stage, JHttpDownloadListener* listener)
    : JHttpDownload(stage, stage.get(), listener), urlStage_(std::move(stage)) {}

}  // namespace comm::dodiv
