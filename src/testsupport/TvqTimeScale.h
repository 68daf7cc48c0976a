// How much slower this build runs than a plain one, for bounds on how long something may take.
#pragma once

#include <cstdint>

namespace tvqtest {

// How many times slower this build runs the same code and starts processes than a plain one (the
// sanitizers' builds are); a bound on how long something may take is multiplied by it, rather than loosened for all.
uint32_t timeScale();

}  // namespace tvqtest
