#include "testsupport/TvqOtherUser.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tvqtest {

std::optional<UserIds> nobodyIds() {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return UserIds{nobody->pw_uid, nobody->pw_gid};
}

bool canBecomeNobody() { return ::geteuid() == 0 && nobodyIds().has_value(); }

namespace {

int runForked(const UserIds* user, const std::function<int()>& act) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (user != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0))
      ::_exit(90);
    ::_exit(act());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 91;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 92;
}

}  // namespace

int inFork(const std::function<int()>& act) { return runForked(nullptr, act); }

int inForkAs(const UserIds& user, const std::function<int()>& act) { return runForked(&user, act); }

int asNobody(const std::function<int()>& act) {
  const auto nobody = nobodyIds();
  if (::geteuid() != 0 || !nobody) return -1;
  return inForkAs(*nobody, act);
}

void killProcess(int32_t pid) {
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

EntryFacts entryFacts(const std::string& path) {
  EntryFacts facts;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return facts;
  facts.exists = true;
  facts.isDirectory = S_ISDIR(st.st_mode);
  facts.isLink = S_ISLNK(st.st_mode);
  facts.owner = st.st_uid;
  facts.inode = st.st_ino;
  return facts;
}

std::optional<uint32_t> processOwner(int32_t pid) {
  struct stat st {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return std::nullopt;
  return st.st_uid;
}

}  // namespace tvqtest
