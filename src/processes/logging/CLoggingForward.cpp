#include "processes/logging/CLoggingForward.h"

#include <mutex>

#include "processes/logging/CLogForwarder.h"
#include "runtime/core/ZTLog.h"

namespace {

// Between the releaser of the handed-out references and uninstall: the releaser signals the owner,
// or, once uninstall has stopped waiting for it, deletes the forwarder itself.
struct ReleaseHandoff {
  std::mutex lock;
  bool released = false;
  bool abandoned = false;
};

struct Installed {
  std::mutex lock;
  std::unique_ptr<CLogForwarder> owner;
  // The references handed out; the last one gone signals the owner instead of deleting.
  std::shared_ptr<CLogForwarder> shared;
  std::shared_ptr<ReleaseHandoff> handoff;
};

Installed& installedForwarder() {
  static Installed state;
  return state;
}

constexpr int32_t kReplayAndClear = 2;
// Logging threads hold the forwarder only while they queue a line (a critical one for up to
// 1,000 ms); a holder that keeps it longer must not keep the process from stopping.
constexpr int32_t kReleaseWaitMs = 5000;

// Under the handoff's lock, so that uninstall never destroys a forwarder the releaser still uses.
void releaseForwarder(const std::shared_ptr<ReleaseHandoff>& handoff, CLogForwarder* forwarder) {
  {
    std::lock_guard<std::mutex> g(handoff->lock);
    handoff->released = true;
    if (!handoff->abandoned) {
      forwarder->signalReleased();
      return;
    }
  }
  delete forwarder;
}

// True when the forwarder was released in time; otherwise its last holder deletes it.
bool awaitRelease(Installed& state) {
  if (state.owner->waitForReleased(kReleaseWaitMs)) return true;
  std::lock_guard<std::mutex> g(state.handoff->lock);
  if (state.handoff->released) return true;
  state.handoff->abandoned = true;
  (void)state.owner.release();
  return false;
}

}  // namespace

ZTResult CLoggingForward::install(std::shared_ptr<ILoggingTarget> service) {
  CFunctionTrace trace(u"CLoggingForward::install()");
  if (!service) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  Installed& state = installedForwarder();
  std::lock_guard<std::mutex> g(state.lock);
  if (state.owner) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  state.owner = std::make_unique<CLogForwarder>(std::move(service));
  auto handoff = std::make_shared<ReleaseHandoff>();
  state.handoff = handoff;
  state.shared = std::shared_ptr<CLogForwarder>(
      state.owner.get(), [handoff](CLogForwarder* f) { releaseForwarder(handoff, f); });
  ztInstallLogForwarder(state.shared, kReplayAndClear);
  return ZTError::eNoError;
}

ZTResult CLoggingForward::uninstall() {
  CFunctionTrace trace(u"CLoggingForward::uninstall()");
  Installed& state = installedForwarder();
  std::lock_guard<std::mutex> g(state.lock);
  if (!state.owner) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ztUninstallLogForwarder();
  state.shared.reset();
  if (!awaitRelease(state))
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"%s - the forwarder is still held after %d ms; its last holder destroys it", u"CLoggingForward::uninstall()",
          kReleaseWaitMs);
  state.owner.reset();
  state.handoff.reset();
  return ZTError::eNoError;
}

ZTResult CLoggingForward::setLogFilter(bool debug, bool statistics, bool statisticsDb) {
  Installed& state = installedForwarder();
  std::lock_guard<std::mutex> g(state.lock);
  if (state.owner) state.owner->setFilter(debug, statistics, statisticsDb);
  return ZTError::eNoError;
}

std::shared_ptr<CLogForwarder> CLoggingForward::installed() {
  Installed& state = installedForwarder();
  std::lock_guard<std::mutex> g(state.lock);
  return state.shared;
}
