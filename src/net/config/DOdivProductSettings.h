// Where the network library keeps its registry data (service 202), and the factory of the
// registry entries it opens (service 406).
#pragma once

#include <cstdint>
#include <memory>

#include "net/core/DOdivService.h"
#include "runtime/core/ZTString.h"
#include "runtime/registry/ZTRegistryEntry.h"

namespace comm::dodiv {

class DOdivProductSettings : public DOdivService {
 public:
  // Hive selectors: 0 local machine, 1 current user.
  DOdivProductSettings(int32_t hive, int32_t secondHive, const ZTString& keyPath, const ZTString& legacyKeyPath,
                       const ZTString& testAddress, uint8_t flagOne, uint8_t flagTwo);
  int32_t getId() const override { return ServiceId::eProductSettings; }
  virtual int32_t hive() const { return hive_; }
  virtual int32_t secondHive() const { return secondHive_; }
  virtual ZTString keyPath() const { return keyPath_; }
  virtual ZTString legacyKeyPath() const { return legacyKeyPath_; }
  virtual ZTString testAddress() const { return testAddress_; }
  virtual uint8_t flagOne() const { return flagOne_; }
  virtual uint8_t flagTwo() const { return flagTwo_; }

  // The placeholder record of the default service set, and the product's own record for the
  // start-up flag (0: the current user's hive).
  static std::shared_ptr<DOdivProductSettings> placeholder();
  static std::shared_ptr<DOdivProductSettings> product(uint8_t startFlag);

 private:
  int32_t hive_;
  int32_t secondHive_;
  ZTString keyPath_;
  ZTString legacyKeyPath_;
  ZTString testAddress_;
  uint8_t flagOne_;
  uint8_t flagTwo_;
};

class DOdivRegistryEntryFactory : public DOdivService {
 public:
  int32_t getId() const override { return ServiceId::eRegistryEntryFactory; }
  // A protected entry (its values are protected at rest) and a plain one.
  virtual std::shared_ptr<ZTRegistryEntry> createProtected(const ZTString& path, int32_t hive, int32_t view);
  virtual std::shared_ptr<ZTRegistryEntry> createClear(const ZTString& path, int32_t hive);
};

}  // namespace comm::dodiv
