// Hooks on the calling thread's procedure calls: a WH_CALLWNDPROC_ hook sees every message sent
// to a window of the thread (sendMessage from any thread, and what createWindowEx and
// destroyWindow send) just before the window's procedure gets it; a change the hook makes to the
// window's procedure applies to that very message. Posted messages (dispatchMessage) are not seen.
//
// The hook gets code HC_ACTION_, wParam nonzero when the message came from the calling thread,
// and lParam a pointer to a CallWndProcRecord; it passes the call on with callNextHookEx. The
// hooks of a thread run newest first.
#pragma once

#include <cstdint>

#include "pal/window/PalWindow.h"

namespace pal {

using HookHandle = uint64_t;  // 0: none
using HookProc = int64_t (*)(int32_t code, uint64_t wParam, int64_t lParam);

namespace win32 {
inline constexpr int32_t WH_CALLWNDPROC_ = 4;
inline constexpr int32_t HC_ACTION_ = 0;
inline constexpr uint32_t ERROR_INVALID_HOOK_HANDLE_ = 1404;
inline constexpr uint32_t ERROR_HOOK_TYPE_NOT_ALLOWED_ = 1458;
inline constexpr uint32_t ERROR_INVALID_FILTER_PROC_ = 1427;
}  // namespace win32

// CWPSTRUCT.
struct CallWndProcRecord {
  int64_t lParam = 0;
  uint64_t wParam = 0;
  uint32_t message = 0;
  WindowHandle window = 0;
};

// SetWindowsHookEx for the calling thread (thread 0 or the caller's id). Other hook kinds give
// ERROR_HOOK_TYPE_NOT_ALLOWED_, hooks on another thread ERROR_INVALID_PARAMETER_, no procedure
// ERROR_INVALID_FILTER_PROC_.
HookHandle setWindowsHookEx(int32_t kind, HookProc procedure, uint32_t thread);
// ERROR_INVALID_HOOK_HANDLE_ for no such hook.
bool unhookWindowsHookEx(HookHandle hook);
// Calls the hook after `hook` in its thread's chain; 0 when there is none.
int64_t callNextHookEx(HookHandle hook, int32_t code, uint64_t wParam, int64_t lParam);

}  // namespace pal
