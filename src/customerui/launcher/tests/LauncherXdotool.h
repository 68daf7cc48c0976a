// A user at the X server for the launcher's X11 children: xdotool's clicks and typing, and the
// proxy dialog once the server shows it.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"
#include "testsupport/TvqChild.h"

namespace UICustomerLauncher::test {

inline bool runXdotool(const std::string& xdotool, const std::string& display, const std::vector<std::string>& args) {
  const tvqtest::Child child = tvqtest::spawnProgram(xdotool, args, {"DISPLAY=" + display});
  return child.pid > 0 && tvqtest::reapChild(child.pid) == 0;
}

// Clicks into the middle of control `id` of `dialog`.
inline bool clickOn(const std::string& xdotool, const std::string& display, pal::WindowHandle dialog, int32_t id) {
  pal::Rect r;
  pal::getWindowRect(pal::getDlgItem(dialog, id), r);
  return runXdotool(xdotool, display,
                    {"mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2),
                     "click", "1"});
}

// The proxy dialog once the X server shows it, else 0 after `seconds`.
inline pal::WindowHandle shownProxyDialog(int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    for (pal::WindowHandle w : pal::topLevelWindows())
      if (pal::isWindowVisible(w) && pal::getDlgItem(w, 2002) && pal::getDlgItem(w, 2001)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // mapped and painted
        return w;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Types a user name and a password into the proxy dialog and presses OK.
inline bool typeCredentials(const std::string& xdotool, const std::string& display, pal::WindowHandle dialog,
                            const std::string& user, const std::string& password) {
  return clickOn(xdotool, display, dialog, 2002) && runXdotool(xdotool, display, {"type", "--delay", "50", user}) &&
         clickOn(xdotool, display, dialog, 2001) && runXdotool(xdotool, display, {"type", "--delay", "50", password}) &&
         clickOn(xdotool, display, dialog, 1);
}

}  // namespace UICustomerLauncher::test
