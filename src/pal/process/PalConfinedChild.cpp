/*
 * Runs a function in a forked child held by a system-call filter and resource limits, and returns
 * what it wrote and how it ended. The parent builds the filter, forks, then reads a pipe; the
 * child goes through confine, runs the function, writes the answer to descriptor 3 and exits. One
 * monotonic deadline covers both reading and reaping, and a child that misses it or answers at too
 * great a length is killed and reaped before the call returns.
 */
#include "pal/process/PalConfinedChild.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace pal {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this target"
#endif

constexpr int kAnswerFd = 3;
constexpr uint32_t kNr = offsetof(seccomp_data, nr);
// Arguments are 64 bits wide while the filter loads 32-bit words; on these little-endian targets
// the low half comes first, so argument 2 is read at args + 16.
uint32_t argLow(int index) { return offsetof(seccomp_data, args) + 8 * index; }

using Filter = std::vector<sock_filter>;

sock_filter stmt(uint16_t code, uint32_t k) { return BPF_STMT(code, k); }
sock_filter jump(uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) { return BPF_JUMP(code, k, jt, jf); }
sock_filter refuse(int err) { return stmt(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (err & SECCOMP_RET_DATA)); }

// The accumulator holds the call number before and after each block.
void deny(Filter& f, long nr, int err = EPERM) {
  // Jump counts are relative to the next instruction: a match goes on to the refusal, anything
  // else skips over it.
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1));
  f.push_back(refuse(err));
}

// Refuses the call when any bit of `mask` is set in the argument. A different call number jumps 4
// ahead, past the reload; an accepted call skips just the refusal, so the number is loaded again
// for the next block.
void denyWhenFlags(Filter& f, long nr, int arg, uint32_t mask) {
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 4));
  f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, argLow(arg)));
  f.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1));
  f.push_back(refuse(EPERM));
  f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, kNr));
}

// Threads stay possible (an engine may want them); a new process does not.
void denyCloneWithoutThread(Filter& f) {
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 4));
  f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, argLow(0)));
  // The jump arms are the reverse of those in denyWhenFlags: here a set flag skips the refusal.
  f.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
  f.push_back(refuse(EPERM));
  f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, kNr));
}

// Name resolution needs local, IPv4, IPv6 and routing sockets; nothing else.
void allowResolverSocketsOnly(Filter& f) {
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 7));
  f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, argLow(0)));
  // Each match jumps to the reload, so the counts drop by one per line; adding a family means
  // raising the counts above it and the 7 on the first jump.
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 4, 0));
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 3, 0));
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 2, 0));
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 1, 0));
  f.push_back(refuse(EPERM));
  f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, kNr));
}

Filter confinementFilter() {
  Filter f;
  // Call numbers differ between architectures, so the architecture is checked before any number is
  // compared.
  f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
  f.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, kNr));
  for (long nr : {SYS_execve, SYS_execveat, SYS_ptrace, SYS_process_vm_writev, SYS_kill, SYS_unlinkat,
                  SYS_renameat, SYS_renameat2, SYS_mkdirat, SYS_linkat, SYS_symlinkat, SYS_fchmodat, SYS_fchownat,
                  SYS_fchmod, SYS_fchown, SYS_truncate, SYS_ftruncate, SYS_mknodat, SYS_bind, SYS_listen})
    deny(f, nr);
#if defined(__x86_64__)
  for (long nr : {SYS_fork, SYS_vfork, SYS_unlink, SYS_rename, SYS_mkdir, SYS_rmdir, SYS_link, SYS_symlink, SYS_chmod,
                  SYS_chown, SYS_lchown, SYS_mknod, SYS_creat})
    deny(f, nr);
  denyWhenFlags(f, SYS_open, 1, O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND);
#endif
  // ENOSYS sends the C library back to the clone call that the filter can read.
  deny(f, SYS_clone3, ENOSYS);
  deny(f, SYS_openat2, ENOSYS);
  denyWhenFlags(f, SYS_openat, 2, O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND);
  denyCloneWithoutThread(f);
  allowResolverSocketsOnly(f);
  f.push_back(stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return f;
}

uint64_t currentAddressSpace() {
  char text[64] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  // The first field of statm is the total size in pages; strtoull stops at the space after it.
  return std::strtoull(text, nullptr, 10) * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

void setLimit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  ::setrlimit(resource, &limit);
}

// In the fork, before the function runs; any failure ends the child (127).
void confine(int answerFd, const ConfinedLimits& limits, const Filter& filter) {
  // Moved up first: with a standard stream closed, the pipe may sit on 0, 1 or 2.
  answerFd = ::fcntl(answerFd, F_DUPFD, 10);
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
  // After this only descriptors 0 to 3 stay open, so the function inherits no other file or socket
  // of the parent.
  if (answerFd < 0 || ::dup2(answerFd, kAnswerFd) < 0 || ::close_range(kAnswerFd + 1, ~0u, 0) != 0) ::_exit(127);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Handlers and the signal mask inherited from the parent are undone so that SIGXCPU ends the
  // child by its default action.
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // With cpuSeconds at 2, SIGXCPU comes at 2 seconds of processor time and SIGKILL at 3.
  setLimit(RLIMIT_CPU, limits.cpuSeconds, limits.cpuSeconds + 1);
  setLimit(RLIMIT_AS, currentAddressSpace() + limits.extraAddressSpaceBytes,
           currentAddressSpace() + limits.extraAddressSpaceBytes);
  // Zero stops regular files from growing; the answer still gets out because this limit does not
  // apply to pipes.
  setLimit(RLIMIT_FSIZE, 0, 0);
  setLimit(RLIMIT_CORE, 0, 0);
  setLimit(RLIMIT_NOFILE, 32, 32);
  const sock_fprog program{static_cast<unsigned short>(filter.size()), const_cast<sock_filter*>(filter.data())};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process. The filter goes
  // in last so that the setup calls above do not have to pass it.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
    ::_exit(127);
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int64_t nowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads the answer until the pipe ends, the answer grows too long or the deadline passes;
// false when the child has to be killed.
bool readAnswer(int fd, int64_t deadline, size_t maxBytes, ConfinedOutcome& outcome) {
  char buffer[4096];
  for (;;) {
    const int64_t left = deadline - nowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    outcome.answer.append(buffer, static_cast<size_t>(n));
    // The size is checked after appending, so up to one buffer too much can be held briefly before
    // the cut to maxBytes.
    if (outcome.answer.size() > maxBytes) {
      outcome.answer.resize(maxBytes);
      outcome.end = ConfinedOutcome::End::eAnswerTooLong;
      return false;
    }
  }
}

// Waits for the end until the deadline (a child may close its pipe and go on); false when not.
bool reapBy(pid_t pid, int64_t deadline, int& status) {
  for (;;) {
    // The child is polled before the clock is read, so one that has already ended is still reaped
    // after the deadline.
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
    if (nowMs() >= deadline) return false;
    const timespec pause{0, 2000000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

ConfinedOutcome runConfined(const std::function<int(std::string& answer)>& act, const ConfinedLimits& limits) {
  ConfinedOutcome outcome;
  // Built before the fork: the child allocates as little as it can before it is confined.
  const Filter filter = confinementFilter();
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return outcome;
  const int64_t deadline = nowMs() + limits.wallMs;
  const pid_t pid = ::fork();
  if (pid == 0) {
    confine(fds[1], limits, filter);
    std::string answer;
    const int code = act(answer);
    writeAll(kAnswerFd, answer);
    ::_exit(code);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return outcome;
  }
  // Provisional; the branches below replace it. A child that failed in confine also ends up here,
  // with exit code 127.
  outcome.end = ConfinedOutcome::End::eExited;
  const bool answered = readAnswer(fds[0], deadline, limits.maxAnswerBytes, outcome);
  ::close(fds[0]);
  int status = 0;
  const bool ended = answered && reapBy(pid, deadline, status);
  if (!ended) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // readAnswer has already set the reason when the answer was too long; whatever else led here
    // is reported as a timeout.
    if (outcome.end != ConfinedOutcome::End::eAnswerTooLong) outcome.end = ConfinedOutcome::End::eWallTimeout;
    return outcome;
  }
  if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
    return outcome;
  }
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // SIGXCPU at the soft limit, SIGKILL at the hard one.
  const bool cpu = outcome.signal == SIGXCPU || outcome.signal == SIGKILL;
  outcome.end = cpu ? ConfinedOutcome::End::eCpuTimeout : ConfinedOutcome::End::eSignal;
  outcome.answer.clear();
  return outcome;
}

}  // namespace pal
