#include "pal/base/PalLastError.h"

namespace pal {
namespace {
thread_local uint32_t tLastError = 0;
}  // namespace

uint32_t lastError() { return tLastError; }
void setLastError(uint32_t error) { tLastError = error; }

}  // namespace pal
