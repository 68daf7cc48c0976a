// Futex words for the wait core (PalWait.cpp and PalNamedObjects.cpp only).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "pal/wait/PalWaitHub.h"

namespace pal::detail {

struct FutexWord {
  const std::atomic<uint32_t>* word;
  uint32_t expected;
  bool shared;  // lives in memory other processes map
};

// Wakes up to `count` sleepers on the word.
void futexWake(const std::atomic<uint32_t>& word, bool shared, int count);
// Bumps the word and wakes every sleeper on it.
void futexBump(std::atomic<uint32_t>& word, bool shared);

// Sleeps until one of the words no longer holds its expected value, a wake on one of them, or
// `until` (monotonic clock), whichever comes first; returns at once when a word differs already.
// May return early (signals); callers re-test. At most 128 words.
void futexWaitAny(std::span<const FutexWord> words, SteadyClock::time_point until);

// Sleeps on one private word while it holds `expected`, until a wake-up or the deadline. May
// return early; callers re-test.
void futexWait(const std::atomic<uint32_t>& word, uint32_t expected, const Deadline& deadline);

// Whether the kernel sleeps on several words at once (futex_waitv, Linux 5.16 and later). Without
// it a sleep over several words sleeps on the first only and re-tests after kFallbackSlice.
bool futexWaitvAvailable();
inline constexpr auto kFallbackSlice = std::chrono::milliseconds(100);

}  // namespace pal::detail
