// ZTScreenChangeInfo: the change record of one capture step: the changed region and the layers of
// images that cover it (front = last added = topmost), with the estimated and exact rectangles.
// ZTCaptureStepStats: the per-step timer slots that travel with it.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>

#include "capture/image/ZTImage.h"
#include "capture/screen/ZTRegion.h"

struct ZTCaptureStepStats {
  struct Slot {
    uint64_t start = 0;
    uint64_t total = 0;
  };
  std::array<Slot, 25> slots{};
  void open(int32_t i);
  void close(int32_t i);
};

// Opens slot i for the scope's lifetime; a null record is ignored.
class ZTCaptureStepTimer {
 public:
  ZTCaptureStepTimer(ZTCaptureStepStats* stats, int32_t slot) : stats_(stats), slot_(slot) {
    if (stats_) stats_->open(slot_);
  }
  ~ZTCaptureStepTimer() {
    if (stats_) stats_->close(slot_);
  }

 private:
  ZTCaptureStepStats* stats_;
  int32_t slot_;
};

class ZTScreenChangeInfo {
 public:
  struct Layer {
    std::shared_ptr<ZTImage> image;
    ZTRect rect;
    ZTRegion region;
  };

  ZTScreenChangeInfo();

  // ePreconditionFailed without a region, eBadParameter for an empty rectangle.
  ZTResult addRect(const ZTRect& rect);
  ZTResult addImage(const std::shared_ptr<ZTImage>& image, ZTPoint origin);
  ZTResult addImage(const std::shared_ptr<ZTImage>& image, const ZTRect& rect);

  std::shared_ptr<ZTRegion> region;
  std::list<Layer> layers;
  ZTRect estimatedRect;
  ZTRect exactRect;
  bool fullUpdate = false;
  std::shared_ptr<ZTImage> screenImage;
  std::shared_ptr<ZTImage> updateImage;
  std::shared_ptr<ZTCaptureStepStats> stats;
};
