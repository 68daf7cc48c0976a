#include "capture/annotation/ZTAnnotationTool.h"

#include <memory>

#include "capture/image/ZTPlatformUtils.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"

ZTResult ZTStampTool::drawPoint(ZTPoint point) {
  moveTo(point);
  show(true);
  return ZTError::eNoError;
}

ZTResult ZTStampTool::setOwner(uint32_t participant, uint32_t color, bool) {
  owner_ = participant;
  color_ = color;
  return ZTError::eNoError;
}

ZTTransparentWindow::~ZTTransparentWindow() {
  if (owned_ && window_) pal::destroyWindow(window_);
}

uint64_t ztCreateAnnotationWindow(const char16_t* className, const char16_t* title, uint32_t extraStyle,
                                  const ZTRect& rect) {
  pal::WindowClassInfo info;
  info.name = className;
  info.procedure = &pal::defWindowProc;
  // Later windows find the class registered already.
  pal::registerClass(info);
  pal::CreateWindowArgs args;
  args.className = className;
  args.text = title;
  args.exStyle = pal::win32::WS_EX_TOPMOST_ | pal::win32::WS_EX_TOOLWINDOW_ | extraStyle;
  args.style = pal::win32::WS_POPUP_;
  args.x = rect.left;
  args.y = rect.top;
  args.width = rect.width();
  args.height = rect.height();
  return pal::createWindowEx(args);
}

ZTResult ZTTransparentWindow::init() {
  if (window_) return ZTError::eNoError;
  window_ = ztCreateAnnotationWindow(u"transparent", u"seethru",
                                     pal::win32::WS_EX_LAYERED_ | pal::win32::WS_EX_TRANSPARENT_,
                                     ZTPlatformUtils::getScreenRect(false));
  if (!window_) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  owned_ = true;
  setDisplayBPP(ZTPlatformUtils::getDisplayBitsPerPixel());
  return ZTError::eNoError;
}

void ZTTransparentWindow::setRect(const ZTRect& r) {
  pal::setWindowPos(window_, 0, r.left, r.top, r.width(), r.height(),
                    pal::win32::SWP_NOZORDER_ | pal::win32::SWP_NOACTIVATE_ | pal::win32::SWP_FRAMECHANGED_);
}

void ZTTransparentWindow::show(bool visible) {
  if (!visible) {
    pal::showWindow(window_, pal::win32::SW_HIDE_);
  } else if (displayBpp_ > 8 && !pal::isWindowVisible(window_)) {
    pal::showWindow(window_, pal::win32::SW_SHOW_);
  }
}
