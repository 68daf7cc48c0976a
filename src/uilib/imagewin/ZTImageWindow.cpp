/*
 * Runs a popup window whose messages reach the object through the pointer kept in the window's
 * user data. create() registers the class, makes the window, then gives it a ZTOutputImage that
 * paint() draws from on WM_PAINT. Before the window exists, the setters only store their values
 * for create() to use. Afterwards they post messages, and windowProc() applies them on the
 * window's thread.
 */
#include "uilib/imagewin/ZTImageWindow.h"

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTWin32Utils.h"

namespace uilib {

using namespace pal::win32;

// The user data is cleared before destroyWindow, so the messages sent during destruction go to
// defWindowProc and not to an object that is being torn down. The isWindow test covers a window
// that has already gone, for example after WM_CLOSE.
ZTImageWindow::~ZTImageWindow() {
  if (window_ && pal::isWindow(window_)) {
    pal::showWindow(window_, SW_HIDE_);
    pal::setParent(window_, 0);
    pal::setWindowLongPtr(window_, GWLP_USERDATA_, 0);
    pal::destroyWindow(window_);
  }
  window_ = 0;
  output_.reset();
}

int64_t ZTImageWindow::classProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  // createParam is the `this` that create() passed. Messages that arrive before WM_CREATE find no
  // user data and get the default handling.
  if (message == WM_CREATE_) {
    const auto* args = reinterpret_cast<const pal::CreateWindowArgs*>(lParam);
    pal::setWindowLongPtr(window, GWLP_USERDATA_, reinterpret_cast<intptr_t>(args->createParam));
  }
  auto* self = reinterpret_cast<ZTImageWindow*>(pal::getWindowLongPtr(window, GWLP_USERDATA_));
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  return self->windowProc(window, message, wParam, lParam);
}

ZTResult ZTImageWindow::create(pal::WindowHandle parent) {
  pal::WindowClassInfo info;
  info.name = kClassName;
  info.procedure = &ZTImageWindow::classProc;
  info.background = pal::rgb(255, 255, 255);
  if (!pal::registerClass(info))  // the class may be there from an earlier window
    ztLog(ZTLogLevel::eDebug, u"", u"", u"registerClassEx failed[%d]", static_cast<int32_t>(pal::lastError()));
  pal::CreateWindowArgs args;
  args.exStyle = WS_EX_TOPMOST_;
  args.className = kClassName;
  args.text = u"image";
  args.style = getStyle();
  args.x = position_.x;
  args.y = position_.y;
  args.width = size_.cx;
  args.height = size_.cy;
  args.parent = parent;
  args.createParam = this;
  // WM_CREATE already reaches windowProc() during this call, while window_ is still 0 and output_
  // is empty. Handlers therefore use the window passed to them, and paint() tests output_.
  window_ = pal::createWindowEx(args);
  if (!window_) return ztErrorAt(ZTResultCode(ZTError::eNoMemory), ZT_HERE);
  ZTWin32Utils::setWindowTransparency(window_, kOpacity);
  std::shared_ptr<WindowImage> image = WindowImage::create(size_.cx, size_.cy);
  // On this failure window_ stays set, and the destructor destroys the window.
  if (!image) return ztErrorAt(ZTResultCode(ZTError::eNoMemory), ZT_HERE);
  image->fill(0);
  output_ = std::make_shared<ZTOutputImage>(window_);
  output_->setImage(image);
  pal::updateWindow(window_);
  // A setVisible() made before create() takes effect here.
  pal::showWindow(window_, visible_ == 1 ? SW_SHOW_ : SW_HIDE_);
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTImageWindow::paint(const pal::Rect& rect, pal::DcHandle dc) {
  (void)rect;
  if (output_) output_->paintTo(dc);
  return ZTResultCode(ZTError::eNoError);
}

// With a window, size() keeps the old value until the window's thread has handled the message; the
// answer only means that the request was passed on.
ZTResult ZTImageWindow::setSize(const pal::Size& size) {
  if (window_)
    pal::postWindowMessage(window_, kSetSize, static_cast<uint64_t>(size.cx), size.cy);
  else
    size_ = size;
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTImageWindow::setPosition(const pal::Point& point) {
  if (window_)
    pal::postWindowMessage(window_, kSetPosition, static_cast<uint64_t>(point.x), point.y);
  else
    position_ = point;
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTImageWindow::setVisible(bool visible) {
  // Stored even without a window, because create() reads it.
  visible_ = visible ? 1 : 0;
  // Shown by the window's own thread (ShowWindowAsync), so any thread may ask.
  if (window_) pal::postWindowMessage(window_, kShowAsync, visible ? 1 : 0, 0);
  return ZTResultCode(ZTError::eNoError);
}

int64_t ZTImageWindow::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case WM_PAINT_: {
      pal::PaintInfo info;
      // beginPaint and endPaint run even when there is no image yet; without them the area would
      // stay invalid and WM_PAINT would keep coming.
      const pal::DcHandle dc = pal::beginPaint(window, info);
      paint(info.paint, dc);
      pal::endPaint(window, info);
      return 0;
    }
    // The break passes the message on to defWindowProc, whose standard handling of WM_CLOSE
    // destroys the window.
    case WM_CLOSE_: pal::postQuit(0); break;
    case kSetSize:
      size_ = pal::Size{static_cast<int32_t>(wParam), static_cast<int32_t>(lParam)};
      // Only size_ and the window change; the image in output_ keeps the size it was made with.
      // SWP_NOMOVE_ and SWP_NOZORDER_ make the zeros for position and order be ignored.
      pal::setWindowPos(window, 0, 0, 0, size_.cx, size_.cy, SWP_NOMOVE_ | SWP_NOZORDER_ | SWP_NOACTIVATE_);
      break;
    case kSetPosition:
      // Negative coordinates survive the trip: x = -5 is widened to 64 bits with its sign, and the
      // cast back to 32 bits gives -5 again.
      position_ = pal::Point{static_cast<int32_t>(wParam), static_cast<int32_t>(lParam)};
      pal::setWindowPos(window, 0, position_.x, position_.y, 0, 0, SWP_NOSIZE_ | SWP_NOZORDER_ | SWP_NOACTIVATE_);
      break;
    case kShowAsync: pal::showWindow(window, wParam ? SW_SHOW_ : SW_HIDE_); return 0;
    default: break;
  }
  return pal::defWindowProc(window, message, wParam, lParam);
}

uint32_t ZTImageWindow::getStyle() const { return WS_POPUP_; }

}  // namespace uilib
