#include "capture/thumbnail/ZTScreenThumbnailCache.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "capture/image/ZTDrawingWin32.h"
#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace {

std::atomic<int32_t> gLiveThumbnails{0};
std::atomic<bool> gWarnedSmallSource{false};

const char16_t* boolText(bool v) { return v ? u"true" : u"false"; }

int32_t evenDown(int32_t v) { return v >= 0 ? v & ~1 : -((-v + 1) & ~1); }

}  // namespace

ZTScreenThumbnailCache::ZTScreenThumbnailCache()
    : transform_(std::make_unique<ZTImageTransform>(&geometry_)), timing_(u"thumbnail cache"),
      mutex_(u"thumbnail mutex") {
  geometry_.setScaleMode(1);
  geometry_.setDisplaySize(192, 192);
}

ZTScreenThumbnailCache::~ZTScreenThumbnailCache() {
  gLiveThumbnails -= static_cast<int32_t>(thumbnails_.size());
  thumbnails_.clear();
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"### thumbnails [%d] remaining ###", gLiveThumbnails.load());
}

ZTResult ZTScreenThumbnailCache::setIsActive(bool active) {
  std::lock_guard<ZTMutex> hold(mutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- >[%s] currently[%s]", u"ZTScreenThumbnailCache::setIsActive()",
        boolText(active), boolText(active_));
  active_ = active;
  if (!active) {
    gLiveThumbnails -= static_cast<int32_t>(thumbnails_.size());
    thumbnails_.clear();
  }
  return ZTError::eNoError;
}

ZTResult ZTScreenThumbnailCache::setSourceSize(int32_t w, int32_t h) {
  std::lock_guard<ZTMutex> hold(mutex_);
  return setSourceSizeLocked(w, h);
}

ZTResult ZTScreenThumbnailCache::setSourceSizeLocked(int32_t w, int32_t h) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s --> [%d,%d]", u"ZTScreenThumbnailCache::setSourceSize()", w, h);
  if (maxSize_ <= 0) return ZTError::eNotInitialized;
  sourceSize_ = {w, h};
  // One side at most 0 gives no meaningful aspect: refused like both.
  if (w <= 0 || h <= 0) return ZTError::eNotInitialized;
  int32_t tw, th;
  if (fixed_.width != 0 && fixed_.height != 0) {
    const float a = static_cast<float>(w) / static_cast<float>(h);
    tw = fixed_.width;
    th = static_cast<int32_t>(static_cast<double>(fixed_.width) / a);
    if (th > fixed_.height) {
      tw = static_cast<int32_t>(static_cast<double>(a) * fixed_.height);
      th = fixed_.height;
      if (tw > fixed_.width) ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"we have a problem...");
    }
    imageSize_ = fixed_;
  } else if (fixedHeight_ != 0) {
    th = fixedHeight_;
    tw = static_cast<int32_t>(static_cast<double>(w) / h * fixedHeight_);
    imageSize_ = {tw, th};
  } else {
    if (h < w) {
      tw = maxSize_;
      th = static_cast<int32_t>(static_cast<double>(h) / w * maxSize_);
    } else {
      tw = static_cast<int32_t>(static_cast<double>(w) / h * maxSize_);
      th = maxSize_;
    }
    imageSize_ = {tw, th};
  }
  if (ZTSize{tw, th} != thumbSize_) sizeChanged_ = true;
  thumbSize_ = {tw, th};
  halfMode_ = tw < w / 2 && th < h / 2;
  if (halfMode_) {
    geometry_.setSourceSize(w / 2, h / 2);
    geometry_.setDisplaySize(tw, th);
    if (!halfImage_ || halfImage_->getSize() != ZTSize{w / 2, h / 2}) {
      halfImage_ = ZTImageUtils::createImage({w / 2, h / 2}, 32);
      if (!halfImage_) return ZTError::eNoMemory;
    }
  } else {
    geometry_.setSourceSize(w, h);
    geometry_.setDisplaySize(tw, th);
    halfImage_.reset();
  }
  sourceChanged_ = true;
  return ZTError::eNoError;
}

ZTResult ZTScreenThumbnailCache::setMaxThumbnailSize(int32_t n) {
  std::lock_guard<ZTMutex> hold(mutex_);
  return resize(u"ZTScreenThumbnailCache::setMaxThumbnailSize()", n, maxSize_);
}

ZTResult ZTScreenThumbnailCache::setThumbnailHeight(int32_t n) {
  std::lock_guard<ZTMutex> hold(mutex_);
  return resize(u"ZTScreenThumbnailCache::setThumbnailHeight()", n, fixedHeight_);
}

ZTResult ZTScreenThumbnailCache::resize(const char16_t* name, int32_t n, int32_t& field) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- [%d] currently[%d]", name, n, field);
  if (n <= 0) return ZTError::eBadParameter;
  field = n;
  // Without a source size yet there is nothing to recompute.
  ZTResult r = setSourceSizeLocked(sourceSize_.width, sourceSize_.height);
  return r.getCode() == ZTError::eNotInitialized ? ZTResult(ZTError::eNoError) : r;
}

ZTResult ZTScreenThumbnailCache::setMinUpdateInterval(int32_t ms) {
  std::lock_guard<ZTMutex> hold(mutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- (%d) currently[%d]",
        u"ZTScreenThumbnailCache::setMinUpdateInterval()", ms, static_cast<int32_t>(minIntervalUs_ / 1000));
  minIntervalUs_ = static_cast<uint64_t>(std::max(0, ms)) * 1000;
  return ZTError::eNoError;
}

ZTResult ZTScreenThumbnailCache::setThumbnailSize(const ZTSize& size, uint32_t color) {
  std::lock_guard<ZTMutex> hold(mutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- size%s color[%x]", u"ZTScreenThumbnailCache::setThumbnailSize()",
        size.toString().c_str(), color);
  fixed_ = size;
  background_ = color;
  return setSourceSizeLocked(sourceSize_.width, sourceSize_.height);
}

ZTResult ZTScreenThumbnailCache::createThumbnail(int32_t epoch, const std::shared_ptr<ZTImage>& source,
                                                 const ZTRect& update) {
  std::lock_guard<ZTMutex> hold(mutex_);
  if (!source) {
    return ZTResult(ZTError::eBadParameter, u"%s -- epoch[%d] -- no srcImage",
                    u"ZTScreenThumbnailCache::createThumbnail()", epoch);
  }
  const uint64_t now = ZTClock::microseconds();
  if (hasLast_ && now - lastUs_ < minIntervalUs_) {
    pending_.unionWith(update);
    return ZTError::eNoError;
  }
  uilib::ZTElapsedTimeScope timed(&timing_);
  return createLocked(epoch, source, update);
}

ZTResult ZTScreenThumbnailCache::createLocked(int32_t epoch, const std::shared_ptr<ZTImage>& source,
                                              const ZTRect& update) {
  auto image = ZTImageUtils::createImage(imageSize_, 32);
  if (!image) return ZTError::eNoMemory;
  ZTRect r = update;
  r.unionWith(pending_);
  pending_ = {};
  const ZTRect whole{0, 0, sourceSize_.width, sourceSize_.height};
  if (!thumbnails_.empty() && r.getSize() != sourceSize_ && !sourceChanged_ && !sizeChanged_) {
    const auto& last = thumbnails_.back().image;
    ZTResult c = ZTImageUtils::copy(image.get(), {0, 0, image->getWidth(), image->getHeight()}, last.get(), {});
    if (c.isError()) return ztResultAt(c, ZT_HERE);
    r = {evenDown(r.left - 4), evenDown(r.top - 4), evenDown(r.right + 5), evenDown(r.bottom + 5)};
    r.intersectWith(whole);
  } else {
    r = whole;
    if (imageSize_ != thumbSize_) {
      ZTResult f = ZTDrawingWin32::fillImage(image.get(), background_);
      if (f.isError()) return ztResultAt(f, ZT_HERE);
    }
  }
  sourceChanged_ = sizeChanged_ = false;
  if (r.isEmpty()) return ZTError::eNoError;
  if ((source->getWidth() < r.width() || source->getHeight() < r.height()) && !gWarnedSmallSource.exchange(true)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"%s -- src image size not large enough. using the correct image? update[%d %d] image[%d %d]",
          u"ZTScreenThumbnailCache::createThumbnail()", r.width(), r.height(), source->getWidth(), source->getHeight());
  }
  std::shared_ptr<ZTImage> target = image;
  const int32_t mx = (fixed_.width - thumbSize_.width) / 2, my = (fixed_.height - thumbSize_.height) / 2;
  if (imageSize_ != thumbSize_ && (mx > 0 || my > 0)) {
    target = ZTSubImage::make(image, {mx, my, mx + thumbSize_.width, my + thumbSize_.height});
    if (!target) return ZTError::eNoMemory;
  }
  ZTResult d = drawRegion(source, r, target);
  if (d.isError()) return ztResultAt(d, ZT_HERE);
  const uint64_t now = ZTClock::microseconds();
  thumbnails_.push_back({epoch, r, image, static_cast<uint32_t>(now / 1000)});
  ++gLiveThumbnails;
  peak_ = std::max(peak_, static_cast<int32_t>(thumbnails_.size()));
  if (static_cast<int32_t>(thumbnails_.size()) > maxCount_) {
    thumbnails_.pop_front();
    --gLiveThumbnails;
    ++evictions_;
  }
  lastUs_ = now;
  hasLast_ = true;
  for (IZTThumbnailListener* l : listeners_) l->handleThumbnailEvent(0, epoch);
  return ZTError::eNoError;
}

ZTResult ZTScreenThumbnailCache::drawRegion(const std::shared_ptr<ZTImage>& sourceIn, ZTRect r,
                                            const std::shared_ptr<ZTImage>& target) {
  if (!transform_) return ZTError::eNotInitialized;
  if (r.isEmpty()) return ZTError::eNoError;
  std::shared_ptr<ZTImage> source = sourceIn;
  if (halfMode_) {
    const ZTRect r2{r.left / 2, r.top / 2, r.right / 2, r.bottom / 2};
    std::shared_ptr<ZTImage> part = source->getSize() == r.getSize() ? source : ZTSubImage::make(source, r);
    auto half = ZTSubImage::make(halfImage_, r2);
    if (!part || !half) return ZTError::eBadParameter;
    ZTResult h = ZTImageUtils::downsampleByTwo(half.get(), part.get());
    if (h.isError()) return ztResultAt(h, ZT_HERE);
    source = halfImage_;
    r = r2;
  }
  auto view = ZTSubImage::make(source, r);
  if (!view) return ZTError::eBadParameter;
  ZTRect display = r;
  geometry_.sourceRectToDisplay(display);
  return transform_->draw(target.get(), view.get(), display, {r.left, r.top});
}

std::shared_ptr<ZTImage> ZTScreenThumbnailCache::getThumbnail(int32_t& epoch) {
  std::lock_guard<ZTMutex> hold(mutex_);
  const Thumbnail* before = nullptr;
  for (const Thumbnail& t : thumbnails_) {
    if (t.epoch == epoch) return t.image;
    if (t.epoch > epoch) {
      if (!before) return nullptr;
      epoch = before->epoch;
      return before->image;
    }
    before = &t;
  }
  return nullptr;
}

ZTResult ZTScreenThumbnailCache::discardThumbnails(int32_t epoch) {
  std::lock_guard<ZTMutex> hold(mutex_);
  if (epoch == -1) {
    gLiveThumbnails -= static_cast<int32_t>(thumbnails_.size());
    thumbnails_.clear();
    return ZTError::eNoError;
  }
  auto it = std::find_if(thumbnails_.begin(), thumbnails_.end(), [epoch](const Thumbnail& t) { return t.epoch >= epoch; });
  if (it == thumbnails_.end()) return ZTError::eNoError;
  gLiveThumbnails -= static_cast<int32_t>(std::distance(thumbnails_.begin(), it));
  thumbnails_.erase(thumbnails_.begin(), it);
  return ZTError::eNoError;
}

ZTResult ZTScreenThumbnailCache::setMaxThumbnailCount(int32_t n) {
  std::lock_guard<ZTMutex> hold(mutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- [%d] current[%d]",
        u"ZTScreenThumbnailCache::setMaxThumbnailCount()", n, maxCount_);
  maxCount_ = n;
  return ZTError::eNoError;
}

int32_t ZTScreenThumbnailCache::getLastEpoch() {
  std::lock_guard<ZTMutex> hold(mutex_);
  return thumbnails_.empty() ? -1 : thumbnails_.back().epoch;
}

double ZTScreenThumbnailCache::getScale() {
  std::lock_guard<ZTMutex> hold(mutex_);
  return halfMode_ ? geometry_.getScale() / 2 : geometry_.getScale();
}

void ZTScreenThumbnailCache::addListener(IZTThumbnailListener* l) {
  if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}

void ZTScreenThumbnailCache::removeListener(IZTThumbnailListener* l) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}
