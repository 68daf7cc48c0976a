#include "net/connect/JLastGoodLoader.h"

#include <algorithm>

#include "net/spec/ConnSpecStore.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

JLastGoodLoader::~JLastGoodLoader() {
  listener_ = nullptr;
  resolver_.cancel();
}

void JLastGoodLoader::start(JScheduler& scheduler, int32_t timeoutMs) {
  reported_ = false;
  startTimer(scheduler, timeoutMs);
  ConnSpec stored;
  if (!readLastGood(registry_, protocol_, stored)) return report(nullptr);
  if (std::find(ports_.begin(), ports_.end(), stored.TargetPort) == ports_.end()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Ignoring LastGood settings due to port mismatch");
    return report(nullptr);
  }
  spec_ = std::make_shared<ConnSpec>(stored);
  if (spec_->proxyKind == ProxyKind::eNone || spec_->proxyHost.empty()) return report(spec_);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Resolving proxy address %s", spec_->proxyHost.c_str());
  resolver_.resolve(spec_->proxyHost, scheduler);
}

void JLastGoodLoader::cancel() {
  reported_ = true;
  cancelTimer();
  resolver_.cancel();
}

void JLastGoodLoader::report(std::shared_ptr<ConnSpec> spec) {
  if (reported_) return;
  reported_ = true;
  cancelTimer();
  resolver_.cancel();
  if (listener_) listener_->onLastGood(spec);
}

void JLastGoodLoader::onAddressesResolved(const JIpList& addresses) {
  if (addresses.empty()) return report(nullptr);
  spec_->proxyAddress = addresses.front();
  report(spec_);
}

void JLastGoodLoader::onResolutionFailed(const ZTResult&) { report(nullptr); }

void JLastGoodLoader::onTimeout() { report(nullptr); }

void JManualSettings::read() {
  manualEnabled_ = false;
  useAutomatic_ = true;
  if (!key_) return;
  uint32_t enabled = 0;
  if (key_->readDWORD(ZTString(u"Enabled"), enabled, 0).isError() || enabled == 0) return;
  manualEnabled_ = true;
  uint32_t use = 1;
  if (key_->readDWORD(ZTString(u"Use"), use, 1).isError()) use = 1;
  useAutomatic_ = use != 2;
}

}  // namespace comm::dodiv
