#include "comm/dodiv/http/JHttpCoordinator.h"

#include "comm/dodiv/JSocket.h"
#include "comm/dodiv/JSocketStage.h"
#include "comm/dodiv/http/JUrl.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

namespace {
ZTResult httpError(const char16_t* text) { return ZTResult(ZTNetworkError::eHTTPError, u"%s", text); }
}  // namespace

std::shared_ptr<JSocket> JPlainHttpSocketSource::newSocket() {
  auto socket = std::make_shared<JSocket>();
  if (socket->create(true).isError()) return nullptr;
  socket->setOption(JSocketOption::eNoDelay, 1);
  socket->setOption(JSocketOption::eKeepAlive, 1);
  socket->setOption(JSocketOption::eIoTimeout, -1);
  return socket;
}

// ---- base ----

JHttpCoordinatorBase::JHttpCoordinatorBase(std::shared_ptr<JHttpSocketSource> source,
                                           JHttpCoordinatorListener* listener)
    : source_(std::move(source)), sequence_(this), listener_(listener) {}

JHttpCoordinatorBase::~JHttpCoordinatorBase() {
  cancelTimer();
  sequence_.setOwner(nullptr);
  sequence_.cancel();
}

void JHttpCoordinatorBase::_addSendReceiveStages() {
  if (request_.method.empty()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s missing method in HTTP request, default to GET",
          u"comm::dodiv::JHttpCoordinatorBase::_addSendReceiveStages()");
    request_.method = "GET";
  }
  if (hook_) hook_->onRequest(request_);
  sequence_.addStage(std::make_shared<JHttpSendStage>(request_.serialize(), socket_));
  auto head = std::make_shared<JHttpResponseHeadStage>(socket_);
  head->setHeadCallback(this);
  sequence_.addStage(head);
}

void JHttpCoordinatorBase::cancel() {
  cancelTimer();
  sequence_.cancel();
}

void JHttpCoordinatorBase::fail(const ZTResult& result) {
  if (socket_) socket_->close();
  socket_.reset();
  response_.socket.reset();
  cancelTimer();
  sequence_.cancel();
  if (listener_) listener_->onHttpFailed(result, response_);
}

void JHttpCoordinatorBase::onSequenceTimedOut() {
  cancelTimer();
  if (listener_) listener_->onHttpTimedOut();
}

// ---- URL coordinator ----

void JHttpUrlCoordinator::start(JScheduler& scheduler, int32_t ms) {
  startTimer(scheduler, ms);
  sequence_.clearStages();
  redirectCount_ = 0;
  openUrl(url_);
}

void JHttpUrlCoordinator::cancel() {
  resolver_.cancel();
  JHttpCoordinatorBase::cancel();
}

void JHttpUrlCoordinator::fail(const ZTResult& result) {
  resolver_.cancel();
  JHttpCoordinatorBase::fail(result);
}

void JHttpUrlCoordinator::onTimeout() {
  resolver_.cancel();
  sequence_.cancel();
  if (listener_) listener_->onHttpTimedOut();
}

void JHttpUrlCoordinator::openUrl(const std::string& url) {
  JUrl parsed;
  std::string text = url;
  // A redirect to a path stays on the current host.
  if (!text.empty() && text[0] == '/' && !host_.empty()) text = host_ + ":" + std::to_string(port_) + text;
  if (!parsed.parse(text)) {
    fail(httpError(u"Bad URL"));
    return;
  }
  request_.uri = parsed.requestUri;
  host_ = parsed.host;
  port_ = parsed.port;
  setHttpHeader(request_.headers, "Host", parsed.host + (parsed.port == 80 ? "" : ":" + std::to_string(parsed.port)));
  ZTString host;
  host.fromAnsi(parsed.host.c_str());
  resolver_.resolve(host, *scheduler_);
}

void JHttpUrlCoordinator::onAddressesResolved(const JIpList& addresses) {
  socket_ = source_ ? source_->newSocket() : nullptr;
  if (!socket_ || addresses.empty()) {
    fail(ZTResult(ZTNetworkError::eSocketError, u"Failed to create socket"));
    return;
  }
  sequence_.clearStages();
  auto connect = std::make_shared<JTcpConnectStage>(addresses.front(), port_);
  connect->attach(socket_);
  sequence_.addStage(connect);
  request_.method = "GET";
  _addSendReceiveStages();
  sequence_.start(*scheduler_, remainingTime());
}

void JHttpUrlCoordinator::onSequenceSucceeded() {
  const uint32_t status = response_.statusCode;
  if (status == 200) {
    cancelTimer();
    JHttpResponse copy = response_;
    response_.socket.reset();
    socket_.reset();
    if (listener_) listener_->onHttpSucceeded(copy);
  } else if (status == 301 || status == 302 || status == 303 || status == 307) {
    redirect();
  } else {
    cancelTimer();
    ZTString reason;
    reason.fromAnsi(response_.reason.c_str());
    fail(ZTResult(ZTNetworkError::eHTTPError, u"HTTP request failed: %u %s", status, reason.c_str()));
  }
}

void JHttpUrlCoordinator::redirect() {
  if (socket_) socket_->close();
  socket_.reset();
  response_.socket.reset();
  if (redirectCount_ >= kMaxRedirects) {
    if (redirectObserver_) redirectObserver_->onTooManyRedirects();
    fail(httpError(u"Maximum number of redirects exceeded"));
    return;
  }
  ++redirectCount_;
  const std::string* location = findHttpHeader(response_.headers, "Location");
  if (!location || location->empty()) {
    fail(httpError(u"Malformed HTTP redirect"));
    return;
  }
  const std::string target = *location;
  if (redirectObserver_) redirectObserver_->onRedirect(target, response_.statusCode);
  openUrl(target);
}

// ---- as a stage ----

void JHttpUrlStage::start(JScheduler& scheduler) {
  notifyStarted();
  coordinator_.start(scheduler, listener_ ? listener_->remainingTime() : 0);
}

void JHttpUrlStage::onHttpSucceeded(JHttpResponse& response) {
  if (headTarget_) headTarget_->onResponseHead(response);
  notifySucceeded();
}

void JHttpUrlStage::onHttpFailed(const ZTResult& result, JHttpResponse& response) {
  if (headTarget_) headTarget_->onResponseHead(response);
  notifyFailed(result);
}

}  // namespace comm::dodiv
