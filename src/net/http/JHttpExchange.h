// Two stages under one deadline: a stage that produces a response head (a response-head stage or
// a URL stage) and the body stage that reads the body after it. JHttpDownload collects the body
// into a block; JHttpUrlDownload fetches a URL that way. On the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/sched/JTimerTask.h"
#include "net/http/JHttpCoordinator.h"

namespace comm::dodiv {

class JHttpExchange : public JDeadlineTask, public JStageListener, public JHttpHeadCallback {
 public:
  JHttpExchange(std::shared_ptr<JStage> first, JHttpHeadProducer* producer, std::shared_ptr<JHttpBodyStage> second);
  ~JHttpExchange() override;

  void start(JScheduler& scheduler, int32_t ms);
  void cancel();
  void stop();
  bool running() const { return running_; }
  const JHttpResponse& response() const { return response_; }

  void onResponseHead(JHttpResponse& response, const std::shared_ptr<JSocket>&) override { response_ = response; }
  void onStageSucceeded() override;
  void onStageFailed(ZTResult result) override;
  void onStageTimedOut() override { timedOut(); }
  void onTimeout() override { timedOut(); }
  int32_t remainingTime() override { return JDeadlineTask::remainingTime(); }
  void progress(uint32_t& done, uint32_t& total) override;

 protected:
  virtual void onExchangeSucceeded() = 0;
  virtual void onExchangeFailed(const ZTResult& result) = 0;
  virtual void onExchangeTimedOut() = 0;

  JHttpResponse response_;

 private:
  void timedOut();

  std::shared_ptr<JStage> first_;
  std::shared_ptr<JHttpBodyStage> second_;
  bool running_ = false;
  bool secondRunning_ = false;
};

class JHttpDownloadListener {
 public:
  virtual ~JHttpDownloadListener() = default;
  virtual void onDownloaded(JHttpResponse& response, ZTMemBlock& body) = 0;
  virtual void onDownloadFailed(const ZTResult& result, JHttpResponse& response) = 0;
  virtual void onDownloadTimedOut() = 0;
};

class JHttpDownload : public JHttpExchange {
 public:
  JHttpDownload(std::shared_ptr<JStage> first, JHttpHeadProducer* producer, JHttpDownloadListener* listener);
  ZTMemBlock& body() { return *body_; }

 protected:
  void onExchangeSucceeded() override;
  void onExchangeFailed(const ZTResult& result) override;
  void onExchangeTimedOut() override;

 private:
  // Made before the exchange's stages, which hold a reference to it.
  JHttpDownload(std::shared_ptr<JStage> first, JHttpHeadProducer* producer, JHttpDownloadListener* listener,
                std::shared_ptr<ZTMemBlock> body);
  std::shared_ptr<ZTMemBlock> body_;
  JHttpDownloadListener* listener_;
};

// Downloads one URL (following redirects) into a block.
class JHttpUrlDownload : public JHttpDownload {
 public:
  JHttpUrlDownload(std::shared_ptr<JHttpSocketSource> source, JHttpDownloadListener* listener);
  void setUrl(const std::string& url) { urlStage_->coordinator().setUrl(url); }
  void setRedirectObserver(JHttpRedirectObserver* observer) { urlStage_->coordinator().setRedirectObserver(observer); }
  void setRequestHook(JHttpRequestHook* hook) { urlStage_->coordinator().setRequestHook(hook); }

 private:
  JHttpUrlDownload(std::shared_ptr<JHttpUrlStage> stage, JHttpDownloadListener* listener);
  std::shared_ptr<JHttpUrlStage> urlStage_;
};

}  // namespace comm::dodiv
