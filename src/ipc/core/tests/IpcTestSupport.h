// Shared pieces of the ipc core tests.
#pragma once

#include "ipc/core/RpcProxyLiveManager.h"
#include "ipc/core/RpcProxyWeakLiveManager.h"

namespace ipctest {

// The registries a process's runtime start-up makes; test processes make them on first use.
inline void ensureRegistries() {
  if (!CRpcProxyLiveManagers::exists()) CRpcProxyLiveManagers::create();
  static const bool weak = CRpcProxyWeakLiveManager::create().getCode() == ZTError::eNoError;
  (void)weak;
}

// Counts the dead-proxy reports of the process while it is listed.
class DeadCounter : public IRpcProxyLiveManager {
 public:
  DeadCounter() { CRpcProxyLiveManagers::instance().addManager(this); }
  ~DeadCounter() override { CRpcProxyLiveManagers::instance().removeManager(this); }
  void proxyDied(const IRemotable* proxy) override {
    ++count;
    last = proxy;
  }
  void clear() override {}
  int count = 0;
  const IRemotable* last = nullptr;
};

}  // namespace ipctest
