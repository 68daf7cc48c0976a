#include "pal/security/PalSessionWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "pal/service/PalService.h"

namespace pal {

namespace {

bool numericSessionId(const char* text, uint32_t& id) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  if (*end != '\0' || v == 0 || v > 0xFFFFFFFEul) return false;
  id = static_cast<uint32_t>(v);
  return true;
}

class LogindSessionSource final : public SessionSource {
 public:
  LogindSessionSource(sd_login_monitor* monitor, int wakeFd) : monitor_(monitor), wakeFd_(wakeFd) {}
  ~LogindSessionSource() override {
    sd_login_monitor_unref(monitor_);
    ::close(wakeFd_);
  }
  bool currentSessions(std::vector<uint32_t>& ids) override {
    char** names = nullptr;
    const int n = sd_get_sessions(&names);
    if (n < 0) return false;
    ids.clear();
    for (int i = 0; i < n; ++i) {
      uint32_t id = 0;
      if (numericSessionId(names[i], id)) ids.push_back(id);
      std::free(names[i]);
    }
    std::free(names);
    return true;
  }
  bool waitForChange(uint32_t timeoutMs) override {
    pollfd fds[2] = {{sd_login_monitor_get_fd(monitor_), static_cast<short>(sd_login_monitor_get_events(monitor_)), 0},
                     {wakeFd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, static_cast<int>(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF)));
    if (r <= 0) return false;
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      if (::read(wakeFd_, &count, sizeof count) < 0) count = 0;
    }
    sd_login_monitor_flush(monitor_);
    return fds[0].revents != 0;
  }
  void wake() override {
    const uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) return;
  }

 private:
  sd_login_monitor* monitor_;
  int wakeFd_;
};

std::mutex& sourceLock() {
  static auto* m = new std::mutex;
  return *m;
}

std::shared_ptr<SessionSource>& installedSource() {
  static auto* s = new std::shared_ptr<SessionSource>;
  return *s;
}

}  // namespace

std::shared_ptr<SessionSource> makeLogindSessionSource() {
  struct stat st {};
  if (sd_booted() <= 0 || ::stat("/run/systemd/seats", &st) != 0) return nullptr;
  sd_login_monitor* monitor = nullptr;
  if (sd_login_monitor_new("session", &monitor) < 0) return nullptr;
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    sd_login_monitor_unref(monitor);
    return nullptr;
  }
  return std::make_shared<LogindSessionSource>(monitor, wakeFd);
}

void FakeSessionSource::setSessions(std::vector<uint32_t> ids) {
  std::lock_guard<std::mutex> guard(lock_);
  ids_ = std::move(ids);
  ++version_;
  changed_.notify_all();
}

bool FakeSessionSource::currentSessions(std::vector<uint32_t>& ids) {
  std::lock_guard<std::mutex> guard(lock_);
  ids = ids_;
  seen_ = version_;
  return true;
}

bool FakeSessionSource::waitForChange(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return woken_ || version_ != seen_; });
  woken_ = false;
  return version_ != seen_;
}

void FakeSessionSource::wake() {
  std::lock_guard<std::mutex> guard(lock_);
  woken_ = true;
  changed_.notify_all();
}

void setSessionSource(std::shared_ptr<SessionSource> source) {
  std::lock_guard<std::mutex> guard(sourceLock());
  installedSource() = std::move(source);
}

std::shared_ptr<SessionSource> sessionSource() {
  {
    std::lock_guard<std::mutex> guard(sourceLock());
    if (installedSource()) return installedSource();
  }
  return makeLogindSessionSource();
}

SessionWatch::SessionWatch(std::shared_ptr<SessionSource> source, SessionChangeSink sink)
    : source_(std::move(source)), sink_(std::move(sink)) {
  if (!source_) return;
  std::vector<uint32_t> known;
  source_->currentSessions(known);
  std::sort(known.begin(), known.end());
  thread_ = std::thread([this, known] { run(known); });
}

SessionWatch::~SessionWatch() { stop(); }

void SessionWatch::stop() {
  {
    std::lock_guard<std::mutex> guard(stopLock_);
    stopping_ = true;
  }
  if (source_) source_->wake();
  if (thread_.joinable()) thread_.join();
}

void SessionWatch::run(std::vector<uint32_t> known) {
  constexpr uint32_t kRecheckMs = 1000;  // a wake that raced the wait is seen within this
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(stopLock_);
      if (stopping_) return;
    }
    if (!source_->waitForChange(kRecheckMs)) continue;
    std::vector<uint32_t> now;
    if (!source_->currentSessions(now)) continue;
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    std::vector<uint32_t> came, went;
    std::set_difference(now.begin(), now.end(), known.begin(), known.end(), std::back_inserter(came));
    std::set_difference(known.begin(), known.end(), now.begin(), now.end(), std::back_inserter(went));
    known = std::move(now);
    for (uint32_t id : went) sink_(svc::WTS_SESSION_LOGOFF_, id);
    for (uint32_t id : came) sink_(svc::WTS_SESSION_LOGON_, id);
  }
}

}  // namespace pal
