// CModuleNode: one plug-in executable (module) of the comm process's module tree: the process of
// each running instance, the plug-ins it hosts, its parent module and its child modules. When an
// instance ends without having announced it, the node reports the unexpected end, terminates the
// instances of its child modules (and through them theirs) and tells its parent's instances which
// child plug-ins ended.
//
// Process handles in the slots are borrowed from the monitoring thread, which opens and closes
// them. setProcess, clearProcess and processExited are called under the monitoring thread's map
// mutex; the cascade runs on the monitoring thread inside processExited and may block it while a
// terminated process takes to end (each terminate waits 1,000 ms for a voluntary end, then kills
// with exit code 5 and waits at most kKillWaitMs).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "pal/wait/PalHandle.h"
#include "processes/monitor/IModuleProcessHost.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTMutex.h"

class CModuleNode {
 public:
  static constexpr int32_t kSlotCount = 1024;
  // How long a terminated instance is given to end on its own before it is killed.
  static constexpr uint32_t kVoluntaryEndMs = 1000;
  static constexpr uint32_t kTerminatedExitCode = 5;
  // A killed process that still does not end within this time is given up on (its slot is
  // cleared all the same), so one stuck process cannot block the monitoring thread for ever.
  static constexpr uint32_t kKillWaitMs = 10000;

  CModuleNode(const ZTString& moduleFileName, std::shared_ptr<ITerminationPolicy> policy);
  virtual ~CModuleNode();
  CModuleNode(const CModuleNode&) = delete;
  CModuleNode& operator=(const CModuleNode&) = delete;

  virtual void addPlugin(const ZTString& name);
  virtual void addChild(const std::shared_ptr<CModuleNode>& child);
  // A second, different parent is reported as an assertion failure; the new one is kept.
  virtual void setParent(CModuleNode* parent);
  // 2021 for an index of 1024 or more; a negative index is taken as 0.
  virtual ZTResult setProcess(pal::Handle process, IModuleProcessHost* host, int32_t index);
  virtual ZTResult clearProcess(int32_t index);
  virtual ZTResult processExited(pal::Handle process, int32_t index);
  virtual void childTerminated(const ZTString& pluginName, int32_t index, bool childMulti);
  virtual void parentTerminated(int32_t index, bool parentMulti, int32_t parentLiveCount);
  virtual ZTString getName() const { return moduleFileName_; }
  virtual ZTResult getMultiInstance() const;
  virtual void setMultiInstance(const ZTResult& answer);

  int32_t liveCount() const { return liveCount_.load(); }
  std::vector<std::shared_ptr<CModuleNode>> children() const;
  CModuleNode* parent() const { return parent_; }
  std::vector<ZTString> plugins() const;

 private:
  struct Slot {
    pal::Handle process;
    IModuleProcessHost* host = nullptr;
  };
  struct Termination {
    bool worked = false;
    bool clean = false;
  };

  bool selfMulti() const;
  int32_t slotsInUse() const { return selfMulti() ? kSlotCount : 1; }
  Termination terminateInstance(int32_t index);
  void tellChildren(int32_t index);

  std::array<Slot, kSlotCount> slots_{};
  ZTResult multiInstance_;
  CModuleNode* parent_ = nullptr;
  std::vector<std::shared_ptr<CModuleNode>> children_;
  ZTString moduleFileName_;
  std::vector<ZTString> plugins_;
  std::shared_ptr<ITerminationPolicy> policy_;
  std::atomic<int32_t> liveCount_{0};
  // Guards the lists and the answer; the slots are guarded by the monitoring thread's map mutex.
  mutable ZTMutex mutex_;
};
