#include "net/spec/JConnSpecMonitorBridge.h"

namespace comm::dodiv {

JConnSpecMonitorBridge::JConnSpecMonitorBridge(std::shared_ptr<JConnSpecCache> cache,
                                               std::shared_ptr<JAuthProviderService> auth)
    : cache_(std::move(cache)), auth_(std::move(auth)) {
  if (cache_) cache_->setListener(this);
}

JConnSpecMonitorBridge::~JConnSpecMonitorBridge() {
  if (cache_) cache_->setListener(nullptr);
}

void JConnSpecMonitorBridge::setMonitor(const std::shared_ptr<JConnSpecMonitor>& monitor) { monitor_ = monitor; }

void JConnSpecMonitorBridge::onSpecStored(const ConnSpecPtr& spec) {
  // Watchers live in other processes; saved proxy credentials are for the connectors of this
  // layer alone, so the record goes out with its three texts empty.
  if (monitor_ && spec) monitor_->notify(ConnSpecRecord::fromSpec(*spec));
}

}  // namespace comm::dodiv
