#include "net/config/DOdivProductSettings.h"

#include "crypto/entry/ZTSecureEntry.h"
#include "runtime/registry/ZTClearEntry.h"

namespace comm::dodiv {

DOdivProductSettings::DOdivProductSettings(int32_t hive, int32_t secondHive, const ZTString& keyPath,
                                           const ZTString& legacyKeyPath, const ZTString& testAddress,
                                           uint8_t flagOne, uint8_t flagTwo)
    : hive_(hive),
      secondHive_(secondHive),
      keyPath_(keyPath),
      legacyKeyPath_(legacyKeyPath),
      testAddress_(testAddress),
      flagOne_(flagOne),
      flagTwo_(flagTwo) {}

std::shared_ptr<DOdivProductSettings> DOdivProductSettings::placeholder() {
  return std::make_shared<DOdivProductSettings>(1, 1, u"Software/Orvane/TestProduct", u"Software/Orvane/TestProduct_old",
                                                u"http://www.orvane.example/", 0, 1);
}

std::shared_ptr<DOdivProductSettings> DOdivProductSettings::product(uint8_t startFlag) {
  const int32_t hive = startFlag == 0 ? 1 : 0;
  return std::make_shared<DOdivProductSettings>(hive, hive, u"Software/Orvane/Tessaly", u"Software/Pellquist",
                                                u"http://www.tessaly.example/", startFlag, 1);
}

std::shared_ptr<ZTRegistryEntry> DOdivRegistryEntryFactory::createProtected(const ZTString& path, int32_t hive,
                                                                            int32_t view) {
  return std::make_shared<ZTSecureEntry>(path, hive, view);
}

std::shared_ptr<ZTRegistryEntry> DOdivRegistryEntryFactory::createClear(const ZTString& path, int32_t hive) {
  return std::make_shared<ZTClearEntry>(path, hive, 0);
}

}  // namespace comm::dodiv
