// The HTTP proxy stage of a connection attempt: over the socket connected to the proxy it asks
// for a tunnel with "CONNECT a.b.c.d:port HTTP/1.1" (or the host text given for the address) (authenticating when the proxy asks and an
// authenticator is given) and succeeds on a 200 without a body; the socket then leads to the
// target. What the proxy sent behind the response head stays in the socket's read-ahead buffer,
// where the next stage's reads take it first.
#pragma once

#include <cstdint>
#include <memory>

#include "net/http/JHttpMessage.h"
#include "net/proxy/JAuthHttpCoordinator.h"
#include "net/proxy/JAuthenticator.h"
#include "net/stage/JSocketStage.h"

namespace comm::dodiv {

class JHttpProxyResponseObserver {
 public:
  virtual ~JHttpProxyResponseObserver() = default;
  // Every final response (status, headers) or failure of a CONNECT exchange.
  virtual void onProxyResponse(const JHttpResponse& response, const ZTResult& result) = 0;
};

class JHttpProxyStage : public JSocketStage, private JHttpCoordinatorListener {
 public:
  // address in network order, port in host order; authenticator and observer may be empty.
  // targetHost: the host text the proxy is asked for (the configuration's DNS-through-proxy form
  // of the address); empty: the dotted quad.
  JHttpProxyStage(uint32_t address, uint16_t port, std::shared_ptr<JAuthenticator> authenticator,
                  std::shared_ptr<JHttpProxyResponseObserver> observer, const ZTString& targetHost = ZTString());

  void begin() override;
  void cancel() override;
  // The exchange's own stages watch the socket.
  void onSocketReady(JSocketMonitorEntry&, uint32_t) override {}

 private:
  // The request target: the host text and ":port".
  ZTString target() const;
  bool prepareRequest();

  void onHttpSucceeded(JHttpResponse& response, const std::shared_ptr<JSocket>& socket) override;
  void onHttpFailed(const ZTResult& result, JHttpResponse& response) override;
  void onHttpTimedOut() override { notifyTimedOut(); }

  uint32_t address_;
  uint16_t port_;
  std::shared_ptr<JHttpProxyResponseObserver> observer_;
  ZTString targetHost_;
  JAuthHttpCoordinator coordinator_;
};

}  // namespace comm::dodiv
