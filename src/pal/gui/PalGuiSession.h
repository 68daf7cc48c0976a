// The end of the user's session as the process's windows learn of it: WM_ENDSESSION_, sent to
// every top-level window. Nothing on Linux tells a process by itself that its session ends; the
// layer's session backends (logind's session removal where logind runs, the service's
// session-change controls otherwise) call endSession when they learn of it, and tests call it to
// play a log-off or a shut-down.
#pragma once

#include <cstdint>

namespace pal {

namespace win32 {
inline constexpr uint32_t WM_ENDSESSION_ = 0x0016;
inline constexpr int64_t ENDSESSION_LOGOFF_ = 0x80000000LL;
}  // namespace win32

// Sends WM_ENDSESSION_ (wParam 1; lParam ENDSESSION_LOGOFF_ for a log-off, 0 for a shut-down) to
// each top-level window of the process in turn, each send waiting up to timeoutMs for the
// window's answer (a window that holds the session back delays the ones after it). Answers how
// many windows answered in time. Any thread may call; windows of the calling thread are called
// directly.
int32_t endSession(bool logoff, uint32_t timeoutMs);

}  // namespace pal
