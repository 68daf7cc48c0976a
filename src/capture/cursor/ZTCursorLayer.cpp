#include <new>

#include "capture/cursor/ZTCursorRenderer.h"
#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTLog.h"

ZTResult ZTCursorLayer::handleScreenUpdate(const ZTRect& rect) {
  return upper_ ? upper_->handleScreenUpdate(rect) : ZTResult(ZTError::eNoError);
}

ZTResult ZTCursorLayer::handleScreenMove(int32_t dx, int32_t dy) {
  return upper_ ? upper_->handleScreenMove(dx, dy) : ZTResult(ZTError::eNoError);
}

ZTResult ZTCursorLayer::setDisplayRect(const ZTRect& rect) {
  displayRect_ = rect;
  return lower_ ? lower_->setDisplayRect(rect) : ZTResult(ZTError::ePreconditionFailed);
}

ZTResult ZTCursorLayer::setSourceRect(const ZTRect& rect) {
  sourceRect_ = rect;
  return upper_ ? upper_->setSourceRect(rect) : ZTResult(ZTError::ePreconditionFailed);
}

void ZTCursorLayer::reset() {
  position_ = {};
  cursorRect_ = visibleRect_ = displayRect_ = sourceRect_ = {};
  renderer_.reset();
  if (lower_) lower_->reset();
}

void ZTCursorLayer::setActive(bool active) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- [%s] was[%s]", u"ZTCursorLayer::setActive()",
        active ? u"true" : u"false", active_ ? u"true" : u"false");
  if (active == active_) return;
  active_ = active;
  if (!visibleRect_.isEmpty() && upper_) upper_->handleScreenUpdate(visibleRect_);
}

void ZTCursorLayer::clip() {
  cursorRect_ = renderer_->getCursorRect(position_.x, position_.y);
  visibleRect_ = ZTRect::intersection(cursorRect_, sourceRect_);
}

ZTResult ZTCursorLayer::setCursorShape(const std::shared_ptr<ZTCursorInfoWin32>& record) {
  if (!record) return ZTError::ePreconditionFailed;
  auto renderer = std::shared_ptr<ZTCursorRenderer>(new (std::nothrow) ZTCursorRenderer());
  if (!renderer) return ZTError::eNoMemory;
  ZTResult r = renderer->setShapeData(record);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  renderer_ = renderer;
  return ZTError::eNoError;
}

ZTResult ZTCursorLayer::applyCursorInfo(const std::shared_ptr<ZTCursorInfoWin32>& record) {
  if (record && record->shape) {
    visible_ = (record->flags & 1) != 0;
    hasShape_ = false;
    ZTResult r = setCursorShape(record);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    clip();
    hasShape_ = true;
  } else if (record && renderer_) {
    position_ = {record->x, record->y};
    clip();
  }
  return ZTError::eNoError;
}

ZTResult ZTCursorLayer::handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>& record) {
  auto forward = [this, &record] { return upper_ ? upper_->handleCursorUpdate(record) : ZTResult(ZTError::eNoError); };
  if (!active_ || !record) return forward();
  const int32_t transition = (visible_ ? 1 : 0) + 2 * (record->flags & 1);
  if (transition == 0) {
    ZTResult r = applyCursorInfo(record);
    if (r.isError()) r.logWarning();
    return forward();
  }
  if (transition == 1) visible_ = false;
  if (transition == 2) visible_ = true;
  const ZTRect old = visibleRect_;
  position_ = {record->x, record->y};
  ZTResult r = applyCursorInfo(record);
  if (r.isError()) r.logWarning();
  forward();
  if (!upper_) return ZTError::eNoError;
  if (!ZTRect::intersection(old, visibleRect_).isEmpty()) {
    ZTRect both = old;
    both.unionWith(visibleRect_);
    upper_->handleScreenUpdate(both);
  } else {
    if (!old.isEmpty()) upper_->handleScreenUpdate(old);
    if (!visibleRect_.isEmpty()) upper_->handleScreenUpdate(visibleRect_);
  }
  return ZTError::eNoError;
}

ZTResult ZTCursorLayer::requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) {
  if (lower_) {
    ZTResult r = lower_->requestPixels(rect, image);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (!active_) return ZTError::eNoError;
  if (!image) return ZTError::ePreconditionFailed;
  if (!hasShape_ || !renderer_) return ZTError::eNoError;
  ZTRect r = ZTRect::intersection(ZTRect::intersection(rect, visibleRect_), sourceRect_);
  if (r.isEmpty()) return ZTError::eNoError;
  const ZTSize size = renderer_->getSize();
  if (!saved_ || saved_->getSize() != size || saved_->getBitsPerPixel() != image->getBitsPerPixel()) {
    saved_ = ZTImageUtils::createImage(size, image->getBitsPerPixel(), image->getColorInfo());
    if (!saved_) return ZTError::eNoMemory;
  }
  ZTRect inImage = r;
  inImage.offset(-rect.left, -rect.top);
  ZTRect inSaved = r;
  inSaved.offset(-visibleRect_.left, -visibleRect_.top);
  ZTResult c = ZTImageUtils::copy(saved_.get(), inSaved, image.get(), inImage);
  if (c.isError()) {
    c.logError();
    return ZTError::eNoError;
  }
  if (visible_) {
    ZTPoint origin{r.left - visibleRect_.left, r.top - visibleRect_.top};
    if (cursorRect_ != visibleRect_) {
      if (cursorRect_.left < visibleRect_.left) origin.x += visibleRect_.left - cursorRect_.left;
      if (cursorRect_.top < visibleRect_.top) origin.y += visibleRect_.top - cursorRect_.top;
    }
    ZTResult d = renderer_->render(image.get(), inImage, origin);
    if (d.isError()) d.logInfo();
  }
  return ZTError::eNoError;
}

ZTResult ZTCursorLayer::releasePixels(const ZTRect& rect, const std::shared_ptr<ZTImage>& image) {
  if (!lower_) return ZTError::ePreconditionFailed;
  if (active_ && saved_ && !visibleRect_.isEmpty() && image) {
    ZTRect r = ZTRect::intersection(ZTRect::intersection(rect, visibleRect_), sourceRect_);
    if (!r.isEmpty()) {
      ZTRect inImage = r;
      inImage.offset(-rect.left, -rect.top);
      ZTRect inSaved = r;
      inSaved.offset(-visibleRect_.left, -visibleRect_.top);
      ZTResult c = ZTImageUtils::copy(image.get(), inImage, saved_.get(), inSaved);
      if (c.isError()) c.logError();
    }
  }
  return lower_->releasePixels(rect, image);
}
