// ZTStampToolWin32: the stamp shared by all annotators, a small arrow-shaped tool window in the
// stamping participant's colour whose tip marks the stamped point. It takes no input itself: a
// stamp click that lands on its close box hides it.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/annotation/ZTAnnotationTool.h"
#include "screenshare/annotation/ZTAnnotationTools.h"

class ZTStampToolWin32 : public ZTStampTool {
 public:
  static constexpr int32_t kWidth = 40;
  static constexpr int32_t kHeight = 30;
  // In window coordinates, right and bottom exclusive.
  static constexpr ZTRect kCloseBox{-2, 7, 12, 21};

  explicit ZTStampToolWin32(ZTScreenOverlayPtr screen) : screen_(std::move(screen)) {}
  ~ZTStampToolWin32() override;

  // Makes the hidden window "stampy" at (100, 100); 2020 (eUnexpected) when it cannot be made.
  ZTResult init() override;
  // A click on the close box of the shown stamp hides it (2013, eIncomplete); any other puts the
  // tip on the point and shows the stamp.
  ZTResult drawPoint(ZTPoint point) override;
  ZTResult show(bool visible) override;
  // The window's top-left at (x - 33, y - 15).
  ZTResult moveTo(ZTPoint point) override;
  ZTResult setOwner(uint32_t participant, uint32_t color, bool repaint) override;

  bool isVisible() const;
  ZTRect windowRect() const;
  pal::ScreenOverlay::ToolWindow window() const { return window_; }
  // The arrow's outline in window coordinates, and its pixels in `color` (0x00BBGGRR) as the
  // window shows them (0x00RRGGBB, kWidth × kHeight).
  static std::vector<pal::Point> outline();
  static std::vector<uint32_t> decoration(uint32_t color);

 private:
  ZTScreenOverlayPtr screen_;
  pal::ScreenOverlay::ToolWindow window_ = 0;
};
