// Whole-text matching of a test's output against an ECMAScript regular expression.
#pragma once

#include <string>

namespace tvqtest {

// True when the whole of `text` matches `pattern`.
bool matchesWhole(const std::string& text, const std::string& pattern);

}  // namespace tvqtest
