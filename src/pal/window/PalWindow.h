// Message windows: window classes, windows owned by a thread, and delivery of their messages
// through the owning thread's message queue (PalMessageQueue.h). There is nothing to draw; a
// window here is an address for messages with a procedure that handles them.
//
// A window's handle is also the target of its queued messages. Only the owning thread destroys
// a window and dispatches its messages; any thread may post to it. The procedure runs on the
// owning thread, inside createWindow (WM_CREATE), destroyWindow (WM_DESTROY) and dispatchMessage.
#pragma once

#include <cstdint>
#include <vector>

#include "pal/window/PalMessageQueue.h"

namespace pal {

using WindowHandle = uint64_t;  // 0: no window
using WindowProc = int64_t (*)(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

namespace win32 {
inline constexpr uint32_t WM_CREATE_ = 0x0001;
inline constexpr uint32_t WM_DESTROY_ = 0x0002;
inline constexpr uint32_t WS_POPUP_ = 0x80000000u;
inline constexpr uint32_t WS_EX_TOPMOST_ = 0x00000008u;
inline constexpr uint32_t WS_EX_TOOLWINDOW_ = 0x00000080u;
inline constexpr uint32_t WS_EX_LAYERED_ = 0x00080000u;
inline constexpr uint32_t LWA_COLORKEY_ = 0x00000001u;
inline constexpr uint32_t LWA_ALPHA_ = 0x00000002u;
inline constexpr int32_t SW_HIDE_ = 0;
inline constexpr int32_t SW_SHOWNORMAL_ = 1;
inline constexpr int32_t SW_SHOWMINIMIZED_ = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED_ = 3;
inline constexpr int32_t SW_SHOW_ = 5;
inline constexpr int32_t SW_MINIMIZE_ = 6;
inline constexpr int32_t SW_SHOWMINNOACTIVE_ = 7;
inline constexpr int32_t SW_RESTORE_ = 9;
inline constexpr int32_t SW_FORCEMINIMIZE_ = 11;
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

// Every command but SW_HIDE_ shows the window; the minimising ones (SW_SHOWMINIMIZED_,
// SW_MINIMIZE_, SW_SHOWMINNOACTIVE_, SW_FORCEMINIMIZE_) also minimise it, SW_SHOWNORMAL_,
// SW_SHOWMAXIMIZED_ and SW_RESTORE_ end that; the others leave it as it is. SW_SHOWMAXIMIZED_
// maximises it, SW_SHOWNORMAL_ and SW_RESTORE_ end that.
bool showWindow(WindowHandle window, int32_t command);
bool isWindowVisible(WindowHandle window);
bool isIconic(WindowHandle window);
bool isZoomed(WindowHandle window);  // maximised and not minimised
bool setWindowTopMost(WindowHandle window, bool topMost);
uint32_t windowExStyle(WindowHandle window);
// Replaces the extended style. Removing WS_EX_LAYERED_ drops the layered attributes.
bool setWindowExStyle(WindowHandle window, uint32_t exStyle);
// Only for a window with WS_EX_LAYERED_ (else ERROR_INVALID_PARAMETER_). The screen shows the
// window blended by the constant alpha (LWA_ALPHA_) and without its colour-key pixels
// (LWA_COLORKEY_): the screen's context and the X11 backend apply them (pal/gui). get fails
// (ERROR_INVALID_PARAMETER_) until they are set.
bool setLayeredWindowAttributes(WindowHandle window, uint32_t colorKey, uint8_t alpha, uint32_t flags);
bool getLayeredWindowAttributes(WindowHandle window, uint32_t& colorKey, uint8_t& alpha, uint32_t& flags);

// The window's text (empty at creation).
bool setWindowText(WindowHandle window, const char16_t* text);
// Copies at most capacity - 1 units and a terminator; answers the units copied (0 with
// ERROR_INVALID_WINDOW_HANDLE_ for no such window). The text is read from the window's record,
// never through its owner, so an owner that does not pump messages cannot block the caller.
int32_t getWindowText(WindowHandle window, char16_t* buffer, int32_t capacity);

// Every window is top-level here; in creation order (there is no stacking order).
std::vector<WindowHandle> topLevelWindows();
// The thread that created the window, 0 for no such window.
uint32_t windowThreadId(WindowHandle window);
bool threadOwnsWindows(uint32_t threadId);

// One window of the process is the foreground window (0: none; a destroyed one leaves none).
// Any thread may make any window the foreground window: there is no foreground lock to pass.
bool setForegroundWindow(WindowHandle window);
WindowHandle foregroundWindow();

}  // namespace pal
