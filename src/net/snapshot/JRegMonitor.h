// The registry monitor (service 400): one scheduler thread, "RegMonitor", that waits for changes
// of any number of watched settings and calls each watch's listener on that thread, once at once
// and then after every change.
//
// What a watch watches is a JWatchedKey. Here the settings the system's proxy sources read are
// files (the desktops' proxy settings), so the key of the proxy snapshot is a set of files; the
// monitor looks at every armed key each kCheckMs on its own thread and sets the watch's event on
// a change, where a registry key would signal a change notification.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/core/DOdivService.h"
#include "net/sched/JScheduler.h"
#include "net/sched/JSchedulerDriver.h"
#include "pal/files/PalFiles.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::dodiv {

// What a watch watches. Used on the monitor's thread, except that the watch closes it.
class JWatchedKey {
 public:
  virtual ~JWatchedKey() = default;
  // Starts a round: later changes count. False with a system error code when it cannot watch.
  virtual bool arm(uint32_t& error) = 0;
  // True once something changed since arm.
  virtual bool changed() = 0;
};

// A set of files: a change is any file written, replaced, made or removed.
class JSettingsFilesKey : public JWatchedKey {
 public:
  explicit JSettingsFilesKey(std::vector<ZTString> paths) : paths_(std::move(paths)) {}
  bool arm(uint32_t& error) override;
  bool changed() override;

 private:
  std::vector<pal::FileStamp> stamps() const;
  std::vector<ZTString> paths_;
  std::vector<pal::FileStamp> armed_;
};

// A watch's listener; both calls come on the monitor's thread.
class JRegWatchListener {
 public:
  virtual ~JRegWatchListener() = default;
  virtual void changed(void* argument) = 0;
  virtual void stopped(void* argument) = 0;
};

class JRegMonitor;
class JRegWatch;

// Runs when its event is set: tells the listener of a change, or, once detached from its watch,
// that the watch ended.
class RegMonitorTask : public JEventTask {
 public:
  RegMonitorTask(JRegWatch* watch, std::shared_ptr<JRegWatchListener> listener, void* argument);
  void executeTask() override;

 private:
  friend class JRegMonitor;
  void arm();
  void check();
  void detach();

  ZTCriticalSection lock_;
  JRegWatch* watch_;
  std::shared_ptr<JRegWatchListener> listener_;
  void* argument_;
  JRegMonitor* monitor_ = nullptr;
  bool armed_ = false;   // its key waits for a change
  bool queued_ = false;  // its event entry is in the scheduler
  bool stoppedSent_ = false;
};

class JRegWatch {
 public:
  // `key` may be null: such a watch is told once at once and never again.
  JRegWatch(std::unique_ptr<JWatchedKey> key, ZTString name, std::shared_ptr<JRegWatchListener> listener,
            void* argument = nullptr);
  const ZTString& name() const { return name_; }
  const std::shared_ptr<RegMonitorTask>& task() const { return task_; }

 private:
  friend class JRegMonitor;
  friend class RegMonitorTask;
  std::unique_ptr<JWatchedKey> key_;
  ZTString name_;
  std::shared_ptr<RegMonitorTask> task_;
};

class JRegMonitor : public DOdivService {
 public:
  static constexpr int32_t kCheckMs = 500;

  JRegMonitor();
  ~JRegMonitor() override;
  int32_t getId() const override { return ServiceId::eRegistryMonitor; }

  void addWatch(const std::shared_ptr<JRegWatch>& watch);
  void removeWatch(const std::shared_ptr<JRegWatch>& watch);
  // The monitor thread's scheduler, for work the listeners start there.
  JScheduler& scheduler() { return driver_.scheduler(); }
  JSchedulerDriver& driver() { return driver_; }

 private:
  friend class RegMonitorTask;
  class CheckTask;
  void checkArmed();
  void forget(const RegMonitorTask* task);

  JSchedulerDriver driver_;
  ZTCriticalSection lock_;
  std::vector<std::shared_ptr<JRegWatch>> watches_;
  std::vector<std::shared_ptr<RegMonitorTask>> detached_;
  std::shared_ptr<CheckTask> check_;
};

}  // namespace comm::dodiv
