// Bounded waiting for a condition, for tests that sequence threads or processes.
#pragma once

#include <cstdint>
#include <functional>

namespace tvqtest {

// Time-out for anything that should happen "soon": generous, so slow sanitizer builds pass, and
// finite, so a broken build fails instead of hanging.
inline constexpr uint32_t kLongMs = 20000;

// Polls `done` until it holds or kLongMs passed. For sequencing threads (for example "the waiter
// is blocked now"), never for asserting that something does not happen.
bool eventually(const std::function<bool()>& done);

}  // namespace tvqtest
