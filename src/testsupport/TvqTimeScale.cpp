#include "testsupport/TvqTimeScale.h"

namespace tvqtest {

uint32_t timeScale() { return TVQ_TIME_SCALE; }

}  // namespace tvqtest
