// Shared pieces of the ipc core tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/core/RpcProxyLiveManager.h"
#include "ipc/core/RpcProxyWeakLiveManager.h"
#include "pal/objcall/PalOleAuto.h"

namespace ipctest {

// A result's message as plain text, for assertion messages.
inline std::string narrow(const ZTResult& r) {
  const std::u16string t = r.getMessage() ? r.getMessage() : u"";
  return std::string(t.begin(), t.end());
}

// The bytes of a byte-length BSTR.
inline std::vector<uint8_t> bytesOf(pal::BSTR b) {
  const auto* p = reinterpret_cast<const uint8_t*>(b);
  return std::vector<uint8_t>(p, p + pal::sysStringByteLen(b));
}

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
