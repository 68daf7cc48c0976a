// Bounded waiting for a condition, for tests that sequence threads or processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace pal::testing {

// Time-out for anything that should happen "soon": generous, so slow sanitizer builds pass, and
// finite, so a broken build fails instead of hanging.
inline constexpr uint32_t kLongMs = 20000;

// Polls `done` until it holds or kLongMs passed. For sequencing threads (for example "the waiter
// is blocked now"), never for asserting that something does not happen.
inline bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace pal::testing
