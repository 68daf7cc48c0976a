#include "capture/annotation/ZTStampToolWin32.h"

#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"

ZTStampToolWin32::~ZTStampToolWin32() {
  if (window_) pal::destroyWindow(window_);
}

ZTResult ZTStampToolWin32::init() {
  if (window_) return ZTError::eNoError;
  window_ = ztCreateAnnotationWindow(u"stampWindow", u"stampy", 0, {0, 0, kWidth, kHeight});
  return window_ ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eSomeError, ZT_HERE);
}

ZTResult ZTStampToolWin32::show(bool visible) {
  if (!window_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  pal::showWindow(window_, visible ? pal::win32::SW_SHOW_ : pal::win32::SW_HIDE_);
  return ZTError::eNoError;
}

ZTResult ZTStampToolWin32::moveTo(ZTPoint point) {
  if (!window_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  pal::setWindowPos(window_, pal::win32::HWND_TOPMOST_, point.x - 33, point.y - 15, 0, 0,
                    pal::win32::SWP_NOSIZE_ | pal::win32::SWP_NOACTIVATE_);
  return ZTError::eNoError;
}

ZTResult ZTStampToolWin32::setOwner(uint32_t participant, uint32_t color, bool redraw) {
  ZTStampTool::setOwner(participant, color, redraw);
  if (redraw && window_) pal::invalidateRect(window_, nullptr, true);
  return ZTError::eNoError;
}
