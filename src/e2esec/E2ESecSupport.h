// Small helpers shared by the session-security classes.
#pragma once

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

}  // namespace e2esec
