#include "launcher/storage/Preferences.h"

#include <memory>
#include <mutex>

#include "crypto/entry/ZTSecureEntry.h"
#include "crypto/primitives/ZTHash.h"
#include "pal/base/PalLastError.h"
#include "pal/security/PalLockSession.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/platform/ZTHardwareUtils.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/registry/ZTClearEntry.h"

namespace Preferences {
namespace {

std::mutex gTestMutex;
std::function<bool()> gLocalSystemTest;

enum class Op { eRead, eWrite };

std::unique_ptr<ZTRegistryEntry> clearEntry(const ZTString& key, int32_t hive) {
  return std::make_unique<ZTClearEntry>(key, hive, 0);
}

std::unique_ptr<ZTRegistryEntry> secureEntry(const ZTString& key, int32_t hive) {
  return std::unique_ptr<ZTRegistryEntry>(ZTSecureEntry::create(key, ZTString(u""), hive, 0));
}

// The hives a delete of `scope` removes the value from, in order.
int32_t deleteHives(int32_t scope, int32_t hives[2]) {
  switch (scope) {
    case ePrefUser: hives[0] = kUserHive; return 1;
    case ePrefMachine: hives[0] = kMachineHive; return 1;
    default: hives[0] = kUserHive; hives[1] = kMachineHive; return 2;
  }
}

ZTResult readWith(std::unique_ptr<ZTRegistryEntry> entry, const char16_t* name, ZTString& out) {
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = entry->readString(name, out, u"");
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult orHere(const ZTResult& r) { return r.isError() ? ztResultAt(r, ZT_HERE) : r; }

ZTResult withDefault(const char16_t* name, ZTString& out, const char16_t* def) {
  ZTResult r = readString(name, ePrefEither, productKey(), out);
  if (out.empty()) out = def;
  return r;
}

}  // namespace

const ZTString& productKey() {
  static const ZTString key(u"Software/Orvane/Tessaly Ondrel Customer");
  return key;
}
ZTString userKey() { return productKey() + u"/User"; }
ZTString secureKey() { return productKey() + u"/Secure"; }
ZTString timersKey() { return productKey() + u"/Timers"; }
const char16_t* sharedUuidKey() { return u"Software/Orvane/Keldrun"; }
const char16_t* runKey() { return u"Software/Microsoft/Windows/CurrentVersion/Run"; }
const char16_t* productDisplayName() { return u"Tessaly Ondrel Customer"; }

const char16_t* defaultRdlAddress() { return u"127.0.0.1"; }
const char16_t* defaultRdlPort() { return u"8200,80,443"; }
const char16_t* defaultRdlDns() { return u"localhost"; }
const char16_t* defaultWebsiteUrl() { return u"http://localhost"; }

void setLocalSystemTest(std::function<bool()> test) {
  std::lock_guard<std::mutex> lock(gTestMutex);
  gLocalSystemTest = std::move(test);
}

bool runsAsLocalSystem() {
  {
    std::lock_guard<std::mutex> lock(gTestMutex);
    if (gLocalSystemTest) return gLocalSystemTest();
  }
  return ZTProcess::isLocalSystem().getCode() == ZTStatus::eYes;
}

int32_t hiveFor(int32_t scope) {
  return scope == ePrefMachine || runsAsLocalSystem() ? kMachineHive : kUserHive;
}

ZTResult readString(const char16_t* name, int32_t scope, const ZTString& key, ZTString& out) {
  return readWith(clearEntry(key, hiveFor(scope)), name, out);
}

ZTResult writeString(const char16_t* name, int32_t scope, const ZTString& key, const ZTString& value) {
  return orHere(clearEntry(key, hiveFor(scope))->writeString(name, value.c_str()));
}

ZTResult readBool(const char16_t* name, int32_t scope, const ZTString& key, bool& out) {
  ZTString text;
  ZTResult r = readString(name, scope, key, text);
  if (!r.isError()) out = text.compareNoCase(u"true").getCode() == ZTStatus::eEqualTo;
  return r;
}

ZTResult writeBool(const char16_t* name, int32_t scope, const ZTString& key, bool value) {
  return writeString(name, scope, key, value ? u"true" : u"false");
}

ZTResult readDword(const char16_t* name, int32_t scope, const ZTString& key, uint32_t& out) {
  return orHere(clearEntry(key, hiveFor(scope))->readDWORD(name, out, 0));
}

ZTResult writeDword(const char16_t* name, int32_t scope, const ZTString& key, uint32_t value) {
  return orHere(clearEntry(key, hiveFor(scope))->writeDWORD(name, value));
}

ZTResult readSecureString(const char16_t* name, int32_t scope, const ZTString& key, ZTString& out) {
  return readWith(secureEntry(key, hiveFor(scope)), name, out);
}

ZTResult writeSecureString(const char16_t* name, int32_t scope, const ZTString& key, const ZTString& value) {
  auto entry = secureEntry(key, hiveFor(scope));
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return orHere(entry->writeString(name, value.c_str()));
}

ZTResult readSecureDword(const char16_t* name, int32_t scope, const ZTString& key, uint32_t& out) {
  auto entry = secureEntry(key, hiveFor(scope));
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return orHere(entry->readDWORD(name, out, 0));
}

ZTResult writeSecureDword(const char16_t* name, int32_t scope, const ZTString& key, uint32_t value) {
  auto entry = secureEntry(key, hiveFor(scope));
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return orHere(entry->writeDWORD(name, value));
}

ZTResult readSecureInt64(const char16_t* name, int32_t scope, const ZTString& key, int64_t& out) {
  auto entry = secureEntry(key, hiveFor(scope));
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  uint64_t raw = 0;
  ZTResult r = entry->readQWORD(name, raw, 0);
  if (!r.isError()) out = static_cast<int64_t>(raw);
  return orHere(r);
}

ZTResult writeSecureInt64(const char16_t* name, int32_t scope, const ZTString& key, int64_t value) {
  auto entry = secureEntry(key, hiveFor(scope));
  if (!entry) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return orHere(entry->writeQWORD(name, static_cast<uint64_t>(value)));
}

ZTResult deleteValue(const char16_t* name, int32_t scope, const ZTString& key) {
  int32_t hives[2];
  int32_t count = deleteHives(scope, hives);
  ZTResult first;
  bool removed = false;
  for (int32_t i = 0; i < count; ++i) {
    ZTResult r = clearEntry(key, hives[i])->deleteValue(name);
    if (!r.isError()) removed = true;
    else if (!first.isError()) first = r;
  }
  return removed ? ZTResult(ZTError::eNoError) : ztResultAt(first, ZT_HERE);
}

ZTResult getActiveVersion(uint32_t& build) { return readDword(u"ActiveVersion", ePrefUser, productKey(), build); }
ZTResult setActiveVersion(uint32_t build) { return writeDword(u"ActiveVersion", ePrefUser, productKey(), build); }
ZTResult getRole(uint32_t& role) { return readDword(u"Role", ePrefUser, productKey(), role); }
ZTResult setRole(uint32_t role) { return writeDword(u"Role", ePrefUser, productKey(), role); }
ZTResult setMaxCpuPercent(uint32_t percent) {
  return writeDword(u"MaxCPUPercent", ePrefBoth, productKey(), percent);
}

bool isUserIdMissing() {
  ZTString id;
  return readString(u"UserId", ePrefUser, productKey(), id).getCode() == ZTError::eNotFound;
}

ZTResult ensureUserId(ZTString& id) {
  if (readString(u"UserId", ePrefUser, productKey(), id).getCode() != ZTError::eNotFound) return ZTError::eNoError;
  ZTString addresses, hardwareIds;
  if (!ZTHardwareUtils::getMachineIDs(addresses, hardwareIds, false)) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTMemBlock digest;
  ZTResult r = ZTHash::md5(hardwareIds, digest);
  if (r.isError() || digest.size() < 16) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  uint8_t folded[8];
  for (int i = 0; i < 8; ++i) folded[i] = digest.data()[i] ^ digest.data()[i + 8];
  r = ZTBase64::encode(id, folded, folded + 8, 0);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ztLog(ZTLogLevel::ePrivate, nullptr, u"QELCrypto", u"hwId = %s", id.c_str());
  return writeString(u"UserId", ePrefUser, productKey(), id);
}

int64_t getTimerInterval(const char16_t* name, int32_t defaultHours) {
  uint32_t minutes = 0;
  ZTResult r = readDword(name, ePrefUser, timersKey(), minutes);
  if (!r.isError() && static_cast<int32_t>(minutes) > 0) return static_cast<int64_t>(minutes) * 60000;
  return static_cast<int64_t>(defaultHours) * 3600000;
}

ZTResult getSavedRdlAddress(ZTString& address) { return withDefault(u"RDLAddress", address, defaultRdlAddress()); }
ZTResult setSavedRdlAddress(const ZTString& a) { return writeString(u"RDLAddress", ePrefEither, productKey(), a); }
ZTResult getSavedRdlPort(ZTString& ports) { return withDefault(u"RDLPort", ports, defaultRdlPort()); }
ZTResult setSavedRdlPort(const ZTString& p) { return writeString(u"RDLPort", ePrefEither, productKey(), p); }
ZTResult getSavedRdlDns(ZTString& host) { return withDefault(u"RDLDNS", host, defaultRdlDns()); }
ZTResult setSavedRdlDns(const ZTString& h) { return writeString(u"RDLDNS", ePrefEither, productKey(), h); }

ZTResult getWebsiteUrl(ZTString& url) {
  if (readString(u"WebsiteUrl", ePrefEither, productKey(), url).isError() || url.empty()) url = defaultWebsiteUrl();
  return ZTError::eNoError;
}
ZTResult setWebsiteUrl(const ZTString& url) { return writeString(u"WebsiteUrl", ePrefEither, productKey(), url); }

static ZTResult websitePage(ZTString& url, const char16_t* page) {
  getWebsiteUrl(url);
  url += page;
  return ZTError::eNoError;
}
ZTResult getForgotPasswordUrl(ZTString& url) { return websitePage(url, u"/endpoint/forgotPassword"); }
ZTResult getConnectionFailedUrl(ZTString& url) { return websitePage(url, u"/endpoint/connectionFailed"); }
ZTResult getHelpUrl(ZTString& url) { return websitePage(url, u"/endpoint/help"); }

bool lockWorkStation() {
  if (pal::lockWorkStation()) return true;
  const uint32_t error = pal::lastError();
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - could not lock the session (%d)",
        u"Preferences::lockWorkStation()", static_cast<int32_t>(error));
  pal::setLastError(error);
  return false;
}

}  // namespace Preferences
