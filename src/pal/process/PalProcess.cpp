#include "pal/process/PalProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "pal/text/PalErrorText.h"
#include "pal/files/PalFiles.h"
#include "pal/base/PalLastError.h"
#include "pal/process/PalArgvChild.h"
#include "pal/process/PalProcessInternal.h"
#include "pal/process/PalProcessParent.h"
#include "pal/text/PalText.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"

extern char** environ;

namespace pal {

namespace {

constexpr const char* kExitCodeVariable = "TVQ_EXIT_CODE_FD";

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// ---- the exit-code channel, child side ----

// Read once at load: the variable names a descriptor only for the process its parent started, so
// it is checked against our parent, removed before anything can pass it on, and the descriptor is
// kept from our own children.
int takeExitCodeChannel() {
  const char* value = std::getenv(kExitCodeVariable);
  if (value == nullptr) return -1;
  int fd = -1;
  long parent = -1;
  const bool parsed = std::sscanf(value, "%d:%ld", &fd, &parent) == 2;
  ::unsetenv(kExitCodeVariable);
  if (!parsed || fd < 3 || parent != static_cast<long>(::getppid())) return -1;
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || flags < 0 || (flags & O_ACCMODE) != O_WRONLY) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

const int gExitCodeFd = takeExitCodeChannel();
// Only this process speaks for itself: a fork of ours that exits must not send its code as ours.
const pid_t gExitCodeOwner = ::getpid();

// Runs inside exit(), which gets the full int from a return out of main as from exitProcess, so
// both reach the parent with all 32 bits. Written once, so the parent never sees two codes.
void sendExitCode(int status, void*) {
  static std::atomic<bool> sent{false};
  if (gExitCodeFd < 0 || ::getpid() != gExitCodeOwner || sent.exchange(true)) return;
  const uint32_t code = static_cast<uint32_t>(status);
  const unsigned char bytes[4] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8),
                                  static_cast<unsigned char>(code >> 16), static_cast<unsigned char>(code >> 24)};
  // A parent that closed its handles reads nothing; its closed end must not end us with SIGPIPE.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  const bool masked = ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) == 0;
  const ssize_t n = ::write(gExitCodeFd, bytes, sizeof bytes);
  if (masked) {
    if (n < 0 && errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
      const timespec now{};
      ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
}

// Registered at load, before any handler of the program's own, so it runs after all of them.
const bool gExitCodeHook = gExitCodeFd >= 0 && ::on_exit(sendExitCode, nullptr) == 0;

// ---- children of ours ----

std::mutex& childrenLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<int32_t, std::weak_ptr<detail::ChildRecord>>& children() {
  static auto* m = new std::map<int32_t, std::weak_ptr<detail::ChildRecord>>;
  return *m;
}

uint32_t errnoError(int e) { return win32ErrorFromErrno(e); }

bool fail(uint32_t error) {
  setLastError(error);
  return false;
}

std::string narrowPath(std::u16string_view path) { return utf16ToUtf8(path); }

bool executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool endsWithExe(std::u16string_view s) {
  if (s.size() < 4) return false;
  std::u16string tail;
  for (char16_t c : s.substr(s.size() - 4)) tail += toLowerUnit(c);
  return tail == u".exe";
}

}  // namespace

bool detail::resolveProgram(std::u16string_view program, std::string& posix) {
  if (program.empty()) return fail(win32::ERROR_INVALID_PARAMETER_);
  const bool hasFolder = program.find_first_of(u"\\/:") != std::u16string_view::npos;
  if (!hasFolder) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    const std::string name = narrowPath(program);
    std::string bare;
    if (endsWithExe(program)) bare = name.substr(0, name.size() - 4);
    size_t start = 0;
    while (start <= dirs.size()) {
      const size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string dir = dirs.substr(start, end - start);
      start = end + 1;
      if (dir.empty() || dir[0] != '/') continue;
      for (const std::string* n : std::initializer_list<const std::string*>{&name, &bare}) {
        if (n->empty()) continue;
        const std::string candidate = dir + "/" + *n;
        if (executable(candidate)) {
          posix = candidate;
          return true;
        }
      }
    }
    return fail(win32::ERROR_FILE_NOT_FOUND_);
  }
  if (!mapPath(program, posix)) return false;
  if (executable(posix)) return true;
  if (endsWithExe(program) && executable(posix.substr(0, posix.size() - 4))) {
    posix.resize(posix.size() - 4);
    return true;
  }
  return fail(win32::ERROR_FILE_NOT_FOUND_);
}

std::vector<char*> execPointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

bool resolveProgramPath(std::u16string_view program, std::string& posix) {
  return detail::resolveProgram(program, posix);
}

void closeDescriptors(int first, int last) {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0u) == 0) return;
  for (int fd = first; fd <= std::min(last, 65535); ++fd) ::close(fd);
}

namespace {

// In the forked child, before exec: only calls that are safe between fork and exec.
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* directory;  // null: unchanged
  bool newGroup;
  const Credentials* user;
  const std::vector<int>* inherit;
  const int* standardFds;
  int gateRead;    // -1 unless suspended
  int exitWrite;
  int errorWrite;  // close-on-exec: reports an errno if exec fails
  const std::vector<int>* keep;  // every descriptor above 2 the child needs, sorted
  bool groupsAlreadySet;         // the user's groups are this process's own
};

// Whether this process's supplementary groups are `groups` (in any order).
bool haveGroups(const std::vector<uint32_t>& groups) {
  const int count = ::getgroups(0, nullptr);
  if (count < 0) return false;
  std::vector<gid_t> own(static_cast<size_t>(count));
  if (::getgroups(count, own.data()) != count) return false;
  std::vector<uint32_t> mine(own.begin(), own.end()), wanted = groups;
  std::sort(mine.begin(), mine.end());
  std::sort(wanted.begin(), wanted.end());
  mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  return mine == wanted;
}

[[noreturn]] void childFail(int errorWrite, int code) {
  const int e = code;
  [[maybe_unused]] ssize_t n = ::write(errorWrite, &e, sizeof e);
  ::_exit(127);
}

[[noreturn]] void runChild(const ChildPlan& plan) {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);

  // Only what was named stays: above all, no other child's start gate (a copy of its write end
  // here would keep that child waiting after its own handles closed).
  int next = 3;
  for (int fd : *plan.keep) {
    if (fd < next) continue;
    if (fd > next) closeDescriptors(next, fd - 1);
    next = fd + 1;
  }
  closeDescriptors(next, INT_MAX);
  for (int fd : *plan.keep) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  for (int fd : *plan.inherit) ::fcntl(fd, F_SETFD, 0);
  ::fcntl(plan.exitWrite, F_SETFD, 0);

  if (plan.gateRead >= 0) {
    char go = 0;
    ssize_t n;
    do n = ::read(plan.gateRead, &go, 1);
    while (n < 0 && errno == EINTR);
    // Every handle closed without a resume: the program never runs.
    if (n != 1) ::_exit(1);
    ::close(plan.gateRead);
  }
  if (plan.newGroup) ::setpgid(0, 0);
  for (int i = 0; i < 3; ++i)
    if (plan.standardFds[i] >= 0 && ::dup2(plan.standardFds[i], i) < 0) childFail(plan.errorWrite, errno);
  if (plan.directory != nullptr && ::chdir(plan.directory) != 0) childFail(plan.errorWrite, errno);
  if (plan.user != nullptr) {
    // Raw calls: the C library's wrappers coordinate threads this copy no longer has.
    const auto& u = *plan.user;
    // A user namespace may deny setting groups at all; groups that are already the user's need no setting.
    if ((::syscall(SYS_setgroups, u.groups.size(), u.groups.data()) != 0 && !(errno == EPERM && plan.groupsAlreadySet)) ||
        ::syscall(SYS_setresgid, u.gid, u.gid, u.gid) != 0 || ::syscall(SYS_setresuid, u.uid, u.uid, u.uid) != 0)
      childFail(plan.errorWrite, errno);
  }
  ::execve(plan.program, plan.argv, plan.envp);
  childFail(plan.errorWrite, errno);
}

uint32_t execError(int e) {
  switch (e) {
    case ENOENT:
      return win32::ERROR_FILE_NOT_FOUND_;
    case ENOEXEC:
      return win32::ERROR_BAD_EXE_FORMAT_;
    case ENOTDIR:
      return win32::ERROR_DIRECTORY_;
    default:
      return errnoError(e);
  }
}

}  // namespace

// ---- command lines ----

std::vector<std::u16string> splitCommandLine(std::u16string_view s) {
  std::vector<std::u16string> out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && isBlank(s[i])) ++i;
  if (i >= n) return out;
  // The program: quotes group, nothing escapes.
  std::u16string program;
  bool quoted = false;
  for (; i < n; ++i) {
    if (s[i] == u'"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && isBlank(s[i])) break;
    program += s[i];
  }
  out.push_back(std::move(program));
  for (;;) {
    while (i < n && isBlank(s[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    quoted = false;
    while (i < n) {
      if (s[i] == u'\\') {
        size_t count = 0;
        while (i < n && s[i] == u'\\') ++count, ++i;
        if (i < n && s[i] == u'"') {
          arg.append(count / 2, u'\\');
          if (count % 2 == 1) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(count, u'\\');
        }
        continue;
      }
      if (s[i] == u'"') {
        if (quoted && i + 1 < n && s[i + 1] == u'"') {
          arg += u'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && isBlank(s[i])) break;
      arg += s[i++];
    }
    out.push_back(std::move(arg));
  }
  return out;
}

std::u16string quoteArgument(std::u16string_view a) {
  if (!a.empty() && a.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(a);
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t c : a) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Doubled so the closing quote stays a quote.
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

std::u16string buildCommandLine(const std::vector<std::u16string>& arguments) {
  std::u16string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i == 0) {
      std::u16string program;
      for (char16_t c : arguments[0])
        if (c != u'"') program += c;
      const bool quote = program.empty() || program.find_first_of(u" \t") != std::u16string::npos;
      out += quote ? u"\"" + program + u"\"" : program;
    } else {
      out += u' ';
      out += quoteArgument(arguments[i]);
    }
  }
  return out;
}

// ---- environment ----

std::vector<std::u16string> environmentStrings() {
  std::vector<std::u16string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.push_back(utf8ToUtf16(*e));
  return out;
}

std::optional<std::string> environmentVariable(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  if (name.empty() || name.find('=') != std::string::npos) return fail(win32::ERROR_INVALID_PARAMETER_);
  const int r = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  return r == 0 ? true : fail(win32ErrorFromErrno(errno));
}

// ---- children ----

namespace detail {

ChildRecord::~ChildRecord() {
  if (exitCodeFd >= 0) ::close(exitCodeFd);
  if (gateFd >= 0) ::close(gateFd);
  // The pid stays ours until reaped, so this cannot reach another process.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
  std::lock_guard lock(childrenLock());
  auto it = children().find(pid);
  if (it != children().end() && it->second.expired()) children().erase(it);
}

std::shared_ptr<ChildRecord> findChildRecord(int32_t pid) {
  std::lock_guard lock(childrenLock());
  auto it = children().find(pid);
  return it == children().end() ? nullptr : it->second.lock();
}

std::shared_ptr<ChildRecord> addChildRecord(int32_t pid) {
  auto record = std::make_shared<ChildRecord>(pid);
  std::lock_guard lock(childrenLock());
  children()[pid] = record;
  return record;
}

bool readChildExitCode(ChildRecord& child, int pidfd, uint32_t& exitCode) {
  if (child.exitCode) {
    exitCode = *child.exitCode;
    return true;
  }
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
    return false;
  uint32_t code;
  if (info.si_code == CLD_EXITED) {
    code = static_cast<uint32_t>(info.si_status) & 0xFFu;
    // A bounded, non-blocking read: whatever the child (or a process it passed the pipe to) did,
    // we take at most one small buffer and use it only when it is exactly one code.
    if (child.exitCodeFd >= 0) {
      unsigned char buf[16];
      const ssize_t n = ::read(child.exitCodeFd, buf, sizeof buf);
      if (n == 4) {
        const uint32_t full = uint32_t{buf[0]} | uint32_t{buf[1]} << 8 | uint32_t{buf[2]} << 16 | uint32_t{buf[3]} << 24;
        if ((full & 0xFFu) == code) code = full;
      }
      ::close(child.exitCodeFd);
      child.exitCodeFd = -1;
    }
  } else if (child.terminateCode && info.si_status == SIGKILL) {
    code = *child.terminateCode;
  } else {
    code = 128u + static_cast<uint32_t>(info.si_status);
  }
  child.exitCode = code;
  exitCode = code;
  return true;
}

}  // namespace detail

bool createProcess(const ProcessStart& start, Handle& process, uint32_t& processId) {
  std::vector<std::u16string> args = splitCommandLine(start.commandLine);
  const std::u16string programName = start.applicationName.empty() ? (args.empty() ? u"" : args[0]) : start.applicationName;
  std::string program;
  if (!detail::resolveProgram(programName, program)) return false;
  if (args.empty()) args.push_back(programName);
  return detail::startResolvedProgram(program, args, start, process, processId);
}

namespace detail {
namespace {

// What a process of another user needs of ours before it runs: its socket folder with a door to
// us, and a folder for its Global\ objects. Neither failing stops the start.
void prepareForUser(uint32_t uid) {
  prepareObjectCallFolder(uid);
  prepareGlobalObjectFolder(uid);
}

}  // namespace

bool startResolvedProgram(const std::string& program, const std::vector<std::u16string>& args,
                          const ProcessStart& start, Handle& process, uint32_t& processId) {
  if (::access(program.c_str(), X_OK) != 0 && !(start.user && ::geteuid() == 0)) return fail(win32::ERROR_ACCESS_DENIED_);
  if (start.user && ::geteuid() != 0) return fail(win32::ERROR_ACCESS_DENIED_);
  if (start.user && start.user->uid != 0) prepareForUser(start.user->uid);
  std::string directory;
  if (!start.currentDirectory.empty()) {
    if (!mapPath(start.currentDirectory, directory)) return false;
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(win32::ERROR_DIRECTORY_);
  }

  std::vector<std::string> argTexts;
  for (const auto& a : args) argTexts.push_back(utf16ToUtf8(a));
  std::vector<std::string> envTexts;
  const std::string prefix = std::string(kExitCodeVariable) + "=";
  if (start.environment) {
    for (const auto& e : *start.environment) envTexts.push_back(utf16ToUtf8(e));
  } else {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) envTexts.emplace_back(*e);
  }
  std::erase_if(envTexts, [&](const std::string& e) { return e.starts_with(prefix); });

  int exitPipe[2], errorPipe[2], gatePipe[2] = {-1, -1};
  if (::pipe2(exitPipe, O_CLOEXEC) != 0) return fail(errnoError(errno));
  if (::pipe2(errorPipe, O_CLOEXEC) != 0 || (start.suspended && ::pipe2(gatePipe, O_CLOEXEC) != 0)) {
    const int e = errno;
    for (int fd : {exitPipe[0], exitPipe[1], errorPipe[0], errorPipe[1], gatePipe[0], gatePipe[1]})
      if (fd >= 0) ::close(fd);
    return fail(errnoError(e));
  }
  ::fcntl(exitPipe[0], F_SETFL, O_NONBLOCK);
  envTexts.push_back(prefix + std::to_string(exitPipe[1]) + ":" + std::to_string(::getpid()));
  std::vector<int> inherit = start.inherit;
  if (start.inheritHandles) {
    if (DIR* fds = ::opendir("/proc/self/fd")) {
      const int own = ::dirfd(fds);
      while (dirent* e = ::readdir(fds)) {
        const int fd = std::atoi(e->d_name);
        if (fd < 3 || fd == own) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) inherit.push_back(fd);
      }
      ::closedir(fds);
    }
  }
  std::vector<int> keep(inherit.begin(), inherit.end());
  for (int fd : {start.standardFds[0], start.standardFds[1], start.standardFds[2], gatePipe[0], exitPipe[1], errorPipe[1]})
    if (fd >= 3) keep.push_back(fd);
  std::sort(keep.begin(), keep.end());
  std::vector<char*> argv = execPointers(argTexts);
  std::vector<char*> envp = execPointers(envTexts);

  ChildPlan plan{program.c_str(), argv.data(), envp.data(), directory.empty() ? nullptr : directory.c_str(),
                 start.newProcessGroup, start.user ? &*start.user : nullptr, &inherit, start.standardFds,
                 gatePipe[0], exitPipe[1], errorPipe[1], &keep, start.user && haveGroups(start.user->groups)};
  const pid_t pid = ::fork();
  if (pid == 0) runChild(plan);
  const int forkErrno = errno;
  ::close(exitPipe[1]);
  ::close(errorPipe[1]);
  if (gatePipe[0] >= 0) ::close(gatePipe[0]);
  if (pid < 0) {
    for (int fd : {exitPipe[0], errorPipe[0], gatePipe[1]})
      if (fd >= 0) ::close(fd);
    return fail(errnoError(forkErrno));
  }
  auto record = detail::addChildRecord(pid);
  record->exitCodeFd = exitPipe[0];
  record->gateFd = gatePipe[1];
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  // A child that got past its gate reports whether exec worked: EOF means it did.
  if (!start.suspended) {
    int childErrno = 0;
    ssize_t n;
    do n = ::read(errorPipe[0], &childErrno, sizeof childErrno);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof childErrno)) {
      ::close(errorPipe[0]);
      if (pidfd >= 0) ::close(pidfd);
      siginfo_t info{};
      ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
      return fail(execError(childErrno));
    }
  }
  ::close(errorPipe[0]);
  if (pidfd < 0) {
    const int e = errno;
    ::kill(pid, SIGKILL);
    return fail(errnoError(e));
  }
  process = Handle(detail::insertProcessHandle(pidfd, pid, std::move(record)));
  processId = static_cast<uint32_t>(pid);
  return true;
}

}  // namespace detail

bool resumeProcess(Handle process, uint32_t& previousCount) {
  std::shared_ptr<void> keep;
  int pidfd = -1;
  int32_t pid = 0;
  std::shared_ptr<detail::ChildRecord> child;
  if (!detail::resolveProcessHandle(process.value(), keep, pidfd, pid, child)) return false;
  previousCount = 0;
  if (!child) return true;
  std::lock_guard lock(child->lock);
  if (child->gateFd < 0) return true;
  const char go = 1;
  const ssize_t n = ::write(child->gateFd, &go, 1);
  ::close(child->gateFd);
  child->gateFd = -1;
  if (n != 1) return fail(win32::ERROR_ACCESS_DENIED_);
  previousCount = 1;
  return true;
}

bool terminateProcess(Handle process, uint32_t exitCode) {
  std::shared_ptr<void> keep;
  int pidfd = -1;
  int32_t pid = 0;
  std::shared_ptr<detail::ChildRecord> child;
  if (!detail::resolveProcessHandle(process.value(), keep, pidfd, pid, child)) return false;
  std::unique_lock<std::mutex> lock;
  if (child) {
    lock = std::unique_lock(child->lock);
    if (child->exitCode) return fail(win32::ERROR_ACCESS_DENIED_);
    if (!child->terminateCode) child->terminateCode = exitCode;
  }
  if (::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) != 0)
    return fail(errno == ESRCH ? win32::ERROR_ACCESS_DENIED_ : errnoError(errno));
  return true;
}

void exitProcess(uint32_t exitCode) {
  // The exit hook sends the full code; the kernel keeps the low byte as the status.
  static_cast<void>(gExitCodeHook);
  std::exit(static_cast<int>(exitCode));
}

void terminateCurrentProcess(uint32_t exitCode) {
  sendExitCode(static_cast<int>(exitCode), nullptr);
  ::_exit(static_cast<int>(exitCode & 0xFF));
}

// ---- running processes ----

// The fourth field of /proc/<pid>/stat, after the name in parentheses (which may hold any byte).
int32_t parentProcessId(int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent < 0) return 0;
  return parent;
}

bool listProcesses(std::vector<ProcessEntry>& processes) {
  processes.clear();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return fail(errnoError(errno));
  std::vector<int32_t> pids;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end != e->d_name && *end == '\0' && pid > 0 && pid <= INT32_MAX) pids.push_back(static_cast<int32_t>(pid));
  }
  ::closedir(proc);
  std::sort(pids.begin(), pids.end());
  for (int32_t pid : pids) {
    ProcessEntry entry;
    entry.pid = pid;
    std::string link(PATH_MAX, '\0');
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(exe.c_str(), link.data(), link.size() - 1);
    if (n < 0) {
      // Kernel threads have no executable; a process that ended meanwhile is no longer listed.
      if (errno == ENOENT || errno == ESRCH) continue;
      entry.error = errnoError(errno);
      processes.push_back(std::move(entry));
      continue;
    }
    link.resize(static_cast<size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (link.ends_with(deleted)) link.resize(link.size() - deleted.size());
    const size_t slash = link.rfind('/');
    entry.name = utf8ToUtf16(slash == std::string::npos ? link : link.substr(slash + 1));
    if (!unmapPath(link, entry.path)) entry.path = utf8ToUtf16(link);
    processes.push_back(std::move(entry));
  }
  return true;
}

bool processThreadCount(int32_t pid, uint32_t& count) {
  if (pid <= 0) return fail(win32::ERROR_INVALID_PARAMETER_);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  if (!status) return fail(win32::ERROR_INVALID_PARAMETER_);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) {
      count = static_cast<uint32_t>(std::strtoul(line.c_str() + 8, nullptr, 10));
      return true;
    }
  }
  return fail(win32::ERROR_INVALID_PARAMETER_);
}

// ---- shell commands ----

bool runShellCommand(const std::string& command, std::string& output, int& exitCode) {
  FILE* pipe = ::popen(command.c_str(), "re");
  if (pipe == nullptr) return fail(win32ErrorFromErrno(errno));
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  const int status = ::pclose(pipe);
  if (status == -1) return fail(win32ErrorFromErrno(errno));
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : status;
  return true;
}

// ---- pipes ----

Pipe::Pipe() {
  if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

Pipe::~Pipe() {
  for (int fd : fds_)
    if (fd >= 0) ::close(fd);
}

void Pipe::closeWriteEnd() {
  if (fds_[1] >= 0) ::close(fds_[1]);
  fds_[1] = -1;
}

bool Pipe::readAll(std::string& out) {
  if (fds_[0] < 0) return fail(win32::ERROR_INVALID_HANDLE_);
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fds_[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(win32ErrorFromErrno(errno));
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace pal

