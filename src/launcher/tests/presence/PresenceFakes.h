// The gateway neighbour that presence makes its request service on, and that service.
#pragma once

#include <functional>
#include <memory>

#include "ipc/session/rpc/RpcApi.h"
#include "launcher/presence/CPresenceManager.h"

namespace launchertest {

using comm::rpcapi::IRpcService;
using comm::rpcapi::IServiceEventListener;
using comm::rpcapi::IServiceHandler;

class FakeService final : public CRemotableObject<IRpcService> {
 public:
  ZTResult getName(ZTString& name) override { return ZTError::eNotFound; }
  ZTResult getNeighborId(int32_t&) override { return ZTError::eNotFound; }
  ZTResult getState(int32_t&) override { return ZTError::eNotFound; }
  ZTResult registerListener(const std::shared_ptr<IServiceEventListener>& l) override {
    names = l;
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IServiceEventListener>&) override {
    names.reset();
    return ZTError::eNoError;
  }
  std::shared_ptr<IServiceEventListener> names;
};

class FakeNeighbor final : public CRemotableObject<comm::rpcapi::IRpcNeighbor> {
 public:
  ZTResult getId(int32_t&) override { return ZTError::eNotFound; }
  ZTResult getState(int32_t&) override { return ZTError::eNotFound; }
  ZTResult getCurrentStatus(int32_t&) override { return ZTError::eNotFound; }
  ZTResult getStableStatus(int32_t&) override { return ZTError::eNotFound; }
  ZTResult connect() override { return ZTError::eNoError; }
  ZTResult disconnect() override { return ZTError::eNoError; }
  ZTResult numClients(int32_t&) override { return ZTError::eNotFound; }
  ZTResult getClient(int32_t, std::shared_ptr<comm::rpcapi::IRpcClient>&) override { return ZTError::eNotFound; }
  ZTResult createClient(std::shared_ptr<comm::rpcapi::IRpcClient>&) override { return ZTError::eNotFound; }
  ZTResult removeClient(int32_t) override { return ZTError::eNotFound; }
  ZTResult hasService() override { return handler ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult getService(std::shared_ptr<IRpcService>& s) override {
    s = service;
    return ZTError::eNoError;
  }
  ZTResult createService(const std::shared_ptr<IServiceHandler>& h, std::shared_ptr<IRpcService>& s) override {
    handler = h;
    s = service;
    return ZTError::eNoError;
  }
  ZTResult removeService() override {
    handler.reset();
    ++removed;
    if (onRemoveService) onRemoveService();
    return ZTError::eNoError;
  }
  // Runs once the service is gone (a test's report that meets the unbinding).
  std::function<void()> onRemoveService;
  ZTResult registerListener(const std::shared_ptr<comm::rpcapi::IConnectionListener>&) override { return ZTError::eNoError; }
  ZTResult unregisterListener(const std::shared_ptr<comm::rpcapi::IConnectionListener>&) override { return ZTError::eNoError; }
  std::shared_ptr<IServiceHandler> handler;
  std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
  int removed = 0;
};

// Presence on `neighbor`, with the listeners' notices run at once.
inline PresenceServices presenceOn(const std::shared_ptr<FakeNeighbor>& neighbor) {
  PresenceServices p;
  p.getNeighbor = [neighbor](std::shared_ptr<comm::rpcapi::IRpcNeighbor>& out) {
    out = neighbor;
    return ZTResult(ZTError::eNoError);
  };
  p.post = [](std::function<void()> work) { work(); };
  return p;
}

}  // namespace launchertest
