/*
 * Gathers the process services the core runs on into one CoreEnvironment. The executor is chosen
 * when defaultEnvironment() is called, while the provider lookup and the coordinator stay
 * functions that do their work when the core calls them. A coordinator maker registered after an
 * environment was built is therefore still found by it. That maker is shared by the whole process
 * and guarded by one mutex.
 */
#include "sessioncontrol/core/CoreEnvironment.h"

#include <mutex>

#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/PluginProvider.h"
#include "runtime/core/ZTClock.h"

uint64_t CSystemCoreClock::tickMs() { return ZTClock::microseconds() / 1000; }
void CSystemCoreClock::yield() { ZTSleep(0); }
ZTResult CSystemCoreClock::wait(ZTEvent& event, int32_t ms) { return event.wait(ms); }

namespace {
std::mutex& makerLock() {
  static std::mutex lock;
  return lock;
}
std::function<std::shared_ptr<ICoreCoordinator>()>& coordinatorMaker() {
  static std::function<std::shared_ptr<ICoreCoordinator>()> maker;
  return maker;
}

// Outside a plug-in process (tools, tests without an application) the core keeps a pool of its own.
std::shared_ptr<ZTDynamicThreadPool> processExecutor() {
  if (CPluginApplication* app = CPluginApplication::instance()) {
    if (std::shared_ptr<ZTDynamicThreadPool> pool = app->getExecutor()) return pool;
  }
  // Reached without an application or when the application has no executor. The static is built on
  // first need and then shared by later callers.
  static std::shared_ptr<ZTDynamicThreadPool> own =
      std::make_shared<ZTDynamicThreadPool>(u"CCoreSession::_executor", 1, 4, 30);
  return own;
}

ZTResult findProvider(std::shared_ptr<comm::mcapi::IMSessionProvider>& provider) {
  const ZTResult r =
      ServicesManagerProvider::getService<comm::mcapi::IMSessionProvider>(comm::mcapi::kMSessionProviderInterfaceId,
                                                                         provider);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // A lookup that succeeds without delivering an object becomes an error, so success means a
  // usable provider.
  if (!provider) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  return ZTError::eNoError;
}
}  // namespace

CoreEnvironment defaultEnvironment() {
  CoreEnvironment environment;
  environment.executor = processExecutor();
  environment.clock = std::make_shared<CSystemCoreClock>();
  environment.findSessionProvider = findProvider;
  environment.makeCoordinator = [] {
    std::function<std::shared_ptr<ICoreCoordinator>()> maker;
    {
      std::lock_guard<std::mutex> lock(makerLock());
      // The maker is copied under the lock and called after its release, since it may itself reach
      // setDefaultCoordinatorMaker() and std::mutex is not recursive.
      maker = coordinatorMaker();
    }
    return maker ? maker() : nullptr;
  };
  return environment;
}

void setDefaultCoordinatorMaker(std::function<std::shared_ptr<ICoreCoordinator>()> maker) {
  std::lock_guard<std::mutex> lock(makerLock());
  coordinatorMaker() = std::move(maker);
}
