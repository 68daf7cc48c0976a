// The process's shutdown parameters: the order in which the system ends processes when the
// session or the machine shuts down (higher levels first) and whether it may ask the process
// again. Linux has no such setting; the process only records them, so that they can be read back
// and the layer's own end-of-session notices can follow them once they exist.
#pragma once

#include <cstdint>

namespace pal {

namespace win32 {
inline constexpr uint32_t SHUTDOWN_NORETRY_ = 0x00000001u;
}  // namespace win32

// What a process has before it sets anything.
inline constexpr uint32_t kDefaultShutdownLevel = 0x280;
// Levels above this one are not valid.
inline constexpr uint32_t kMaxShutdownLevel = 0x4FF;

// ERROR_INVALID_PARAMETER_ for a level above kMaxShutdownLevel or a flag other than
// SHUTDOWN_NORETRY_; the recorded values stay as they were then. Any thread may call.
bool setProcessShutdownParameters(uint32_t level, uint32_t flags);
void getProcessShutdownParameters(uint32_t& level, uint32_t& flags);

}  // namespace pal
