/*
 * Fills the record of one capture step: addRect grows the changed region, addImage stacks layers
 * with the newest on top, and an open and close pair adds elapsed microseconds to a timer slot.
 */
#include "capture/screen/ZTScreenChangeInfo.h"

#include "runtime/core/ZTClock.h"

void ZTCaptureStepStats::open(int32_t i) { slots[static_cast<size_t>(i)].start = ZTClock::microseconds(); }

void ZTCaptureStepStats::close(int32_t i) {
  Slot& s = slots[static_cast<size_t>(i)];
  s.total += ZTClock::microseconds() - s.start;
}

ZTScreenChangeInfo::ZTScreenChangeInfo() : region(std::make_shared<ZTRegion>()) {}

ZTResult ZTScreenChangeInfo::addRect(const ZTRect& rect) {
  if (!region) return ZTError::ePreconditionFailed;
  if (rect.isEmpty()) return ZTError::eBadParameter;
  // Just the first rectangle lands in these two fields; later ones grow the region alone.
  if (exactRect.isEmpty()) exactRect = rect;
  if (estimatedRect.isEmpty()) estimatedRect = rect;
  region->unionRect(rect);
  return ZTError::eNoError;
}

ZTResult ZTScreenChangeInfo::addImage(const std::shared_ptr<ZTImage>& image, ZTPoint origin) {
  if (!image) return ZTError::eBadParameter;
  return addImage(image, ZTRect{origin.x, origin.y, origin.x + image->getWidth(), origin.y + image->getHeight()});
}

ZTResult ZTScreenChangeInfo::addImage(const std::shared_ptr<ZTImage>& image, const ZTRect& rectIn) {
  if (!image) return ZTError::eBadParameter;
  ZTRect rect = rectIn;
  // An empty rectangle keeps its corner and takes the image's size: 5,5,5,5 with a 20x10 image
  // becomes 5,5,25,15.
  if (rect.isEmpty()) rect = {rect.left, rect.top, rect.left + image->getWidth(), rect.top + image->getHeight()};
  layers.push_front(Layer{image, rect, ZTRegion(rect)});
  return ZTError::eNoError;
}
