/*
 * Gives a protocol handler its links, log prefix, default event handling and time-out. init arms
 * the timer through startTimeout, which puts a task on the thread's scheduling service; when that
 * task fires, timeout() disarms the timer and reports to the owner named in the context. The
 * context also supplies the log prefix, which is built on first use.
 */
#include "comm/io/stack/AbstractHandler.h"

#include "comm/io/stack/IoStack.h"
#include "comm/logging/CommLog.h"
#include "comm/mcapi/ISessionAgent.h"
#include "comm/schedule/SchedulingService.h"

namespace comm::io::stack {

namespace ev = comm::stack::EventType;

namespace {
// The time-out's action: reaches the handler only while it still exists.
class HandlerTimeout : public comm::schedule::timed::ITimedTask::IAction {
 public:
  explicit HandlerTimeout(std::weak_ptr<AbstractHandler> handler) : handler_(std::move(handler)) {}
  int32_t actionType() const override { return comm::schedule::timed::ActionType::eGeneric; }
  ZTResult execute() override {
    // The locked reference keeps the handler alive until timeout() returns, even if the owner lets
    // go of it meanwhile.
    if (auto handler = handler_.lock()) handler->timeout();
    return ZTError::eNoError;
  }

 private:
  std::weak_ptr<AbstractHandler> handler_;
};
}  // namespace

AbstractHandler::AbstractHandler(int32_t timeoutSeconds, AdjustedTime* clock)
    : clock_(clock ? clock : &AdjustedTime::instance()), timeoutSeconds_(timeoutSeconds) {}

AbstractHandler::~AbstractHandler() { cancelTimer(); }

void AbstractHandler::setContext(const comm::stack::StackContext& context) {
  context_ = context;
  // The prefix holds the old session id and index; dropping it makes logPrefix build a new one.
  tag_.reset();
}

void AbstractHandler::attachLower(comm::stack::StackLinkPtr link) {
  if (link) {
    // The target pointer shares the handler's own count but points at its ILinkTarget base. A
    // handler not held by a shared_ptr gets no target set, though the link is still stored.
    std::shared_ptr<AbstractHandler> self = weak_from_this().lock();
    if (self)
      link->setTarget(std::shared_ptr<comm::stack::ILinkTarget>(self, static_cast<comm::stack::ILinkTarget*>(this)));
  }
  links_.setLowerLink(std::move(link));
}

const logging::ILogPrefix& AbstractHandler::logPrefix() const {
  if (!tag_) tag_ = logging::makeLayerTag(context_.sessionId, name(), context_.index);
  return *tag_;
}

void AbstractHandler::handleInbound(const comm::stack::IStackEvent& event) {
  switch (event.type()) {
    case ev::eClose:
    case ev::eAttach:
    case ev::eDetach:
    case ev::eLayerAdded:
    case ev::ePeerInfo:
    case ev::eShutdown:
      return;
    default:
      logging::logLevel(ZTLogLevel::eWarning, logPrefix(), u"handleInbound: spurious event: %d", event.type());
  }
}

void AbstractHandler::handleOutbound(const comm::stack::IStackEvent& event) {
  logging::logLevel(ZTLogLevel::eWarning, logPrefix(), u"handleOutbound: spurious event: %d", event.type());
}

std::shared_ptr<IoStack> AbstractHandler::device() {
  auto* io = dynamic_cast<IoStack*>(context_.owner);
  // Null when the owner is missing, is not an IoStack or is not held by a shared_ptr.
  return io ? io->weak_from_this().lock() : nullptr;
}

ZTResult AbstractHandler::init() { return startTimeout(timeoutSeconds_); }

void AbstractHandler::cancelTimer() {
  if (!timer_) return;
  timer_->cancel();
  timer_.reset();
}

ZTResult AbstractHandler::startTimeout(int32_t seconds) {
  if (seconds == 0) {
    cancelTimer();
    timeoutSeconds_ = 0;
    return ZTError::eNoError;
  }
  timeoutSeconds_ = seconds;
  auto action = std::make_shared<HandlerTimeout>(weak_from_this());
  std::shared_ptr<comm::schedule::timed::ITimedTask> task;
  // Widened before multiplying: 3,000,000 seconds is 3,000,000,000 ms, too large for 32 bits.
  int64_t due = clock_->now(TimeUnit::eMilliseconds) + static_cast<int64_t>(seconds) * 1000;
  ZTResult result = comm::schedule::timed::createTimedTask(action, due, task);
  if (result.isError()) return result;
  ISessionAgent* agent = getThreadSessionAgent();
  comm::schedule::SchedulingService* service = agent ? agent->schedulingService() : nullptr;
  if (!service) return ZTError::eNullPointer;
  result = service->schedule(task);
  if (result.isError()) return result;
  // The old timer is cancelled only after the new one is scheduled, so a failure above leaves it
  // running.
  cancelTimer();
  timer_ = std::move(task);
  return ZTError::eNoError;
}

void AbstractHandler::timeout() {
  logging::logLevel(ZTLogLevel::eError, logPrefix(), u"timeout: handler timed out after %d seconds", timeoutSeconds_);
  // Comes after the log line because it zeroes timeoutSeconds_, and before the event so that a
  // timer started in response is not cancelled here.
  startTimeout(0);
  comm::stack::sendToOwner(context_, comm::stack::ErrorEvent(ZTError::eTimeout));
}

}  // namespace comm::io::stack
