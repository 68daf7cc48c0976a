// The window system: window classes, procedures and subclassing, properties, the window tree
// with owners and stacking order, visibility, enabling, focus, capture, positions, hit-testing,
// timers and messages sent across threads. It grows the message windows of
// pal/window/PalWindow.h, whose functions act on the same windows.
//
// Threads: a window belongs to the thread that created it; its procedure runs only there (inside
// createWindowEx, destroyWindow, dispatchMessage, sendMessage from that thread, or while that
// thread pumps: getMessage and peekMessage run the messages other threads sent before they look
// at posted ones). A send from another thread blocks until the owner pumps and answers; while it
// waits, the sender runs the messages sent to it, so two threads sending to each other never
// deadlock. The functions that only read or change a window's record (styles, positions, text,
// properties, the tree) work from any thread.
//
// Coordinates: a top-level window's position is in screen coordinates, a child's in its parent's
// client coordinates. There is no non-client area: the client rectangle is the window rectangle.
// Siblings are kept in stacking order, the top one first; top-level windows with
// WS_EX_TOPMOST_ stay above the others.
#pragma once

#include <cstdint>
#include <vector>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t WM_MOVE_ = 0x0003;
inline constexpr uint32_t WM_SIZE_ = 0x0005;
inline constexpr uint32_t WM_ACTIVATE_ = 0x0006;
inline constexpr uint32_t WM_SETFOCUS_ = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS_ = 0x0008;
inline constexpr uint32_t WM_ENABLE_ = 0x000A;
inline constexpr uint32_t WM_SETTEXT_ = 0x000C;
inline constexpr uint32_t WM_GETTEXT_ = 0x000D;
inline constexpr uint32_t WM_PAINT_ = 0x000F;
inline constexpr uint32_t WM_CLOSE_ = 0x0010;
inline constexpr uint32_t WM_ERASEBKGND_ = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW_ = 0x0018;
inline constexpr uint32_t WM_WINDOWPOSCHANGED_ = 0x0047;
inline constexpr uint32_t WM_NCCREATE_ = 0x0081;
inline constexpr uint32_t WM_NCDESTROY_ = 0x0082;
inline constexpr uint32_t WM_NCHITTEST_ = 0x0084;
inline constexpr uint32_t WM_TIMER_ = 0x0113;
inline constexpr uint32_t WM_MOUSEMOVE_ = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN_ = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP_ = 0x0202;
inline constexpr uint32_t WM_CAPTURECHANGED_ = 0x0215;

inline constexpr int32_t SW_SHOWNA_ = 8;

inline constexpr uint32_t WS_CHILD_ = 0x40000000u;
inline constexpr uint32_t WS_VISIBLE_ = 0x10000000u;
inline constexpr uint32_t WS_DISABLED_ = 0x08000000u;

inline constexpr int32_t GWLP_WNDPROC_ = -4;
inline constexpr int32_t GWLP_HINSTANCE_ = -6;
inline constexpr int32_t GWLP_HWNDPARENT_ = -8;
inline constexpr int32_t GWLP_ID_ = -12;
inline constexpr int32_t GWL_STYLE_ = -16;
inline constexpr int32_t GWL_EXSTYLE_ = -20;
inline constexpr int32_t GWLP_USERDATA_ = -21;

inline constexpr uint32_t GW_HWNDFIRST_ = 0;
inline constexpr uint32_t GW_HWNDLAST_ = 1;
inline constexpr uint32_t GW_HWNDNEXT_ = 2;
inline constexpr uint32_t GW_HWNDPREV_ = 3;
inline constexpr uint32_t GW_OWNER_ = 4;
inline constexpr uint32_t GW_CHILD_ = 5;

inline constexpr uint32_t SWP_NOSIZE_ = 0x0001;
inline constexpr uint32_t SWP_NOMOVE_ = 0x0002;
inline constexpr uint32_t SWP_NOZORDER_ = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW_ = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE_ = 0x0010;
inline constexpr uint32_t SWP_SHOWWINDOW_ = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW_ = 0x0080;
inline constexpr WindowHandle HWND_TOP_ = 0;
inline constexpr WindowHandle HWND_BOTTOM_ = 1;
inline constexpr WindowHandle HWND_TOPMOST_ = ~0ull;        // (HWND)-1
inline constexpr WindowHandle HWND_NOTOPMOST_ = ~0ull - 1;  // (HWND)-2

inline constexpr int64_t HTERROR_ = -2;
inline constexpr int64_t HTTRANSPARENT_ = -1;
inline constexpr int64_t HTNOWHERE_ = 0;
inline constexpr int64_t HTCLIENT_ = 1;
inline constexpr int64_t HTCAPTION_ = 2;

inline constexpr uint32_t ERROR_CLASS_HAS_WINDOWS_ = 1412;
inline constexpr uint32_t ERROR_CLASS_DOES_NOT_EXIST_ = 1411;
inline constexpr uint32_t ERROR_INVALID_INDEX_ = 1413;
inline constexpr uint32_t ERROR_TIMEOUT_ = 1460;
}  // namespace win32

struct WindowClassInfo {
  const char16_t* name = nullptr;
  WindowProc procedure = nullptr;
  uint32_t style = 0;
  int32_t windowExtraBytes = 0;  // room for getWindowLongPtr(window, 0..)
  Color background = kInvalidColor;  // kInvalidColor: WM_ERASEBKGND leaves the background alone
  int32_t iconId = -1;
};

// As registerWindowClass, with the class's style, extra bytes and background.
bool registerClass(const WindowClassInfo& info);
// ERROR_CLASS_DOES_NOT_EXIST_ for an unknown name, ERROR_CLASS_HAS_WINDOWS_ while windows use it.
bool unregisterClass(const char16_t* className);

// What createWindowEx takes; WM_NCCREATE and WM_CREATE receive a pointer to it as lParam.
struct CreateWindowArgs {
  uint32_t exStyle = 0;
  const char16_t* className = nullptr;
  const char16_t* text = nullptr;
  uint32_t style = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  WindowHandle parent = 0;  // with WS_CHILD_ the parent, else the owner
  intptr_t id = 0;          // GWLP_ID_
  void* createParam = nullptr;
};

// Sends WM_NCCREATE (an answer of 0 refuses) and WM_CREATE (-1 refuses); a refused window gets
// WM_DESTROY and WM_NCDESTROY, is never created and the answer is 0 with ERROR_CANCELLED_. The
// new window is put at the top of its siblings; WS_VISIBLE_ shows it.
WindowHandle createWindowEx(const CreateWindowArgs& args);

// Procedures and subclassing: a subclass procedure replaces the window's and passes what it does
// not handle to the one it replaced through callWindowProc.
WindowProc windowProcedure(WindowHandle window);
WindowProc setWindowProcedure(WindowHandle window, WindowProc procedure);  // answers the previous
int64_t callWindowProc(WindowProc procedure, WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// GWLP_WNDPROC_, GWLP_HWNDPARENT_, GWLP_ID_, GWL_STYLE_, GWL_EXSTYLE_, GWLP_USERDATA_, or a
// byte offset of the class's extra bytes (8 bytes read or written). Set answers the previous
// value; an unknown index gives 0 with ERROR_INVALID_INDEX_ (1413).
intptr_t getWindowLongPtr(WindowHandle window, int32_t index);
intptr_t setWindowLongPtr(WindowHandle window, int32_t index, intptr_t value);

// Named properties of a window (names compared exactly). remove answers the value it removed.
bool setProp(WindowHandle window, const char16_t* name, intptr_t value);
intptr_t getProp(WindowHandle window, const char16_t* name);
intptr_t removeProp(WindowHandle window, const char16_t* name);

// The tree.
WindowHandle getParent(WindowHandle window);  // a child's parent, else its owner (as Windows)
WindowHandle setParent(WindowHandle window, WindowHandle parent);  // 0: make top-level; answers the old parent
WindowHandle getWindow(WindowHandle window, uint32_t command);
bool isChild(WindowHandle parent, WindowHandle window);  // any depth
std::vector<WindowHandle> childWindows(WindowHandle parent);  // direct children, top first; 0: top-level windows

// Visibility, enabling, focus, capture, activation.
bool isWindowShown(WindowHandle window);  // visible and all its parents visible
bool enableWindow(WindowHandle window, bool enable);  // answers whether it was disabled before
bool isWindowEnabled(WindowHandle window);
WindowHandle setFocus(WindowHandle window);  // of the calling thread; WM_KILLFOCUS_, WM_SETFOCUS_
WindowHandle getFocus();
WindowHandle setCapture(WindowHandle window);  // answers the previous capture window
bool releaseCapture();
WindowHandle getCapture();

// Positions. setWindowPos sends WM_WINDOWPOSCHANGED_, and WM_MOVE_ / WM_SIZE_ when those changed;
// a shown child that moved or changed size repaints its old place in the parent and itself,
// unless SWP_NOREDRAW_.
bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags);
bool moveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool getWindowRect(WindowHandle window, Rect& out);  // screen coordinates
bool getClientRect(WindowHandle window, Rect& out);  // 0, 0, width, height
bool clientToScreen(WindowHandle window, Point& p);
bool screenToClient(WindowHandle window, Point& p);

// Hit-testing: the window asked (WM_NCHITTEST_ with the screen point packed as in Windows:
// x in the low 16 bits of lParam, y in the next 16) answers a HT code; defWindowProc answers
// HTCLIENT_ inside its rectangle and region, HTNOWHERE_ outside. windowFromPoint answers the
// deepest shown window under the point whose answer is not HTTRANSPARENT_ or HTNOWHERE_.
int64_t hitTest(WindowHandle window, Point screen);
WindowHandle windowFromPoint(Point screen);

// The window's region, in window coordinates, clips its painting and its hit-testing. The window
// owns a region given to it (null: none); getWindowRgn copies it into `out` (ERROR_ for none:
// answers false).
bool setWindowRgn(WindowHandle window, RegionHandle region, bool redraw);
bool getWindowRgn(WindowHandle window, RegionHandle out);

// Messages. A send to a window of the calling thread calls its procedure at once; to another
// thread's window it waits as described above and answers the procedure's answer (0 with
// ERROR_INVALID_WINDOW_HANDLE_ when the window goes away first). sendMessageTimeout gives up
// after timeoutMs (false with ERROR_TIMEOUT_).
int64_t sendMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// While a procedure handles a message another thread sent: replyMessage gives the sender its
// answer now, so it resumes while the procedure goes on (the procedure's own answer is then
// dropped); false when no such message is being handled or it was answered already.
// inSendMessage tells whether one is being handled.
bool replyMessage(int64_t result);
bool inSendMessage();
bool sendMessageTimeout(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, uint32_t timeoutMs,
                        int64_t& result);

// Painting. Invalidating adds to the window's update region (null rect: the whole client area)
// and queues one WM_PAINT_ for it; a window whose update region is empty gets none. The window
// region and the update region clip what beginPaint's device context draws (PalGuiPaint.h).
// updateWindow sends WM_PAINT_ at once when something is to paint. A window that is not on the
// screen (it or a parent hidden) is neither marked nor painted; showing it marks it and its shown
// children whole, hiding a child marks what it covered in the parent.
bool invalidateRect(WindowHandle window, const Rect* rect, bool erase);
bool validateRect(WindowHandle window, const Rect* rect);
bool getUpdateRect(WindowHandle window, Rect& out);  // false when nothing is to paint
bool updateWindow(WindowHandle window);

// Timers: WM_TIMER_ with wParam = id is posted to the window's thread every `elapseMs` (at least
// 10); a timer has at most one WM_TIMER_ queued at a time. Setting an existing id restarts it.
// With a procedure, dispatchMessage calls it (window, WM_TIMER_, id, tick) instead of the window's.
using TimerProc = void (*)(WindowHandle window, uint32_t message, uint64_t id, uint32_t tick);
uint64_t setTimer(WindowHandle window, uint64_t id, uint32_t elapseMs, TimerProc procedure = nullptr);
bool killTimer(WindowHandle window, uint64_t id);

}  // namespace pal
