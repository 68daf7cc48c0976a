// GCC 12 warns, falsely, that a moved regex state's function may be used uninitialized once the
// address sanitizer's checks are inlined into <regex>; -Werror would stop the build. The one use
// of <regex> in the tests is kept here, so the warning is silenced in this unit alone.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "testsupport/TvqMatch.h"

#include <regex>

namespace tvqtest {

bool matchesWhole(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

}  // namespace tvqtest
