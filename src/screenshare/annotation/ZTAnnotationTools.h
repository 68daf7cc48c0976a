// The drawing side of annotation on the sharing computer: the brushes (pen, highlighter,
// spotlight) and the annotator base that turns mouse-down, -move and -up into calls on its
// current tool. Pen and highlighter paint straight onto the screen over every window
// (pal::ScreenOverlay); nothing keeps what was drawn, so erasing repaints the whole screen.
//
// Colours are 0x00BBGGRR. Tool numbers: 0 none, 1 pen, 2 highlighter, 3 spotlight, 4 stamp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/annotation/ZTAnnotationTool.h"
#include "pal/gui/PalGuiScreenOverlay.h"
#include "runtime/core/ZTString.h"

using ZTScreenOverlayPtr = std::shared_ptr<pal::ScreenOverlay>;

namespace ztannotation {

enum Tool : int32_t { eNone = 0, ePen = 1, eHighlighter = 2, eSpotlight = 3, eStamp = 4 };
// Mouse flag of a held Shift.
constexpr uint32_t kShift = 0x01;
// 0x00BBGGRR to the overlay's 0x00RRGGBB.
uint32_t overlayColor(uint32_t bgr);

}  // namespace ztannotation

// The time of the last annotation activity: one tick for the process. The host reads how long
// ago it was.
class ZTAnnotationActivity {
 public:
  static void record();
  // 0 until the first record.
  static uint32_t lastTick();
};

class ZTPenBrushWin32 : public ZTAnnotationTool {
 public:
  ZTPenBrushWin32(int32_t width, uint32_t color, ZTScreenOverlayPtr screen);
  // Without a screen nothing is drawn (success).
  ZTResult drawLine(ZTPoint from, ZTPoint to) override;

 protected:
  ZTScreenOverlayPtr screen_;
};

// Masks the covered pixels with its colour (red and green stay) and lightens them by 0x20 in red
// and green. On an 8-bit screen, whose pixels are palette indices, it stamps its bitmap along
// the line instead.
class ZTHighlighterBrushWin32 : public ZTPenBrushWin32 {
 public:
  static constexpr uint32_t kLighten = 0x002020;
  ZTHighlighterBrushWin32(int32_t width, uint32_t color, uint32_t bitmapId, ZTScreenOverlayPtr screen);
  // eNullPointer, drawing nothing, when an 8-bit screen needs the bitmap and the resource module
  // has none of that id.
  ZTResult drawLine(ZTPoint from, ZTPoint to) override;
  uint32_t bitmapId() const { return bitmapId_; }
  // Where the bitmap's top-left corner goes, in order, for a line from `from` to `to` with a
  // brush `width` wide: one stamp per pixel step of the longer axis, each on an odd x + y so
  // that the stamps' dots meet on one grid.
  static std::vector<pal::Point> stampPositions(ZTPoint from, ZTPoint to, int32_t width);

 private:
  ZTResult stampLine_(ZTPoint from, ZTPoint to);

  uint32_t bitmapId_;
  pal::OverlayImage bitmap_;  // loaded at first use
};

// Only changes the pointer's shape while it is the current tool.
class ZTSpotlightBrush : public ZTAnnotationTool {
 public:
  using SetCursor = std::function<void(const std::string& cursor)>;
  ZTSpotlightBrush(SetCursor setCursor, int32_t bitsPerPixel);
  using ZTAnnotationTool::init;
  // The cursor of `highId` on screens of more than 15 bits, else of `lowId`.
  ZTResult init(uint32_t lowId, uint32_t highId);
  void setDisplayBPP(int32_t bits);
  ZTResult setActive(bool on) override;
  bool paintsOnScreen() const override { return false; }
  ZTResult drawLine(ZTPoint, ZTPoint) override { return ZTError::eNoError; }
  uint32_t cursorId() const { return cursorId_; }

 private:
  SetCursor setCursor_;
  int32_t bpp_;
  uint32_t lowId_ = 0, highId_ = 0, cursorId_ = 0;
};

class ZTBaseAnnotationTools {
 public:
  explicit ZTBaseAnnotationTools(ZTScreenOverlayPtr screen) : screen_(std::move(screen)) {}
  virtual ~ZTBaseAnnotationTools() = default;
  ZTBaseAnnotationTools(const ZTBaseAnnotationTools&) = delete;
  ZTBaseAnnotationTools& operator=(const ZTBaseAnnotationTools&) = delete;

  virtual ZTResult setup(int32_t participant, uint32_t color, const ZTString& name);
  // Clears drawn, button down and the last point.
  virtual ZTResult reset();
  virtual ZTResult setStampTool(const std::shared_ptr<ZTStampTool>& stamp);
  // x and y may be snapped in place (Shift).
  virtual ZTResult mouseDown(int32_t& x, int32_t& y, uint32_t flags);
  virtual ZTResult mouseMove(int32_t& x, int32_t& y, uint32_t flags);
  virtual ZTResult mouseUp();
  virtual ZTResult moveCursor(int32_t, int32_t) { return ZTError::eNoError; }
  // Repaints the screen when something was drawn and `repaint` is set; clears drawn.
  virtual ZTResult erase(bool repaint);
  virtual ZTResult restore() { return ZTError::eNoError; }

  int32_t participant() const { return participant_; }
  uint32_t color() const { return color_; }
  const ZTString& name() const { return name_; }
  int32_t currentToolNumber() const { return toolNumber_; }
  const std::shared_ptr<ZTAnnotationTool>& currentTool() const { return tool_; }
  bool isButtonDown() const { return buttonDown_; }
  bool hasDrawn() const { return drawn_; }
  ZTPoint lastPoint() const { return {lastX_, lastY_}; }
  int32_t constrainedAxis() const { return axis_; }

 protected:
  void constrain_(int32_t& x, int32_t& y, uint32_t flags);

  int32_t toolNumber_ = 0;
  std::shared_ptr<ZTAnnotationTool> tool_;
  std::shared_ptr<ZTStampTool> stamp_;
  bool drawn_ = false;
  bool buttonDown_ = false;
  int32_t lastX_ = 0;
  int32_t lastY_ = 0;
  int32_t participant_ = -1;
  uint32_t color_ = 0;
  ZTString name_;
  bool constrainArmed_ = false;
  int32_t axis_ = -1;  // -1 undecided, 0 horizontal, 1 vertical
  ZTScreenOverlayPtr screen_;
};
