#include "net/inet/InetAPI.h"

#include <atomic>
#include <mutex>

#include "net/auth/JAuthenticationProvider.h"
#include "net/config/DOdivConfig.h"
#include "net/core/DOdivInstallers.h"
#include "net/core/DOdivLibrary.h"
#include "net/ffo/CFFOMain.h"
#include "net/snapshot/JProxySnapshotService.h"
#include "net/tls/JSslConnector.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/registry/ZTRegistryEntry.h"

namespace comm::dodiv {

namespace {

constexpr int32_t kContext = 0;
constexpr const char16_t* kInitName = u"InetAPI::initializeForTVR()";

// The mutex orders starts and stops; the flag is read without it, so that a hook may ask.
struct InetState {
  std::mutex mutex;
  std::atomic<bool> started{false};
  InetHooks hooks;
};

InetState& state() {
  static InetState* s = new InetState();  // outlives the other statics' destructors
  return *s;
}

// An installer that fails does not fail the start: the layer runs without what it installs.
void installOptional(const ServiceHolder& installer, const char16_t* what) {
  if (!installer) return;
  const ZTResult r = DOdivLibrary::installService(kContext, installer);
  if (r.isError()) r.logWarning(u"%s - installing the %s failed", kInitName, what);
}

using LoadParameters = std::function<void(IDOdivParameters&)>;

ZTResult startLocked(InetState& s, bool flag, const LoadParameters& load) {
  DOdivLibrary::start();
  const auto chain = buildDefaultServiceSet(std::make_shared<JAuthProviderInstaller>());
  chain->add(DOdivProductSettings::product(flag ? 1 : 0));
  const ZTResult installed = DOdivLibrary::installInto(kContext, chain);
  if (installed.isError()) {
    // Left half-built, the core would keep a start count that no shutdown gives back.
    DOdivLibrary::removeContext(kContext);
    DOdivLibrary::stop();
    return ztResultAt(installed, ZT_HERE);
  }
  if (IDOdivParameters* parameters = DOdivLibrary::getConfigInterface(kContext)) load(*parameters);

  installOptional(std::make_shared<JProviderKindsInstaller>(), u"providers");
  installOptional(s.hooks.makeTlsInstaller ? s.hooks.makeTlsInstaller() : std::make_shared<tls::JSslServiceInstaller>(),
                  u"SSL factory");
  installOptional(s.hooks.makeProxySnapshotInstaller ? s.hooks.makeProxySnapshotInstaller()
                                                     : std::make_shared<JProxySnapshotInstaller>(),
                  u"ProxySnapshot");
  s.started = true;

  const ZTResult ffo = s.hooks.ffoInitialize ? s.hooks.ffoInitialize() : ffoInitialize();
  if (ffo.isError()) ffo.logWarning(u"%s - failed to initialize Fast Failover", kInitName);
  return ZTError::eNoError;
}

ZTResult initialize(bool flag, const LoadParameters& load) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", kInitName);
  InetState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.started) return ZTError::eNoError;
  return startLocked(s, flag, load);
}

}  // namespace

ZTResult InetAPI::initializeForTVR(bool flag, ZTRegistryEntry* parameters) {
  return initialize(flag, [parameters](IDOdivParameters& target) {
    if (parameters) loadParameters(target, *parameters);
  });
}

ZTResult InetAPI::initializeForTVR(bool flag, const ZTQueryString& parameters) {
  return initialize(flag, [&parameters](IDOdivParameters& target) { loadParameters(target, parameters); });
}

void InetAPI::shutdown() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"InetAPI::shutdown()");
  InetState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.started) return;
  if (s.hooks.ffoShutdown)
    s.hooks.ffoShutdown();
  else
    ffoShutdown();
  DOdivLibrary::removeContext(kContext);
  DOdivLibrary::stop();
  s.started = false;
}

bool InetAPI::isStarted() { return state().started; }

void InetAPI::setHooks(InetHooks hooks) {
  InetState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hooks = std::move(hooks);
}

}  // namespace comm::dodiv
