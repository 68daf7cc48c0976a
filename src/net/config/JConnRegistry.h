// The registry keys of the network layer, built from the product settings at every call (a change
// of the settings' root takes effect at the next call). Each operation answers a new accessor on
// its key in the settings' hive; null while the settings or the entry factory are missing.
#pragma once

#include <cstdint>
#include <memory>

#include "net/config/DOdivProductSettings.h"

namespace comm::dodiv {

class JConnRegistry {
 public:
  void setSettings(const std::shared_ptr<DOdivProductSettings>& settings) { settings_ = settings; }
  void setEntryFactory(const std::shared_ptr<DOdivRegistryEntryFactory>& factory) { factory_ = factory; }
  const std::shared_ptr<DOdivProductSettings>& settings() const { return settings_; }

  std::shared_ptr<ZTRegistryEntry> root() const;
  // The saved proxy credentials: a protected entry.
  std::shared_ptr<ZTRegistryEntry> authInfo() const;
  std::shared_ptr<ZTRegistryEntry> connectionInfo() const;
  std::shared_ptr<ZTRegistryEntry> legacyConnectionInfo() const;
  std::shared_ptr<ZTRegistryEntry> manual() const;
  std::shared_ptr<ZTRegistryEntry> lastGood() const;
  std::shared_ptr<ZTRegistryEntry> lastGood(uint32_t protocol) const;

  // The paths behind the accessors (empty without settings).
  ZTString connectionInfoPath() const;
  ZTString lastGoodPath(uint32_t protocol) const;

 private:
  std::shared_ptr<ZTRegistryEntry> clear(const ZTString& path) const;

  std::shared_ptr<DOdivProductSettings> settings_;
  std::shared_ptr<DOdivRegistryEntryFactory> factory_;
};

}  // namespace comm::dodiv
