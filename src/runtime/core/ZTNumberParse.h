// Integer parsing shared by the 16-bit and 8-bit strings: the C library's string-to-integer syntax
// (leading white space, a sign, a 0x prefix in radix 16, digits), clamped to a range.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt {

template <typename Char>
int digitValue(Char c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A' + 10);
  return 99;
}

// Answers the units consumed (0 when no digit was found, with value 0).
template <typename Char>
size_t parseInteger(const Char* s, int32_t radix, int64_t minimum, int64_t maximum, int64_t& value) {
  size_t i = 0;
  while (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')) ++i;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  if (radix == 16 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && digitValue(s[i + 2]) < 16) i += 2;
  const size_t digitsStart = i;
  const uint64_t limit = negative ? static_cast<uint64_t>(-(minimum + 1)) + 1 : static_cast<uint64_t>(maximum);
  uint64_t magnitude = 0;
  bool overflow = false;
  for (int d; (d = digitValue(s[i])) < radix; ++i) {
    if (overflow) continue;
    if (magnitude > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(radix)) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
  }
  if (i == digitsStart) {
    value = 0;
    return 0;
  }
  if (overflow) magnitude = limit;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return i;
}

}  // namespace zt
