#include "runtime/processes/ZTWindowsSecurity.h"

#include <chrono>
#include <thread>
#include <vector>

#include "pal/exception/PalException.h"
#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/processes/ZTProcess.h"

namespace {

constexpr uint32_t kNoConsoleSession = 0xFFFFFFFFu;
constexpr int32_t kConsoleAttempts = 5;
constexpr const char16_t* kTcbPrivilege = u"SeTcbPrivilege";

ZTResult win32Error(const char16_t* method) {
  return ztResultFromWin32(method, static_cast<int32_t>(pal::lastError()));
}

// A null output pointer is the caller's bug: reported, then the runtime's programming-error
// exception.
bool checkOutput(const void* p, const char16_t* file, int32_t line, const char* function) {
  if (p != nullptr) return true;
  ztAssertFailed(ztMakeLocation(function, file, line).c_str());
  pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
  return false;
}

const char16_t* queryTokenExplanation(uint32_t error) {
  switch (error) {
    case pal::win32::ERROR_ACCESS_DENIED_:
      return u"The caller does not have the appropriate permissions to call this function. The caller must be "
             u"running within the context of the LocalSystem account and have the SE_TCB_NAME privilege.";
    case pal::win32::ERROR_INVALID_PARAMETER_:
      return u"One of the parameters to the function was incorrect; for example, the phToken parameter was passed "
             u"a NULL parameter.";
    case pal::win32::ERROR_PRIVILEGE_NOT_HELD_:
      return u"The caller does not have the SE_TCB_NAME privilege.";
    case pal::win32::ERROR_CTX_WINSTATION_NOT_FOUND_:
      return u"The token query is for a session that does not exist.";
    default:
      return nullptr;
  }
}

// The session user's token, with the privilege the query needs enabled for the moment.
bool querySessionUser(uint32_t sessionId, pal::Token& token, bool requirePrivilege, ZTResult& failure) {
  pal::Token effective;
  int32_t fromProcess = 1;
  ZTResult r = ZTWindowsSecurity::openEffectiveToken(&effective, &fromProcess);
  if (r.isError()) {
    failure = ztResultAt(r, ZT_HERE);
    return false;
  }
  ZTTokenPrivileges previous;
  r = ZTWindowsSecurity::enablePrivilege(kTcbPrivilege, effective, &previous);
  if (r.isError() && requirePrivilege) {
    failure = ztResultAt(r, ZT_HERE);
    return false;
  }
  uint32_t uid = 0;
  const bool ok = pal::sessionProvider()->sessionUser(sessionId, uid) && pal::userToken(uid, sessionId, token);
  const uint32_t error = pal::lastError();
  if (!r.isError() && fromProcess == 0) ZTWindowsSecurity::restorePrivileges(effective, &previous);
  if (!ok) {
    failure = ztResultFromWin32(u"WTSQueryUserToken", static_cast<int32_t>(error));
    if (const char16_t* why = queryTokenExplanation(error)) failure.appendMessage(u"%s", why);
    pal::setLastError(error);
  }
  return ok;
}

}  // namespace

// ---- sessions ----

ZTResult ZTWindowsSecurity::processIdToSessionId(uint32_t processId, uint32_t* sessionId) {
  if (!checkOutput(sessionId, ZT_HERE)) return ZTError::eNullPointer;
  if (!pal::sessionProvider()->sessionOfProcess(static_cast<int32_t>(processId), *sessionId))
    return ztResultAt(win32Error(u"ProcessIdToSessionId"), ZT_HERE);
  return ZTError::eNoError;
}

bool ZTWindowsSecurity::getActiveConsoleSessionId(uint32_t* sessionId, int32_t attempts) {
  if (!checkOutput(sessionId, ZT_HERE)) return false;
  for (int32_t i = 0; i < attempts; ++i) {
    uint32_t id = kNoConsoleSession;
    if (pal::sessionProvider()->activeConsoleSession(id) && id != kNoConsoleSession) {
      *sessionId = id;
      return true;
    }
    // Without a seat nothing can attach, so waiting for a session switch to end is pointless.
    if (i + 1 < attempts && !pal::sessionProvider()->consoleCanAttach()) break;
    if (i + 1 < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

ZTResult ZTWindowsSecurity::hasNoLoggedOnUser(uint32_t sessionId, bool& noUser) {
  pal::Token token;
  ZTResult failure;
  if (querySessionUser(sessionId, token, false, failure)) {
    noUser = false;
    return ZTError::eNoError;
  }
  const uint32_t error = pal::lastError();
  if (error == pal::win32::ERROR_NO_TOKEN_ || error == pal::win32::ERROR_NOT_LOGGED_ON_) {
    noUser = true;
    return ZTError::eNoError;
  }
  return ztResultAt(failure, ZT_HERE);
}

ZTResult ZTWindowsSecurity::querySessionUserToken(uint32_t sessionId, pal::Token* token) {
  if (!checkOutput(token, ZT_HERE)) return ZTError::eNullPointer;
  ZTResult failure;
  if (!querySessionUser(sessionId, *token, true, failure)) return ztResultAt(failure, ZT_HERE);
  return ZTError::eNoError;
}

bool ZTWindowsSecurity::isUserLoggedOnHere() {
  uint32_t session = 0;
  bool noUser = true;
  if (!processIdToSessionId(pal::currentProcessId(), &session).isError() &&
      !hasNoLoggedOnUser(session, noUser).isError())
    return !noUser;
  uint32_t shell = 0;
  return findShellProcess(&shell);
}

// ---- tokens and users ----

ZTResult ZTWindowsSecurity::openEffectiveToken(pal::Token* token, int32_t* fromProcess) {
  if (token == nullptr) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (pal::threadToken(*token)) {
    if (fromProcess) *fromProcess = 0;
    return ZTError::eNoError;
  }
  if (!pal::currentProcessToken(*token)) return ztResultAt(win32Error(u"OpenProcessToken"), ZT_HERE);
  if (fromProcess) *fromProcess = 1;
  return ZTError::eNoError;
}

ZTResult ZTWindowsSecurity::enablePrivilege(const char16_t* name, const pal::Token& token,
                                            ZTTokenPrivileges* previous) {
  if (name == nullptr) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!pal::enablePrivilege(token, name)) {
    const uint32_t error = pal::lastError();
    return ztResultAt(ztResultFromWin32(error == pal::win32::ERROR_NO_SUCH_PRIVILEGE_ ? u"LookupPrivilegeValue"
                                                                                      : u"AdjustTokenPrivileges",
                                        static_cast<int32_t>(error)),
                      ZT_HERE);
  }
  if (previous) previous->saved = true;
  return ZTError::eNoError;
}

ZTResult ZTWindowsSecurity::restorePrivileges(const pal::Token& token, const ZTTokenPrivileges* previous) {
  if (previous == nullptr) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTWindowsSecurity::isLocalSystemToken(const pal::Token& token) {
  return pal::isLocalSystem(token) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult ZTWindowsSecurity::getTokenUserName(const pal::Token* token, ZTString& name, bool asSidString) {
  if (token == nullptr) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  if (asSidString) {
    name = pal::tokenSidString(*token).c_str();
    return ZTError::eNoError;
  }
  std::u16string account, domain;
  bool isUser = false;
  if (!pal::tokenAccount(*token, account, domain, isUser)) return ztResultAt(win32Error(u"LookupAccountSid"), ZT_HERE);
  if (!isUser) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  name = domain.c_str();
  name += u"\\";
  name += account.c_str();
  return ZTError::eNoError;
}

ZTResult ZTWindowsSecurity::getLoggedOnUserToken_ThisWTSSession(bool queryOnly, bool impersonation,
                                                                 pal::Token* token) {
  if (!checkOutput(token, ZT_HERE)) return ZTError::eNullPointer;
  uint32_t session = 0;
  ZTResult r = processIdToSessionId(pal::currentProcessId(), &session);
  if (r.isError()) {
    r.logDebug(u"%s", u"ZTWindowsSecurity::getLoggedOnUserToken_ThisWTSSession()");
  } else {
    r = querySessionUserToken(session, token);
    if (!r.isError()) return ZTError::eNoError;
    r.logDebug(u"%s", u"ZTWindowsSecurity::getLoggedOnUserToken_ThisWTSSession()");
  }
  ZTResult overall;
  uint32_t shell = 0;
  if (findShellProcess(&shell)) {
    if (pal::processToken(static_cast<int32_t>(shell), *token)) return ZTError::eNoError;
    overall = win32Error(u"OpenProcess");
    overall.appendMessage(u"Failed to open process id %u", shell);
  }
  overall.setCode(ZTError::eSomeError);
  overall.raiseLevel(ZTLogLevel::eError);
  return ztResultAt(overall, ZT_HERE);
}

ZTResult ZTWindowsSecurity::getLoggedOnUserName(ZTString& name, bool asSidString) {
  pal::Token token;
  ZTResult r = getLoggedOnUserToken_ThisWTSSession(true, false, &token);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = getTokenUserName(&token, name, asSidString);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTWindowsSecurity::getActiveConsoleUserName(ZTString& name, bool asSidString) {
  uint32_t session = 0;
  if (!getActiveConsoleSessionId(&session, kConsoleAttempts)) return getTokenUserName(nullptr, name, asSidString);
  pal::Token token;
  ZTResult r = querySessionUserToken(session, &token);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = getTokenUserName(&token, name, asSidString);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

bool ZTWindowsSecurity::findShellProcess(uint32_t* processId) {
  if (!checkOutput(processId, ZT_HERE)) return false;
  // There is no shell window to ask here; the name search and the session scan stand in.
  if (!ZTProcess::findProcessByName(u"explorer.exe", true, *processId).isError()) return true;
  if (ZTProcess::isLocalSystem().getCode() != ZTStatus::eYes) {
    *processId = pal::currentProcessId();
    return true;
  }
  uint32_t console = 0;
  if (!pal::sessionProvider()->activeConsoleSession(console)) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Failed to open WinSta0, last error = %d",
          static_cast<int32_t>(pal::win32::ERROR_NO_TOKEN_));
    return false;
  }
  std::vector<pal::ProcessEntry> processes;
  if (!pal::listProcesses(processes)) return false;
  for (const auto& p : processes) {
    uint32_t session = 0;
    if (p.error != 0 || !pal::sessionProvider()->sessionOfProcess(p.pid, session) || session != console) continue;
    if (isLoggedOnUserProcess(static_cast<uint32_t>(p.pid), 0)) {
      *processId = static_cast<uint32_t>(p.pid);
      return true;
    }
  }
  return false;
}

bool ZTWindowsSecurity::isLoggedOnUserProcess(uint32_t processId, uint32_t tokenAccess) {
  pal::Token token;
  if (!pal::processToken(static_cast<int32_t>(processId), token)) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"::OpenProcess(%d) failed, last error = %d",
          static_cast<int32_t>(processId), static_cast<int32_t>(pal::lastError()));
    return false;
  }
  if (pal::isLocalSystem(token)) return false;
  std::u16string account, domain;
  bool isUser = false;
  if (!pal::tokenAccount(token, account, domain, isUser)) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"::LookupAccountSid() failed, process id = %d, last error = %d",
          static_cast<int32_t>(processId), static_cast<int32_t>(pal::lastError()));
    return false;
  }
  if (!isUser) return false;
  ztLog(ZTLogLevel::ePrivate, nullptr, nullptr, u"\t\t account name = %s, domain name = %s", account.c_str(),
        domain.c_str());
  std::u16string image;
  std::vector<pal::ProcessEntry> processes;
  if (pal::listProcesses(processes))
    for (const auto& p : processes)
      if (p.pid == static_cast<int32_t>(processId)) image = p.name;
  ztLog(ZTLogLevel::ePrivate, nullptr, nullptr, u"Logged on user process found: process id = %d, process name = %s",
        static_cast<int32_t>(processId), image.c_str());
  return true;
}

// ---- groups ----

ZTResult ZTWindowsSecurity::getAdminGroupStatus(const pal::Token* token) {
  if (token == nullptr) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  switch (pal::adminState(*token)) {
    case pal::AdminState::Member:
      return ZTStatus::eYes;
    case pal::AdminState::DenyOnly:
      return ZTWindowsSecurityError::eDenyOnly;
    case pal::AdminState::NotMember:
      break;
  }
  return ZTStatus::eNo;
}

namespace {

// getAdminGroupStatus with a member that is not enabled (deny-only, disabled, restricted)
// answered as `partialMember`.
ZTResult adminStatus(const pal::Token* token, ZTResultCode partialMember) {
  ZTResult r = ZTWindowsSecurity::getAdminGroupStatus(token);
  const ZTResultCode c = r.getCode();
  if (c == ZTWindowsSecurityError::eDenyOnly || c == ZTWindowsSecurityError::eDisabled ||
      c == ZTWindowsSecurityError::eRestricted)
    return partialMember;
  return r;
}

}  // namespace

ZTResult ZTWindowsSecurity::isAdministrator(const pal::Token* token) { return adminStatus(token, ZTStatus::eYes); }

ZTResult ZTWindowsSecurity::isEnabledAdministrator(const pal::Token* token) {
  return adminStatus(token, ZTStatus::eNo);
}

ZTResult ZTWindowsSecurity::needsElevation(const pal::Token* token) {
  ZTResult r = getAdminGroupStatus(token);
  switch (r.getCode()) {
    case ZTStatus::eNo:
      return ZTWindowsSecurityError::eNotAdmin;
    case ZTStatus::eYes:
      return ZTStatus::eNo;
    case ZTWindowsSecurityError::eDenyOnly:
    case ZTWindowsSecurityError::eDisabled:
    case ZTWindowsSecurityError::eRestricted:
      return ZTStatus::eYes;
    default:
      return r;
  }
}

// ---- logon check ----

ZTResult ZTWindowsSecurity::logonUser(const ZTString& domain, const ZTString& user, const ZTString& password) {
  if (pal::logonUser(user.c_str(), password.c_str())) return ZTStatus::eYes;
  const uint32_t error = pal::lastError();
  if (error == pal::win32::ERROR_LOGON_FAILURE_) return ZTStatus::eNo;
  if (error == pal::win32::ERROR_ACCOUNT_RESTRICTION_ && password.empty()) {
    ZTString computer;
    ZTResult r = ZTPlatform::getComputerName(computer);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    ZTString given(domain);
    given.trim();
    given.toUpper();
    computer.trim();
    computer.toUpper();
    if (given != computer) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr,
            u"The password is empty and the logon request returns ERROR_ACCOUNT_RESTRICTION, but we shouldn't report "
            u"this as an eEmptyPassword because the domain \"%s\" is not equal to the computer name \"%s\"",
            given.c_str(), computer.c_str());
      return ZTStatus::eNo;
    }
    return ZTError::eNotInitialized;
  }
  return ztResultAt(ztResultFromWin32(u"LogonUser", static_cast<int32_t>(error)), ZT_HERE);
}

// ---- access lists ----

ZTResult ZTWindowsSecurity::grantEveryoneAccess(pal::Handle object, int32_t objectType, uint32_t accessMask) {
  return ZTError::eNoError;
}

// ---- impersonation ----

ZTResult ZTWindowsSecurity::impersonateLoggedOnUser(bool on, int32_t mode) {
  if (!on) {
    if (!pal::revertToSelf()) return ztResultAt(win32Error(u"RevertToSelf()"), ZT_HERE);
    return ZTError::eNoError;
  }
  if (ZTProcess::isLocalSystem().getCode() != ZTStatus::eYes) return ztErrorAt(ZTError::eNoAccess, ZT_HERE);
  pal::Token token;
  ZTResult r(ZTError::eSomeError);
  if (mode != ZTImpersonationMode::eConsoleSession) r = getLoggedOnUserToken_ThisWTSSession(false, true, &token);
  if (mode != ZTImpersonationMode::eOwnSession && r.isError()) {
    uint32_t console = 0;
    r = getActiveConsoleSessionId(&console, kConsoleAttempts) ? querySessionUserToken(console, &token)
                                                              : ZTResult(ZTError::eSomeError);
  }
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!pal::impersonate(token)) return ztResultAt(win32Error(u"ImpersonateLoggedOnUser()"), ZT_HERE);
  return ZTError::eNoError;
}

// ---- ZTImpersonator ----

ZTImpersonator::ZTImpersonator(int32_t mode) : mode_(mode) {}

ZTImpersonator::~ZTImpersonator() {
  if (!started_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"%s - The start method was never invoked for this ZTImpersonator object.",
          u"ZTImpersonator::~ZTImpersonator()");
    return;
  }
  stop();
}

ZTResult ZTImpersonator::start() {
  started_ = true;
  if (impersonating_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - already impersonating", u"ZTImpersonator::start()");
    return ZTError::eNoError;
  }
  ZTResult r = ZTWindowsSecurity::impersonateLoggedOnUser(true, mode_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  impersonating_ = true;
  return ZTError::eNoError;
}

ZTResult ZTImpersonator::stop() {
  if (!impersonating_) return ZTError::eNoError;
  impersonating_ = false;
  ZTResult r = ZTWindowsSecurity::impersonateLoggedOnUser(false, ZTImpersonationMode::eOwnThenConsole);
  if (r.isError()) {
    r.logWarning();
    return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}
