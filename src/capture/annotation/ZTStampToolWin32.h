// ZTStampToolWin32: the shared stamp as a small top-most tool window ("stampWindow", "stampy")
// that marks the last point a participant stamped. The window belongs to the thread that called
// `init`; `show` and `moveTo` answer 2007 (eNotInitialized) before it exists. What the marker
// paints is screen sharing's; a redraw here only asks the window to paint again.
#pragma once

#include <cstdint>

#include "capture/annotation/ZTAnnotationTool.h"

class ZTStampToolWin32 : public ZTStampTool {
 public:
  // The marker's size; moveTo puts the stamped point 33 pixels in and 15 down.
  static constexpr int32_t kWidth = 66;
  static constexpr int32_t kHeight = 30;

  ZTStampToolWin32() = default;
  ~ZTStampToolWin32() override;

  ZTResult init() override;
  ZTResult show(bool visible) override;
  // The window's top-left at (x - 33, y - 15), its size kept, top-most.
  ZTResult moveTo(ZTPoint point) override;
  ZTResult setOwner(uint32_t participant, uint32_t color, bool redraw) override;
  uint64_t window() const { return window_; }

 private:
  uint64_t window_ = 0;
};
