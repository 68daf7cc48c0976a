// Start-up helpers of connection detection: the LastGood loader reloads the last spec that worked
// for a protocol (with its proxy's host name resolved off the scheduler thread), and the manual
// switches say whether the manual connection is tried and whether it is the only one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/config/JConnRegistry.h"
#include "net/dns/JProxyAddressResolver.h"
#include "net/sched/JTimerTask.h"
#include "net/spec/ConnSpec.h"

namespace comm::dodiv {

class JLastGoodListener {
 public:
  virtual ~JLastGoodListener() = default;
  // Null: no usable LastGood spec.
  virtual void onLastGood(const std::shared_ptr<ConnSpec>& spec) = 0;
};

class JLastGoodLoader : public JDeadlineTask, public JProxyAddressResolverListener {
 public:
  JLastGoodLoader(const JConnRegistry& registry, uint32_t protocol, std::vector<uint32_t> acceptablePorts,
                  JLastGoodListener* listener)
      : registry_(registry), protocol_(protocol), ports_(std::move(acceptablePorts)), listener_(listener) {}
  ~JLastGoodLoader() override;
  // Reports once, at once or when the proxy's name is resolved or the time-out passed.
  void start(JScheduler& scheduler, int32_t timeoutMs);
  // Stops a pending resolution and the time-out; nothing is reported after it.
  void cancel();

  void onTimeout() override;
  void onAddressesResolved(const JIpList& addresses) override;
  void onResolutionFailed(const ZTResult& result) override;

 private:
  void report(std::shared_ptr<ConnSpec> spec);

  const JConnRegistry& registry_;
  uint32_t protocol_;
  std::vector<uint32_t> ports_;
  JLastGoodListener* listener_;
  std::shared_ptr<ConnSpec> spec_;
  JProxyAddressResolver resolver_{this};
  bool reported_ = false;
};

// The switches of the protocol's "/Manual" key.
class JManualSettings {
 public:
  explicit JManualSettings(std::shared_ptr<ZTRegistryEntry> manualKey) : key_(std::move(manualKey)) {}
  void read();
  // "Enabled" is there and not 0.
  bool manualEnabled() const { return manualEnabled_; }
  // "Use" is not 2 (2: only the manual connection is tried).
  bool useAutomatic() const { return useAutomatic_; }

 private:
  std::shared_ptr<ZTRegistryEntry> key_;
  bool manualEnabled_ = false;
  bool useAutomatic_ = true;
};

}  // namespace comm::dodiv
