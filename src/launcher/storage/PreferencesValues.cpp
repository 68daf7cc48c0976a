// The named accessors of the launcher's own values past the gateway and web-site settings.
#include "launcher/storage/Preferences.h"

#include "runtime/core/ZTLog.h"
#include "runtime/registry/ZTClearEntry.h"

namespace Preferences {
namespace {

ZTString gLoaderPath;
ZTString gUniqueId;
ZTString gTestId;

ZTResult migrateHalves(const char16_t* low, const char16_t* high, const char16_t* name, const ZTString& key) {
  uint32_t lowHalf = 0, highHalf = 0;
  ZTResult r = readSecureDword(low, ePrefMachine, key, lowHalf);
  if (r.isError()) return r;
  r = readSecureDword(high, ePrefMachine, key, highHalf);
  // The low half counts as signed: a low half of 0x80000000 or more borrows from the high half.
  int64_t value = static_cast<int64_t>(static_cast<uint64_t>(highHalf) << 32) + static_cast<int32_t>(lowHalf);
  if (!r.isError()) r = writeSecureInt64(name, ePrefMachine, key, value);
  if (!r.isError()) r = deleteValue(low, ePrefMachine, key);
  if (!r.isError()) r = deleteValue(high, ePrefMachine, key);
  if (r.isError()) r.logError(u"%s - key migration failed", u"Preferences::migrateHalves()");
  return r;
}

ZTResult getMigrated(const char16_t* low, const char16_t* high, const char16_t* name, const ZTString& key,
                     int64_t& out) {
  migrateHalves(low, high, name, key);
  return readSecureInt64(name, ePrefMachine, key, out);
}

ZTResult setReplacingHalves(const char16_t* low, const char16_t* high, const char16_t* name, const ZTString& key,
                            int64_t value) {
  deleteValue(low, ePrefMachine, key);
  deleteValue(high, ePrefMachine, key);
  return writeSecureInt64(name, ePrefMachine, key, value);
}

}  // namespace

ZTResult getRunAtLogon(bool& on) { return readBool(u"RunAtLogon", ePrefBoth, productKey(), on); }

ZTResult setRunAtLogon(bool on) {
  ZTClearEntry run(runKey(), kUserHive, 0);
  ZTResult r;
  if (on) {
    ZTString command = u"\"" + getLoaderPath() + u"\" \"/Trigger RunAtLogon\"";
    r = run.writeString(productDisplayName(), command);
  } else {
    r = run.deleteValue(productDisplayName());
  }
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return writeBool(u"RunAtLogon", ePrefBoth, productKey(), on);
}

ZTResult initRunAtLogon(bool defaultOn) {
  bool stored = false;
  ZTResult r = getRunAtLogon(stored);
  bool outcome = stored;
  if (r.getCode() == ZTError::eNotFound || (!r.isError() && !stored && defaultOn)) {
    outcome = writeBool(u"RunAtLogon", ePrefBoth, productKey(), defaultOn).isError() ? stored : defaultOn;
  }
  if (outcome) return setRunAtLogon(true);
  return ZTError::eNoError;
}

ZTResult getLogSettings(ZTString& level, bool& debug, bool& stat, bool& statDb) {
  ZTResult r = readString(u"LogLevel", ePrefUser, productKey(), level);
  if (!r.isError()) r = readBool(u"EnableDebug", ePrefUser, productKey(), debug);
  if (!r.isError()) r = readBool(u"EnableStat", ePrefUser, productKey(), stat);
  if (!r.isError()) r = readBool(u"EnableStatDb", ePrefUser, productKey(), statDb);
  return r;
}

ZTResult setLogSettings(const ZTString& level, bool debug, bool stat, bool statDb) {
  ZTResult r = writeString(u"LogLevel", ePrefUser, productKey(), level);
  if (!r.isError()) r = writeBool(u"EnableDebug", ePrefUser, productKey(), debug);
  if (!r.isError()) r = writeBool(u"EnableStat", ePrefUser, productKey(), stat);
  if (!r.isError()) r = writeBool(u"EnableStatDb", ePrefUser, productKey(), statDb);
  return r;
}

ZTResult getEnableProbing(bool& on) { return readBool(u"EnableProbing", ePrefUser, productKey(), on); }
ZTResult setEnableProbing(bool on) { return writeBool(u"EnableProbing", ePrefUser, productKey(), on); }
ZTResult getPerformAvc(bool& on) { return readBool(u"PerformAVC", ePrefBoth, productKey(), on); }
ZTResult setPerformAvc(bool on) { return writeBool(u"PerformAVC", ePrefBoth, productKey(), on); }
ZTResult getCustomerName(ZTString& name) { return readString(u"CustomerName", ePrefEither, productKey(), name); }
ZTResult setCustomerName(const ZTString& n) { return writeString(u"CustomerName", ePrefEither, productKey(), n); }
ZTResult setCorporateAccount(bool on) { return writeBool(u"CorporateAccount", ePrefUser, productKey(), on); }
ZTResult setAllowControlDisabled(bool on) {
  return writeBool(u"AllowControlDisabled", ePrefUser, productKey(), on);
}
ZTResult getIsKdrn(bool& on) { return readBool(u"IsKdrn", ePrefMachine, productKey(), on); }
ZTResult setIsKdrn(bool on) { return writeBool(u"IsKdrn", ePrefMachine, productKey(), on); }

bool markKdrn() {
  bool on = true;
  if (getIsKdrn(on).isError() || on) return false;
  setIsKdrn(true);
  return true;
}

ZTResult getPasswordPrivacyInvalid(bool& invalid) {
  ZTString text;
  ZTResult r = readString(u"PPInvalid", ePrefMachine, productKey(), text);
  invalid = !r.isError();
  return r;
}

ZTResult setPasswordPrivacyInvalid(bool invalid) {
  if (invalid) return writeString(u"PPInvalid", ePrefMachine, productKey(), u"true");
  return deleteValue(u"PPInvalid", ePrefMachine, productKey());
}

ZTResult getMachineKey(int64_t& key) {
  return getMigrated(u"MachineKeyA", u"MachineKeyB", u"MachineKey", productKey(), key);
}
ZTResult setMachineKey(int64_t key) {
  return setReplacingHalves(u"MachineKeyA", u"MachineKeyB", u"MachineKey", productKey(), key);
}
ZTResult getExpertKey(int64_t& key) { return getMigrated(u"ExpertKeyA", u"ExpertKeyB", u"ExpertKey", userKey(), key); }
ZTResult setExpertKey(int64_t key) {
  return setReplacingHalves(u"ExpertKeyA", u"ExpertKeyB", u"ExpertKey", userKey(), key);
}
ZTResult getMachineSecret(ZTString& s) { return readSecureString(u"MachineSecret", ePrefMachine, productKey(), s); }
ZTResult setMachineSecret(const ZTString& s) {
  return writeSecureString(u"MachineSecret", ePrefMachine, productKey(), s);
}
ZTResult getExpertEmail(ZTString& e) { return readString(u"ExpertEmail", ePrefMachine, userKey(), e); }
ZTResult setExpertEmail(const ZTString& e) { return writeString(u"ExpertEmail", ePrefMachine, userKey(), e); }
ZTResult getExpertName(ZTString& n) { return readString(u"ExpertName", ePrefMachine, userKey(), n); }
ZTResult setExpertName(const ZTString& n) { return writeString(u"ExpertName", ePrefMachine, userKey(), n); }

ZTResult getAccess(bool& allowed) {
  allowed = true;
  ZTString text;
  ZTResult r = readSecureString(u"Access", ePrefMachine, productKey(), text);
  if (!r.isError() && text.compareNoCase(u"false").getCode() == ZTStatus::eEqualTo) allowed = false;
  return r;
}
ZTResult setAccess(bool allowed) {
  return writeSecureString(u"Access", ePrefMachine, productKey(), allowed ? u"true" : u"false");
}

ZTResult getUserName(ZTString& u) { return readSecureString(u"UserName", ePrefMachine, productKey(), u); }
ZTResult setUserName(const ZTString& u) { return writeSecureString(u"UserName", ePrefMachine, productKey(), u); }
ZTResult getSoftLockout(uint32_t& c) { return readSecureDword(u"SoftLockout", ePrefMachine, productKey(), c); }
ZTResult setSoftLockout(uint32_t c) { return writeSecureDword(u"SoftLockout", ePrefMachine, productKey(), c); }
ZTResult getLockoutType(uint32_t& t) { return readSecureDword(u"LockoutType", ePrefMachine, productKey(), t); }
ZTResult setLockoutType(uint32_t t) { return writeSecureDword(u"LockoutType", ePrefMachine, productKey(), t); }
ZTResult getLockoutTime(int64_t& t) { return readSecureInt64(u"LockoutTime", ePrefMachine, productKey(), t); }
ZTResult setLockoutTime(int64_t t) { return writeSecureInt64(u"LockoutTime", ePrefMachine, productKey(), t); }

ZTResult getInactivityTimeout(uint32_t& minutes) {
  uint32_t stored = 0;
  if (!readDword(u"InactivityTimeout", ePrefMachine, userKey(), stored).isError()) minutes = stored < 3 ? 3 : stored;
  return ZTError::eNoError;
}

ZTResult getSharedUuid(ZTString& uuid) { return readString(u"UUID", ePrefMachine, sharedUuidKey(), uuid); }
ZTResult setSharedUuid(const ZTString& uuid) { return writeString(u"UUID", ePrefMachine, sharedUuidKey(), uuid); }

bool hasUnattendedSetup() {
  int64_t key = 0;
  ZTString secret(true);
  return !getMachineKey(key).isError() && !getMachineSecret(secret).isError();
}

ZTResult clearUnattendedSettings() {
  static const char16_t* const kProduct1[] = {u"MachineSecret", u"MachineKeyA", u"MachineKeyB", u"MachineKey"};
  static const char16_t* const kUser[] = {u"ExpertKeyA", u"ExpertKeyB", u"ExpertKey", u"ExpertKeyUpdated",
                                          u"ExpertEmail", u"ExpertName"};
  static const char16_t* const kProduct2[] = {u"PPInvalid", u"Access", u"UserName",
                                              u"SoftLockout", u"LockoutType", u"LockoutTime"};
  for (const char16_t* name : kProduct1) deleteValue(name, ePrefMachine, productKey());
  for (const char16_t* name : kUser) deleteValue(name, ePrefMachine, userKey());
  for (const char16_t* name : kProduct2) deleteValue(name, ePrefMachine, productKey());
  return ZTError::eNoError;
}

ZTString preferenceValueName(int32_t id) {
  if (id == 301) return u"Integration";
  if (id == 302) return u"SavePath";
  return ZTString();
}

const ZTString& getLoaderPath() { return gLoaderPath; }
void setLoaderPath(const ZTString& path) { gLoaderPath = path; }
const ZTString& getUniqueId() { return gUniqueId; }
void setUniqueId(const ZTString& id) { gUniqueId = id; }
const ZTString& getTestId() { return gTestId; }
void setTestId(const ZTString& id) { gTestId = id; }

}  // namespace Preferences
