// Preferences: the launcher's registry layout. Every persistent value of the customer launcher
// with its key, hive, storage kind and default, and one accessor per value. Nothing is cached:
// each access opens its key, works and closes it again, so the accessors may be called from any
// thread.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// Which hive a value lives in (see hive selection in Preferences.cpp).
enum PrefScope : int32_t { ePrefUser = 0, ePrefMachine = 1, ePrefEither = 2, ePrefBoth = 3 };

namespace Preferences {

// Registry roots as the registry entries take them.
inline constexpr int32_t kMachineHive = 0;
inline constexpr int32_t kUserHive = 1;

const ZTString& productKey();         // "Software/Orvane/Tessaly Ondrel Customer"
ZTString userKey();                   // product key + "/User"
ZTString secureKey();                 // product key + "/Secure"
ZTString timersKey();                 // product key + "/Timers"
const char16_t* sharedUuidKey();      // "Software/Orvane/Keldrun"
const char16_t* runKey();             // "Software/Microsoft/Windows/CurrentVersion/Run"
const char16_t* productDisplayName();

// The process-token test behind every hive choice; tests replace it (null restores the real one).
void setLocalSystemTest(std::function<bool()> test);
bool runsAsLocalSystem();
// The hive of a read or write of `scope`.
int32_t hiveFor(int32_t scope);

// Generic accessors, one per storage kind.
ZTResult readString(const char16_t* name, int32_t scope, const ZTString& key, ZTString& out);
ZTResult writeString(const char16_t* name, int32_t scope, const ZTString& key, const ZTString& value);
ZTResult readBool(const char16_t* name, int32_t scope, const ZTString& key, bool& out);
ZTResult writeBool(const char16_t* name, int32_t scope, const ZTString& key, bool value);
ZTResult readDword(const char16_t* name, int32_t scope, const ZTString& key, uint32_t& out);
ZTResult writeDword(const char16_t* name, int32_t scope, const ZTString& key, uint32_t value);
ZTResult readSecureString(const char16_t* name, int32_t scope, const ZTString& key, ZTString& out);
ZTResult writeSecureString(const char16_t* name, int32_t scope, const ZTString& key, const ZTString& value);
ZTResult readSecureDword(const char16_t* name, int32_t scope, const ZTString& key, uint32_t& out);
ZTResult writeSecureDword(const char16_t* name, int32_t scope, const ZTString& key, uint32_t value);
ZTResult readSecureInt64(const char16_t* name, int32_t scope, const ZTString& key, int64_t& out);
ZTResult writeSecureInt64(const char16_t* name, int32_t scope, const ZTString& key, int64_t value);
// Removes the value (clear or protected) from the hives that `scope` deletes from.
ZTResult deleteValue(const char16_t* name, int32_t scope, const ZTString& key);

ZTResult getActiveVersion(uint32_t& build);
ZTResult setActiveVersion(uint32_t build);
ZTResult getRole(uint32_t& role);
ZTResult setRole(uint32_t role);
ZTResult setMaxCpuPercent(uint32_t percent);
bool isUserIdMissing();
ZTResult ensureUserId(ZTString& id);
// Milliseconds: the "/Timers" minutes when above 0, else the default hours.
int64_t getTimerInterval(const char16_t* name, int32_t defaultHours);
ZTResult getSavedRdlAddress(ZTString& address);
ZTResult setSavedRdlAddress(const ZTString& address);
ZTResult getSavedRdlPort(ZTString& ports);
ZTResult setSavedRdlPort(const ZTString& ports);
ZTResult getSavedRdlDns(ZTString& host);
ZTResult setSavedRdlDns(const ZTString& host);
ZTResult getWebsiteUrl(ZTString& url);
ZTResult setWebsiteUrl(const ZTString& url);
ZTResult getForgotPasswordUrl(ZTString& url);
ZTResult getConnectionFailedUrl(ZTString& url);
ZTResult getHelpUrl(ZTString& url);
ZTResult getRunAtLogon(bool& on);
ZTResult setRunAtLogon(bool on);
ZTResult initRunAtLogon(bool defaultOn);
ZTResult getLogSettings(ZTString& level, bool& debug, bool& stat, bool& statDb);
ZTResult setLogSettings(const ZTString& level, bool debug, bool stat, bool statDb);
ZTResult getEnableProbing(bool& on);
ZTResult setEnableProbing(bool on);
ZTResult getPerformAvc(bool& on);
ZTResult setPerformAvc(bool on);
ZTResult getCustomerName(ZTString& name);
ZTResult setCustomerName(const ZTString& name);
ZTResult setCorporateAccount(bool on);
ZTResult setAllowControlDisabled(bool on);
ZTResult getIsKdrn(bool& on);
ZTResult setIsKdrn(bool on);
bool markKdrn();
ZTResult getPasswordPrivacyInvalid(bool& invalid);
ZTResult setPasswordPrivacyInvalid(bool invalid);
ZTResult getMachineKey(int64_t& key);
ZTResult setMachineKey(int64_t key);
ZTResult getMachineSecret(ZTString& secret);
ZTResult setMachineSecret(const ZTString& secret);
ZTResult getExpertKey(int64_t& key);
ZTResult setExpertKey(int64_t key);
ZTResult getExpertEmail(ZTString& email);
ZTResult setExpertEmail(const ZTString& email);
ZTResult getExpertName(ZTString& name);
ZTResult setExpertName(const ZTString& name);
ZTResult getAccess(bool& allowed);
ZTResult setAccess(bool allowed);
ZTResult getUserName(ZTString& user);
ZTResult setUserName(const ZTString& user);
ZTResult getSoftLockout(uint32_t& count);
ZTResult setSoftLockout(uint32_t count);
ZTResult getLockoutType(uint32_t& type);
ZTResult setLockoutType(uint32_t type);
// Seconds since 1970, 64-bit so that lockouts past 2038 keep their end.
ZTResult getLockoutTime(int64_t& endTime);
ZTResult setLockoutTime(int64_t endTime);
ZTResult getInactivityTimeout(uint32_t& minutes);
ZTResult getSharedUuid(ZTString& uuid);
ZTResult setSharedUuid(const ZTString& uuid);
bool hasUnattendedSetup();
ZTResult clearUnattendedSettings();
ZTString preferenceValueName(int32_t id);
// Locks the session this process belongs to; whether that worked.
bool lockWorkStation();

const ZTString& getLoaderPath();
void setLoaderPath(const ZTString& path);
const ZTString& getUniqueId();
void setUniqueId(const ZTString& id);
const ZTString& getTestId();
void setTestId(const ZTString& id);

// Built-in defaults of the deployment.
const char16_t* defaultRdlAddress();
const char16_t* defaultRdlPort();
const char16_t* defaultRdlDns();
const char16_t* defaultWebsiteUrl();

}  // namespace Preferences
