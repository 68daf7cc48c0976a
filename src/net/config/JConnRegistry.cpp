#include "net/config/JConnRegistry.h"

namespace comm::dodiv {

namespace {
constexpr const char16_t* kConnectionInfo = u"/ConnectionInfo";
}

std::shared_ptr<ZTRegistryEntry> JConnRegistry::clear(const ZTString& path) const {
  if (!settings_ || !factory_) return nullptr;
  return factory_->createClear(path, settings_->hive());
}

ZTString JConnRegistry::connectionInfoPath() const {
  if (!settings_) return ZTString();
  ZTString path = settings_->keyPath();
  path += kConnectionInfo;
  return path;
}

ZTString JConnRegistry::lastGoodPath(uint32_t protocol) const {
  if (!settings_) return ZTString();
  ZTString tail;
  tail.format(u"/LastGood/Proto%u", protocol);
  ZTString path = connectionInfoPath();
  path += tail;
  return path;
}

std::shared_ptr<ZTRegistryEntry> JConnRegistry::root() const {
  return settings_ ? clear(settings_->keyPath()) : nullptr;
}

std::shared_ptr<ZTRegistryEntry> JConnRegistry::authInfo() const {
  if (!settings_ || !factory_) return nullptr;
  ZTString path = settings_->keyPath();
  path += u"/AuthInfo";
  return factory_->createProtected(path, settings_->hive(), 0);
}

std::shared_ptr<ZTRegistryEntry> JConnRegistry::connectionInfo() const {
  return settings_ ? clear(connectionInfoPath()) : nullptr;
}

std::shared_ptr<ZTRegistryEntry> JConnRegistry::legacyConnectionInfo() const {
  if (!settings_) return nullptr;
  ZTString path = settings_->legacyKeyPath();
  path += kConnectionInfo;
  return clear(path);
}

std::shared_ptr<ZTRegistryEntry> JConnRegistry::manual() const {
  if (!settings_) return nullptr;
  ZTString path = connectionInfoPath();
  path += u"/Manual";
  return clear(path);
}

std::shared_ptr<ZTRegistryEntry> JConnRegistry::lastGood() const {
  if (!settings_) return nullptr;
  ZTString path = connectionInfoPath();
  path += u"/LastGood";
  return clear(path);
}

std::shared_ptr<ZTRegistryEntry> JConnRegistry::lastGood(uint32_t protocol) const {
  return settings_ ? clear(lastGoodPath(protocol)) : nullptr;
}

}  // namespace comm::dodiv
