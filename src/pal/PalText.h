// Case mapping of single 16-bit units, independent of the process locale (the platform's simple
// Unicode mapping; surrogates and unmapped units stay as they are).
#pragma once

namespace pal {
char16_t toUpperUnit(char16_t c);
char16_t toLowerUnit(char16_t c);
}  // namespace pal
