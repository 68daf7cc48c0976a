/*
 * Runs an HTTP GET from URL to response head, all under one deadline. Each hop goes through
 * openUrl, the resolver, onAddressesResolved and the stage sequence (connect, send, read head),
 * and onSequenceSucceeded then judges the status. A redirect re-enters openUrl with the time that
 * is left, while a 200 hands the socket to the listener for the body. JHttpUrlStage wraps the
 * coordinator so that a larger exchange can run it as one stage.
 */
#include "net/http/JHttpCoordinator.h"

#include "net/socket/JSocket.h"
#include "net/stage/JSocketStage.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

namespace {
ZTResult httpError(const char16_t* text) { return ZTResult(ZTNetworkError::eHTTPError, u"%s", text); }

// The client's requests are HTTP/1.0, so that servers close the connection after the body.
constexpr const char16_t* kRequestVersion = u"HTTP/1.0";

// The bytes are meaningful only when `result` is no error, so the caller must check it before
// sending them.
ZTMemBlock serialized(JHttpRequest& request, ZTResult& result) {
  ZTMemBlock bytes;
  ZTMemWriter writer(&bytes);
  result = request.serialize(writer);
  bytes.resize(writer.size());
  return bytes;
}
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
  // The owner is removed before the cancel so that the sequence cannot call back into an object
  // whose derived part is already destroyed.
  sequence_.setOwner(nullptr);
  sequence_.cancel();
}

// Needs socket_ to be set, because both stages are built on it. The hook runs after the path,
// Host, method and version are filled in and just before serializing, so it sees the whole request
// and its changes are sent.
bool JHttpCoordinatorBase::_addSendReceiveStages() {
  if (request_.method().empty()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s missing method in HTTP request, default to GET",
          u"comm::dodiv::JHttpCoordinatorBase::_addSendReceiveStages()");
    request_.setMethod(u"GET");
  }
  if (hook_) hook_->onRequest(request_);
  ZTResult made;
  ZTMemBlock bytes = serialized(request_, made);
  // A hook's header or line with CR or LF is refused rather than sent.
  if (made.isError()) {
    fail(ZTResult(ZTNetworkError::eHTTPError, u"Bad HTTP request"));
    return false;
  }
  sequence_.addStage(std::make_shared<JHttpSendStage>(std::move(bytes), socket_));
  auto head = std::make_shared<JHttpResponseHeadStage>(socket_);
  head->setHeadCallback(this);
  sequence_.addStage(head);
  return true;
}

void JHttpCoordinatorBase::cancel() {
  cancelTimer();
  sequence_.cancel();
}

// The listener is called last, when the socket, timer and sequence have already been dealt with.
void JHttpCoordinatorBase::fail(const ZTResult& result) {
  if (socket_) socket_->close();
  socket_.reset();
  cancelTimer();
  sequence_.cancel();
  if (listener_) listener_->onHttpFailed(result, response_);
}

// The sequence and the coordinator each watch the time. This cancels the coordinator's timer and
// onTimeout cancels the sequence, so that one expiry is not reported twice.
void JHttpCoordinatorBase::onSequenceTimedOut() {
  cancelTimer();
  if (listener_) listener_->onHttpTimedOut();
}

// ---- URL coordinator ----

void JHttpUrlCoordinator::start(JScheduler& scheduler, int32_t ms) {
  // Started once per fetch, not per hop: redirects and address lookups all draw on the same `ms`.
  startTimer(scheduler, ms);
  sequence_.clearStages();
  redirectCount_ = 0;
  // Forgets the host of an earlier fetch. A start URL such as "/x" then has no host to stay on and
  // fails as "Bad URL".
  address_ = JHttpAddress();
  ZTString url;
  url.fromUTF8(url_.c_str());
  openUrl(url);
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

void JHttpUrlCoordinator::openUrl(const ZTString& url) {
  ZTString text = url;
  // A redirect to a path stays on the current host.
  if (text.length() > 0 && text.charAt(0) == u'/' && address_.valid() && !address_.host().empty()) {
    text = address_.hostAndPort() + text;
  }
  JHttpAddress parsed;
  ZTString host;
  if (parsed.parseUrl(text, true)) host = parsed.port() == 80 ? parsed.host() : parsed.hostAndPort();
  if (!parsed.valid() || parsed.host().empty() || request_.setPath(parsed.pathWithSlash()).isError() ||
      request_.headers().set(u"Host", host).isError()) {
    fail(httpError(u"Bad URL"));
    return;
  }
  // Stored only once the URL has passed every check, since the next redirect to a path is resolved
  // against it.
  address_ = parsed;
  resolver_.resolve(address_.host(), *scheduler_);
}

void JHttpUrlCoordinator::onAddressesResolved(const JIpList& addresses) {
  socket_ = source_ ? source_->newSocket() : nullptr;
  if (!socket_ || addresses.empty()) {
    fail(ZTResult(ZTNetworkError::eSocketError, u"Failed to create socket"));
    return;
  }
  // Drops the stages of the previous hop, which belong to its closed socket. Only the first
  // resolved address is tried.
  sequence_.clearStages();
  auto connect = std::make_shared<JTcpConnectStage>(addresses.front(), address_.port());
  connect->attach(socket_);
  sequence_.addStage(connect);
  request_.setMethod(u"GET");
  request_.setVersion(kRequestVersion);
  // On false, fail has already run and the listener has been told, so nothing may be started here.
  if (!_addSendReceiveStages()) return;
  sequence_.start(*scheduler_, remainingTime());
}

// Only 200 counts as success; 204 or 206, for example, end in fail with the status and reason in
// the message.
void JHttpUrlCoordinator::onSequenceSucceeded() {
  const int32_t status = response_.status();
  if (status == 200) {
    cancelTimer();
    JHttpResponse copy = response_;
    // Moved out so that a later fail on this coordinator, which closes socket_, cannot close the
    // connection the listener is reading the body from.
    std::shared_ptr<JSocket> socket = std::move(socket_);
    if (listener_) listener_->onHttpSucceeded(copy, socket);
  } else if (status == 301 || status == 302 || status == 303 || status == 307) {
    redirect();
  } else {
    cancelTimer();
    fail(ZTResult(ZTNetworkError::eHTTPError, u"HTTP request failed: %u %s", static_cast<uint32_t>(status),
                  response_.reason().c_str()));
  }
}

void JHttpUrlCoordinator::redirect() {
  if (socket_) socket_->close();
  socket_.reset();
  // The count is checked before it is raised: three redirects take it from 0 to 3, and the next
  // one is refused without its Location being read.
  if (redirectCount_ >= kMaxRedirects) {
    if (redirectObserver_) redirectObserver_->onTooManyRedirects();
    fail(httpError(u"Maximum number of redirects exceeded"));
    return;
  }
  ++redirectCount_;
  ZTString location;
  if (!response_.headers().get(u"Location", location) || location.empty()) {
    fail(httpError(u"Malformed HTTP redirect"));
    return;
  }
  // The observer hears of the target before it is parsed, so it may be told of a URL that openUrl
  // then rejects.
  if (redirectObserver_) {
    const ZTUTF8String target(location);
    redirectObserver_->onRedirect(std::string(target.data(), static_cast<size_t>(target.byteLength())),
                                  static_cast<uint32_t>(response_.status()));
  }
  openUrl(location);
}

// ---- as a stage ----

void JHttpUrlStage::start(JScheduler& scheduler) {
  notifyStarted();
  coordinator_.start(scheduler, listener_ ? listener_->remainingTime() : 0);
}

void JHttpUrlStage::onHttpSucceeded(JHttpResponse& response, const std::shared_ptr<JSocket>& socket) {
  // The head and socket must be delivered before the success is announced, because JHttpExchange
  // starts the body stage on that notification.
  if (headTarget_) headTarget_->onResponseHead(response, socket);
  notifySucceeded();
}

void JHttpUrlStage::onHttpFailed(const ZTResult& result, JHttpResponse& response) {
  // There is no body to read, hence the null socket; the head is still passed on so that the
  // response read so far can accompany the failure.
  if (headTarget_) headTarget_->onResponseHead(response, nullptr);
  notifyFailed(result);
}

}  // namespace comm::dodiv
