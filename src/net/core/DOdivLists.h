// The list texts of the library: strings and numbers joined by ",", and texts split at any run of
// blanks, "," and ";".
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTString.h"

namespace comm::dodiv {

ZTString joinStrings(const std::vector<ZTString>& strings);
ZTString joinNumbers(const std::vector<int32_t>& numbers);
void splitStrings(const ZTString& text, std::vector<ZTString>& out);
// Tokens that are not numbers, and zeros, are skipped.
void splitNumbers(const ZTString& text, std::vector<int32_t>& out);

}  // namespace comm::dodiv
