// Text helpers that must not depend on the process locale: case mapping of single 16-bit units
// (the platform's simple Unicode mapping; surrogates and unmapped units stay as they are), UTF-8
// and UTF-16 conversion, and reading numbers with "." as the decimal point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pal {
char16_t toUpperUnit(char16_t c);
char16_t toLowerUnit(char16_t c);

// Standard UTF-8 (the form of Linux file names) to UTF-16; malformed bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view s);
// UTF-16 to standard UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view s);

// strtod in the C locale, whatever locale the process has set: reads the number at the start of
// the NUL-terminated `text` (leading white space, sign, decimal or hexadecimal forms, inf, nan)
// into `value` and answers how many characters it used; 0 (value untouched) when there is none.
size_t parseCDouble(const char* text, double& value);
}  // namespace pal
