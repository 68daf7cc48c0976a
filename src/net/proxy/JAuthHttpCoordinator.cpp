#include "net/proxy/JAuthHttpCoordinator.h"

#include <vector>

#include "net/socket/JSocket.h"

namespace comm::dodiv {

namespace {
constexpr int32_t kProxyAuthStatus = 407;
}  // namespace

JAuthHttpCoordinator::JAuthHttpCoordinator(JHttpCoordinatorListener* listener,
                                           std::shared_ptr<JAuthenticator> authenticator)
    : JHttpCoordinatorBase(nullptr, listener), authenticator_(std::move(authenticator)) {}

JAuthHttpCoordinator::~JAuthHttpCoordinator() {
  state_ = State::eIdle;
  sendLater_.cancelTimer();
  if (session_) session_->cancel();
}

bool JAuthHttpCoordinator::forProxy() const {
  return authenticator_ && authenticator_->servedStatus() == kProxyAuthStatus;
}

void JAuthHttpCoordinator::detachSession() {
  if (session_) detached_ = std::move(session_);
}

void JAuthHttpCoordinator::start(JScheduler& scheduler, int32_t ms) {
  stop();
  startTimer(scheduler, ms);
  // A session detached in an earlier exchange may still be on the call stack of this start.
  retired_ = std::move(detached_);
  detachSession();
  bodyToDrop_ = 0;
  response_ = JHttpResponse();
  if (!authenticator_) {
    sendRequest();
    return;
  }
  session_ = authenticator_->newSession();
  if (!session_) {
    fail(ZTResult(ZTNetworkError::eAuthError, u"%s authentication failed", authenticator_->schemeName().c_str()));
    return;
  }
  state_ = State::eStarting;
  std::shared_ptr<JAuthSession> session = session_;
  session->start(scheduler, this, remainingTime());
  // No first token: the request goes without one and the proxy's challenge starts the session.
  if (state_ == State::eStarting) sendRequest();
}

void JAuthHttpCoordinator::sendRequest() {
  JScheduler* scheduler = scheduler_.get();
  if (!scheduler || !socket_) {
    fail(ZTResult(ZTError::eNotInitialized, u"HTTP exchange without socket or scheduler"));
    return;
  }
  state_ = State::eExchanging;
  sequence_.clearStages();
  if (bodyToDrop_ > 0) {
    // The connection stays: the body of the challenge is read off it so that the next response
    // head is what the socket delivers next.
    auto drop = std::make_shared<JHttpBodyDiscardStage>(0);
    drop->onResponseHead(response_, socket_);
    sequence_.addStage(drop);
    bodyToDrop_ = 0;
  }
  response_ = JHttpResponse();
  if (!_addSendReceiveStages()) return;
  sequence_.start(*scheduler, remainingTime());
}

void JAuthHttpCoordinator::onSequenceSucceeded() {
  if (state_ != State::eExchanging) return;
  const int32_t status = response_.status();
  if (status == 200) {
    stop();
    JHttpResponse copy = response_;
    if (listener_) listener_->onHttpSucceeded(copy, socket_);
  } else if (status == kProxyAuthStatus) {
    challenged();
  } else {
    fail(ZTResult(ZTNetworkError::eHTTPError, u"HTTP request failed: %u %s", static_cast<uint32_t>(status),
                  response_.reason().c_str()));
  }
}

void JAuthHttpCoordinator::challenged() {
  if (!authenticator_) {
    fail(ZTResult(ZTNetworkError::eAuthError, u"No authenticator"));
    return;
  }
  if (authenticator_->servedStatus() != response_.status()) {
    fail(ZTResult(ZTNetworkError::eAuthError, u"Nested authentication not supported"));
    return;
  }
  std::vector<ZTString> values;
  response_.headers().getAll(forProxy() ? u"Proxy-Authenticate" : u"WWW-Authenticate", values);
  const ZTString* accepted = nullptr;
  for (const ZTString& value : values) {
    if (authenticator_->canAnswer(value)) {
      accepted = &value;
      break;
    }
  }
  // A session that has finished cannot answer a further challenge either.
  if (!accepted || !session_) {
    fail(ZTResult(ZTNetworkError::eAuthError, u"%s authentication failed", authenticator_->schemeName().c_str()));
    return;
  }
  if (remainingTime() == 0) {
    timedOut();
    return;
  }
  int64_t length = 0;
  bodyToDrop_ = !response_.getContentLength(length).isError() && length > 0 ? static_cast<uint64_t>(length) : 0;
  state_ = State::eAwaitingToken;
  std::shared_ptr<JAuthSession> session = session_;
  session->challenge(*accepted);
}

void JAuthHttpCoordinator::onAuthToken(const ZTString& token) {
  if (state_ != State::eStarting && state_ != State::eAwaitingToken) return;
  if (request_.headers().set(forProxy() ? u"Proxy-Authorization" : u"Authorization", token).isError()) {
    fail(ZTResult(ZTNetworkError::eAuthError, u"Bad authentication token"));
    return;
  }
  JScheduler* scheduler = scheduler_.get();
  if (!scheduler) {
    fail(ZTResult(ZTError::eNotInitialized, u"HTTP exchange without scheduler"));
    return;
  }
  state_ = State::eExchanging;
  sendLater_.startTimer(*scheduler, 0);
}

void JAuthHttpCoordinator::onAuthFailed(const ZTResult& result) {
  if (state_ == State::eIdle) return;
  detachSession();
  fail(result);
}

void JAuthHttpCoordinator::onAuthAborted() {
  if (state_ == State::eIdle) return;
  detachSession();
  fail(ZTResult(ZTNetworkError::eAuthError, u"Authentication aborted"));
}

void JAuthHttpCoordinator::onAuthFinished() { detachSession(); }

void JAuthHttpCoordinator::stop() {
  state_ = State::eIdle;
  cancelTimer();
  sendLater_.cancelTimer();
  sequence_.cancel();
  if (session_) session_->cancel();
}

void JAuthHttpCoordinator::cancel() { stop(); }

void JAuthHttpCoordinator::fail(const ZTResult& result) {
  // Unlike the base, the socket stays open: a failed stage leaves it to the attempt.
  stop();
  if (listener_) listener_->onHttpFailed(result, response_);
}

void JAuthHttpCoordinator::timedOut() {
  stop();
  if (listener_) listener_->onHttpTimedOut();
}

}  // namespace comm::dodiv
