// The exit watch: one thread blocked in epoll_wait over the pidfds it was given. A pidfd turns
// readable when its process has ended, and the watch then runs that pidfd's callback once.
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "pal/base/PalLastError.h"
#include "pal/text/PalErrorText.h"
#include "pal/wait/PalWaitHub.h"

namespace pal::detail {
namespace {

struct Watch {
  int fd;
  std::function<void()> onExit;
};

class ExitWatch {
 public:
  // Never destroyed: the thread runs until the process ends.
  static ExitWatch& instance() {
    static ExitWatch* w = new ExitWatch;
    return *w;
  }

  uint64_t add(int pidfd, std::function<void()> onExit) {
    std::lock_guard lock(mutex_);
    if (!start()) {
      ::close(pidfd);
      return 0;
    }
    const uint64_t token = next_++;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = token;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, pidfd, &ev) != 0) {
      setLastError(win32ErrorFromErrno(errno));
      ::close(pidfd);
      return 0;
    }
    watches_.emplace(token, Watch{pidfd, std::move(onExit)});
    return token;
  }

  void cancel(uint64_t token) {
    std::function<void()> drop;  // destroyed after the lock: it may hold objects
    {
      std::lock_guard lock(mutex_);
      auto it = watches_.find(token);
      if (it == watches_.end()) return;
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
      ::close(it->second.fd);
      drop = std::move(it->second.onExit);
      watches_.erase(it);
    }
  }

 private:
  // A fork's child has none of its parent's threads, and its copy of the epoll descriptor is the
  // parent's instance: what it added there would wake the parent's thread, never its own. So the
  // child lets it go and starts a watch of its own on its next wait.
  ExitWatch() {
    pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                   [] { instance().forgetParentInChild(); });
  }

  void forgetParentInChild() {
    if (epoll_ >= 0) ::close(epoll_);
    epoll_ = -1;
    mutex_.unlock();
  }

  // Lock held. The watches inherited over a fork join the new instance.
  bool start() {
    if (epoll_ >= 0) return true;
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) {
      setLastError(win32ErrorFromErrno(errno));
      return false;
    }
    for (const auto& [token, watch] : watches_) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = token;
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, watch.fd, &ev);
    }
    std::thread([this] { run(); }).detach();
    return true;
  }

  void run() {
    epoll_event events[16];
    for (;;) {
      const int n = ::epoll_wait(epoll_, events, 16, -1);
      for (int i = 0; i < n; ++i) {
        std::function<void()> onExit;
        {
          std::lock_guard lock(mutex_);
          auto it = watches_.find(events[i].data.u64);
          if (it == watches_.end()) continue;  // cancelled meanwhile
          ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
          ::close(it->second.fd);
          onExit = std::move(it->second.onExit);
          watches_.erase(it);
        }
        onExit();
      }
    }
  }

  std::mutex mutex_;
  int epoll_ = -1;
  uint64_t next_ = 1;
  std::unordered_map<uint64_t, Watch> watches_;
};

}  // namespace

uint64_t watchExit(int pidfd, std::function<void()> onExit) { return ExitWatch::instance().add(pidfd, std::move(onExit)); }

void cancelWatch(uint64_t token) {
  if (token != 0) ExitWatch::instance().cancel(token);
}

}  // namespace pal::detail
