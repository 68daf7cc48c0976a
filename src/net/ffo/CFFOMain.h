// CFFOMain: the process's lower fast-failover layer, a registry of groups (one per list of ISP
// names) with the scheduler thread that probes them and the connector thread that opens their
// probe connections. ffoInitialize makes the one object of the process (the network start-up
// calls it), ffoShutdown destroys it; the ffo* entry points reach it.
//
// Contract:
// - The main lock guards the registry. scheduleConnect, cancelConnect and scheduleTask release it
//   before they call the connector or the scheduler; getOrCreateGroup, scheduleSocket and
//   groupEmpty call the scheduler and the group while holding it, so a group never calls in here
//   while it holds its own lock.
// - Groups hold the main object weakly: a monitor or server that outlives ffoShutdown finds its
//   group unregistered and does nothing more.
// - Tests make objects of their own, with or without the two threads running.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "net/ffo/FFOInterfaces.h"
#include "net/ffo/FFOJInetWrapper.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::dodiv {

class CFFOConnector;
class CFFOGroup;
class CFFOScheduler;

class CFFOMain : public std::enable_shared_from_this<CFFOMain> {
 public:
  enum class Threads { eStart, eHeld };
  explicit CFFOMain(Threads threads = Threads::eStart);
  // The scheduler first (stopped and awaited), then the connector, then the registry.
  ~CFFOMain();
  CFFOMain(const CFFOMain&) = delete;
  CFFOMain& operator=(const CFFOMain&) = delete;

  ZTResult getOrCreateGroup(const std::vector<ZTString>& isps, std::shared_ptr<CFFOGroup>& group);
  bool isKnownGroup(const CFFOGroup* group);
  // 2008 for a group that left the registry.
  ZTResult scheduleConnect(const std::shared_ptr<CFFOGroup>& group, const ZTString& isp, const ZTString& ip,
                           const CFFOAddressPtr& address);
  ZTResult cancelConnect(const CFFOGroup* group);
  ZTResult scheduleSocket(const std::shared_ptr<CFFOGroup>& group, const ZTString& isp, const ZTString& ip,
                          const std::shared_ptr<JSocket>& socket);
  // Takes only the scheduler's socket lock: groups call it under their own lock.
  ZTResult unscheduleSocket(const JSocket* socket);
  ZTResult scheduleTask(const std::shared_ptr<CFFOGroup>& group, int64_t due,
                        const std::shared_ptr<IFFOTimedTask>& task);
  // Leaves a group that still has monitors or servers alone.
  void groupEmpty(CFFOGroup* group);

  ZTResult createServer(const std::vector<ZTString>& isps, const std::vector<ZTString>& ips,
                        const std::vector<int32_t>& ports, bool enabled,
                        const std::shared_ptr<IFFOServerListener>& listener, std::shared_ptr<IFFOServer>& server);
  ZTResult getGroup(const std::vector<ZTString>& isps, std::shared_ptr<IFFOGroup>& group);
  ZTResult createMonitor(const std::vector<ZTString>& isps, const std::shared_ptr<IFFOMonitorSink>& sink,
                         std::shared_ptr<IFFOMonitor>& monitor);

  // The pseudo-random numbers of the layer, seeded with the time at creation.
  uint32_t random();
  size_t groupCount();
  CFFOScheduler& scheduler() { return *scheduler_; }
  CFFOConnector& connector() { return *connector_; }

 private:
  std::vector<std::shared_ptr<CFFOGroup>> groups_;
  ZTCriticalSection lock_;
  std::unique_ptr<CFFOConnector> connector_;
  std::unique_ptr<CFFOScheduler> scheduler_;
  std::mutex randomMutex_;
  std::minstd_rand random_;
};

// 2020 "FFO already initialized" when it exists.
ZTResult ffoInitialize();
void ffoShutdown();
// ZTStatus::eYes or eNo.
ZTResultCode ffoIsInitialized();
// The process's object; empty when fast failover is not started.
std::shared_ptr<CFFOMain> ffoMain();
// 2007 "FFO not initialized" without the process's object; then as CFFOMain's.
ZTResult ffoCreateServer(const std::vector<ZTString>& isps, const std::vector<ZTString>& ips,
                         const std::vector<int32_t>& ports, bool enabled,
                         const std::shared_ptr<IFFOServerListener>& listener, std::shared_ptr<IFFOServer>& server);
// 2008 "Object not found" for a key no group has.
ZTResult ffoGetGroup(const std::vector<ZTString>& isps, std::shared_ptr<IFFOGroup>& group);
ZTResult ffoCreateMonitor(const std::vector<ZTString>& isps, const std::shared_ptr<IFFOMonitorSink>& sink,
                          std::shared_ptr<IFFOMonitor>& monitor);

}  // namespace comm::dodiv
