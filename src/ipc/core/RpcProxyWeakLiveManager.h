// CRpcProxyWeakLiveManager: the process's map from an object's identity key (process id, object
// id) to the local object that stands for it here: the implementation itself in its owning
// process, a proxy elsewhere. A received interface pointer is looked up here first, so that one
// remote object is one proxy and an object coming home arrives as itself.
//
// Entries hold weak pointers; expired ones are swept one per lookup, in key order, by a cursor that
// wraps at the end. Any thread may call; no method calls out while holding the map's mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "ipc/core/IRemotable.h"
#include "runtime/core/ZTResult.h"
#include "runtime/sync/ZTMutex.h"

class CRpcProxyWeakLiveManager {
 public:
  CRpcProxyWeakLiveManager();
  CRpcProxyWeakLiveManager(const CRpcProxyWeakLiveManager&) = delete;
  CRpcProxyWeakLiveManager& operator=(const CRpcProxyWeakLiveManager&) = delete;

  // The process's registry; without one an assertion failure that raises 0xE000000A.
  static CRpcProxyWeakLiveManager& instance();
  // Run by the runtime's start-up (and by tests): 2021 when it exists already.
  static ZTResult create();
  // 2021 without a registry.
  static ZTResult destroy();

  // 2021 for key 0. A new key is inserted and becomes the sweep cursor; a known key gets the new
  // pointer.
  ZTResult add(uint64_t key, const std::weak_ptr<IRemotable>& object);
  // Sweeps one entry, then answers the live object under the key (empty when absent or expired).
  std::shared_ptr<IRemotable> find(uint64_t key);

  size_t size();

 private:
  using Map = std::map<uint64_t, std::weak_ptr<IRemotable>>;
  // Under the mutex.
  void sweepOne();

  ZTMutex mapMutex_;
  Map map_;
  Map::iterator cursor_;
};
