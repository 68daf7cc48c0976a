// Message windows: window classes, windows owned by a thread, and delivery of their messages
// through the owning thread's message queue (PalMessageQueue.h). There is nothing to draw; a
// window here is an address for messages with a procedure that handles them.
//
// A window's handle is also the target of its queued messages. Only the owning thread destroys
// a window and dispatches its messages; any thread may post to it. The procedure runs on the
// owning thread, inside createWindow (WM_CREATE), destroyWindow (WM_DESTROY) and dispatchMessage.
#pragma once

#include <cstdint>

#include "pal/PalMessageQueue.h"

namespace pal {

using WindowHandle = uint64_t;  // 0: no window
using WindowProc = int64_t (*)(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

namespace win32 {
inline constexpr uint32_t WM_CREATE_ = 0x0001;
inline constexpr uint32_t WM_DESTROY_ = 0x0002;
inline constexpr uint32_t WS_POPUP_ = 0x80000000u;
inline constexpr uint32_t WS_EX_TOPMOST_ = 0x00000008u;
inline constexpr uint32_t WS_EX_TOOLWINDOW_ = 0x00000080u;
inline constexpr int32_t SW_SHOW_ = 5;
inline constexpr uint32_t ERROR_CANCELLED_ = 1223;
inline constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE_ = 1400;
inline constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS_ = 1407;
inline constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS_ = 1410;
}  // namespace win32

// False with ERROR_CLASS_ALREADY_EXISTS_ when the name is taken (the first registration stays),
// ERROR_INVALID_PARAMETER_ for an empty name or no procedure. `iconId` -1: no icon.
bool registerWindowClass(const char16_t* className, WindowProc procedure, int32_t iconId);

// A window of the calling thread. Its procedure receives WM_CREATE with lParam = createParam
// first; an answer of -1 refuses the window: null with ERROR_CANCELLED_. An unknown class gives
// ERROR_CANNOT_FIND_WND_CLASS_.
WindowHandle createWindow(const char16_t* className, uint32_t exStyle, uint32_t style, void* createParam);
// Sends WM_DESTROY and removes the window; queued messages for it are then dropped by
// dispatchMessage. ERROR_INVALID_WINDOW_HANDLE_ for no such window, ERROR_ACCESS_DENIED_ from
// another thread.
bool destroyWindow(WindowHandle window);
bool isWindow(WindowHandle window);

// Queues the message on the owning thread for the window.
bool postWindowMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// Hands a message taken from the calling thread's queue to its window's procedure and answers
// the procedure's answer; 0 for a thread message or a window that is gone.
int64_t dispatchMessage(const Message& message);
// What a window does with a message nobody handled: nothing, answering 0.
int64_t defWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// The window's user value (0 at creation); set answers the previous one.
intptr_t setWindowUserData(WindowHandle window, intptr_t value);
intptr_t windowUserData(WindowHandle window);

bool showWindow(WindowHandle window, int32_t command);
bool isWindowVisible(WindowHandle window);
bool setWindowTopMost(WindowHandle window, bool topMost);
uint32_t windowExStyle(WindowHandle window);

}  // namespace pal
