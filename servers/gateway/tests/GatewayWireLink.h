// The launcher's connection manager over 127.0.0.1 to a gateway stand-in process, through the comm
// process's RPC manager and gateway link: what a test of the launcher against the stand-in sets
// up first and takes down last.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../../../tests/e2e/GatewayLoopbackProvider.h"
#include "../../../tests/e2e/GatewayStandInProcess.h"
#include "ipc/session/rpc/RpcApiObjects.h"
#include "launcher/broker/CConnectionManager.h"
#include "session/rpc/RpcAgentServices.h"
#include "session/rpc/RpcManager.h"

namespace gatewaytest {

class GatewayWireLink {
 public:
  GatewayWireLink() = default;
  ~GatewayWireLink() { stop(); }
  GatewayWireLink(const GatewayWireLink&) = delete;
  GatewayWireLink& operator=(const GatewayWireLink&) = delete;

  // Starts the stand-in with `options` (its ready file and its record file given) and makes it
  // the connection manager's; false when any of that fails. Not `configured`, the RPC manager is
  // left for the launcher to point at the stand-in, as the comm process leaves it.
  bool start(const std::string& ready, const std::string& records, const std::vector<std::string>& options,
             bool configured = true) {
    namespace sr = comm::session::rpc;
    gateway_ = std::make_unique<e2e::GatewayStandInProcess>(ready, options);
    if (!gateway_->start(0, records)) return false;
    const uint16_t port = gateway_->port();
    auto link = std::make_shared<sr::CRdlLink>([port](int64_t id, std::shared_ptr<sr::SessionAdaptor>& out) {
      auto services = std::make_shared<sr::AgentServices>(
          [port](const comm::io::AdapterParams&, std::shared_ptr<comm::io::ISocketProvider>& provider) {
            provider = std::make_shared<e2e::GatewayLoopbackProvider>(port);
            return ZTResult(ZTError::eNoError);
          },
          false);
      ZTResult result = services->init();
      if (result.isError()) return result;
      sr::SessionContext context;
      context.sessionId = id;
      context.services = services;
      out = std::make_shared<sr::SessionAdaptor>(context);
      return out->init();
    });
    manager_ = std::make_shared<sr::RpcManager>(link);
    auto service = std::make_shared<comm::rpcapi::CRpcManagerService>(manager_);
    if (configured && (service->configure(u"127.0.0.1", ZTString::formatFromString(u"%d", port), u"", 1, 15000, false).isError() ||
        service->newRdlContext(0, false, u"").isError()))
      return false;
    CConnectionManager::setRpcManager(service);
    return true;
  }
  uint16_t port() const { return gateway_ ? gateway_->port() : 0; }
  void stop() {
    CConnectionManager::setRpcManager(nullptr);
    if (manager_) manager_->shutdown();
    manager_.reset();
    if (gateway_) gateway_->stop();
  }

 private:
  std::unique_ptr<e2e::GatewayStandInProcess> gateway_;
  std::shared_ptr<comm::session::rpc::RpcManager> manager_;
};

}  // namespace gatewaytest
