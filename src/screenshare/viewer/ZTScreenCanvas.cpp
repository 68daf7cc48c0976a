#include "screenshare/viewer/ZTScreenCanvas.h"

#include <new>
#include <vector>

#include "capture/image/ZTDrawingWin32.h"
#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTLog.h"

ZTResult ZTScreenCanvas::handleScreenUpdate(const ZTRect& rect) {
  return next_ ? next_->handleScreenUpdate(rect) : ZTResult(ZTError::eNoError);
}

ZTResult ZTScreenCanvas::handleScreenMove(int32_t dx, int32_t dy) {
  return next_ ? next_->handleScreenMove(dx, dy) : ZTResult(ZTError::eNoError);
}

ZTResult ZTScreenCanvas::handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>& record) {
  return next_ ? next_->handleCursorUpdate(record) : ZTResult(ZTError::eNoError);
}

ZTResult ZTScreenCanvas::handleCursorPosition(const ViewCursorUpdate& update) {
  auto record = std::make_shared<ZTCursorInfoWin32>();
  record->x = update.x;
  record->y = update.y;
  record->flags = update.flags;
  record->shape = update.shape;
  return handleCursorUpdate(record);
}

ZTResult ZTScreenCanvas::requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) {
  image.reset();
  if (!image_) return ZTError::eNotInitialized;
  if (!subImage_) subImage_ = std::make_shared<ZTSubImage>();
  ZTResult r = subImage_->initialize(image_, rect);
  if (!subImage_->getBits() && !rect.isEmpty())
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s --_subImage does not have valid pixels: rect%s",
          u"ZTScreenCanvas::requestPixels()", rect.toString().c_str());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  image = subImage_;
  return ZTError::eNoError;
}

ZTResult ZTScreenCanvas::setDisplayRect(const ZTRect& rect) {
  displayRect_ = rect;
  return ZTError::eNoError;
}

void ZTScreenCanvas::reset() {
  displayRect_ = {};
  canvasRect_ = {};
  image_.reset();
  subImage_.reset();
}

void ZTScreenCanvas::blackOutUncovered(const ZTDisplaySettings& settings) {
  std::vector<ZTRect> uncovered{settings.rect};
  for (const ZTRect& monitor : settings.displayRects) {
    std::vector<ZTRect> rest;
    for (const ZTRect& area : uncovered) {
      ZTRect parts[4];
      const int32_t n = area.subtract(monitor, parts);
      rest.insert(rest.end(), parts, parts + n);
    }
    uncovered.swap(rest);
  }
  for (ZTRect area : uncovered) {
    area.offset(-settings.rect.left, -settings.rect.top);
    ZTDrawingWin32::fillRect(image_.get(), area, 0);
  }
}

ZTResult ZTScreenCanvas::handleDisplaySettings(const ZTDisplaySettings& settings) {
  const ZTSize size = settings.rect.getSize();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- size%s", u"ZTScreenCanvas::handleDisplaySettings()",
        size.toString().c_str());
  if (image_ && image_->getSize() == size && image_->getBitsPerPixel() == settings.bitsPerPixel) {
    blackOutUncovered(settings);
  } else if (image_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- existing image no longer useful",
          u"ZTScreenCanvas::handleDisplaySettings()");
    image_.reset();
    subImage_.reset();
  }
  if (!image_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- creating new canvas image: bpp[%d] size%s",
          u"ZTScreenCanvas::handleDisplaySettings()", settings.bitsPerPixel, size.toString().c_str());
    image_ = ZTImageUtils::createImage(size, settings.bitsPerPixel, settings.colorInfo);
    if (!image_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  if (canvasRect_.getSize() == size && !canvasRect_.isEmpty()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- Size unchanged (BPP change OK), redrawing",
          u"ZTScreenCanvas::handleDisplaySettings()");
    if (next_) {
      ZTResult r = next_->handleScreenUpdate(canvasRect_);
      if (r.isError()) r.logDebug();
    }
    return ZTError::eNoError;
  }
  canvasRect_ = {0, 0, size.width, size.height};
  if (!next_) return ZTError::eNoError;
  ZTResult r = next_->setSourceRect(canvasRect_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}
