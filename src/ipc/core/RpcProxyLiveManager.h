// Keeping proxies alive, and telling every keeper when a proxy's peer has gone.
//
// CRpcProxyLiveManager holds shared pointers to proxies of listeners that an adapter registered on
// another process's behalf, under the listener's identity key (a key may occur more than once),
// until the listener is unregistered or its process is gone. CRpcProxyLiveManagers lists every
// such manager of the process and fans out proxyDied and clearAll to them.
//
// Lock order: the managers' mutex before a manager's map mutex. Pointers taken out of a map are
// released after its mutex is let go, so a proxy's destructor (which calls its peer) never runs
// under a registry lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ipc/core/IRemotable.h"
#include "runtime/core/ZTResult.h"
#include "runtime/sync/ZTMutex.h"

class IRpcProxyLiveManager {
 public:
  virtual ~IRpcProxyLiveManager() = default;
  // Drops every entry that holds `proxy`, whatever its key.
  virtual void proxyDied(const IRemotable* proxy) = 0;
  virtual void clear() = 0;
};

class CRpcProxyLiveManager : public IRpcProxyLiveManager {
 public:
  // The process's manager, made on first use; each use lists it with the registry there is, once.
  static CRpcProxyLiveManager& instance();

  CRpcProxyLiveManager();
  // Runs clear.
  ~CRpcProxyLiveManager() override;
  CRpcProxyLiveManager(const CRpcProxyLiveManager&) = delete;
  CRpcProxyLiveManager& operator=(const CRpcProxyLiveManager&) = delete;

  // Refuses nothing and replaces nothing.
  void add(uint64_t key, const std::shared_ptr<IRemotable>& proxy);
  // Drops the first entry under the key; 12502 when there is none.
  ZTResult remove(uint64_t key);
  void proxyDied(const IRemotable* proxy) override;
  // Entries left are an error of their keepers: logged, then dropped.
  void clear() override;

  size_t size();

 private:
  ZTMutex mapMutex_;
  std::multimap<uint64_t, std::shared_ptr<IRemotable>> map_;
};

class CRpcProxyLiveManagers {
 public:
  CRpcProxyLiveManagers();
  CRpcProxyLiveManagers(const CRpcProxyLiveManagers&) = delete;
  CRpcProxyLiveManagers& operator=(const CRpcProxyLiveManagers&) = delete;

  // Without a registry: an assertion failure that raises 0xE000000A.
  static CRpcProxyLiveManagers& instance();
  // Whether the registry exists (a proxy of a process being torn down may still fail a call).
  static bool exists();
  static ZTResult create();
  // Clears every manager first; 2021 without a registry.
  static ZTResult destroy();

  // Managers are appended, each once; a manager must outlive the registry or remove itself.
  void addManager(IRpcProxyLiveManager* manager);
  void removeManager(IRpcProxyLiveManager* manager);
  void proxyDied(const IRemotable* proxy);
  void clearAll();

  // The mutex that the first use of the live manager takes while it lists itself.
  ZTMutex& managersMutex() { return managersMutex_; }

 private:
  ZTMutex managersMutex_;
  std::vector<IRpcProxyLiveManager*> managers_;
};
