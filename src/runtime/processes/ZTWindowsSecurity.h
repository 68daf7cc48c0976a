// ZTWindowsSecurity: sessions, tokens, administrators, privileges, logon checks and impersonation,
// over the platform layer's identities (pal/PalSecurity.h). A token is a pal::Token value: there is
// nothing to close, so "the caller closes the returned token" has no work left here.
//
// LocalSystem is root outside every user session; the console session and its user come from the
// layer's session provider (logind, or none on a host without it). Privileges are held by root
// only and enabling them changes nothing on this platform.
#pragma once

#include <cstdint>

#include "pal/wait/PalHandle.h"
#include "pal/security/PalSecurity.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// The state enablePrivilege saved, for restorePrivileges.
struct ZTTokenPrivileges {
  bool saved = false;
};

// Impersonation modes.
namespace ZTImpersonationMode {
inline constexpr int32_t eOwnSession = 0;
inline constexpr int32_t eConsoleSession = 1;
inline constexpr int32_t eOwnThenConsole = 2;
}  // namespace ZTImpersonationMode

namespace ZTWindowsSecurity {

// ---- sessions ----
ZTResult processIdToSessionId(uint32_t processId, uint32_t* sessionId);
// Tries `attempts` times, 500 ms apart.
bool getActiveConsoleSessionId(uint32_t* sessionId, int32_t attempts);
ZTResult hasNoLoggedOnUser(uint32_t sessionId, bool& noUser);
ZTResult querySessionUserToken(uint32_t sessionId, pal::Token* token);
bool isUserLoggedOnHere();

// ---- tokens and users ----
// The thread's impersonation token, else the process's; fromProcess 0 or 1.
ZTResult openEffectiveToken(pal::Token* token, int32_t* fromProcess);
ZTResult enablePrivilege(const char16_t* name, const pal::Token& token, ZTTokenPrivileges* previous);
ZTResult restorePrivileges(const pal::Token& token, const ZTTokenPrivileges* previous);
ZTResult isLocalSystemToken(const pal::Token& token);
// "DOMAIN\name" (the computer name as domain) or the SID text; null token: eNotFound.
ZTResult getTokenUserName(const pal::Token* token, ZTString& name, bool asSidString);
ZTResult getLoggedOnUserToken_ThisWTSSession(bool queryOnly, bool impersonation, pal::Token* token);
ZTResult getLoggedOnUserName(ZTString& name, bool asSidString);
ZTResult getActiveConsoleUserName(ZTString& name, bool asSidString);
bool findShellProcess(uint32_t* processId);
bool isLoggedOnUserProcess(uint32_t processId, uint32_t tokenAccess);

// ---- groups ----
// eYes, eNo, or ZTWindowsSecurityError::eDenyOnly for a member who is not root.
ZTResult getAdminGroupStatus(const pal::Token* token);
ZTResult isAdministrator(const pal::Token* token);
// What ZTProcess and the process manager answer: eYes only for an enabled member; deny-only,
// disabled and restricted give eNo.
ZTResult isEnabledAdministrator(const pal::Token* token);
ZTResult needsElevation(const pal::Token* token);

// ---- logon check ----
// eYes, eNo, code 2007 for an empty password refused on this computer's own account, or the
// Win32 error of "LogonUser".
ZTResult logonUser(const ZTString& domain, const ZTString& user, const ZTString& password);

// ---- access lists ----
// Objects here carry no access list, so there is never anything to widen: eNoError.
ZTResult grantEveryoneAccess(pal::Handle object, int32_t objectType, uint32_t accessMask);

// ---- impersonation ----
ZTResult impersonateLoggedOnUser(bool on, int32_t mode);

}  // namespace ZTWindowsSecurity

// Makes the calling thread act as the logged-on user from start until stop or destruction; all
// on one thread.
class ZTImpersonator {
 public:
  explicit ZTImpersonator(int32_t mode);
  ~ZTImpersonator();
  ZTImpersonator(const ZTImpersonator&) = delete;
  ZTImpersonator& operator=(const ZTImpersonator&) = delete;

  ZTResult start();
  ZTResult stop();
  bool isImpersonating() const { return impersonating_; }

 private:
  int32_t mode_;
  bool impersonating_ = false;
  bool started_ = false;
};
