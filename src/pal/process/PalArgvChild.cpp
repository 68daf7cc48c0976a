#include "pal/process/PalArgvChild.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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

ChildEnd endOf(int status) {
  ChildEnd end;
  end.ended = true;
  end.exited = WIFEXITED(status);
  end.exitCode = end.exited ? WEXITSTATUS(status) : 0;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

// The forked child's part: its standard input and error, death with its parent, then the exec; a
// failed exec writes its errno to `failure`.
[[noreturn]] void execInChild(char** argv, char** envp, int stdinFrom, int stderrTo, pid_t parent, int failure) {
  if (stdinFrom >= 0) ::dup2(stdinFrom, 0);
  if (stderrTo >= 0) ::dup2(stderrTo, 2);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have gone before the signal was set.
  int error = ESRCH;
  if (::getppid() == parent) {
    ::execve(argv[0], argv, envp);
    error = errno;
  }
  [[maybe_unused]] const ssize_t told = ::write(failure, &error, sizeof(error));
  ::_exit(127);
}

}  // namespace

ArgvChild spawnArgv(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& envOverrides, bool withStdin, int stderrTo) {
  std::vector<std::string> envStrings = environmentWith(envOverrides);
  std::vector<char*> envp = execPointers(envStrings);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = execPointers(argStrings);

  ArgvChild child;
  int fds[2] = {-1, -1};
  if (withStdin && ::pipe2(fds, O_CLOEXEC) != 0) {
    setLastError(win32ErrorFromErrno(errno));
    return child;
  }
  // Forked rather than posix_spawn'ed, to set the parent-death signal: a test's child (a stand-in
  // server, a peer) must not outlive the program that started it, even one a sanitizer aborted,
  // or it keeps the test runner's output pipe open. Only async-signal-safe calls after the fork.
  int failure[2] = {-1, -1};
  int rc = ::pipe2(failure, O_CLOEXEC) == 0 ? 0 : errno;
  const pid_t parent = ::getpid();
  pid_t pid = rc == 0 ? ::fork() : -1;
  if (pid == 0) execInChild(argv.data(), envp.data(), withStdin ? fds[0] : -1, stderrTo, parent, failure[1]);
  if (rc == 0 && pid < 0) rc = errno;
  if (failure[1] >= 0) ::close(failure[1]);
  if (pid > 0) {
    // The exec closes the pipe; a failed one reports its errno through it first.
    int error = 0;
    ssize_t got;
    do got = ::read(failure[0], &error, sizeof(error));
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof(error))) {
      ::waitpid(pid, nullptr, 0);
      rc = error;
    }
  }
  if (failure[0] >= 0) ::close(failure[0]);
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
