// Identities, sessions and logon checks: the layer's form of Windows tokens, terminal-services
// sessions and LogonUser.
//
// Tokens. A Token is a user identity by value (uid, gid, supplementary groups, the session it
// belongs to); there is nothing to close. LocalSystem is root running outside every user session
// (session 0, where services run); root inside a user's session is that user. Administrators are
// root and the members of the "sudo" or "wheel" group; a member who is not root has to elevate
// first, as a filtered administrator token does (the group counts for deny only).
//
// Impersonation acts on the calling thread only: its file-system identity (fsuid/fsgid) becomes
// the token's, which only root may do. Reverting gives back the process's identity. Trap: a thread
// started while its creator impersonates begins with the creator's file-system identity (the
// kernel copies it) but without a thread token; start threads before impersonating.
//
// Sessions come from a provider: logind when it runs (sessions with numeric ids), otherwise one
// that knows no user session (every process is in session 0, no console session is attached).
// Tests install their own.
//
// Results: false with the reason in pal::lastError(), Win32 numbering (PalProcess.h names the
// security errors).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pal/process/PalProcess.h"

namespace pal {

struct Token {
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::vector<uint32_t> groups;
  uint32_t sessionId = 0;

  Credentials credentials() const { return Credentials{uid, gid, groups}; }
};

// The effective identity of a process (its session from the provider). ERROR_INVALID_PARAMETER_
// when there is no such process.
bool processToken(int32_t pid, Token& token);
bool currentProcessToken(Token& token);
// The identity of a user by uid (groups from the group database), in `sessionId`.
// ERROR_NONE_MAPPED_ when the user is unknown.
bool userToken(uint32_t uid, uint32_t sessionId, Token& token);

// The calling thread's impersonation token; ERROR_NO_TOKEN_ when it has none.
bool threadToken(Token& token);
// ERROR_PRIVILEGE_NOT_HELD_ unless the process runs as root.
bool impersonate(const Token& token);
bool revertToSelf();

bool isLocalSystem(const Token& token);

// The effective user id of this process.
uint32_t effectiveUserId();
// Ids by account name (the user and group databases); false with ERROR_NONE_MAPPED_ for an
// unknown name.
bool userIdOfName(std::string_view name, uint32_t& uid);
bool groupIdOfName(std::string_view name, uint32_t& gid);
// The owner of a file by its POSIX path, as a uid (does not follow a final symbolic link).
bool posixFileOwner(const std::string& path, uint32_t& uid);

enum class AdminState : uint8_t { NotMember, Member, DenyOnly };
AdminState adminState(const Token& token);

// Privileges: root holds them all, nobody else any. ERROR_NO_SUCH_PRIVILEGE_ for a name that is
// not a Windows privilege name ("Se...Privilege"), ERROR_NOT_ALL_ASSIGNED_ when not held.
bool enablePrivilege(const Token& token, std::u16string_view name);

// The account of a token: its login name and the computer name as its domain. `isUser` is false
// for LocalSystem, a well-known account rather than a user. ERROR_NONE_MAPPED_ for an unknown uid.
bool tokenAccount(const Token& token, std::u16string& name, std::u16string& domain, bool& isUser);
// The SID text: "S-1-5-18" for LocalSystem, "S-1-22-1-<uid>" (the Unix-user form) for others.
std::u16string tokenSidString(const Token& token);

// The variables a user's programs start with: HOME, USER, LOGNAME, SHELL, PATH, XDG_RUNTIME_DIR
// when it exists, and the session's own (DISPLAY and the like) from the provider.
bool userEnvironment(const Token& token, std::vector<std::u16string>& environment);

// ---- sessions ----

class SessionProvider {
 public:
  virtual ~SessionProvider() = default;
  // The session attached to the physical console; false when none is.
  virtual bool activeConsoleSession(uint32_t& sessionId) = 0;
  // Whether a console session can attach at all. False on a machine without seats, where a
  // missing console is final rather than a switch between sessions that is still going on.
  virtual bool consoleCanAttach() { return true; }
  // The session of a process: 0 outside every user session. ERROR_INVALID_PARAMETER_ for no
  // such process.
  virtual bool sessionOfProcess(int32_t pid, uint32_t& sessionId) = 0;
  // The user of a session: ERROR_NO_TOKEN_ when nobody is logged on there,
  // ERROR_CTX_WINSTATION_NOT_FOUND_ for a session that does not exist.
  virtual bool sessionUser(uint32_t sessionId, uint32_t& uid) = 0;
  // Variables of the session for programs started in it.
  virtual void sessionEnvironment(uint32_t sessionId, std::vector<std::u16string>& environment) = 0;
};

// Null goes back to the system's provider. Install before other threads ask.
void setSessionProvider(std::shared_ptr<SessionProvider> provider);
std::shared_ptr<SessionProvider> sessionProvider();

// ---- logon checks ----

// Checks a user name and password through PAM (authentication and account checks), nothing is
// opened. ERROR_LOGON_FAILURE_ for an unknown user or a wrong password, ERROR_ACCOUNT_RESTRICTION_
// when the account may not log on now (expired, locked, password change due).
bool logonUser(std::u16string_view user, std::u16string_view password);

}  // namespace pal
