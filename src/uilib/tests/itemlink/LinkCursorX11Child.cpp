// The X11 half of the link cursor test: a dialog with a link on the X display named in argv[1];
// the pointer (XTest, or xdotool when argv[2] names it) rests beside the link, then over it, and the server's cursor (XFixes)
// must turn into the hand there. 0: the hand shows over the link; 2: no display, 3: no XTest or
// XFixes, 4: no dialog, 5: the cursor did not change, 9: a step timed out.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiStatic.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "pal/tests/gui/PalGuiXTest.h"
#include "testsupport/TvqChild.h"
#include "uilib/itemlink/ZTDialogItemLink.h"

namespace {

using namespace pal::win32;

constexpr int32_t kLinkControl = 300;
std::atomic<int> gCode{-1};  // set by the user thread when it is done

struct ServerCursor {
  unsigned long serial = 0;
  std::string name;
};

// The cursor once it has settled on something other than `before` (at most two seconds).
ServerCursor changedFrom(pal::x11test::XTestUser& user, const ServerCursor& before) {
  ServerCursor now;
  user.shownCursor(now.serial, now.name);
  for (int i = 0; i < 100 && now.serial == before.serial; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    user.shownCursor(now.serial, now.name);
  }
  return now;
}

// Moves the pointer through XTest, or through xdotool when one is named.
void movePointer(pal::x11test::XTestUser& user, const char* display, const char* xdotool, int x, int y) {
  if (!xdotool) {
    user.move(x, y);
    return;
  }
  const tvqtest::Child child = tvqtest::spawnProgram(xdotool, {"mousemove", std::to_string(x), std::to_string(y)},
                                                     {std::string("DISPLAY=") + display});
  if (child.pid > 0) tvqtest::reapChild(child.pid);
}

void actAsUser(const char* display, const char* xdotool, pal::Rect link) {
  pal::x11test::XTestUser user(display);
  const int y = (link.top + link.bottom) / 2;
  movePointer(user, display, xdotool, link.left - 30, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ServerCursor beside;
  if (!user.shownCursor(beside.serial, beside.name)) {
    gCode = 3;
    return;
  }
  movePointer(user, display, xdotool, (link.left + link.right) / 2, y);
  const ServerCursor over = changedFrom(user, beside);
  std::fprintf(stderr, "beside: %lu \"%s\", over: %lu \"%s\"\n", beside.serial, beside.name.c_str(), over.serial,
               over.name.c_str());
  const bool hand = over.serial != beside.serial && (over.name.empty() || over.name == "hand2");
  gCode = hand ? 0 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  pal::x11test::XTestUser user(argv[1]);
  if (!user.usable()) return 3;
  pal::DialogTemplate t;
  t.style = 0x90C80000u;
  t.rect = pal::Rect{60, 60, 460, 160};
  t.items.push_back({pal::kStaticClass, kLinkControl, WS_CHILD_ | WS_VISIBLE_, 0, pal::Rect{10, 10, 390, 40},
                     u"Read the |manual| first"});
  const pal::WindowHandle dialog = pal::createDialogIndirectParam(t, 0, nullptr, 0);
  if (!dialog) return 4;
  auto* link = new uilib::ZTDialogItemLink(dialog, kLinkControl, dialog);
  pal::showWindow(dialog, SW_SHOW_);
  pal::updateWindow(dialog);
  pal::invalidateRect(link->window(), nullptr, true);
  pal::updateWindow(link->window());  // the link's place is known once it is drawn
  if (link->linkRect().empty()) return 4;
  pal::Rect control;
  pal::getWindowRect(link->window(), control);
  pal::Rect onScreen = link->linkRect();
  onScreen = pal::Rect{control.left + onScreen.left, control.top + onScreen.top, control.left + onScreen.right,
                       control.top + onScreen.bottom};
  std::thread userThread(actAsUser, argv[1], argc > 2 ? argv[2] : nullptr, onScreen);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pal::Message m;
  while (gCode < 0 && std::chrono::steady_clock::now() < until) {
    while (pal::peekMessage(m)) pal::dispatchMessage(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  userThread.join();
  pal::destroyWindow(dialog);
  return gCode < 0 ? 9 : gCode.load();
}
