// HTTP request coordinators. JHttpCoordinatorBase assembles the send and response-head stages of
// one request on one socket under a deadline; JHttpUrlCoordinator adds the URL, host resolution
// off the scheduler thread, a fresh socket and TCP connect per request, redirects (at most three
// are followed; the fourth redirect response fails) and the status check. JHttpUrlStage runs a
// URL coordinator as one stage. All on the scheduler's thread; every failure ends the exchange
// through fail: the socket is closed, the timer and the sequence are cancelled, and the listener
// hears the result with the response as far as it was read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/dns/JProxyAddressResolver.h"
#include "net/stage/JStageSequence.h"
#include "net/http/JHttpStages.h"
#include "net/http/JHttpAddress.h"

namespace comm::dodiv {

// Where the client's sockets come from: a new, created, non-blocking socket (I/O time-out -1) or
// null when none can be made.
class JHttpSocketSource {
 public:
  virtual ~JHttpSocketSource() = default;
  virtual std::shared_ptr<JSocket> newSocket() = 0;
};

// A TCP socket with no delay and keep-alive on.
class JPlainHttpSocketSource : public JHttpSocketSource {
 public:
  std::shared_ptr<JSocket> newSocket() override;
};

class JHttpRequestHook {
 public:
  virtual ~JHttpRequestHook() = default;
  virtual void onRequest(JHttpRequest& request) = 0;
};

class JHttpRedirectObserver {
 public:
  virtual ~JHttpRedirectObserver() = default;
  virtual void onRedirect(const std::string& location, uint32_t statusCode) = 0;
  virtual void onTooManyRedirects() = 0;
};

// A success comes with the socket the body is to be read from.
class JHttpCoordinatorListener {
 public:
  virtual ~JHttpCoordinatorListener() = default;
  virtual void onHttpSucceeded(JHttpResponse& response, const std::shared_ptr<JSocket>& socket) = 0;
  virtual void onHttpFailed(const ZTResult& result, JHttpResponse& response) = 0;
  virtual void onHttpTimedOut() = 0;
};

class JHttpCoordinatorBase : public JDeadlineTask, public JStageSequenceOwner, public JHttpHeadCallback {
 public:
  JHttpCoordinatorBase(std::shared_ptr<JHttpSocketSource> source, JHttpCoordinatorListener* listener);
  ~JHttpCoordinatorBase() override;

  virtual void start(JScheduler& scheduler, int32_t ms) = 0;
  virtual void cancel();
  virtual void fail(const ZTResult& result);

  void setListener(JHttpCoordinatorListener* listener) { listener_ = listener; }
  void setRequestHook(JHttpRequestHook* hook) { hook_ = hook; }
  JHttpRequest& request() { return request_; }
  const JHttpResponse& response() const { return response_; }

  void onSequenceFailed(const ZTResult& result) override { fail(result); }
  void onSequenceCancelled() override {}
  void onSequenceTimedOut() override;
  void onResponseHead(JHttpResponse& response, const std::shared_ptr<JSocket>&) override { response_ = response; }

 protected:
  // False when the request could not be written; the coordinator has failed then.
  bool _addSendReceiveStages();

  std::shared_ptr<JSocket> socket_;
  JHttpRequestHook* hook_ = nullptr;
  std::shared_ptr<JHttpSocketSource> source_;
  JHttpRequest request_;
  JHttpResponse response_;
  JStageSequence sequence_;
  JHttpCoordinatorListener* listener_;
};

class JHttpUrlCoordinator : public JHttpCoordinatorBase, public JProxyAddressResolverListener {
 public:
  static constexpr uint16_t kMaxRedirects = 3;

  JHttpUrlCoordinator(std::shared_ptr<JHttpSocketSource> source, JHttpCoordinatorListener* listener)
      : JHttpCoordinatorBase(std::move(source), listener), resolver_(this) {}

  void setUrl(const std::string& url) { url_ = url; }
  void setRedirectObserver(JHttpRedirectObserver* observer) { redirectObserver_ = observer; }

  void start(JScheduler& scheduler, int32_t ms) override;
  void cancel() override;
  void fail(const ZTResult& result) override;
  void onTimeout() override;
  void onSequenceSucceeded() override;
  void onAddressesResolved(const JIpList& addresses) override;
  void onResolutionFailed(const ZTResult& result) override { fail(result); }

 private:
  void openUrl(const ZTString& url);
  void redirect();

  JProxyAddressResolver resolver_;
  std::string url_;
  JHttpRedirectObserver* redirectObserver_ = nullptr;
  JHttpAddress address_;
  uint16_t redirectCount_ = 0;
};

// A URL coordinator run as one stage; its response goes to the head callback (a body stage).
class JHttpUrlStage : public JStage, public JHttpHeadProducer, public JHttpCoordinatorListener {
 public:
  explicit JHttpUrlStage(std::shared_ptr<JHttpSocketSource> source) : coordinator_(std::move(source), this) {}
  void start(JScheduler& scheduler) override;
  void cancel() override { coordinator_.cancel(); }
  void setHeadCallback(JHttpHeadCallback* callback) override { headTarget_ = callback; }
  JHttpUrlCoordinator& coordinator() { return coordinator_; }

  void onHttpSucceeded(JHttpResponse& response, const std::shared_ptr<JSocket>& socket) override;
  void onHttpFailed(const ZTResult& result, JHttpResponse& response) override;
  void onHttpTimedOut() override { notifyTimedOut(); }

 private:
  JHttpUrlCoordinator coordinator_;
  JHttpHeadCallback* headTarget_ = nullptr;
};

}  // namespace comm::dodiv
