// CProcessMonitoringThread: watches the plug-in processes the comm process started. It holds an
// open handle of each registered process and waits on all of them and its wake-up event at once
// (at most 63 processes per wait; more wait until earlier ones end); when one ends it tells the
// module node which instance ended. A process that announces its orderly exit first is taken off
// its node (prepareProcessExit), so its end is not a failure.
//
// registerProcess and prepareProcessExit run on the callers' threads. The map mutex guards the
// process map and is held while a node hears of a registration, a cleared instance or an exit.
// Lock order: the dependency watcher's mutexes, then the map mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "pal/wait/PalHandle.h"
#include "processes/monitor/CModuleNode.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTThread.h"

class IProcessMonitoring {
 public:
  virtual ~IProcessMonitoring() = default;
  virtual ZTResult start() = 0;
  virtual ZTResult stop() = 0;
  virtual ZTResult registerProcess(const std::shared_ptr<CModuleNode>& node, uint32_t processId,
                                   IModuleProcessHost* host, int32_t index) = 0;
  // 2024 when the map mutex stays busy for kPrepareExitWaitMs. The announcement is kept all the
  // same and applied before the next exit or registration is handled, so a busy mutex never turns
  // an announced exit into an unexpected one.
  virtual ZTResult prepareProcessExit(const std::shared_ptr<CModuleNode>& node, int32_t index) = 0;
};

class IModuleNodeFactory {
 public:
  virtual ~IModuleNodeFactory() = default;
  virtual std::shared_ptr<CModuleNode> createNode(const ZTString& moduleFileName,
                                                  const std::shared_ptr<ITerminationPolicy>& policy) = 0;
};

class CProcessMonitoringThread : public ZTThread, public IProcessMonitoring, public IModuleNodeFactory {
 public:
  static constexpr int32_t kStopJoinMs = 60000;
  static constexpr int32_t kPrepareExitWaitMs = 500;
  // Processes per wait: the wait takes 64 handles, the first is the wake-up event.
  static constexpr int32_t kMaxWatched = 63;

  CProcessMonitoringThread();
  ~CProcessMonitoringThread() override;

  ZTResult start() override;
  ZTResult stop() override;
  ZTResult registerProcess(const std::shared_ptr<CModuleNode>& node, uint32_t processId, IModuleProcessHost* host,
                           int32_t index) override;
  ZTResult prepareProcessExit(const std::shared_ptr<CModuleNode>& node, int32_t index) override;
  std::shared_ptr<CModuleNode> createNode(const ZTString& moduleFileName,
                                          const std::shared_ptr<ITerminationPolicy>& policy) override;

  ZTResult run() override;

  // How many processes are registered and not yet seen to end.
  size_t watchedCount();

 private:
  struct Entry {
    std::shared_ptr<CModuleNode> node;
    int32_t index = 0;
  };
  void wake();
  void handleExit(pal::Handle process);
  // Under the map mutex: clears the instances whose exit was announced while it was busy.
  void applyLateAnnouncements();

  ZTMutex mutexProcessInstanceMap_;
  // Ordered by handle value, so by the order of registration.
  std::map<uintptr_t, Entry> processes_;
  // Auto-reset: every registration and the stop make the loop rebuild its wait.
  ZTEvent wakeUp_;
  std::mutex lateLock_;
  std::vector<Entry> lateAnnouncements_;
};
