// Bounded waiting for a condition, for tests that sequence threads or processes.
#pragma once

#include <cstdint>
#include <functional>

namespace tvqtest {

// Time-out for anything that should happen "soon": generous, so slow sanitizer builds pass, and
// finite, so a broken build fails instead of hanging.
inline constexpr uint32_t kLongMs = 20000;

// How many times longer processes take to start and settle in a sanitized build: a test that
// gives a process a set time before it acts scales that time by it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr uint32_t kSlowBuildFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr uint32_t kSlowBuildFactor = 4;
#else
inline constexpr uint32_t kSlowBuildFactor = 1;
#endif
#else
inline constexpr uint32_t kSlowBuildFactor = 1;
#endif

// Polls `done` until it holds or kLongMs passed. For sequencing threads (for example "the waiter
// is blocked now"), never for asserting that something does not happen.
bool eventually(const std::function<bool()>& done);

}  // namespace tvqtest
