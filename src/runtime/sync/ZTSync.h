// The common base of the kernel-object wrappers, sets of them, the waits on one or several, and
// the process-wide deadlock settings.
//
// A set holds up to kZTMaxWaitObjects (64) objects, but every multi-object wait takes at most
// kZTMaxPumpingWaitObjects (63): a full set answers ePreconditionFailed.
#pragma once

#include <cstdint>
#include <functional>

#include "pal/wait/PalHandle.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

inline constexpr int32_t kZTMaxWaitObjects = 64;
inline constexpr int32_t kZTMaxPumpingWaitObjects = 63;
inline constexpr int32_t kZTInfinite = -1;

// Kernel-object name scopes.
namespace ZTSyncScope {
inline constexpr int32_t eUnnamed = 0;
inline constexpr int32_t eNamed = 1;
inline constexpr int32_t eLocal = 2;
inline constexpr int32_t eGlobal = 3;
}  // namespace ZTSyncScope

class ZTSync {
 public:
  ZTSync() = default;
  ZTSync(const ZTSync&) = delete;
  ZTSync& operator=(const ZTSync&) = delete;
  // The base never closes the handle; each derived class does.
  virtual ~ZTSync() = default;

  // Called after a successful acquisition by the calling thread.
  virtual void recordOwner() {}
  virtual void setName(const ZTString& name) { name_ = name; }

  pal::Handle handle() const { return handle_; }
  const ZTString& name() const { return name_; }

  // The kernel name for `scope`: plain upper case, or prefixed "Local\" / "Global\".
  static ZTString makeEventName(const ZTString& name, int32_t scope);

  static ZTResult waitForObjects(ZTSync* const* objects, int32_t count, int32_t ms, bool waitAll,
                                 int32_t* index = nullptr);
  // Also ends when a WM_QUIT reaches the calling thread (ZTThreadError::eCanceled; the message
  // stays queued); other messages are taken from the queue and handed to the message dispatcher,
  // or without one to their window (pal::dispatchMessage), so the thread stays responsive.
  static ZTResult waitForObjectsPumping(ZTSync* const* objects, int32_t count, int32_t ms, bool waitAll,
                                        int32_t* index = nullptr);
  static ZTResult waitForHandle(ZTSync* object, int32_t ms);

 protected:
  pal::Handle handle_;
  ZTString name_;
};

class ZTSyncSet {
 public:
  ZTSyncSet() = default;
  ZTResult add(ZTSync* object, int32_t* index = nullptr);
  ZTResult wait(int32_t ms, bool waitAll, int32_t* index = nullptr);
  ZTResult waitPumping(int32_t ms, bool waitAll, int32_t* index = nullptr);
  int32_t count() const { return count_; }
  void clear() { count_ = 0; }

 private:
  int32_t count_ = 0;
  ZTSync* objects_[kZTMaxWaitObjects] = {};
};

// Maps a wait answer in [base, base + count) to its index and tells the acquired objects (all of
// them for a wait-all). False for an answer outside that range.
bool ztMapWaitResult(uint32_t result, uint32_t base, ZTSync* const* objects, int32_t count, bool waitAll,
                     int32_t* index);

// Receives the messages a pumping wait takes from the queue in place of their windows; none (the
// default) hands each to its window's procedure. Install during start-up, before threads wait.
using ZTMessageDispatcher = std::function<void(const pal::Message&)>;
void ztSetMessageDispatcher(ZTMessageDispatcher dispatcher);

// Process-wide deadlock detection: a blocked mutex lock reports once after the delay, then waits on.
// The "DisableDeadlockDetection" switch; the start-up reads it from the settings.
void ztSetDeadlockDetectionDisabled(bool disabled);
bool ztIsDeadlockDetectionDisabled();
// Default 120,000 ms. Tests shorten it.
void ztSetDeadlockReportDelay(int32_t ms);
int32_t ztDeadlockReportDelay();
