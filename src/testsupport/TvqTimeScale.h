// How much slower this build runs than a plain one, for bounds on how long something may take.
#pragma once

#include <cstdint>

namespace tvqtest {

// How many times slower this build runs the same code than a plain one (the race detector's build
// is); a bound on how long something may take is multiplied by it, rather than loosened for all.
uint32_t timeScale();

}  // namespace tvqtest
