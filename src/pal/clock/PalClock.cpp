#include "pal/clock/PalClock.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <memory>
#include <mutex>
#include <vector>

namespace pal {
namespace {

uint64_t readMicros(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

class RealClock : public Clock {
 public:
  uint64_t monotonicMicros() override { return readMicros(CLOCK_MONOTONIC); }
  uint64_t coarseMonotonicMicros() override { return readMicros(CLOCK_MONOTONIC_COARSE); }
  uint64_t systemFileTime() override {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return kFileTimeUnixEpoch + static_cast<uint64_t>(ts.tv_sec) * 10000000u +
           static_cast<uint64_t>(ts.tv_nsec) / 100u;
  }
};

// The real clock, never destroyed: objects torn down at process exit still log, and their lines
// read the clock.
Clock& realClock() {
  static auto* clock = new RealClock();
  return *clock;
}

// The clock a test installed, else null: the real clock is then read straight from the system,
// without the virtual call (the io pass reads it often). Installed clocks are kept to the end, as
// another thread may still be reading one that was replaced.
std::atomic<Clock*> installed{nullptr};
std::mutex keptLock;
std::vector<std::shared_ptr<Clock>>* kept = nullptr;

// Days from 1970-01-01 to a civil date (proleptic Gregorian), after H. Hinnant.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

void setClock(std::shared_ptr<Clock> clock) {
  if (clock) {
    std::lock_guard<std::mutex> hold(keptLock);
    if (!kept) kept = new std::vector<std::shared_ptr<Clock>>();
    kept->push_back(clock);
  }
  installed.store(clock.get(), std::memory_order_release);
}

uint64_t monotonicMicros() {
  Clock* clock = installed.load(std::memory_order_acquire);
  return clock ? clock->monotonicMicros() : readMicros(CLOCK_MONOTONIC);
}
uint64_t coarseMonotonicMicros() {
  Clock* clock = installed.load(std::memory_order_acquire);
  return clock ? clock->coarseMonotonicMicros() : readMicros(CLOCK_MONOTONIC_COARSE);
}
uint64_t tickCount64() { return monotonicMicros() / 1000u; }
uint32_t tickCount() { return static_cast<uint32_t>(tickCount64()); }
uint64_t systemFileTime() {
  Clock* clock = installed.load(std::memory_order_acquire);
  return clock ? clock->systemFileTime() : realClock().systemFileTime();
}
FILETIME systemFileTimeStruct() { return u64ToFileTime(systemFileTime()); }

uint64_t threadCpuTime() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

uint64_t processCpuTime(int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The command name may hold spaces and parentheses: the fields count from its last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  uint64_t user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) system = std::strtoull(field.c_str(), nullptr, 10);
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? (user + system) * 10000000u / static_cast<uint64_t>(ticks) : 0;
}

SystemTime fileTimeToSystemTime(uint64_t fileTime) {
  const uint64_t totalMs = fileTime / 10000u;
  int64_t days = static_cast<int64_t>(totalMs / 86400000u);
  uint64_t msOfDay = totalMs % 86400000u;
  // Days since 1601-01-01 to days since 1970-01-01.
  days -= 134774;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  SystemTime st{};
  st.year = static_cast<uint16_t>(y + (m <= 2));
  st.month = static_cast<uint16_t>(m);
  st.day = static_cast<uint16_t>(d);
  // 1970-01-01 was a Thursday (4).
  st.dayOfWeek = static_cast<uint16_t>(((days % 7) + 11) % 7);
  st.hour = static_cast<uint16_t>(msOfDay / 3600000u);
  st.minute = static_cast<uint16_t>(msOfDay / 60000u % 60u);
  st.second = static_cast<uint16_t>(msOfDay / 1000u % 60u);
  st.milliseconds = static_cast<uint16_t>(msOfDay % 1000u);
  return st;
}

bool systemTimeToFileTime(const SystemTime& st, uint64_t& fileTime) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (st.year < 1601 || st.year > 30827 || st.month < 1 || st.month > 12 || st.hour > 23 ||
      st.minute > 59 || st.second > 59 || st.milliseconds > 999)
    return false;
  const bool leap = (st.year % 4 == 0 && st.year % 100 != 0) || st.year % 400 == 0;
  const unsigned maxDay = kDays[st.month - 1] + (st.month == 2 && leap ? 1 : 0);
  if (st.day < 1 || st.day > maxDay) return false;
  const int64_t days = daysFromCivil(st.year, st.month, st.day) + 134774;
  const uint64_t ms = static_cast<uint64_t>(days) * 86400000u + st.hour * 3600000u + st.minute * 60000u +
                      st.second * 1000u + st.milliseconds;
  fileTime = ms * 10000u;
  return true;
}

}  // namespace pal
