// The window system's records, shared by the files of pal/gui. Everything sits under one lock;
// no procedure is ever called with it held.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"

namespace pal::gui {

struct WindowClass {
  WindowClassInfo info;
  std::u16string name;
  int32_t windows = 0;
  uint64_t icon = 0;       // GCL_HICON_
  uint64_t smallIcon = 0;  // GCL_HICONSM_
};

struct Window {
  WindowProc procedure = nullptr;
  uint32_t thread = 0;
  bool nonClient = true;  // message windows (createWindow) get no WM_NCCREATE_ / WM_NCDESTROY_
  std::u16string className;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  intptr_t userData = 0;
  intptr_t id = 0;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool layeredSet = false;
  uint32_t colorKey = 0;
  uint8_t alpha = 0;
  uint32_t layeredFlags = 0;
  std::u16string text;
  WindowHandle parent = 0;  // WS_CHILD_ windows
  WindowHandle owner = 0;   // top-level windows
  std::vector<WindowHandle> children;  // top first
  Rect rect;                            // in the parent's client coordinates (screen for top-level)
  std::vector<uint8_t> extra;
  std::map<std::u16string, intptr_t> props;
  RegionHandle region = 0;   // owned; window coordinates
  RegionHandle invalid = 0;  // owned; client coordinates, 0 when nothing is to paint
  bool eraseNeeded = false;
  Color background = kInvalidColor;
  uint64_t systemMenu = 0;      // owned; getSystemMenu's copy
  uint64_t icons[2] = {0, 0};  // WM_SETICON_: ICON_SMALL_, ICON_BIG_
  BitmapHandle surface = 0;  // top-level windows: the backing image everything in it paints on
};

// Class names compare as Windows compares them: without regard to ASCII case.
struct ClassNameLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const;
};

struct State {
  std::mutex lock;
  std::map<std::u16string, WindowClass, ClassNameLess> classes;
  std::map<WindowHandle, Window> windows;  // ordered by handle, which rises with each creation
  std::vector<WindowHandle> topLevel;      // stacking order, top first
  WindowHandle next = 0x10000;
  WindowHandle foreground = 0;
  WindowHandle capture = 0;
  std::map<uint32_t, WindowHandle> focus;  // by thread
};

State& state();

// Lock held. Null with ERROR_INVALID_WINDOW_HANDLE_ for no such window.
Window* find(State& s, WindowHandle window);

template <typename F>
bool withWindow(WindowHandle window, F f) {
  State& s = state();
  std::lock_guard lock(s.lock);
  Window* w = find(s, window);
  if (!w) return false;
  f(*w);
  return true;
}

// Lock held: the sibling list the window sits in.
std::vector<WindowHandle>& siblings(State& s, const Window& w);
// Lock held: the window's top-left corner in screen coordinates.
Point screenOrigin(State& s, const Window& w);
// Lock held: the window and all its descendants, parents before children.
void collectTree(State& s, WindowHandle window, std::vector<WindowHandle>& out);

// Whether the window is told of changes to its state (WM_SHOWWINDOW_, WM_WINDOWPOSCHANGED_, ...)
// on the calling thread: message windows are not, and keep the messages they had.
bool notified(WindowHandle window);

// Whether the window is one that paints (not a message window) and is not on the screen, it or
// a parent hidden: such a window is neither marked for painting nor painted.
bool offScreen(WindowHandle window);

// What defWindowProc answers to WM_NCHITTEST_.
int64_t defaultHitTest(WindowHandle window, int64_t lParam);
// defWindowProc's WM_SETCURSOR_ (PalGuiCursor.cpp), and the WM_SETCURSOR_ a mouse message for
// `target` asks for first (client point as in the message's lParam).
int64_t defaultSetCursor(WindowHandle window, uint64_t wParam, int64_t lParam);
void askForCursor(WindowHandle target, uint32_t message, int64_t clientPoint);

// Calls the window's procedure with a sent message after the calling thread's WM_CALLWNDPROC
// hooks (PalGuiHook.h) have seen it; every sent message reaches its procedure here.
int64_t deliverSent(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, bool fromThisThread);

// A point as messages carry it: x in the low 16 bits, y in the next 16.
int64_t packPoint(Point p);

// Registers the system's own window classes ("Static", "Button", "Edit", the dialog class) once;
// createWindowEx calls it.
void registerSystemClasses();
void registerControlClasses();
void registerDialogClass();
void registerTrackbarClass();
void registerListViewClass();
void registerTreeViewClass();
void registerRichEditClass();  // after the "Edit" class
// What the "Edit" procedure asks of a box: its ground colour and whether it tells its parent of
// changes (a rich edit box only with ENM_CHANGE_).
Color editGround(WindowHandle window);
bool editChangeNotified(WindowHandle window);
// Selects the control's WM_SETFONT_ font (the default GUI font without one) into the context.
void selectControlFont(WindowHandle window, DcHandle dc);
// The "Edit" class's selection, clipboard and undo messages (PalGuiEditCommands.h); true when
// it answered the message.
bool editCommand(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result);
// "RICHED20.DLL"'s REExtendedRegisterClass: the window system registers its classes itself.
bool registerRichEditLibraryClasses();


// Runs the messages other threads sent to the calling thread; installed as the queue's pump.
void runSentMessages();
// Drops what a destroyed window leaves behind: its timers and the sends waiting for it.
void forgetTimers(WindowHandle window);
// After the foreground window changed (outside the lock): the one left gets WM_NCACTIVATE_ 0 and
// WM_ACTIVATE_ (WA_INACTIVE_, the next one), then the next one WM_NCACTIVATE_ 1 and WM_ACTIVATE_
// (WA_ACTIVE_, the one left).
void announceActivation(WindowHandle previous, WindowHandle next);

// defWindowProc's WM_SETICON_ and WM_GETICON_ (PalGuiClassStyle.h).
int64_t windowIconMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// defWindowProc's WM_SYSCOMMAND_: SC_CLOSE_ sends WM_CLOSE_; SC_MINIMIZE_, SC_MAXIMIZE_ and
// SC_RESTORE_ show the window so; others do nothing (the low four bits are not looked at).
void systemCommand(WindowHandle window, uint64_t command);

// defWindowProc's WM_ERASEBKGND_: fills the client area with the class background.
int64_t eraseBackground(WindowHandle window, DcHandle dc);

// Regions of the object table (PalGuiRegion.cpp), used by the window records.
bool regionContains(RegionHandle region, int32_t x, int32_t y);
RegionHandle copyRegion(RegionHandle region);
void deleteRegion(RegionHandle region);

}  // namespace pal::gui
