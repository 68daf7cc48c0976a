#include "uilib/draw/MemoryDC.h"

#include <algorithm>

namespace uilib {

MemoryDC::MemoryDC(pal::DcHandle target, const pal::Rect& rect) : target_(target), rect_(rect) {
  if (rect_.empty()) pal::getClipBox(target, rect_);
  memory_ = pal::createCompatibleDC(target);
  // The bitmap reaches from the origin, so the caller draws in the target's coordinates.
  bitmap_ = pal::createCompatibleBitmap(target, std::max(1, rect_.right), std::max(1, rect_.bottom));
  if (!memory_ || !bitmap_) return;
  previous_ = pal::selectObject(memory_, bitmap_);
  pal::excludeClipRect(memory_, 0, 0, rect_.right, rect_.top);
  pal::excludeClipRect(memory_, 0, 0, rect_.left, rect_.bottom);
}

MemoryDC::~MemoryDC() { flush(); }

void MemoryDC::flush() {
  if (!memory_) return;
  if (bitmap_) {
    pal::bitBlt(target_, rect_.left, rect_.top, rect_.width(), rect_.height(), memory_, rect_.left, rect_.top,
                pal::win32::SRCCOPY_);
    pal::selectObject(memory_, previous_);
    pal::deleteObject(bitmap_);
    bitmap_ = 0;
  }
  pal::deleteDC(memory_);
  memory_ = 0;
}

}  // namespace uilib
