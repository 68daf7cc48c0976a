// MemoryDC: off-screen painting of a part of a context. The caller draws on dc() in the target's
// own coordinates; flush copies exactly the painted rectangle back and frees the buffer (the
// destructor flushes when the caller did not).
#pragma once

#include "pal/gui/PalGuiPaint.h"

namespace uilib {

class MemoryDC {
 public:
  // An empty rectangle paints the target's clip box.
  MemoryDC(pal::DcHandle target, const pal::Rect& rect);
  ~MemoryDC();
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;

  pal::DcHandle dc() const { return memory_; }
  const pal::Rect& rect() const { return rect_; }
  void flush();

 private:
  pal::DcHandle target_;
  pal::DcHandle memory_ = 0;
  pal::BitmapHandle bitmap_ = 0;
  pal::GdiObject previous_ = 0;
  pal::Rect rect_;
};

}  // namespace uilib
