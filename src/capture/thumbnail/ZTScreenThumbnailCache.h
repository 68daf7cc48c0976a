// ZTScreenThumbnailCache: a short history of reduced copies of a changing screen, one per update
// epoch. Partial updates copy the previous thumbnail and resample only the widened changed part;
// large reductions go through an exact 2 x 2 average first. Every operation that reads or changes
// thumbnails or sizes holds the "thumbnail mutex", listeners are called with it held.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "capture/image/ZTImage.h"
#include "capture/transform/ZTImageTransform.h"
#include "runtime/sync/ZTMutex.h"
#include "uilib/stats/ZTElapsedTimeAvg.h"

class IZTThumbnailListener {
 public:
  virtual ~IZTThumbnailListener() = default;
  virtual void handleThumbnailEvent(int32_t kind, int32_t epoch) = 0;
};

class ZTScreenThumbnailCache {
 public:
  struct Thumbnail {
    int32_t epoch;
    ZTRect rect;
    std::shared_ptr<ZTImage> image;
    uint32_t createdMs;
  };

  ZTScreenThumbnailCache();
  virtual ~ZTScreenThumbnailCache();

  virtual ZTResult setIsActive(bool active);
  virtual bool isActive() const { return active_; }
  virtual ZTResult setSourceSize(int32_t width, int32_t height);
  virtual ZTResult setMaxThumbnailSize(int32_t size);
  virtual ZTResult setMinUpdateInterval(int32_t ms);
  virtual ZTResult setThumbnailSize(const ZTSize& size, uint32_t color);
  virtual ZTResult createThumbnail(int32_t epoch, const std::shared_ptr<ZTImage>& source, const ZTRect& update);
  virtual std::shared_ptr<ZTImage> getThumbnail(int32_t& epoch);
  virtual ZTResult discardThumbnails(int32_t epoch);
  virtual ZTResult setMaxThumbnailCount(int32_t count);
  virtual int32_t getLastEpoch();
  virtual ZTResult setThumbnailHeight(int32_t height);
  virtual const ZTSize& getThumbnailSize() const { return thumbSize_; }
  virtual double getScale();
  virtual void addListener(IZTThumbnailListener* listener);
  virtual void removeListener(IZTThumbnailListener* listener);

  const ZTSize& getImageSize() const { return imageSize_; }
  bool isHalfMode() const { return halfMode_; }
  const std::shared_ptr<ZTImage>& getHalfImage() const { return halfImage_; }
  int32_t getEvictions() const { return evictions_; }
  size_t getCount() const { return thumbnails_.size(); }

 private:
  ZTResult setSourceSizeLocked(int32_t width, int32_t height);
  ZTResult resize(const char16_t* name, int32_t n, int32_t& field);
  ZTResult drawRegion(const std::shared_ptr<ZTImage>& source, ZTRect region, const std::shared_ptr<ZTImage>& target);
  ZTResult createLocked(int32_t epoch, const std::shared_ptr<ZTImage>& source, const ZTRect& update);

  bool active_ = true;
  bool sourceChanged_ = false;
  bool sizeChanged_ = false;
  int32_t maxCount_ = 50;
  int32_t peak_ = 0;
  int32_t evictions_ = 0;
  int32_t maxSize_ = 192;
  int32_t fixedHeight_ = 0;
  uint64_t minIntervalUs_ = 0;
  ZTSize thumbSize_{192, 192};
  ZTSize imageSize_;
  ZTSize sourceSize_;
  std::list<Thumbnail> thumbnails_;
  ZTCoordinateTransform geometry_;
  std::unique_ptr<ZTImageTransform> transform_;
  std::shared_ptr<ZTImage> halfImage_;
  uint64_t lastUs_ = 0;
  bool hasLast_ = false;
  ZTRect pending_;
  uilib::ZTElapsedTimeAvg timing_;
  bool halfMode_ = false;
  uint32_t background_ = 0;
  ZTSize fixed_;
  std::vector<IZTThumbnailListener*> listeners_;
  ZTMutex mutex_;
};
