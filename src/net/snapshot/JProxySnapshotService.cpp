#include "net/snapshot/JProxySnapshotService.h"

#include "net/config/DOdivConfig.h"
#include "net/core/DOdivContext.h"
#include "net/discovery/JProxySourceTable.h"
#include "net/profile/JDesktopProxySettings.h"
#include "runtime/core/ZTLog.h"
#include "runtime/processes/ZTWindowsSecurity.h"
#include "runtime/registry/ZTRegistryEntry.h"

namespace comm::dodiv {

// ---- runner ----

JProxySnapshotRunner::JProxySnapshotRunner(std::shared_ptr<DOdivConfig> config, JRegMonitor* monitor)
    : config_(std::move(config)), monitor_(monitor) {}

JProxySnapshotRunner::~JProxySnapshotRunner() = default;

void JProxySnapshotRunner::changed(void*) {
  if (!config_ || !monitor_) return;
  if (engine_) {
    engine_->stop();
  } else {
    const auto settings = config_->productSettings();
    engine_ = std::make_unique<JSniffEngine>(monitor_->scheduler(), static_cast<JSniffEngineListener*>(this),
                                             settings ? settings->testAddress() : ZTString());
    for (const auto& factory : config_->proxySources().scriptProcessors()) engine_->addProcessorFactory(factory);
  }
  engine_->run(config_->proxySources().listA(), kRunLimitMs);
}

// The engine belongs to the monitor's thread: it ends there, with the watch.
void JProxySnapshotRunner::stopped(void*) {
  if (!engine_) return;
  engine_->stop();
  engine_.reset();
}

void JProxySnapshotRunner::onProxyFound(const JResolvedProxy& proxy, const JProxySources& record) {
  found_.add(proxy, record);
}

void JProxySnapshotRunner::onSniffFinished(bool) {
  if (!config_) return;
  const auto entry = config_->registry().connectionInfo();
  if (entry) writeProxySnapshot(found_, *entry);
}

// ---- what is watched ----

std::unique_ptr<JWatchedKey> openUserProxySettings() {
  ZTImpersonator impersonator(ZTImpersonationMode::eOwnThenConsole);
  if (impersonator.start().isError()) return nullptr;
  auto key = std::make_unique<JSettingsFilesKey>(desktopProxyFiles());
  impersonator.stop();
  return key;
}

// ---- service ----

JProxySnapshot::JProxySnapshot(std::shared_ptr<JRegWatchListener> runner, JRegMonitor* monitor,
                               JSnapshotKeyOpener opener)
    : runner_(std::move(runner)), monitor_(monitor), opener_(std::move(opener)) {}

JProxySnapshot::~JProxySnapshot() { stop(); }

void JProxySnapshot::start() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (watch_) stopLocked();
  if (!monitor_ || !opener_) return;
  std::unique_ptr<JWatchedKey> key = opener_();
  if (!key) return;
  watch_ = std::make_shared<JRegWatch>(std::move(key), ZTString(u"ProxySnapshot"), runner_);
  monitor_->addWatch(watch_);
}

void JProxySnapshot::stop() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  stopLocked();
}

void JProxySnapshot::stopLocked() {
  if (!watch_) return;
  monitor_->removeWatch(watch_);
  watch_.reset();
}

bool JProxySnapshot::watching() const {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return watch_ != nullptr;
}

// ---- installer ----

ZTResult JProxySnapshotInstaller::install(DOdivContext& context) {
  if (context.getService(ServiceId::eProxySnapshot)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"ProxySnapshot service already installed");
    return ZTError::eExists;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Installing ProxySnapshot service");
  if (!context.getService(ServiceId::eRegistryMonitor)) {
    const ZTResult r = context.install(std::make_shared<JRegMonitor>());
    if (r.isError()) return r;
  }
  const auto monitor = std::dynamic_pointer_cast<JRegMonitor>(context.getService(ServiceId::eRegistryMonitor));
  const auto config = context.config();
  if (!monitor || !config) return ZTError::eNotFound;
  auto runner = std::make_shared<JProxySnapshotRunner>(config, monitor.get());
  return context.install(std::make_shared<JProxySnapshot>(runner, monitor.get(), opener_));
}

}  // namespace comm::dodiv
