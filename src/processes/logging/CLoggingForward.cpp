#include "processes/logging/CLoggingForward.h"

#include <mutex>

#include "processes/logging/CLogForwarder.h"
#include "runtime/core/ZTLog.h"

namespace {

struct Installed {
  std::mutex lock;
  std::unique_ptr<CLogForwarder> owner;
  // The references handed out; the last one gone signals the owner instead of deleting.
  std::shared_ptr<CLogForwarder> shared;
};

Installed& installedForwarder() {
  static Installed state;
  return state;
}

constexpr int32_t kReplayAndClear = 2;

}  // namespace

ZTResult CLoggingForward::install(std::shared_ptr<ILoggingTarget> service) {
  CFunctionTrace trace(u"CLoggingForward::install()");
  if (!service) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  Installed& state = installedForwarder();
  std::lock_guard<std::mutex> g(state.lock);
  if (state.owner) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  state.owner = std::make_unique<CLogForwarder>(std::move(service));
  state.shared = std::shared_ptr<CLogForwarder>(state.owner.get(), [](CLogForwarder* f) { f->signalReleased(); });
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
  state.owner->waitForReleased();
  state.owner.reset();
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
