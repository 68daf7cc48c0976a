#include "pal/process/PalShutdownParameters.h"

#include <atomic>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"

namespace pal {

namespace {
// Level in the high half, flags in the low half, so that a reader never sees one without the other.
std::atomic<uint64_t> gParameters{static_cast<uint64_t>(kDefaultShutdownLevel) << 32};
}  // namespace

bool setProcessShutdownParameters(uint32_t level, uint32_t flags) {
  if (level > kMaxShutdownLevel || (flags & ~win32::SHUTDOWN_NORETRY_) != 0) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  gParameters.store((static_cast<uint64_t>(level) << 32) | flags);
  return true;
}

void getProcessShutdownParameters(uint32_t& level, uint32_t& flags) {
  const uint64_t both = gParameters.load();
  level = static_cast<uint32_t>(both >> 32);
  flags = static_cast<uint32_t>(both);
}

}  // namespace pal
