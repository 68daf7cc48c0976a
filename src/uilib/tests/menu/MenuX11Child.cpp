// The X11 half of the popup menu test: a window on the X display named in argv[1] opens an
// owner-drawn popup menu when a user (XTest) right-clicks it; the user then clicks "Save" and
// the menu must answer that command. 0: as expected; 2: no display, 3: no XTest, 4: no window,
// 5: another command, 9: a step timed out.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "pal/tests/gui/PalGuiXTest.h"
#include "pal/text/PalText.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/menu/MenuXP.h"
#include "uilib/window/BaseWindow.h"

namespace {

using namespace pal::win32;
using uilib::CustomUI::MenuXP;

constexpr uint32_t kCheckShown = WM_APP_ + 1;      // is the window on the display yet?
constexpr uint32_t kCheckMenuShown = WM_APP_ + 2;  // is the menu on the display yet?
constexpr uint32_t kSave = 101;
// At 20 ms each, this gives the window, and later the menu, about 8 seconds to appear.
constexpr int kTries = 400;  // 20 ms apart

std::atomic<int> gStep{0};  // 1: right-click the window; 2: click "Save"; -1: give up
// Lets the user thread look up the menu's items; 0 while no menu is open.
std::atomic<uint64_t> gMenu{0};

// The window that opens the menu and answers its measure and draw requests. It also polls the
// display: check() moves gStep on once the window, and later the menu, is really shown, and the
// user thread acts on those steps.
class MenuOwner : public uilib::BaseWindow {
 public:
  bool make() {
    uilib::WindowCreateParams p;
    p.customFrame = true;
    p.module = ZTResourceLibrary::getModuleHandle();
    p.style = WS_POPUP_;
    p.x = 40;
    p.y = 40;
    p.width = 200;
    p.height = 150;
    p.minTrackSize = pal::Size{0, 0};
    p.maxTrackSize = pal::Size{10000, 10000};
    p.className = u"MenuX11Test.Owner";
    p.background = pal::rgb(40, 90, 160);
    return create(p);
  }
  void onDrawItem(uint64_t, int64_t lParam) override {
    // For a menu, the item field holds the menu's handle, from which the popup's window is found.
    const auto* item = reinterpret_cast<const pal::DrawItemStruct*>(lParam);
    MenuXP::drawItem(pal::menuWindow(static_cast<pal::MenuHandle>(item->item)), item);
  }
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    switch (message) {
      case WM_MEASUREITEM_:
        // The size is written into the caller's structure, so the message is marked handled and
        // does not reach the base class.
        MenuXP::measureItem(reinterpret_cast<pal::MeasureItemStruct*>(lParam));
        handled = true;
        return 1;
      case WM_RBUTTONUP_:
        handled = true;
        openMenu(lParam);
        return 0;
      case kCheckShown:
      case kCheckMenuShown:
        handled = true;
        check(message, wParam);
        return 0;
      default: return BaseWindow::onMessage(message, wParam, lParam, handled);
    }
  }

  int32_t chosen = -1;
  bool timedOut = false;

 private:
  void openMenu(int64_t lParam) {
    // Each half is a signed 16-bit number, so 0xFFFF means -1; without the casts a point left of
    // or above the window would turn into 65535.
    pal::Point at{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
    // The message gives client coordinates, while the menu is placed on the screen.
    pal::clientToScreen(getHwnd(), at);
    const pal::MenuHandle menu = pal::createPopupMenu();
    pal::appendMenu(menu, MF_STRING_, 100, u"&Open");
    pal::appendMenu(menu, MF_STRING_, kSave, u"&Save\tCtrl+S");
    pal::appendMenu(menu, MF_SEPARATOR_, 0, nullptr);
    pal::appendMenu(menu, MF_STRING_, 102, u"&Close");
    MenuXP::subclass(menu, getHwnd());
    // The handle is published before the check is posted, because check() looks the menu's window
    // up through it.
    gMenu = menu;
    // Posted before the menu opens: trackPopupMenu() does not return until the menu closes, and
    // the menu's own message loop delivers the check meanwhile.
    pal::postWindowMessage(getHwnd(), kCheckMenuShown, 0, 0);
    // With TPM_RETURNCMD the chosen id is the return value instead of a command message.
    chosen = pal::trackPopupMenu(menu, TPM_RETURNCMD_ | TPM_RIGHTBUTTON_, at.x, at.y, 0, getHwnd(), nullptr);
    gMenu = 0;
    pal::destroyMenu(menu);
    // Ends the loop in main(); the test is over after one menu, whatever was chosen.
    pal::postQuit(0);
  }
  // Makes one attempt per message and counts them in wParam. Posting the next try instead of
  // looping here lets the window and the menu paint in between.
  void check(uint32_t message, uint64_t tries) {
    const pal::WindowHandle target = message == kCheckShown ? getHwnd() : pal::menuWindow(gMenu);
    if (target && pal::x11test::compareShown(target) == 0) {
      gStep = message == kCheckShown ? 1 : 2;
    } else if (static_cast<int>(tries) < kTries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pal::postWindowMessage(getHwnd(), message, tries + 1, 0);
    } else {
      timedOut = true;
      // Releases the user thread, which would otherwise keep waiting for its next step.
      gStep = -1;
      pal::postQuit(0);
    }
  }
};

// Waits up to about 10 seconds (1000 times 10 ms), longer than the tries in check() last, and
// gives up at once on -1. Step 2 cannot overtake step 1, since it needs the menu that the user
// opens after step 1.
bool waitForStep(int step) {
  for (int i = 0; i < 1000 && gStep != step; ++i) {
    if (gStep < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return gStep == step;
}

// The user: right-clicks the window, then clicks "Save" in the menu.
void actAsUser(const char* displayName, pal::WindowHandle window) {
  pal::x11test::XTestUser user(displayName);
  if (!waitForStep(1)) return;
  pal::Rect r;
  pal::getWindowRect(window, r);
  user.rightClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  pal::Rect item;
  // Position 1, counted from 0, is the second entry, "Save".
  if (waitForStep(2) && pal::getMenuItemRect(0, gMenu, 1, item))
    user.click((item.left + item.right) / 2, (item.top + item.bottom) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  {
    // The probe lives only in this block; the user thread makes its own connection later.
    pal::x11test::XTestUser probe(argv[1]);
    if (!probe.usable()) return 3;
  }
  tvqtest::TempFolder folder;
  // A single entry is enough for the library to load.
  folder.write("ui.strings", {'1', '=', 'x', '\n'});
  if (ZTResourceLibrary::load(pal::utf8ToUtf16(folder.file("ui.strings")).c_str()).isError()) return 4;
  MenuOwner owner;
  if (!owner.make()) return 4;
  pal::setProp(owner.getHwnd(), MenuXP::kWindowProperty, 1);
  pal::setForegroundWindow(owner.getHwnd());
  // The hook is in place before the user can open a menu and is removed only after the loop has
  // ended and the thread has been joined.
  MenuXP::initializeHook();
  pal::updateWindow(owner.getHwnd());
  // Starts the polling; without this first message gStep would stay at 0 and the user would never
  // click.
  pal::postWindowMessage(owner.getHwnd(), kCheckShown, 0, 0);
  std::thread userThread(actAsUser, argv[1], owner.getHwnd());
  pal::Message m;
  while (pal::getMessage(m)) pal::dispatchMessage(m);
  // If the loop ended before the menu was seen, the user may still be waiting for a step; -1 lets
  // the join below finish soon.
  if (gStep != 2) gStep = -1;
  userThread.join();
  MenuXP::uninitializeHook();
  // Tested before the choice, because after a timeout the chosen value says nothing.
  if (owner.timedOut) return 9;
  if (owner.chosen != static_cast<int32_t>(kSave)) {
    std::fprintf(stderr, "chosen %d\n", owner.chosen);
    return 5;
  }
  return 0;
}
