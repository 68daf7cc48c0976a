#include "pal/wait/PalFutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace pal::detail {
namespace {

long futex(const std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  return ::syscall(SYS_futex, const_cast<std::atomic<uint32_t>*>(word), op, value, timeout, nullptr, 0);
}

timespec toTimespec(SteadyClock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

std::atomic<int> gWaitv{-1};  // -1 unknown, 0 missing, 1 present

// One word, relative time-out (the kernel's FUTEX_WAIT measures on the monotonic clock).
void waitOneWord(const FutexWord& w, SteadyClock::time_point until) {
  const auto left = until - SteadyClock::now();
  if (left <= SteadyClock::duration::zero()) return;
  const timespec rel = toTimespec(left);
  futex(w.word, w.shared ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE, w.expected, &rel);
}

}  // namespace

void futexWake(const std::atomic<uint32_t>& word, bool shared, int count) {
  futex(&word, shared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, static_cast<uint32_t>(count), nullptr);
}

void futexBump(std::atomic<uint32_t>& word, bool shared) {
  word.fetch_add(1, std::memory_order_seq_cst);
  futexWake(word, shared, INT_MAX);
}

void futexWait(const std::atomic<uint32_t>& word, uint32_t expected, const Deadline& deadline) {
  if (deadline.infinite) {
    futex(&word, FUTEX_WAIT_PRIVATE, expected, nullptr);
    return;
  }
  waitOneWord(FutexWord{&word, expected, false}, deadline.at);
}

bool futexWaitvAvailable() {
  int known = gWaitv.load(std::memory_order_relaxed);
  if (known < 0) {
    // An empty call is refused with EINVAL by a kernel that has the call, ENOSYS by one that has not.
    const long r = ::syscall(SYS_futex_waitv, nullptr, 0, 0, nullptr, CLOCK_MONOTONIC);
    known = r == 0 || errno != ENOSYS ? 1 : 0;
    gWaitv.store(known, std::memory_order_relaxed);
  }
  return known == 1;
}

void futexWaitAny(std::span<const FutexWord> words, SteadyClock::time_point until) {
  if (words.empty()) return;
  if (words.size() == 1) return waitOneWord(words[0], until);
  if (!futexWaitvAvailable() || words.size() > FUTEX_WAITV_MAX) {
    const auto slice = SteadyClock::now() + kFallbackSlice;
    return waitOneWord(words[0], until < slice ? until : slice);
  }
  futex_waitv v[FUTEX_WAITV_MAX] = {};
  for (size_t i = 0; i < words.size(); ++i) {
    v[i].val = words[i].expected;
    v[i].uaddr = reinterpret_cast<uintptr_t>(words[i].word);
    v[i].flags = FUTEX_32 | (words[i].shared ? 0 : FUTEX_PRIVATE_FLAG);
  }
  // futex_waitv takes an absolute time on the clock it is told; the steady clock is CLOCK_MONOTONIC.
  const timespec at = toTimespec(until.time_since_epoch());
  ::syscall(SYS_futex_waitv, v, static_cast<unsigned>(words.size()), 0, &at, CLOCK_MONOTONIC);
}

}  // namespace pal::detail
