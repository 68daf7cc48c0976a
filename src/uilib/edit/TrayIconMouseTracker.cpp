#include "uilib/edit/TrayIconMouseTracker.h"

#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"

namespace uilib {

using namespace pal::win32;

namespace {

pal::Point trayCursor() {
  pal::Point p;
  pal::getCursorPos(p);
  if (pal::inSendMessage()) pal::replyMessage(0);  // the shell is not kept waiting
  return p;
}

int64_t trayPackPoint(pal::Point p) {
  return static_cast<int64_t>(static_cast<uint16_t>(p.x)) | (static_cast<int64_t>(static_cast<uint16_t>(p.y)) << 16);
}

}  // namespace

bool TrayIconMouseTracker::filterMessage(pal::WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam,
                                         int64_t* out) {
  int64_t ignored = 0;
  int64_t& result = out ? *out : ignored;
  if (message != kCallbackMessage || !window_ || !pal::isWindow(window_)) return false;
  const auto event = static_cast<uint32_t>(lParam & 0xFFFF);
  result = 0;
  if (event == WM_CONTEXTMENU_ || event == NIN_KEYSELECT_) {
    ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - WM_CONTEXTMENU", u"TrayIconMouseTracker::messageFilter()");
    pal::postWindowMessage(window_, WM_CONTEXTMENU_, window_, static_cast<int64_t>(wParam));
    return true;
  }
  if (lParam == WM_MOUSEMOVE_ || lParam == WM_RBUTTONDOWN_) {
    pressed_ = trayCursor();
    return true;
  }
  if (lParam == WM_RBUTTONUP_) {
    const pal::Point released = trayCursor();
    if (released.x == pressed_.x && released.y == pressed_.y)
      pal::postWindowMessage(window_, WM_CONTEXTMENU_, window_, trayPackPoint(released));
    return true;
  }
  return false;
}

}  // namespace uilib
