/*
 * Tells the process's top-level windows one after another that the session ends or the machine
 * shuts down, and counts those answering in time.
 */
#include "pal/gui/PalGuiSession.h"

#include "pal/gui/PalGuiWindow.h"

namespace pal {

int32_t endSession(bool logoff, uint32_t timeoutMs) {
  const int64_t lParam = logoff ? win32::ENDSESSION_LOGOFF_ : 0;
  int32_t answered = 0;
  for (const WindowHandle window : topLevelWindows()) {
    int64_t result = 0;
    if (sendMessageTimeout(window, win32::WM_ENDSESSION_, 1, lParam, timeoutMs, result)) ++answered;
  }
  return answered;
}

}  // namespace pal
