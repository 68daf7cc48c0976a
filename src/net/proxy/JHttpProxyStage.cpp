#include "net/proxy/JHttpProxyStage.h"

#include "net/dns/JDnsUtil.h"
#include "net/socket/JSocket.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

JHttpProxyStage::JHttpProxyStage(uint32_t address, uint16_t port, std::shared_ptr<JAuthenticator> authenticator,
                                 std::shared_ptr<JHttpProxyResponseObserver> observer, const ZTString& targetHost)
    : JSocketStage(JStageBit::eConnect),
      address_(address),
      port_(port),
      observer_(std::move(observer)),
      targetHost_(targetHost),
      coordinator_(this, std::move(authenticator)) {}

ZTString JHttpProxyStage::target() const {
  ZTString host = targetHost_.empty() ? JDnsUtil::ipToString(address_) : targetHost_;
  host += u":";
  host += ZTString(static_cast<uint32_t>(port_), 10);
  return host;
}

bool JHttpProxyStage::prepareRequest() {
  JHttpRequest& request = coordinator_.request();
  request = JHttpRequest();
  const ZTString uri = target();
  JHttpHeaders& headers = request.headers();
  return !request.setMethod(u"CONNECT").isError() && !request.setPath(uri).isError() &&
         !request.setVersion(u"HTTP/1.1").isError() && !headers.add(u"Host", uri).isError() &&
         !headers.add(u"Connection", u"Keep-Alive").isError() && !headers.add(u"Accept", u"*/*").isError() &&
         !headers.add(u"User-Agent", u"Mozilla/4.0 (compatible)").isError();
}

void JHttpProxyStage::begin() {
  JScheduler* scheduler = scheduler_.get();
  if (!socket_ || !scheduler) {
    notifyFailed(ZTResult(ZTNetworkError::eConnectError, u"Proxy stage without socket"));
    return;
  }
  // A suffix with a line break cannot go into the request line.
  if (!prepareRequest()) {
    notifyFailed(ZTResult(ZTNetworkError::eConnectError, u"Bad proxy request target"));
    return;
  }
  coordinator_.setSocket(socket_);
  coordinator_.start(*scheduler, listener_ ? listener_->remainingTime() : 0);
}

void JHttpProxyStage::cancel() {
  coordinator_.cancel();
  JSocketStage::cancel();
}

void JHttpProxyStage::onHttpSucceeded(JHttpResponse& response, const std::shared_ptr<JSocket>&) {
  // A body behind a 200 would be read as the target's first bytes.
  int64_t length = 0;
  if (!response.getContentLength(length).isError() && length > 0) {
    notifyFailed(ZTResult(ZTNetworkError::eConnectError, u"Proxy handshake error"));
    return;
  }
  if (observer_) observer_->onProxyResponse(response, ZTResult(ZTError::eNoError));
  notifySucceeded();
}

void JHttpProxyStage::onHttpFailed(const ZTResult& result, JHttpResponse& response) {
  if (observer_) observer_->onProxyResponse(response, result);
  ZTResult failure = result;
  // A 400 is how proxies tell a target they cannot find.
  if (response.status() == 400) failure.setCode(ZTError::eNotFound);
  notifyFailed(failure);
}

}  // namespace comm::dodiv
