#include "runtime/desktop/ZTWin32Utils.h"

#include "pal/base/PalLastError.h"

ZTResult ZTWin32Utils::setWindowTransparency(pal::WindowHandle window, uint32_t alpha) {
  if (!pal::isWindow(window) || alpha > 255) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t style = pal::windowExStyle(window);
  if (alpha == 255) {
    pal::setWindowExStyle(window, style & ~pal::win32::WS_EX_LAYERED_);
    return ZTError::eNoError;
  }
  pal::setWindowExStyle(window, style | pal::win32::WS_EX_LAYERED_);
  if (!pal::setLayeredWindowAttributes(window, 0, static_cast<uint8_t>(alpha), pal::win32::LWA_ALPHA_))
    return ZTResult(ZTError::eUnexpected, u"%s --> SetLayeredWindowAttributes() failed[%d]",
                    u"ZTWin32Utils::setWindowTransparency()", static_cast<int32_t>(pal::lastError()));
  return ZTError::eNoError;
}

bool ZTWin32Utils::forceForegroundWindow(pal::WindowHandle window, bool minimizeAndRestore) {
  // The window layer has no foreground lock: no input to attach and no lock time-out to lower,
  // so one attempt is all there is.
  const bool done = pal::setForegroundWindow(window);
  if (minimizeAndRestore && pal::foregroundWindow() != window) {
    if (!pal::isIconic(window)) pal::showWindow(window, pal::win32::SW_MINIMIZE_);
    if (pal::isIconic(window)) {
      pal::showWindow(window, pal::win32::SW_RESTORE_);
      return true;
    }
  }
  return done;
}
