// The input process of the X11 test: shows a window on the X display named in argv[1], sends the
// server synthetic input through XTest as a user would make it, and exits 0 when the window got
// the messages that input means. argv[2] names the input: "click", "key", "wheel" or "expose".
// 2: no display, 3: no XTest, 11: a message is missing or wrong (printed on stderr), 12: the
// window did not become the foreground window on taking the X focus, 13: an exposed window did
// not show its image again.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"

namespace pal {
namespace {

using Clock = std::chrono::steady_clock;

struct Got {
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};
std::vector<Got> got;

bool isInput(uint32_t m) {
  return (m >= win32::WM_KEYDOWN_ && m <= win32::WM_SYSCHAR_) ||
         (m >= win32::WM_MOUSEMOVE_ && m <= win32::WM_MOUSEHWHEEL_ && m != win32::WM_MOUSEMOVE_);
}

int64_t inputProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (isInput(message)) got.push_back(Got{message, wParam, lParam});
  if (message != win32::WM_PAINT_) return defWindowProc(window, message, wParam, lParam);
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  const GdiObject brush = createSolidBrush(rgb(40, 160, 220));
  fillRect(dc, Rect{8, 8, 40, 30}, brush);
  deleteObject(brush);
  endPaint(window, paint);
  return 0;
}

// Pumps the thread's messages until `done` holds, for at most five seconds.
template <typename F>
bool pumpUntil(F done) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    waitAnyOrMessage({}, 50);
    Message m;
    while (peekMessage(m)) dispatchMessage(m);
  }
  return true;
}

// The input seen since `from`, in order, must begin with `expected` (entries with lParam -1 do
// not compare lParam).
bool expect(size_t from, const std::vector<Got>& expected) {
  const bool ok = pumpUntil([&] { return got.size() >= from + expected.size(); });
  bool same = ok;
  for (size_t i = 0; same && i < expected.size(); ++i) {
    const Got& g = got[from + i];
    same = g.message == expected[i].message && g.wParam == expected[i].wParam &&
           (expected[i].lParam == -1 || g.lParam == expected[i].lParam);
  }
  if (!same) {
    std::fprintf(stderr, "expected:");
    for (const Got& e : expected) std::fprintf(stderr, " %04x/%llx/%llx", e.message, (unsigned long long)e.wParam, (long long unsigned)e.lParam);
    std::fprintf(stderr, "\ngot:");
    for (size_t i = from; i < got.size(); ++i)
      std::fprintf(stderr, " %04x/%llx/%llx", got[i].message, (unsigned long long)got[i].wParam, (long long unsigned)got[i].lParam);
    std::fprintf(stderr, "\n");
  }
  return same;
}

int64_t client(int32_t x, int32_t y) { return x | (int64_t{y} << 16); }

int clicks(Display* d) {
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XTestFakeButtonEvent(d, 3, True, 0);
  XTestFakeButtonEvent(d, 3, False, 0);
  XSync(d, False);
  // The pointer is at 30, 25 on the screen: 20, 15 in the window at 10, 10.
  return expect(0, {{win32::WM_LBUTTONDOWN_, win32::MK_LBUTTON_, client(20, 15)},
                    {win32::WM_LBUTTONUP_, 0, client(20, 15)},
                    {win32::WM_RBUTTONDOWN_, win32::MK_RBUTTON_, client(20, 15)},
                    {win32::WM_RBUTTONUP_, 0, client(20, 15)}})
             ? 0
             : 11;
}

int wheel(Display* d) {
  for (unsigned button : {4u, 5u}) {
    XTestFakeButtonEvent(d, button, True, 0);
    XTestFakeButtonEvent(d, button, False, 0);
  }
  XSync(d, False);
  // The wheel's point stays in screen coordinates.
  return expect(0, {{win32::WM_MOUSEWHEEL_, uint64_t{120} << 16, client(30, 25)},
                    {win32::WM_MOUSEWHEEL_, uint64_t{0xFF88} << 16, client(30, 25)}})
             ? 0
             : 11;
}

void tap(Display* d, KeySym keysym, bool down) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), down ? True : False, 0);
}

int keys(Display* d, WindowHandle w) {
  XSetInputFocus(d, static_cast<::Window>(displayWindowId(w)), RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  if (!pumpUntil([&] { return foregroundWindow() == w; })) return 12;
  tap(d, XK_a, true);
  tap(d, XK_a, false);
  tap(d, XK_Shift_L, true);
  tap(d, XK_a, true);
  tap(d, XK_a, false);
  tap(d, XK_Shift_L, false);
  tap(d, XK_Left, true);
  tap(d, XK_Left, false);
  XSync(d, False);
  // 'a' is scan code 0x1E; the left arrow is the extended 0x4B and types nothing.
  const int64_t a = 1 | (0x1E << 16);
  const int64_t up = win32::KF_REPEAT_LPARAM_ | win32::KF_UP_LPARAM_;
  const int64_t left = 1 | (0x4B << 16) | win32::KF_EXTENDED_LPARAM_;
  return expect(0, {{win32::WM_KEYDOWN_, 0x41, a},
                    {win32::WM_CHAR_, 'a', a},
                    {win32::WM_KEYUP_, 0x41, a | up},
                    {win32::WM_KEYDOWN_, 0x10, -1},
                    {win32::WM_KEYDOWN_, 0x41, a},
                    {win32::WM_CHAR_, 'A', a},
                    {win32::WM_KEYUP_, 0x41, a | up},
                    {win32::WM_KEYUP_, 0x10, -1},
                    {win32::WM_KEYDOWN_, 0x25, left},
                    {win32::WM_KEYUP_, 0x25, left | up}})
             ? 0
             : 11;
}

bool showsImage(WindowHandle w) { return x11test::compareShown(w) == 0; }

// Another client's window covers ours and goes: the server clears what it uncovers, and our
// image must show there again without the window painting anew.
int exposure(Display* d, WindowHandle w) {
  if (!pumpUntil([&] { return showsImage(w); })) return 13;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
  const ::Window cover = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 120, 120, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(d, cover);
  XSync(d, False);
  XDestroyWindow(d, cover);
  XSync(d, False);
  return pumpUntil([&] { return showsImage(w); }) ? 0 : 13;
}

WindowHandle showInputWindow() {
  WindowClassInfo info;
  info.name = u"PalGuiX11Input";
  info.procedure = &inputProc;
  info.background = rgb(250, 240, 10);
  registerClass(info);
  CreateWindowArgs args;
  args.className = u"PalGuiX11Input";
  args.style = win32::WS_VISIBLE_;
  args.x = 10;
  args.y = 10;
  args.width = 64;
  args.height = 48;
  const WindowHandle w = createWindowEx(args);
  updateWindow(w);
  return w;
}

}  // namespace
}  // namespace pal

int main(int argc, char** argv) {
  using namespace pal;
  if (argc < 3) return 1;
  if (!x11test::selectX11(argv[1])) return 2;
  Display* d = XOpenDisplay(argv[1]);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!d || !XTestQueryExtension(d, &event, &error, &major, &minor)) return 3;
  const WindowHandle w = showInputWindow();
  XTestFakeMotionEvent(d, DefaultScreen(d), 30, 25, 0);
  XSync(d, False);
  const std::string what = argv[2];
  int code = 1;
  if (what == "click") code = clicks(d);
  if (what == "wheel") code = wheel(d);
  if (what == "key") code = keys(d, w);
  if (what == "expose") code = exposure(d, w);
  XCloseDisplay(d);
  return code;
}
