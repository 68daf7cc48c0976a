// Component-object start-up of threads, and the per-thread registration of the marshallers of
// every inter-process interface.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "pal/base/PalTypes.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/core/ZTResult.h"

class ZTCom {
 public:
  // Modes as threads carry them (ZTComMode): 2 single-threaded apartment with the marshallers,
  // 3 multithreaded apartment, 4 OLE; anything else does nothing.
  static void initialize(int32_t mode);
  static void uninitialize(int32_t mode);
  // False when the calling thread already lives in a single-threaded apartment.
  static bool isMultithreadedApartmentAllowed();
};

class CRpcComInterfaceMarshalersManager {
 public:
  static CRpcComInterfaceMarshalersManager& instance();

  // Filled while the process loads, before any thread registers.
  bool addInterface(const pal::GUID& id, const char16_t* name);
  // The registered name of an interface, or null.
  const char16_t* interfaceName(const pal::GUID& id) const;
  size_t interfaceCount() const { return interfaces_.size(); }

  // Once per thread; the first failure is passed up and leaves the thread unregistered.
  ZTResult registerMarshalers();
  // eNotFound when the calling thread has not registered.
  ZTResult revokeMarshalers();

 private:
  CRpcComInterfaceMarshalersManager();

  std::map<pal::GUID, const char16_t*> interfaces_;
  std::map<uint32_t, std::vector<uint32_t>> cookies_;
  ZTMutex _mutexCookies;
};

class RpcComHelper {
 public:
  static ZTResult registerMarshaler(const pal::GUID& id, uint32_t* cookie);
  static ZTResult revokeMarshaler(uint32_t cookie);
  // eYes when a failed call means the peer process is gone (RPC facility, or Win32 1722, 1726,
  // 1727), else eNo.
  static ZTResultCode isConnectionError(pal::HRESULT hr);
};
