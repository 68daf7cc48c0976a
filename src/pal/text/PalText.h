// Case mapping of single 16-bit units, independent of the process locale (the platform's simple
// Unicode mapping; surrogates and unmapped units stay as they are).
#pragma once

#include <string>
#include <string_view>

namespace pal {
char16_t toUpperUnit(char16_t c);
char16_t toLowerUnit(char16_t c);

// Standard UTF-8 (the form of Linux file names) to UTF-16; malformed bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view s);
// UTF-16 to standard UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view s);
}  // namespace pal
