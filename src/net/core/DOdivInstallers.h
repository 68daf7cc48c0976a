// The installers of the library: the spec cache and its bridge, the provider kinds, and the
// default service set that the network start-up fills.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "net/core/DOdivService.h"

namespace comm::dodiv {

// Creates the spec cache, binds it to the configuration's registry storage and installs it (404).
class JSpecCacheInstaller : public JServiceInstaller {
 public:
  ZTResult install(DOdivContext& context) override;
};

// Builds the bridge over the spec cache and the authentication provider and installs it (405).
class JSpecCacheBridgeInstaller : public JServiceInstaller {
 public:
  ZTResult install(DOdivContext& context) override;
};

// For each row in order: a missing service is installed under the installer protocol; a present
// one is skipped; a failure ends the run.
class JProviderKindsInstaller : public JServiceInstaller {
 public:
  struct Row {
    int32_t id;
    const char16_t* name;
    std::function<ServiceHolder()> make;
  };
  // The provider kinds of this layer: the detecting, cached and direct spec providers and the JEDI,
  // probe and fast-failover socket providers.
  JProviderKindsInstaller();
  explicit JProviderKindsInstaller(std::vector<Row> rows) : rows_(std::move(rows)) {}
  ZTResult install(DOdivContext& context) override;

 private:
  std::vector<Row> rows_;
};

// The configuration, the registry-entry factory, the placeholder settings record, the spec-cache
// installer, `authInstaller` when given, and the bridge installer, in that order.
std::shared_ptr<JServiceInstallerList> buildDefaultServiceSet(const ServiceHolder& authInstaller = nullptr);

}  // namespace comm::dodiv
