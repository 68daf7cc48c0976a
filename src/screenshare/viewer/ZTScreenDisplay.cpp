#include "screenshare/viewer/ZTScreenDisplay.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"

namespace {

const char16_t* onOff(bool b) { return b ? u"true" : u"false"; }

pal::Rect toPal(const ZTRect& r) { return pal::Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

ZTScreenDisplay::~ZTScreenDisplay() {
  if (skipped_ > 0)
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- last [%d] updates were skipped",
          u"ZTScreenDisplay::~ZTScreenDisplay()", skipped_);
}

void ZTScreenDisplay::enableUpdates(bool enable) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- [%s] was[%s]", u"ZTScreenDisplay::enableUpdates()",
        onOff(enable), onOff(updatesEnabled_));
  updatesEnabled_ = enable;
}

ZTResult ZTScreenDisplay::handleScreenUpdate(const ZTRect& rect) {
  if (!updatesEnabled_) return ZTError::eNoError;
  if (displayRect_.isEmpty()) {
    ++skipped_;
    return ZTError::eNoError;
  }
  if (skipped_ > 0) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- previous [%d] updates skipped",
          u"ZTScreenDisplay::handleScreenUpdate()", skipped_);
    skipped_ = 0;
  }
  return updateRect(rect);
}

ZTResult ZTScreenDisplay::handleScreenMove(int32_t dx, int32_t dy) {
  if (!updatesEnabled_ || displayRect_.isEmpty() || (dx == 0 && dy == 0)) return ZTError::eNoError;
  // The content moved as a whole: every pixel of the display is new.
  return refreshDisplay();
}

ZTResult ZTScreenDisplay::requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) {
  if (!previous_) return ZTError::eNotInitialized;
  return previous_->requestPixels(rect, image);
}

ZTResult ZTScreenDisplay::releasePixels(const ZTRect& rect, const std::shared_ptr<ZTImage>& image) {
  if (!previous_) return ZTError::eNotInitialized;
  return previous_->releasePixels(rect, image);
}

ZTResult ZTScreenDisplay::setDisplayRect(const ZTRect& rect) {
  displayRect_ = rect;
  if (!previous_) return ZTError::eNoError;
  return previous_->setDisplayRect({0, 0, rect.width(), rect.height()});
}

ZTResult ZTScreenDisplay::setSourceRect(const ZTRect& rect) {
  sourceRect_ = rect;
  return ZTError::eNoError;
}

void ZTScreenDisplay::reset() {
  updatesEnabled_ = false;
  setDisplayRect({});
  sourceRect_ = {};
  if (previous_) previous_->reset();
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"<<< %s", u"ZTScreenDisplay::reset()");
}

ZTResult ZTScreenDisplay::refreshDisplay() { return updateRect({0, 0, displayRect_.width(), displayRect_.height()}); }

ZTResult ZTScreenDisplay::updateRect(const ZTRect& rect) {
  if (!previous_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  std::shared_ptr<ZTImage> image;
  ZTResult result = previous_->requestPixels(rect, image);
  if (!result.isError() && image) {
    ZTResult d = drawImageAtPoint(*image, {rect.left + displayRect_.left, rect.top + displayRect_.top});
    if (d.isError()) result = d;
  }
  ZTResult r = previous_->releasePixels(rect, image);
  if (!result.isError() && r.isError()) result = r;
  return result.isError() ? ztResultAt(result, ZT_HERE) : result;
}

ZTScreenDisplayGui::~ZTScreenDisplayGui() {
  if (stagingPrevious_) pal::selectObject(stagingDc_, stagingPrevious_);
  if (stagingBitmap_) pal::deleteObject(stagingBitmap_);
  if (stagingDc_) pal::deleteDC(stagingDc_);
}

void ZTScreenDisplayGui::enableUpdates(bool enable) {
  ZTScreenDisplay::enableUpdates(enable);
  if (enable && window_ && !displayRect_.isEmpty()) {
    const pal::Rect r = toPal(displayRect_);
    pal::invalidateRect(window_, &r, false);
  }
}

ZTResult ZTScreenDisplayGui::setDisplayContext(pal::WindowHandle window) {
  window_ = window;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - context:%p prepFailed[%s]",
        u"ZTScreenDisplayGui::setDisplayContext()", reinterpret_cast<void*>(window), onOff(prepareFailed_));
  return prepareFailed_ ? prepareForPlayback() : ZTResult(ZTError::eNoError);
}

ZTResult ZTScreenDisplayGui::prepareForPlayback() {
  if (displayRect_.isEmpty()) {
    if (window_) {
      pal::Rect client;
      pal::getClientRect(window_, client);
      prepareFailed_ = false;
      ZTResult r = setDisplayRect({client.left, client.top, client.right, client.bottom});
      if (r.isError()) r.logWarning();
    } else {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Could not initialize display rect. _hWnd is null",
            u"ZTScreenDisplayGui::prepareForPlayback()");
      prepareFailed_ = true;
    }
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"<<< %s", u"ZTScreenDisplayGui::prepareForPlayback()");
  return ZTError::eNoError;
}

ZTResult ZTScreenDisplayGui::paintRect(const ZTRect& windowRect) {
  ZTRect layer = windowRect;
  layer.offset(-displayRect_.left, -displayRect_.top);
  layer.intersectWith({0, 0, displayRect_.width(), displayRect_.height()});
  if (layer.isEmpty()) return ZTError::eNoError;
  return updateRect(layer);
}

ZTResult ZTScreenDisplayGui::paintDirtyAreas() {
  if (!updatesEnabled_ || displayRect_.isEmpty()) return ZTError::eNoError;
  if (!previous_ || !window_) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Not initialized.", u"ZTScreenDisplayGui::paintDirtyAreas()");
    return ZTError::eNotInitialized;
  }
  pal::Rect dirty;
  if (!pal::getUpdateRect(window_, dirty)) {
    pal::validateRect(window_, nullptr);
    return ZTError::eNoError;
  }
  pal::validateRect(window_, &dirty);
  const ZTRect rect{dirty.left, dirty.top, dirty.right, dirty.bottom};
  ZTResult r = paintRect(rect);
  if (!r.isError()) return r;
  // What could not be painted is shown black rather than stale.
  const pal::DcHandle dc = pal::getDC(window_);
  if (dc) {
    pal::patBlt(dc, rect.left, rect.top, rect.width(), rect.height(), pal::win32::BLACKNESS_);
    pal::releaseDC(window_, dc);
  }
  return r.getCode() == ZTError::eNotInitialized ? ZTResult(ZTError::eNoError) : ztResultAt(r, ZT_HERE);
}

bool ZTScreenDisplayGui::ensureStaging(int32_t width, int32_t height) {
  if (stagingBits_ && width <= stagingWidth_ && height <= stagingHeight_) return true;
  if (!stagingDc_) stagingDc_ = pal::createCompatibleDC(0);
  if (!stagingDc_) return false;
  pal::DibHeader header;
  header.width = std::max(width, stagingWidth_);
  header.height = -std::max(height, stagingHeight_);
  void* bits = nullptr;
  const pal::BitmapHandle bitmap = pal::createDIBSection(stagingDc_, header, &bits);
  if (!bitmap || !bits) return false;
  const pal::GdiObject previous = pal::selectObject(stagingDc_, bitmap);
  if (stagingBitmap_) {
    pal::deleteObject(stagingBitmap_);
  } else {
    stagingPrevious_ = previous;
  }
  stagingBitmap_ = bitmap;
  stagingBits_ = static_cast<uint8_t*>(bits);
  stagingWidth_ = header.width;
  stagingHeight_ = -header.height;
  return true;
}

ZTResult ZTScreenDisplayGui::drawImageAtPoint(const ZTImage& image, ZTPoint point) {
  if (!window_) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - No window handle", u"ZTScreenDisplayGui::drawImageAtPoint()");
    return ZTError::eNotInitialized;
  }
  if (image.getBitsPerPixel() != 32) return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  const int32_t w = image.getWidth(), h = image.getHeight();
  if (w <= 0 || h <= 0) return ZTError::eNoError;
  if (!ensureStaging(w, h)) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const size_t stride = static_cast<size_t>(stagingWidth_) * 4;
  for (int32_t y = 0; y < h; ++y) std::memcpy(stagingBits_ + y * stride, image.getScanLine(y), static_cast<size_t>(w) * 4);
  const pal::DcHandle dc = pal::getDC(window_);
  if (!dc) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  const bool ok = pal::bitBlt(dc, point.x, point.y, w, h, stagingDc_, 0, 0, pal::win32::SRCCOPY_);
  pal::releaseDC(window_, dc);
  return ok ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eSomeError, ZT_HERE);
}

ZTResult ZTScreenDisplayFactory::createInstance(std::shared_ptr<ZTScreenDisplay>& display) {
  display = std::shared_ptr<ZTScreenDisplay>(new (std::nothrow) ZTScreenDisplayGui());
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"<<< %s", u"ZTScreenDisplayFactory::createInstance()");
  return display ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}
