// Small helpers shared by the session-security classes.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/core/ZTResult.h"

namespace e2esec {

// The log tag and category of the key manager and its records.
inline constexpr const char16_t* kLogTag = u"*# e2esec";
inline constexpr const char16_t* kLogCategory = u"QELCrypto";

// An error gains the caller's location; success passes unchanged.
inline ZTResult located(const ZTResult& r, const char16_t* file, int32_t line, const char* function) {
  return r.isError() ? ztResultAt(r, file, line, function) : r;
}
#define E2E_LOCATED(r) ::e2esec::located((r), ZT_HERE)

// The clocks behind every wait and time-out of the plug-in, so that tests can move time.
struct E2EClock {
  // Wall seconds since 1970.
  std::function<int64_t()> seconds;
  // Monotonic microseconds.
  std::function<uint64_t()> micros;
  std::function<void(int32_t)> sleepMs;
  static E2EClock system();
};

}  // namespace e2esec
