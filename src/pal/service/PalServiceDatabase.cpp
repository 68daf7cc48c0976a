// The service database in the machine registry: the manager's rights, creating, changing and
// deleting services, and their descriptions, delayed starts and failure actions.
#include <cstring>
#include <filesystem>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/registry/PalRegistry.h"
#include "pal/service/PalServiceInternal.h"

namespace pal {

namespace {

using namespace svc;
using detail::serviceFail;
using detail::isRoot;
using detail::readDword;
using detail::readString;

constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";
// Rights every user has on the manager and on a service (what the installer grants to everyone).
constexpr uint32_t kManagerReadRights = SC_MANAGER_CONNECT_ | SC_MANAGER_ENUMERATE_SERVICE_ |
                                        SC_MANAGER_QUERY_LOCK_STATUS_ | READ_CONTROL_;
constexpr uint32_t kServiceEveryoneRights = 0x2019D;

std::u16string keyPath(std::u16string_view name) { return std::u16string(kServicesKey) + std::u16string(name); }

std::vector<uint8_t> readBytes(const RegKey& key, const char16_t* name, uint32_t& type) {
  uint32_t size = 0;
  type = reg::REG_NONE_;
  if (key.queryValue(name, &type, nullptr, &size) != 0) return {};
  std::vector<uint8_t> data(size);
  if (size != 0 && key.queryValue(name, &type, data.data(), &size) != 0) return {};
  data.resize(size);
  return data;
}

// The UTF-16 units of a stored string value, without terminators.
std::u16string unitsOf(const std::vector<uint8_t>& bytes) {
  std::u16string s(bytes.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

std::vector<std::u16string> readMultiString(const RegKey& key, const char16_t* name) {
  uint32_t type = 0;
  const std::u16string s = unitsOf(readBytes(key, name, type));
  std::vector<std::u16string> out;
  if (type != reg::REG_MULTI_SZ_) return out;
  size_t start = 0;
  while (start < s.size()) {
    const size_t end = std::min(s.find(u'\0', start), s.size());
    if (end == start) break;
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

uint32_t writeDword(const RegKey& key, const char16_t* name, uint32_t value) {
  return key.setValue(name, reg::REG_DWORD_, &value, sizeof value);
}

uint32_t writeString(const RegKey& key, const char16_t* name, std::u16string_view value, uint32_t type = reg::REG_SZ_) {
  std::u16string s(value);
  return key.setValue(name, type, s.c_str(), static_cast<uint32_t>((s.size() + 1) * 2));
}

uint32_t writeMultiString(const RegKey& key, const char16_t* name, const std::vector<std::u16string>& values) {
  std::u16string s;
  for (const auto& v : values) {
    s += v;
    s += u'\0';
  }
  s += u'\0';
  return key.setValue(name, reg::REG_MULTI_SZ_, s.data(), static_cast<uint32_t>(s.size() * 2));
}

}  // namespace

namespace detail {

uint32_t readDword(const RegKey& key, const char16_t* name, uint32_t fallback) {
  uint32_t value = 0, type = 0, size = sizeof value;
  if (key.queryValue(name, &type, &value, &size) != 0 || type != reg::REG_DWORD_ || size != sizeof value) return fallback;
  return value;
}

std::u16string readString(const RegKey& key, const char16_t* name) {
  uint32_t type = 0;
  std::u16string s = unitsOf(readBytes(key, name, type));
  if (type != reg::REG_SZ_ && type != reg::REG_EXPAND_SZ_) return {};
  if (const size_t nul = s.find(u'\0'); nul != std::u16string::npos) s.resize(nul);
  return s;
}

bool OwnServiceManager::openManager(uint32_t access) {
  if (!isRoot() && (access & ~kManagerReadRights) != 0) return serviceFail(win32::ERROR_ACCESS_DENIED_);
  return true;
}

bool OwnServiceManager::openKey(std::u16string_view name, bool write, RegKey& key) {
  if (name.empty() || name.find_first_of(u"\\/") != std::u16string_view::npos)
    return serviceFail(win32::ERROR_SERVICE_DOES_NOT_EXIST_);
  const uint32_t e = RegKey::open(RegRoot::LocalMachine, keyPath(name), write ? reg::KEY_ALL_ACCESS_ : reg::KEY_READ_, key);
  if (e == win32::ERROR_FILE_NOT_FOUND_ || e == win32::ERROR_KEY_DELETED_) return serviceFail(win32::ERROR_SERVICE_DOES_NOT_EXIST_);
  if (e != 0) return serviceFail(e);
  return true;
}

bool OwnServiceManager::markedForDelete(const RegKey& key) { return readDword(key, u"DeleteFlag", 0) != 0; }

void OwnServiceManager::collectDeleted(std::u16string_view name) {
  RegKey key;
  if (!openKey(name, false, key) || !markedForDelete(key)) return;
  ServiceStatus status;
  if (!readStatus(name, status) || status.currentState != SERVICE_STOPPED_) return;
  key.close();
  if (isRoot()) {
    RegKey::deleteKey(RegRoot::LocalMachine, keyPath(name));
    std::error_code ec;
    std::filesystem::remove_all(serviceFolder(name), ec);
  }
}

bool OwnServiceManager::openService(std::u16string_view name, uint32_t access, ServiceHandle& service) {
  service = {};
  if (!isRoot() && (access & ~kServiceEveryoneRights) != 0) return serviceFail(win32::ERROR_ACCESS_DENIED_);
  collectDeleted(name);
  RegKey key;
  if (!openKey(name, false, key)) return false;
  service.name = std::u16string(name);
  service.access = access;
  return true;
}

bool OwnServiceManager::check(const ServiceHandle& service, uint32_t right) {
  if (!service.isOpen()) return serviceFail(win32::ERROR_INVALID_HANDLE_);
  if ((service.access & right) != right) return serviceFail(win32::ERROR_ACCESS_DENIED_);
  return true;
}

bool OwnServiceManager::createService(std::u16string_view name, const ServiceConfig& config, uint32_t access,
                                      ServiceHandle& service) {
  service = {};
  if (name.empty() || name.size() > 256 || name.find_first_of(u"\\/") != std::u16string_view::npos)
    return serviceFail(win32::ERROR_INVALID_NAME_);
  if (config.binaryPathName.empty()) return serviceFail(win32::ERROR_INVALID_PARAMETER_);
  if (!isRoot()) return serviceFail(win32::ERROR_ACCESS_DENIED_);
  collectDeleted(name);
  RegKey key;
  uint32_t disposition = 0;
  uint32_t e = RegKey::create(RegRoot::LocalMachine, keyPath(name), reg::KEY_ALL_ACCESS_, key, &disposition);
  if (e != 0) return serviceFail(e);
  if (disposition == reg::REG_OPENED_EXISTING_KEY_ && key.queryValue(u"ImagePath", nullptr, nullptr, nullptr) == 0)
    return serviceFail(markedForDelete(key) ? ERROR_SERVICE_MARKED_FOR_DELETE_ : win32::ERROR_SERVICE_EXISTS_);
  const std::u16string display = config.displayName.empty() ? std::u16string(name) : config.displayName;
  if ((e = writeDword(key, u"Type", config.serviceType)) != 0 || (e = writeDword(key, u"Start", config.startType)) != 0 ||
      (e = writeDword(key, u"ErrorControl", config.errorControl)) != 0 ||
      (e = writeString(key, u"DisplayName", display)) != 0 ||
      (e = writeString(key, u"ObjectName", config.serviceStartName.empty() ? u"LocalSystem" : config.serviceStartName)) != 0 ||
      (e = writeMultiString(key, u"DependOnService", config.dependencies)) != 0 ||
      // Written last: a key without it is not a service yet.
      (e = writeString(key, u"ImagePath", config.binaryPathName, reg::REG_EXPAND_SZ_)) != 0) {
    key.close();
    RegKey::deleteKey(RegRoot::LocalMachine, keyPath(name));
    return serviceFail(e);
  }
  service.name = std::u16string(name);
  service.access = access;
  return true;
}

bool OwnServiceManager::deleteService(const ServiceHandle& service) {
  if (!check(service, DELETE_)) return false;
  RegKey key;
  if (!openKey(service.name, true, key)) return false;
  if (markedForDelete(key)) return serviceFail(ERROR_SERVICE_MARKED_FOR_DELETE_);
  if (const uint32_t e = writeDword(key, u"DeleteFlag", 1); e != 0) return serviceFail(e);
  key.close();
  collectDeleted(service.name);
  return true;
}

bool OwnServiceManager::queryConfig(const ServiceHandle& service, ServiceConfig& config) {
  if (!check(service, SERVICE_QUERY_CONFIG_)) return false;
  RegKey key;
  if (!openKey(service.name, false, key)) return false;
  config.serviceType = readDword(key, u"Type", SERVICE_WIN32_OWN_PROCESS_);
  config.startType = readDword(key, u"Start", SERVICE_DEMAND_START_);
  config.errorControl = readDword(key, u"ErrorControl", SERVICE_ERROR_NORMAL_);
  config.binaryPathName = readString(key, u"ImagePath");
  config.dependencies = readMultiString(key, u"DependOnService");
  config.serviceStartName = readString(key, u"ObjectName");
  config.displayName = readString(key, u"DisplayName");
  return true;
}

bool OwnServiceManager::openForChange(const ServiceHandle& service, RegKey& key) {
  if (!check(service, SERVICE_CHANGE_CONFIG_)) return false;
  if (!openKey(service.name, true, key)) return false;
  if (markedForDelete(key)) return serviceFail(ERROR_SERVICE_MARKED_FOR_DELETE_);
  return true;
}

bool OwnServiceManager::changeConfig(const ServiceHandle& service, const ServiceConfigChange& change) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  uint32_t e = 0;
  if (change.serviceType != SERVICE_NO_CHANGE_ && e == 0) e = writeDword(key, u"Type", change.serviceType);
  if (change.startType != SERVICE_NO_CHANGE_ && e == 0) e = writeDword(key, u"Start", change.startType);
  if (change.errorControl != SERVICE_NO_CHANGE_ && e == 0) e = writeDword(key, u"ErrorControl", change.errorControl);
  if (change.binaryPathName != nullptr && e == 0) {
    if (*change.binaryPathName == u'\0') return serviceFail(win32::ERROR_INVALID_PARAMETER_);
    e = writeString(key, u"ImagePath", change.binaryPathName, reg::REG_EXPAND_SZ_);
  }
  if (change.displayName != nullptr && e == 0) e = writeString(key, u"DisplayName", change.displayName);
  return e == 0 || serviceFail(e);
}

bool OwnServiceManager::setDescription(const ServiceHandle& service, std::u16string_view description) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  const uint32_t e = writeString(key, u"Description", description);
  return e == 0 || serviceFail(e);
}

bool OwnServiceManager::queryDescription(const ServiceHandle& service, std::u16string& description) {
  RegKey key;
  if (!check(service, SERVICE_QUERY_CONFIG_) || !openKey(service.name, false, key)) return false;
  description = readString(key, u"Description");
  return true;
}

bool OwnServiceManager::setDelayedAutoStart(const ServiceHandle& service, bool delayed) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  const uint32_t e = writeDword(key, u"DelayedAutostart", delayed ? 1 : 0);
  return e == 0 || serviceFail(e);
}

bool OwnServiceManager::queryDelayedAutoStart(const ServiceHandle& service, bool& delayed) {
  RegKey key;
  if (!check(service, SERVICE_QUERY_CONFIG_) || !openKey(service.name, false, key)) return false;
  delayed = readDword(key, u"DelayedAutostart", 0) != 0;
  return true;
}

// FailureActions holds the record Windows keeps: reset period, two (unused) string slots, the
// action count, an (unused) array slot, then the actions; the texts are kept beside it.
bool OwnServiceManager::setFailureActions(const ServiceHandle& service, const ServiceFailureActions& actions) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  std::vector<uint32_t> record{actions.resetPeriod, 0, 0, static_cast<uint32_t>(actions.actions.size()), 0};
  for (const auto& a : actions.actions) {
    record.push_back(a.type);
    record.push_back(a.delay);
  }
  uint32_t e = key.setValue(u"FailureActions", reg::REG_BINARY_, record.data(), static_cast<uint32_t>(record.size() * 4));
  if (e == 0) e = writeString(key, u"RebootMessage", actions.rebootMessage);
  if (e == 0) e = writeString(key, u"FailureCommand", actions.command);
  return e == 0 || serviceFail(e);
}

bool OwnServiceManager::queryFailureActions(const ServiceHandle& service, ServiceFailureActions& actions) {
  RegKey key;
  if (!check(service, SERVICE_QUERY_CONFIG_) || !openKey(service.name, false, key)) return false;
  actions = {};
  uint32_t type = 0;
  const std::vector<uint8_t> bytes = readBytes(key, u"FailureActions", type);
  std::vector<uint32_t> record(bytes.size() / 4);
  if (!record.empty()) std::memcpy(record.data(), bytes.data(), record.size() * 4);
  if (type == reg::REG_BINARY_ && record.size() >= 5) {
    actions.resetPeriod = record[0];
    const size_t count = std::min<size_t>(record[3], (record.size() - 5) / 2);
    for (size_t i = 0; i < count; ++i) actions.actions.push_back({record[5 + 2 * i], record[6 + 2 * i]});
  }
  actions.rebootMessage = readString(key, u"RebootMessage");
  actions.command = readString(key, u"FailureCommand");
  return true;
}

bool OwnServiceManager::setFailureActionsFlag(const ServiceHandle& service, bool onNonCrashFailures) {
  RegKey key;
  if (!openForChange(service, key)) return false;
  const uint32_t e = writeDword(key, u"FailureActionsOnNonCrashFailures", onNonCrashFailures ? 1 : 0);
  return e == 0 || serviceFail(e);
}

}  // namespace detail
}  // namespace pal
