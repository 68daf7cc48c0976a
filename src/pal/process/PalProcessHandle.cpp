// Process handles: a pidfd and, for a child of ours, its record. The object is local to the wait
// hub: the exit watch signals it when the pidfd turns readable, so waits on it (alone or among
// others) sleep until then and wake at once.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "pal/base/PalLastError.h"
#include "pal/process/PalProcessInternal.h"
#include "pal/text/PalErrorText.h"
#include "pal/wait/PalWait.h"
#include "pal/wait/PalWaitHub.h"

namespace pal {
namespace detail {
namespace {

class ProcessObject final : public Object {
 public:
  ProcessObject(int fd, int32_t pid, std::shared_ptr<ChildRecord> child)
      : Object(Family::Process, false), fd_(fd), pid_(pid), child_(std::move(child)) {}
  ~ProcessObject() override {
    cancelWatch(watch_);
    ::close(fd_);
  }

  int32_t pid() const { return pid_; }
  int fd() const { return fd_; }
  const std::shared_ptr<ChildRecord>& child() const { return child_; }

  // Any thread, no lock needed.
  bool exitedNow() const {
    if (exited_.load(std::memory_order_acquire)) return true;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) {
      exited_.store(true, std::memory_order_release);
      return true;
    }
    return false;
  }

  bool signalledFor(const ThreadState&) const override { return exitedNow(); }

  // Hub lock held: the first waiter starts the watch.
  void enlisted() override {
    if (watch_ != 0 || exited_.load(std::memory_order_acquire)) return;
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return;
    std::weak_ptr<Object> weak = weak_from_this();
    watch_ = watchExit(fd, [weak] {
      auto self = weak.lock();
      if (!self) return;
      Hub& hub = Hub::instance();
      {
        std::lock_guard lock(hub.mutex);
        static_cast<ProcessObject&>(*self).exited_.store(true, std::memory_order_release);
        hub.signalled(*self);
      }
      self.reset();  // may destroy the object: outside the hub lock
    });
  }

 private:
  const int fd_;
  const int32_t pid_;
  const std::shared_ptr<ChildRecord> child_;
  mutable std::atomic<bool> exited_{false};
  uint64_t watch_ = 0;  // hub lock
};

}  // namespace

uintptr_t insertProcessHandle(int pidfd, int32_t pid, std::shared_ptr<ChildRecord> child) {
  return insertHandle(std::make_shared<ProcessObject>(pidfd, pid, std::move(child))).value();
}

bool resolveProcessHandle(uintptr_t handle, std::shared_ptr<void>& keep, int& pidfd, int32_t& pid,
                          std::shared_ptr<ChildRecord>& child) {
  auto o = resolve(Handle(handle), Family::Process);
  if (!o) return false;
  auto& p = static_cast<ProcessObject&>(*o);
  pidfd = p.fd();
  pid = p.pid();
  child = p.child();
  keep = std::move(o);
  return true;
}

}  // namespace detail

using detail::Family;

Handle openProcess(int32_t pid) {
  if (pid <= 0) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return Handle();
  }
  // The system call directly: this C library's header declares its wrapper without C linkage.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    setLastError(errno == ESRCH ? win32::ERROR_INVALID_PARAMETER_ : win32ErrorFromErrno(errno));
    return Handle();
  }
  return Handle(detail::insertProcessHandle(fd, pid, detail::findChildRecord(pid)));
}

namespace {
// Our parent when the library loaded, before it could have ended unnoticed.
const pid_t gStartingParent = ::getppid();
}  // namespace

Handle openParentProcess() {
  Handle parent = openProcess(static_cast<int32_t>(gStartingParent));
  // Open while we are still its child: the handle is then that very process, not a later holder
  // of its pid.
  if (parent && ::getppid() != gStartingParent) {
    closeHandle(parent);
    parent = Handle();
  }
  if (!parent) setLastError(win32::ERROR_INVALID_PARAMETER_);
  return parent;
}

Handle adoptProcessDescriptor(int pidfd) {
  if (pidfd < 0) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return Handle();
  }
  // The pid, for processIdOf, from the descriptor's own record.
  int32_t pid = 0;
  const std::string path = "/proc/self/fdinfo/" + std::to_string(pidfd);
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f) != nullptr)
      if (std::sscanf(line, "Pid: %d", &pid) == 1) break;
    std::fclose(f);
  }
  return Handle(detail::insertProcessHandle(pidfd, pid, pid > 0 ? detail::findChildRecord(pid) : nullptr));
}

bool processExitCode(Handle process, uint32_t& exitCode) {
  auto o = detail::resolve(process, Family::Process);
  if (!o) return false;
  auto& p = static_cast<detail::ProcessObject&>(*o);
  if (!p.exitedNow()) {
    exitCode = win32::STILL_ACTIVE_;
    return true;
  }
  // The pidfd turns readable as the child becomes waitable; allow the two a moment to agree.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (const auto& child = p.child()) {
      std::lock_guard lock(child->lock);
      if (detail::readChildExitCode(*child, p.fd(), exitCode)) return true;
    } else {
      siginfo_t info{};
      if (::waitid(P_PIDFD, static_cast<id_t>(p.fd()), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        setLastError(win32::ERROR_ACCESS_DENIED_);
        return false;
      }
      if (info.si_pid != 0) {
        exitCode = info.si_code == CLD_EXITED ? static_cast<uint32_t>(info.si_status)
                                              : 128u + static_cast<uint32_t>(info.si_status);
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  setLastError(win32::ERROR_ACCESS_DENIED_);
  return false;
}

bool processIdOf(Handle process, int32_t& pid) {
  auto o = detail::resolve(process, Family::Process);
  if (!o) return false;
  pid = static_cast<detail::ProcessObject&>(*o).pid();
  return true;
}

}  // namespace pal
