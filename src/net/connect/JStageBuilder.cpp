#include "net/connect/JStageBuilder.h"

#include "net/jedi/JJediPingStage.h"
#include "net/proxy/JHttpProxyStage.h"
#include "net/proxy/JSocksStage.h"
#include "net/stage/JSocketStage.h"
#include "net/tls/JSslConnector.h"
#include "runtime/core/ZTGuid.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {

constexpr uint16_t kHttpPort = 80;
constexpr int32_t kPingStages = 3;

}  // namespace

void JStageBuilder::add(std::shared_ptr<JStage> stage, const char16_t* name, bool ping) {
  if (auto* socketStage = dynamic_cast<JSocketStage*>(stage.get())) socketStage->attach(socket_);
  const JAttemptContext::Adder& adder = ping && context_.addPing ? context_.addPing : context_.addStage;
  if (adder) adder(std::move(stage), name);
}

void JStageBuilder::addTcpConnect(uint32_t address, uint16_t port, const char16_t* name) {
  add(std::make_shared<JTcpConnectStage>(address, port), name);
}

void JStageBuilder::addDirect() {
  addTcpConnect(context_.targetAddress, static_cast<uint16_t>(context_.spec->TargetPort), u"TCP connect");
}

void JStageBuilder::addHttpProxy(std::shared_ptr<JAuthenticator> authenticator,
                                 std::shared_ptr<JHttpProxyResponseObserver> observer) {
  const ConnSpec& spec = *context_.spec;
  addTcpConnect(spec.proxyAddress, spec.proxyPort, u"TCP connect");
  add(std::make_shared<JHttpProxyStage>(context_.targetAddress, static_cast<uint16_t>(spec.TargetPort),
                                        std::move(authenticator), std::move(observer),
                                        core_.hostForProxy(context_.targetAddress)),
      u"HTTP proxy");
}

void JStageBuilder::addTransparent(std::shared_ptr<JAuthenticator> authenticator,
                                   std::shared_ptr<JHttpProxyResponseObserver> observer) {
  const ConnSpec& spec = *context_.spec;
  addTcpConnect(context_.targetAddress, kHttpPort, u"TCP connect");
  add(std::make_shared<JHttpProxyStage>(context_.targetAddress, static_cast<uint16_t>(spec.TargetPort),
                                        std::move(authenticator), std::move(observer),
                                        core_.hostForProxy(context_.targetAddress)),
      u"TRANSPARENT");
}

void JStageBuilder::addSocks() {
  const ConnSpec& spec = *context_.spec;
  addTcpConnect(spec.proxyAddress, spec.proxyPort, u"TCP connect");
  add(std::make_shared<JSocksStage>(context_.targetAddress, static_cast<uint16_t>(spec.TargetPort)), u"SOCKS");
}

void JStageBuilder::addTls(const char16_t* name) {
  std::shared_ptr<tls::JSslConnectorFactory> factory = core_.tlsFactory();
  if (!factory) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"DOdiv: No SSL service installed!");
    return;
  }
  ZTMemBlock serverId;
  if (context_.serverId && context_.serverId->size() > 0) {
    serverId = *context_.serverId;
  } else {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"DOdiv: Server ID not specified for SSL");
    pal::GUID guid{};
    (void)ztCreateGuid(&guid);  // a failure leaves the block as it is
    serverId.assign(&guid, sizeof(guid));
  }
  std::shared_ptr<tls::JSslConnectorStage> stage;
  ZTResult made = factory->createConnector(serverId, std::string(), stage);
  if (made.isError()) {
    made.logWarning(u"DOdiv: Failed to create %s connector", u"SSL");
    return;
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"DOdiv: Use %s connector", u"SSL");
  add(std::move(stage), name);
}

void JStageBuilder::addPing() {
  for (int32_t i = 0; i < kPingStages; ++i) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Add ping stage: %s", u"JEDI PING");
    add(std::make_shared<JJediPingStage>(), u"JEDI PING", true);
  }
}

ZTResult addSpecStages(JStageBuilder& builder, const JAttemptContext& context,
                       const std::shared_ptr<JAuthenticator>& authenticator,
                       const std::shared_ptr<JHttpProxyResponseObserver>& observer) {
  const int32_t method = context.spec ? context.spec->Method : 0;
  switch (method) {
    case ConnMethod::eDirect:
    case ConnMethod::eSsl: builder.addDirect(); break;
    case ConnMethod::eProxy: builder.addHttpProxy(authenticator, observer); break;
    case ConnMethod::eSocks: builder.addSocks(); break;
    case ConnMethod::eTransparent: builder.addTransparent(authenticator, observer); break;
    default: return ZTResult(ZTNetworkError::eConnectError, u"no connection to host");
  }
  // A direct connection never gets TLS, whatever the attempt asks for.
  if (context.tlsWanted && method != ConnMethod::eDirect) builder.addTls(u"SSL");
  if (context.pingWanted) builder.addPing();
  return ZTError::eNoError;
}

}  // namespace comm::dodiv
