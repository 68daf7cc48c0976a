#include "uilib/minimap/ZTMiniNavMap.h"

#include <algorithm>
#include <cmath>

#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTWin32Utils.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr const char16_t* kMapLogCategory = u"QELCrypto";
constexpr int32_t kMapWindowSide = 400;
constexpr uint64_t kMapVkControl = 0x11;
constexpr uint64_t kMapVkLeftWin = 0x5B;
constexpr uint64_t kMapVkRightWin = 0x5C;

class PalMiniMapTimers : public IMapTimers {
 public:
  void setTimer(pal::WindowHandle window, uint64_t id, uint32_t periodMs) override {
    pal::setTimer(window, id, periodMs);
  }
  void killTimer(pal::WindowHandle window, uint64_t id) override { pal::killTimer(window, id); }
};

int32_t mapScaled(int32_t value) { return static_cast<int32_t>(static_cast<float>(value) * ZTMiniNavMap::kMapScale); }
// Rounded: 120 / 0.15f is 799.99997 in single precision, and a truncated 799 would scroll
// the viewer one pixel short.
int32_t mapUnscaled(int32_t value) {
  return static_cast<int32_t>(std::lround(static_cast<float>(value) / ZTMiniNavMap::kMapScale));
}

pal::Rect clipIntoMap(const pal::Rect& r, const pal::Rect& bounds) {
  return pal::Rect{std::clamp(r.left, bounds.left, bounds.right), std::clamp(r.top, bounds.top, bounds.bottom),
                   std::clamp(r.right, bounds.left, bounds.right), std::clamp(r.bottom, bounds.top, bounds.bottom)};
}

ZTString mapRectText(const pal::Rect& r) {
  ZTString text;
  text.format(u"(%d, %d, %d, %d)", r.left, r.top, r.right, r.bottom);
  return text;
}

pal::Point unpackMapPoint(int64_t lParam) {
  return pal::Point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

}  // namespace

ZTMiniNavMap::ZTMiniNavMap(std::shared_ptr<IMapTimers> timers) : timers_(std::move(timers)) {
  if (!timers_) timers_ = std::make_shared<PalMiniMapTimers>();
  size_ = mapSize_ = pal::Size{kMapWindowSide, kMapWindowSide};
  position_ = pal::Point{2400, 400};
}

ZTMiniNavMap::~ZTMiniNavMap() {
  if (window_) {
    timers_->killTimer(window_, kFadeTimer);
    timers_->killTimer(window_, kFadeDelayTimer);
    timers_->killTimer(window_, kHoldTimer);
  }
}

uint32_t ZTMiniNavMap::getStyle() const { return WS_POPUP_ | WS_DISABLED_; }

ZTResult ZTMiniNavMap::attach(pal::WindowHandle parent, std::shared_ptr<IMiniNavMapViewer> viewer) {
  if (!viewer) return ztErrorAt(ZTResultCode(ZTError::eNotInitialized), ZT_HERE);
  viewer_ = std::move(viewer);
  const ZTResult created = create(parent);
  if (created.isError()) return ztResultAt(created, ZT_HERE);
  {
    std::lock_guard guard(output_->mutex());
    if (output_->image()) output_->image()->fill(kBorderColor);
  }
  pal::invalidateRect(window_, nullptr, false);
  thumbnailLimit_ = kMapWindowSide - 2 * kMargin;
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTMiniNavMap::setSrcRects(const std::vector<pal::Rect>& displays) {
  displays_ = displays;
  displayBounds_ = pal::Rect{};
  for (size_t i = 0; i < displays.size(); ++i) {
    const pal::Rect& d = displays[i];
    displayBounds_ =
        i == 0 ? d
               : pal::Rect{std::min(displayBounds_.left, d.left), std::min(displayBounds_.top, d.top),
                           std::max(displayBounds_.right, d.right), std::max(displayBounds_.bottom, d.bottom)};
  }
  thumbnailMaxSize_ = mapScaled(std::max(displayBounds_.width(), displayBounds_.height()));
  thumbnailSource_ = pal::Size{displayBounds_.width(), displayBounds_.height()};
  mapBounds_ = pal::Rect{mapScaled(displayBounds_.left), mapScaled(displayBounds_.top), mapScaled(displayBounds_.right),
                         mapScaled(displayBounds_.bottom)};
  if (viewer_) updateTargetRect();
  setSize(pal::Size{mapBounds_.width() + 2 * kMargin, mapBounds_.height() + 2 * kMargin});
  ztLog(ZTLogLevel::eDebug, u"", kMapLogCategory, u"%s -- displayR%s thumbnail[%d] mini%s",
        u"ZTMiniNavMap::setSrcRects()", mapRectText(displayBounds_).c_str(), thumbnailMaxSize_,
        mapRectText(mapBounds_).c_str());
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTMiniNavMap::setSize(const pal::Size& size) {
  mapSize_ = size;
  ZTImageWindow::setSize(size);
  ZTString text;
  text.format(u"(%d x %d)", size.cx, size.cy);
  ztLog(ZTLogLevel::eDebug, u"", kMapLogCategory, u"%s -- %s", u"ZTMiniNavMap::setSize()", text.c_str());
  std::shared_ptr<WindowImage> image = WindowImage::create(size.cx, size.cy);
  if (!image) return ztErrorAt(ZTResultCode(ZTError::eNoMemory), ZT_HERE);
  for (int32_t ring = 0; ring < kBorderWidth; ++ring)
    image->frameRect(pal::Rect{ring, ring, size.cx - ring, size.cy - ring}, kBorderColor);
  image->fillRect(pal::Rect{kBorderWidth, kBorderWidth, size.cx - kBorderWidth, size.cy - kBorderWidth}, 0);
  if (output_) output_->setImage(image);
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTMiniNavMap::setDstSize(const pal::Size& size) {
  dstSize_ = size;
  ZTString text;
  text.format(u"(%d x %d)", size.cx, size.cy);
  ztLog(ZTLogLevel::eDebug, u"", kMapLogCategory, u"%s -- %s", u"ZTMiniNavMap::setDstSize()", text.c_str());
  updateTargetRect();
  redraw(true);
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTMiniNavMap::setThumbnailImage(const std::shared_ptr<WindowImage>& screen) {
  const ZTResult fitted = fitImage(screen, pal::Size{mapSize_.cx - 2 * kMargin, mapSize_.cy - 2 * kMargin}, thumbnail_);
  if (fitted.isError()) return ztResultAt(fitted, ZT_HERE);
  redraw(true);
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTMiniNavMap::showAt(const pal::Point& point) {
  if (!window_) return ztErrorAt(ZTResultCode(ZTError::eNotInitialized), ZT_HERE);
  const int64_t packed = static_cast<int64_t>(static_cast<uint16_t>(point.x)) |
                         (static_cast<int64_t>(static_cast<uint16_t>(point.y)) << 16);
  pal::postWindowMessage(window_, kShowAt, 0, packed);
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTMiniNavMap::dismiss(bool fade, int32_t delaySeconds) {
  if (!window_) return ztErrorAt(ZTResultCode(ZTError::eNotInitialized), ZT_HERE);
  if (pal::getCapture() == window_) pal::releaseCapture();
  timers_->killTimer(window_, kHoldTimer);
  pal::postWindowMessage(window_, kDismiss, fade ? 1 : 0, delaySeconds);
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTMiniNavMap::fitImage(const std::shared_ptr<WindowImage>& source, const pal::Size& available,
                                std::shared_ptr<WindowImage>& result) {
  if (!source) return ztErrorAt(ZTResultCode(ZTError::ePreconditionFailed), ZT_HERE);
  const float ratio = static_cast<float>(source->width()) / static_cast<float>(source->height());
  int32_t width = available.cx;
  int32_t height = static_cast<int32_t>(static_cast<float>(width) / ratio);
  if (height > available.cy) {
    height = available.cy;
    width = static_cast<int32_t>(ratio * static_cast<float>(height));
    if (width > available.cx) ztLog(ZTLogLevel::eDebug, u"", kMapLogCategory, u"we have a problem...");
  }
  result = WindowImage::create(width, height);
  if (!result || !result->scaleFrom(*source)) return ztErrorAt(ZTResultCode(ZTError::eNoMemory), ZT_HERE);
  return ZTResultCode(ZTError::eNoError);
}

void ZTMiniNavMap::updateTargetRect() {
  if (!viewer_) return;
  visibleArea_ = viewer_->visibleArea(dstSize_);
  const pal::Rect before{mapScaled(visibleArea_.left), mapScaled(visibleArea_.top), mapScaled(visibleArea_.right),
                         mapScaled(visibleArea_.bottom)};
  target_ = clipIntoMap(before, mapBounds_);
  if (!(target_ == before))
    ztLog(ZTLogLevel::eDebug, u"", kMapLogCategory, u"%s -- rect was clipped: before%s after%s",
          u"ZTMiniNavMap::updateTargetRect_()", mapRectText(before).c_str(), mapRectText(target_).c_str());
}

void ZTMiniNavMap::redraw(bool withFrame) {
  if (!thumbnail_ || !output_) return;
  timing_.start();
  {
    std::lock_guard guard(output_->mutex());
    const std::shared_ptr<WindowImage>& image = output_->image();
    if (image) {
      const int32_t w = image->width(), h = image->height();
      image->fillRect(pal::Rect{kBorderWidth, kBorderWidth, w - kBorderWidth, h - kBorderWidth}, 0);
      image->copyFrom(*thumbnail_, kMargin, kMargin, pal::Rect{kMargin, kMargin, w - kMargin, h - kMargin});
      if (withFrame)
        image->frameRect(pal::Rect{target_.left + 7, target_.top + 7, target_.right + 11, target_.bottom + 11},
                         kFrameColor);
    }
  }
  timing_.stop(0);
  if (window_) pal::invalidateRect(window_, nullptr, false);
}

void ZTMiniNavMap::stopFading() {
  timers_->killTimer(window_, kFadeTimer);
  timers_->killTimer(window_, kFadeDelayTimer);
  fading_ = false;
  fadeAlpha_ = 255;
  ZTWin32Utils::setWindowTransparency(window_, 255);
}

void ZTMiniNavMap::onShowAt(const pal::Point& point) {
  updateTargetRect();
  redraw(true);
  int32_t x = point.x - kMargin - target_.left - target_.width() / 2;
  int32_t y = point.y - kMargin - target_.top - target_.height() / 2;
  // The screen stands for the nearest monitor's work area.
  const pal::Rect work{0, 0, pal::getSystemMetrics(SM_CXSCREEN_), pal::getSystemMetrics(SM_CYSCREEN_)};
  x = std::max(x, work.left);
  y = std::max(y, work.top);
  if (x + size_.cx > work.right) x = work.right - size_.cx;
  if (y + size_.cy > work.bottom) y = work.bottom - size_.cy;
  stopFading();
  position_ = pal::Point{x, y};
  pal::enableWindow(window_, true);
  pal::setWindowPos(window_, HWND_TOPMOST_, x, y, 0, 0, SWP_NOSIZE_ | SWP_NOACTIVATE_);
  pal::showWindow(window_, SW_SHOWNA_);
  pal::setCapture(window_);
}

void ZTMiniNavMap::onDismiss(bool fade, int32_t delaySeconds) {
  if (!fade) {
    pal::showWindow(window_, SW_HIDE_);
  } else if (!fading_) {
    fading_ = true;
    timers_->setTimer(window_, kFadeDelayTimer, static_cast<uint32_t>(std::max(delaySeconds, 0)) * 1000);
  }
  if (viewer_) viewer_->mapDismissed();
}

void ZTMiniNavMap::onTimer(uint64_t id) {
  if (id == kFadeDelayTimer) {
    timers_->killTimer(window_, kFadeDelayTimer);
    if (!fading_) return;
    fadeAlpha_ = 256;
    timers_->setTimer(window_, kFadeTimer, kFadePeriodMs);
    return;
  }
  if (id != kFadeTimer || !fading_) return;
  fadeAlpha_ = fadeAlpha_ >= 33 ? fadeAlpha_ - 32 : 0;
  ZTWin32Utils::setWindowTransparency(window_, fadeAlpha_);
  if (fadeAlpha_ != 0) return;
  timers_->killTimer(window_, kFadeTimer);
  fading_ = false;
  redraw(false);
  pal::showWindow(window_, SW_HIDE_);
}

void ZTMiniNavMap::moveTarget(const pal::Point& p, bool dragging) {
  if (!viewer_) return;
  const double zoom = viewer_->zoomFactor();
  const int32_t w = target_.width(), h = target_.height();
  int32_t left = std::max(p.x - w / 2, 0);
  int32_t top = std::max(p.y - h / 2, 0);
  if (left + w > mapBounds_.right) left = mapBounds_.right - w;
  if (top + h > mapBounds_.bottom) top = mapBounds_.bottom - h;
  const pal::Rect before = target_;
  target_ = pal::Rect{left, top, left + w, top + h};
  redraw(true);
  const pal::Point centre{mapUnscaled(left + w / 2), mapUnscaled(top + h / 2)};
  if (!dragging) {
    pal::Rect area{mapUnscaled(target_.left), mapUnscaled(target_.top), mapUnscaled(target_.right),
                   mapUnscaled(target_.bottom)};
    if (zoom != 0)
      area = pal::Rect{static_cast<int32_t>(area.left * zoom), static_cast<int32_t>(area.top * zoom),
                       static_cast<int32_t>(area.right * zoom), static_cast<int32_t>(area.bottom * zoom)};
    visibleArea_ = area;
    viewer_->scrollTo(area);
  } else if (!(p.x == dragPoint_.x && p.y == dragPoint_.y) && !(before == target_)) {
    viewer_->scrollBy(static_cast<int32_t>((centre.x - dragCentre_.x) * zoom),
                      static_cast<int32_t>((centre.y - dragCentre_.y) * zoom));
  }
  dragPoint_ = p;
  dragCentre_ = centre;
}

void ZTMiniNavMap::dismissOnRelease() {
  if (pal::getCapture() == window_) pal::releaseCapture();
  timers_->killTimer(window_, kHoldTimer);
  dismiss(true, 0);
}

int64_t ZTMiniNavMap::onMouse(uint32_t message, uint64_t wParam, int64_t lParam) {
  const pal::Point window = unpackMapPoint(lParam);
  const pal::Point p{window.x - kMargin, window.y - kMargin};
  switch (message) {
    case WM_LBUTTONDOWN_:
      buttonDown_ = true;
      stopFading();
      moveTarget(p, false);
      break;
    case WM_MOUSEMOVE_:
      ztLog(ZTLogLevel::eDebug, u"", kMapLogCategory, u"MOUSE MOVE");
      if (wParam & MK_LBUTTON_) moveTarget(p, true);
      break;
    case WM_LBUTTONUP_:
      // Held keys keep the map: only their release dismisses it then (no key state here).
      buttonDown_ = false;
      if (!(wParam & MK_CONTROL_)) dismissOnRelease();
      break;
    default: break;
  }
  return 0;
}

int64_t ZTMiniNavMap::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case kShowAt: onShowAt(unpackMapPoint(lParam)); return 0;
    case kDismiss: onDismiss(wParam != 0, static_cast<int32_t>(lParam)); return 0;
    case WM_TIMER_: onTimer(wParam); return 0;
    case WM_LBUTTONDOWN_:
    case WM_MOUSEMOVE_:
    case WM_LBUTTONUP_: return onMouse(message, wParam, lParam);
    case WM_KEYUP_:
    case WM_SYSKEYUP_:
      if (!buttonDown_ && (wParam == kMapVkControl || wParam == kMapVkLeftWin || wParam == kMapVkRightWin))
        dismissOnRelease();
      return 0;
    case WM_SIZE_: {
      pal::Rect r;
      pal::getClientRect(window, r);
      pal::setWindowRgn(window, pal::createRoundRectRgn(0, 0, r.width(), r.height(), 7, 7), true);
      break;
    }
    case WM_SHOWWINDOW_: pal::enableWindow(window, wParam != 0); break;
    case WM_ERASEBKGND_: return 1;
    default: break;
  }
  return ZTImageWindow::windowProc(window, message, wParam, lParam);
}

}  // namespace uilib
