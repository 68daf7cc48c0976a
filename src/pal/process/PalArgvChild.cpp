#include "pal/process/PalArgvChild.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "pal/base/PalLastError.h"
#include "pal/text/PalErrorText.h"

extern char** environ;

namespace pal {

namespace {

// The inherited environment with the entries of `overrides` in place of same-named ones.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    bool overridden = false;
    for (const auto& o : overrides)
      if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) overridden = true;
    if (!overridden) out.push_back(entry);
  }
  out.insert(out.end(), overrides.begin(), overrides.end());
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

ChildEnd endOf(int status) {
  ChildEnd end;
  end.ended = true;
  end.exited = WIFEXITED(status);
  end.exitCode = end.exited ? WEXITSTATUS(status) : 0;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

}  // namespace

ArgvChild spawnArgv(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& envOverrides, bool withStdin, int stderrTo) {
  std::vector<std::string> envStrings = environmentWith(envOverrides);
  std::vector<char*> envp = pointers(envStrings);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argStrings);

  ArgvChild child;
  int fds[2] = {-1, -1};
  if (withStdin && ::pipe2(fds, O_CLOEXEC) != 0) {
    setLastError(win32ErrorFromErrno(errno));
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withStdin) posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  if (stderrTo >= 0) posix_spawn_file_actions_adddup2(&actions, stderrTo, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    child.pid = pid;
  } else {
    setLastError(win32ErrorFromErrno(rc));
  }
  if (withStdin) {
    ::close(fds[0]);
    if (rc == 0) {
      child.stdinWrite = fds[1];
    } else {
      ::close(fds[1]);
    }
  }
  return child;
}

ChildEnd waitChildEnd(int32_t pid, bool block) {
  int status = 0;
  if (::waitpid(static_cast<pid_t>(pid), &status, block ? 0 : WNOHANG) != pid) return ChildEnd{};
  return endOf(status);
}

void killProcessNow(int32_t pid) {
  if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void closeDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

long readSome(int fd, void* buffer, size_t size) { return static_cast<long>(::read(fd, buffer, size)); }

int runInFork(const std::function<int()>& act, const std::optional<Credentials>& as) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (as && (::setgroups(0, nullptr) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) ::_exit(90);
    ::_exit(act());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 91;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 92;
}

EntryFacts posixEntryFacts(const std::string& path) {
  EntryFacts facts;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    setLastError(win32ErrorFromErrno(errno));
    return facts;
  }
  facts.exists = true;
  facts.isDirectory = S_ISDIR(st.st_mode);
  facts.isLink = S_ISLNK(st.st_mode);
  facts.owner = st.st_uid;
  facts.inode = st.st_ino;
  return facts;
}

}  // namespace pal
