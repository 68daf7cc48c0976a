// The spec-cache bridge (service 405): reports every spec the cache stores to the
// connection-spec monitor once that is installed. The report carries the spec's numbers only:
// stored proxy credentials never leave the network layer this way.
#pragma once

#include <memory>

#include "net/core/DOdivService.h"
#include "net/monitor/JConnSpecMonitor.h"
#include "net/spec/JConnSpecCache.h"

namespace comm::dodiv {

class JConnSpecMonitorBridge : public DOdivService, public JConnSpecCacheListener {
 public:
  // Becomes the cache's listener.
  JConnSpecMonitorBridge(std::shared_ptr<JConnSpecCache> cache, std::shared_ptr<JAuthProviderService> auth);
  ~JConnSpecMonitorBridge() override;
  int32_t getId() const override { return ServiceId::eSpecCacheBridge; }

  void setMonitor(const std::shared_ptr<JConnSpecMonitor>& monitor);
  void onSpecStored(const ConnSpecPtr& spec) override;

 private:
  std::shared_ptr<JConnSpecCache> cache_;
  std::shared_ptr<JAuthProviderService> auth_;
  std::shared_ptr<JConnSpecMonitor> monitor_;
};

}  // namespace comm::dodiv
