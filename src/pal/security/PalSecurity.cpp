#include "pal/security/PalSecurity.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "pal/text/PalErrorText.h"
#include "pal/base/PalLastError.h"
#include "pal/files/PalLocations.h"
#include "pal/system/PalSystemInfo.h"
#include "pal/text/PalText.h"

namespace pal {

namespace {

bool fail(uint32_t error) {
  setLastError(error);
  return false;
}

bool parseSessionId(const char* text, uint32_t& id) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (*end != '\0' || v > 0xFFFFFFFEul) return false;
  id = static_cast<uint32_t>(v);
  return true;
}

// Sessions as logind keeps them. Ids that are not numbers (greeter sessions such as "c1") are not
// user sessions in the Windows sense and count as session 0.
class LogindSessions final : public SessionProvider {
 public:
  bool activeConsoleSession(uint32_t& sessionId) override {
    char* session = nullptr;
    const int r = sd_seat_get_active("seat0", &session, nullptr);
    const bool ok = r >= 0 && parseSessionId(session, sessionId) && sessionId != 0;
    std::free(session);
    return ok;
  }
  bool sessionOfProcess(int32_t pid, uint32_t& sessionId) override {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return fail(win32::ERROR_INVALID_PARAMETER_);
    char* session = nullptr;
    if (sd_pid_get_session(pid, &session) < 0 || !parseSessionId(session, sessionId)) sessionId = 0;
    std::free(session);
    return true;
  }
  bool sessionUser(uint32_t sessionId, uint32_t& uid) override {
    if (sessionId == 0) return fail(win32::ERROR_NO_TOKEN_);
    const std::string id = std::to_string(sessionId);
    uid_t u = 0;
    const int r = sd_session_get_uid(id.c_str(), &u);
    if (r < 0) return fail(win32::ERROR_CTX_WINSTATION_NOT_FOUND_);
    uid = u;
    return true;
  }
  void sessionEnvironment(uint32_t sessionId, std::vector<std::u16string>& environment) override {
    const std::string id = std::to_string(sessionId);
    environment.push_back(utf8ToUtf16("XDG_SESSION_ID=" + id));
    char* text = nullptr;
    if (sd_session_get_display(id.c_str(), &text) >= 0 && text != nullptr && *text != '\0')
      environment.push_back(utf8ToUtf16(std::string("DISPLAY=") + text));
    std::free(text);
    text = nullptr;
    if (sd_session_get_type(id.c_str(), &text) >= 0 && text != nullptr && *text != '\0')
      environment.push_back(utf8ToUtf16(std::string("XDG_SESSION_TYPE=") + text));
    std::free(text);
  }
};

// Without logind: no user session exists; every process lives in session 0.
class NoSessions final : public SessionProvider {
 public:
  bool activeConsoleSession(uint32_t&) override { return false; }
  bool consoleCanAttach() override { return false; }
  bool sessionOfProcess(int32_t pid, uint32_t& sessionId) override {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return fail(win32::ERROR_INVALID_PARAMETER_);
    sessionId = 0;
    return true;
  }
  bool sessionUser(uint32_t sessionId, uint32_t&) override {
    return fail(sessionId == 0 ? win32::ERROR_NO_TOKEN_ : win32::ERROR_CTX_WINSTATION_NOT_FOUND_);
  }
  void sessionEnvironment(uint32_t, std::vector<std::u16string>&) override {}
};

std::mutex& providerLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<SessionProvider>& installedProvider() {
  static auto* p = new std::shared_ptr<SessionProvider>;
  return *p;
}

std::shared_ptr<SessionProvider> systemProvider() {
  static const std::shared_ptr<SessionProvider> provider = []() -> std::shared_ptr<SessionProvider> {
    struct stat st {};
    if (sd_booted() > 0 && ::stat("/run/systemd/seats", &st) == 0) return std::make_shared<LogindSessions>();
    return std::make_shared<NoSessions>();
  }();
  return provider;
}

thread_local std::optional<Token> tImpersonation;

std::vector<uint32_t> parseIds(const std::string& text) {
  std::vector<uint32_t> out;
  std::istringstream in(text);
  unsigned long v;
  while (in >> v) out.push_back(static_cast<uint32_t>(v));
  return out;
}

bool passwdEntry(uint32_t uid, passwd& entry, std::vector<char>& buffer) {
  buffer.resize(16384);
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return fail(win32::ERROR_NONE_MAPPED_);
  return true;
}

std::optional<gid_t> groupId(const char* name) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  return found->gr_gid;
}

// The PAM conversation: the password for every hidden prompt, the name for visible ones.
struct Conversation {
  std::string user;
  std::string password;
};

int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* c = static_cast<Conversation*>(data);
  auto* out = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (out == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const char* answer = nullptr;
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        answer = c->password.c_str();
        break;
      case PAM_PROMPT_ECHO_ON:
        answer = c->user.c_str();
        break;
      default:
        break;
    }
    if (answer != nullptr && (out[i].resp = ::strdup(answer)) == nullptr) {
      for (int j = 0; j < i; ++j) {
        if (out[j].resp != nullptr) explicit_bzero(out[j].resp, std::strlen(out[j].resp));
        std::free(out[j].resp);
      }
      std::free(out);
      return PAM_BUF_ERR;
    }
  }
  *responses = out;
  return PAM_SUCCESS;
}

}  // namespace

// ---- tokens ----

bool processToken(int32_t pid, Token& token) {
  if (pid <= 0) return fail(win32::ERROR_INVALID_PARAMETER_);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) return fail(win32::ERROR_INVALID_PARAMETER_);
  Token t;
  bool haveUid = false, haveGid = false;
  std::string line;
  while (std::getline(status, line)) {
    // "Uid:" and "Gid:" list real, effective, saved and file-system ids.
    if (line.rfind("Uid:", 0) == 0) {
      const auto ids = parseIds(line.substr(4));
      if (ids.size() >= 2) t.uid = ids[1], haveUid = true;
    } else if (line.rfind("Gid:", 0) == 0) {
      const auto ids = parseIds(line.substr(4));
      if (ids.size() >= 2) t.gid = ids[1], haveGid = true;
    } else if (line.rfind("Groups:", 0) == 0) {
      t.groups = parseIds(line.substr(7));
    }
  }
  if (!haveUid || !haveGid) return fail(win32::ERROR_INVALID_PARAMETER_);
  if (!sessionProvider()->sessionOfProcess(pid, t.sessionId)) return false;
  token = std::move(t);
  return true;
}

bool currentProcessToken(Token& token) { return processToken(static_cast<int32_t>(::getpid()), token); }

bool userToken(uint32_t uid, uint32_t sessionId, Token& token) {
  passwd entry{};
  std::vector<char> buffer;
  if (!passwdEntry(uid, entry, buffer)) return false;
  Token t;
  t.uid = uid;
  t.gid = entry.pw_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    ::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count);
  }
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  t.groups.assign(groups.begin(), groups.end());
  t.sessionId = sessionId;
  token = std::move(t);
  return true;
}

bool threadToken(Token& token) {
  if (!tImpersonation) return fail(win32::ERROR_NO_TOKEN_);
  token = *tImpersonation;
  return true;
}

bool impersonate(const Token& token) {
  if (::geteuid() != 0) return fail(win32::ERROR_PRIVILEGE_NOT_HELD_);
  // Per-thread calls: the kernel keeps credentials per thread, and these are not broadcast.
  ::syscall(SYS_setfsgid, token.gid);
  ::syscall(SYS_setfsuid, token.uid);
  tImpersonation = token;
  return true;
}

bool revertToSelf() {
  if (!tImpersonation) return true;
  ::syscall(SYS_setfsuid, ::geteuid());
  ::syscall(SYS_setfsgid, ::getegid());
  tImpersonation.reset();
  return true;
}

bool isLocalSystem(const Token& token) { return token.uid == 0 && token.sessionId == 0; }

uint32_t effectiveUserId() { return static_cast<uint32_t>(::geteuid()); }

bool userIdOfName(std::string_view name, uint32_t& uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const std::string n(name);
  if (::getpwnam_r(n.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return fail(win32::ERROR_NONE_MAPPED_);
  uid = static_cast<uint32_t>(found->pw_uid);
  return true;
}

bool groupIdOfName(std::string_view name, uint32_t& gid) {
  const auto id = groupId(std::string(name).c_str());
  if (!id) return fail(win32::ERROR_NONE_MAPPED_);
  gid = static_cast<uint32_t>(*id);
  return true;
}

bool posixFileOwner(const std::string& path, uint32_t& uid) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return fail(win32ErrorFromErrno(errno));
  uid = static_cast<uint32_t>(st.st_uid);
  return true;
}

AdminState adminState(const Token& token) {
  if (token.uid == 0) return AdminState::Member;
  for (const char* name : {"sudo", "wheel"}) {
    const auto gid = groupId(name);
    if (!gid) continue;
    if (token.gid == *gid) return AdminState::DenyOnly;
    for (uint32_t g : token.groups)
      if (g == *gid) return AdminState::DenyOnly;
  }
  return AdminState::NotMember;
}

bool enablePrivilege(const Token& token, std::u16string_view name) {
  if (name.size() < 12 || name.substr(0, 2) != u"Se" || name.substr(name.size() - 9) != u"Privilege")
    return fail(win32::ERROR_NO_SUCH_PRIVILEGE_);
  if (token.uid != 0) return fail(win32::ERROR_NOT_ALL_ASSIGNED_);
  return true;
}

bool tokenAccount(const Token& token, std::u16string& name, std::u16string& domain, bool& isUser) {
  passwd entry{};
  std::vector<char> buffer;
  if (!passwdEntry(token.uid, entry, buffer)) return false;
  name = utf8ToUtf16(entry.pw_name);
  if (!computerName(domain)) domain.clear();
  isUser = !isLocalSystem(token);
  return true;
}

std::u16string tokenSidString(const Token& token) {
  if (isLocalSystem(token)) return u"S-1-5-18";
  return utf8ToUtf16("S-1-22-1-" + std::to_string(token.uid));
}

bool userEnvironment(const Token& token, std::vector<std::u16string>& environment) {
  passwd entry{};
  std::vector<char> buffer;
  if (!passwdEntry(token.uid, entry, buffer)) return false;
  environment.clear();
  const std::string home = entry.pw_dir ? entry.pw_dir : "/";
  const std::string shell = entry.pw_shell && *entry.pw_shell ? entry.pw_shell : "/bin/sh";
  for (const std::string& v : {"HOME=" + home, "USER=" + std::string(entry.pw_name),
                               "LOGNAME=" + std::string(entry.pw_name), "SHELL=" + shell,
                               std::string(token.uid == 0 ? "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
                                                          : "PATH=/usr/local/bin:/usr/bin:/bin")})
    environment.push_back(utf8ToUtf16(v));
  const std::string runtimeDir = "/run/user/" + std::to_string(token.uid);
  struct stat st {};
  if (::stat(runtimeDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == token.uid)
    environment.push_back(utf8ToUtf16("XDG_RUNTIME_DIR=" + runtimeDir));
  if (token.sessionId != 0) sessionProvider()->sessionEnvironment(token.sessionId, environment);
  // A process started for another user lives in the same system as its starter.
  const std::string root = systemRootEnvironmentEntry();
  if (!root.empty()) environment.push_back(utf8ToUtf16(root));
  return true;
}

// ---- sessions ----

void setSessionProvider(std::shared_ptr<SessionProvider> provider) {
  std::lock_guard lock(providerLock());
  installedProvider() = std::move(provider);
}

std::shared_ptr<SessionProvider> sessionProvider() {
  {
    std::lock_guard lock(providerLock());
    if (installedProvider()) return installedProvider();
  }
  return systemProvider();
}

// ---- logon checks ----

bool logonUser(std::u16string_view user, std::u16string_view password) {
  Conversation conversation{utf16ToUtf8(user), utf16ToUtf8(password)};
  const pam_conv conv{&converse, &conversation};
  pam_handle_t* pam = nullptr;
  int r = pam_start("tvq-logon", conversation.user.c_str(), &conv, &pam);
  if (r == PAM_SUCCESS) {
    r = pam_authenticate(pam, PAM_SILENT);
    if (r == PAM_SUCCESS) r = pam_acct_mgmt(pam, PAM_SILENT);
  }
  if (pam != nullptr) pam_end(pam, r);
  explicit_bzero(conversation.password.data(), conversation.password.size());
  switch (r) {
    case PAM_SUCCESS:
      return true;
    case PAM_ACCT_EXPIRED:
    case PAM_NEW_AUTHTOK_REQD:
    case PAM_PERM_DENIED:
    case PAM_MAXTRIES:
      return fail(win32::ERROR_ACCOUNT_RESTRICTION_);
    default:
      return fail(win32::ERROR_LOGON_FAILURE_);
  }
}

}  // namespace pal
