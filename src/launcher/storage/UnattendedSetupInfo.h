// UnattendedSetupInfo: the keyed records that carry unattended support between the setup, the
// launcher that stores its outcome, the launcher UI and session control. Each record is a plain
// container with one getter and one setter per key; it travels between processes as the
// container's XML. Getters never fail: a missing key or one of another type is logged as a
// warning and reads as the type's zero value.
#pragma once

#include <cstdint>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"

namespace UnattendedSetupRecord {

void logMissing(const char16_t* key, const ZTResult& result);

inline int32_t readInt32(const ZTContainer& c, const char16_t* key) {
  int32_t v = 0;
  ZTResult r = c.getInt32(key, v);
  if (r.isError()) logMissing(key, r);
  return r.isError() ? 0 : v;
}
inline int64_t readInt64(const ZTContainer& c, const char16_t* key) {
  int64_t v = 0;
  ZTResult r = c.getInt64(key, v);
  if (r.isError()) logMissing(key, r);
  return r.isError() ? 0 : v;
}
inline bool readBool(const ZTContainer& c, const char16_t* key) {
  bool v = false;
  ZTResult r = c.getBool(key, v);
  if (r.isError()) logMissing(key, r);
  return r.isError() ? false : v;
}
inline void readString(const ZTContainer& c, const char16_t* key, ZTString& out) {
  out.clear();
  ZTResult r = c.getString(key, out);
  if (r.isError()) {
    logMissing(key, r);
    out.clear();
  }
}
inline void readBlock(const ZTContainer& c, const char16_t* key, ZTMemBlock& out) {
  ZTResult r = c.getMemBlock(key, out);
  if (r.isError()) logMissing(key, r);
}

}  // namespace UnattendedSetupRecord

#define TVQ_RECORD_INT32(Name) \
  int32_t get##Name() const { return UnattendedSetupRecord::readInt32(*this, u"" #Name); } \
  ZTResult set##Name(int32_t v) { return setInt32(u"" #Name, v); }
#define TVQ_RECORD_INT64(Name) \
  int64_t get##Name() const { return UnattendedSetupRecord::readInt64(*this, u"" #Name); } \
  ZTResult set##Name(int64_t v) { return setInt64(u"" #Name, v); }
#define TVQ_RECORD_BOOL(Name) \
  bool get##Name() const { return UnattendedSetupRecord::readBool(*this, u"" #Name); } \
  ZTResult set##Name(bool v) { return setBool(u"" #Name, v); }
#define TVQ_RECORD_STRING(Name) \
  void get##Name(ZTString& out) const { UnattendedSetupRecord::readString(*this, u"" #Name, out); } \
  ZTResult set##Name(const ZTString& v) { return setString(u"" #Name, v); }
#define TVQ_RECORD_BLOCK(Name) \
  void get##Name(ZTMemBlock& out) const { UnattendedSetupRecord::readBlock(*this, u"" #Name, out); } \
  ZTResult set##Name(const ZTMemBlock& v) { return setMemBlock(u"" #Name, v); }

// Outcomes of "SetupState".
enum UnattendedSetupState : int32_t {
  eSetupHostAuthenticated = 1,
  eSetupHostAuthTimedOut = 2,
  eSetupDone = 3,
  eSetupDeclined = 4,
  eSetupCancelled = 5,
  eSetupFailed = 6,
  eSetupAccountInactive = 7,
  eSetupAccountLimit = 8,
  eSetupNotEntitled = 9,
};

// The outcome of a setup run or of an unattended host authentication.
class UnattendedSetupInfo : public ZTContainer {
 public:
  TVQ_RECORD_INT32(SetupState)
  TVQ_RECORD_BOOL(InitialSetup)
  TVQ_RECORD_INT64(MachineKey)
  TVQ_RECORD_INT64(ExpertKey)
  TVQ_RECORD_STRING(MachineSecret)
  TVQ_RECORD_STRING(HAT)
  TVQ_RECORD_STRING(PresenceDomain)
  TVQ_RECORD_STRING(ExpertEmail)
  TVQ_RECORD_STRING(ExpertName)
  TVQ_RECORD_BOOL(UnattendedBlocked)
  TVQ_RECORD_STRING(AccessCode)
  TVQ_RECORD_BLOCK(Salt)
  TVQ_RECORD_BLOCK(Verifier)
  TVQ_RECORD_STRING(Key1)
  TVQ_RECORD_STRING(EncryptedCredentials)
  TVQ_RECORD_STRING(UserName)
  TVQ_RECORD_BOOL(ReplaceExpert)
  TVQ_RECORD_BOOL(KDRN)
  bool hasKey1() const { return isMember(u"Key1") == ZTStatus::eYes; }
  bool hasExpertName() const { return isMember(u"ExpertName") == ZTStatus::eYes; }
};

// The customer's approval prompt and answer.
class UnattendedSetupApproval : public ZTContainer {
 public:
  TVQ_RECORD_STRING(ExpertEmail)
  TVQ_RECORD_STRING(ExpertName)
  TVQ_RECORD_STRING(CustomerCurrentUserName)
  TVQ_RECORD_INT32(VerifyCredentialsStatus)
  TVQ_RECORD_BOOL(Authorized)
  TVQ_RECORD_STRING(DomainName)
  TVQ_RECORD_STRING(UserName)
  TVQ_RECORD_STRING(Password)
  bool hasAuthorized() const { return isMember(u"Authorized") == ZTStatus::eYes; }
};

// The replace-expert prompt.
class UnattendedReplaceExpertApproval : public ZTContainer {
 public:
  TVQ_RECORD_STRING(OldExpertEmail)
  TVQ_RECORD_STRING(OldExpertName)
  TVQ_RECORD_STRING(NewExpertEmail)
  TVQ_RECORD_STRING(NewExpertName)
};

// A credentials update the broker accepted.
class UnattendedCredentialsUpdate : public ZTContainer {
 public:
  TVQ_RECORD_STRING(CredentialsKey1)
  TVQ_RECORD_STRING(EncryptedCredentials)
  TVQ_RECORD_STRING(CustomerUserName)
};

// The credentials status the launcher sends to session control.
class UnattendedCredentialsStatus : public ZTContainer {
 public:
  TVQ_RECORD_INT32(Status)
  TVQ_RECORD_BOOL(CredentialsProvided)
  TVQ_RECORD_STRING(CustomerUserName)
  TVQ_RECORD_STRING(AccountUrl)
};

#undef TVQ_RECORD_INT32
#undef TVQ_RECORD_INT64
#undef TVQ_RECORD_BOOL
#undef TVQ_RECORD_STRING
#undef TVQ_RECORD_BLOCK
