/*
 * Ties one hidden window to one element so that timer messages turn into painted frames.
 * internalCreate passes the element as the creation parameter; timerProc stores it in the window's
 * extra bytes, records the window handle, and from then on finds the element there for each
 * message. After that setRunning can start the timer, whose ticks reach onTick and then either the
 * element's own paint or the painter's. The counter selects the frame, so adding or clearing
 * frames never has to touch the timer.
 */
#include "uilib/spinner/SpinningProgress.h"

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/platform/ZTResourceLibrary.h"

namespace uilib {

using namespace pal::win32;

namespace {

// Byte offset into the window's extra memory; internalCreate reserves 8 bytes there, room for one
// 64-bit pointer.
constexpr int32_t kSpinnerElementSlot = 0;

}  // namespace

SpinningProgress::SpinningProgress() { frames_.reserve(12); }

// The order matters. Zeroing the slot before destroyWindow means timerProc no longer finds the
// element when WM_DESTROY arrives, so the timer and the fields are reset here instead. The class
// is unregistered only after its window is gone, as a class with live windows cannot be removed.
// The final invalidation, with erasing, makes the owner repaint the area where the last frame was
// drawn directly.
SpinningProgress::~SpinningProgress() {
  clearFrames();
  if (timerWindow_) {
    const pal::WindowHandle window = timerWindow_;
    if (running_) pal::killTimer(window, kTimerId);
    running_ = false;
    pal::setWindowLongPtr(window, kSpinnerElementSlot, 0);
    pal::destroyWindow(window);
    timerWindow_ = 0;
    pal::unregisterClass(className_.c_str());
    const pal::Rect bounds = getBounds();
    if (pal::isWindow(getOwner())) pal::invalidateRect(getOwner(), &bounds, true);
  }
}

void SpinningProgress::addFrame(uint16_t bitmapId) {
  const pal::BitmapHandle bitmap =
      GraphicControl::loadPremultipliedBitmap(ZTResourceLibrary::getModuleHandle(), bitmapId, 0, 0);
  // A bitmap that fails to load is left out, so the cycle gets shorter and frames_ gains no null
  // handle here.
  if (!bitmap) {
    ztLog(ZTLogLevel::eWarning, u"", u"", u"%s - Invalid bitmap handle.", u"SpinningProgress::addFrame()");
    return;
  }
  frames_.push_back(bitmap);
}

void SpinningProgress::clearFrames() {
  for (pal::BitmapHandle frame : frames_) pal::deleteObject(frame);
  frames_.clear();
  frameSize_ = pal::Size{};
}

// Measures the first frame once and caches the result until clearFrames; later frames don't change
// it. The height sign is dropped because a top-down bitmap can report a negative one: -32 becomes
// 32.
pal::Size SpinningProgress::getFrameSize() {
  if ((frameSize_.cx == 0 || frameSize_.cy == 0) && !frames_.empty()) {
    pal::BitmapInfo info;
    if (!pal::getBitmapInfo(frames_.front(), info)) {
      ztLog(ZTLogLevel::eWarning, u"", u"", u"%s - Invalid Bitmap", u"SpinningProgress::getFrameSize()");
      return pal::Size{};
    }
    frameSize_ = pal::Size{info.width, info.height < 0 ? -info.height : info.height};
  }
  return frameSize_;
}

// The timer belongs to timerWindow_, so internalCreate must have succeeded before the first start.
// Asking for the current state again does nothing and leaves the timer's phase alone.
void SpinningProgress::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  if (running)
    pal::setTimer(timerWindow_, kTimerId, kPeriodMs);
  else
    pal::killTimer(timerWindow_, kTimerId);
}

int32_t SpinningProgress::currentFrame() const {
  // The counter is never reset; the remainder wraps it: with 12 frames, counter 14 shows frame 2.
  return frames_.empty() ? -1 : static_cast<int32_t>(counter_ % frames_.size());
}

void SpinningProgress::paint(pal::DcHandle dc, const pal::Rect& area) {
  if (!isVisible() || frames_.empty()) return;
  GraphicControl::drawAlphaBitmap(dc, area.left, area.top, frames_[static_cast<size_t>(currentFrame())], 255);
}

bool SpinningProgress::internalCreate() {
  pal::WindowClassInfo info;
  info.name = className_.c_str();
  info.procedure = &SpinningProgress::timerProc;
  info.windowExtraBytes = 8;
  pal::registerClass(info);  // a class registered already is fine
  pal::CreateWindowArgs args;
  args.exStyle = WS_EX_TOOLWINDOW_;
  args.className = className_.c_str();
  args.style = WS_POPUP_;
  args.createParam = this;
  // Only success is tested: timerProc has already stored the handle in timerWindow_ while the
  // window was being created.
  if (!pal::createWindowEx(args)) {
    ztLogResultAt(ZTLogLevel::eError,
                  ztResultFromWin32(u"SpinningProgress::internalCreate()", static_cast<int32_t>(pal::lastError())),
                  ZT_HERE);
    return false;
  }
  return true;
}

// Counting comes first, so the animation moves on even when no device context is available, and
// the first tick shows frame 1 rather than 0.
void SpinningProgress::onTick() {
  ++counter_;
  const pal::DcHandle dc = pal::getDC(getOwner());
  if (!dc) return;
  if (painter_)
    painter_->paint(dc, getBounds());
  else
    paint(dc, getBounds());
  pal::releaseDC(getOwner(), dc);
}

int64_t SpinningProgress::timerProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == WM_NCCREATE_) {
    const auto* args = reinterpret_cast<const pal::CreateWindowArgs*>(lParam);
    pal::setWindowLongPtr(window, kSpinnerElementSlot, reinterpret_cast<intptr_t>(args->createParam));
  }
  // The slot is still empty for messages that come before WM_NCCREATE, and empty again during
  // destruction; both go to the default procedure.
  auto* self = reinterpret_cast<SpinningProgress*>(pal::getWindowLongPtr(window, kSpinnerElementSlot));
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_NCCREATE_:
    case WM_CREATE_: self->timerWindow_ = window; break;
    case WM_DESTROY_:
      if (self->running_) pal::killTimer(window, kTimerId);
      self->running_ = false;
      self->timerWindow_ = 0;
      return 0;
    // Validating without drawing is enough, as the window shows nothing; left invalid, it would
    // keep receiving WM_PAINT.
    case WM_PAINT_: pal::validateRect(window, nullptr); return 0;
    case WM_TIMER_:
      if (wParam == kTimerId) self->onTick();
      return 0;
    case kRepaint: {
      const pal::Rect bounds = self->getBounds();
      pal::invalidateRect(self->getOwner(), &bounds, false);
      pal::updateWindow(self->getOwner());
      return 0;
    }
    default: break;
  }
  return pal::defWindowProc(window, message, wParam, lParam);
}

}  // namespace uilib
