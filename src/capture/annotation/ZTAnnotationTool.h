// The bases of the annotation tools (pen, highlighter, spotlight and the shared stamp derive from
// them) and the transparent window's placement and visibility helpers. The engine, the
// annotators and the tools' window forms live with screen sharing.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/image/ZTGeometry.h"
#include "runtime/core/ZTResult.h"

class ZTAnnotationTool {
 public:
  virtual ~ZTAnnotationTool() = default;
  virtual ZTResult init() { return ZTError::eNoError; }
  virtual ZTResult setColor(uint32_t color) {
    color_ = color;
    return ZTError::eNoError;
  }
  virtual ZTResult setActive(bool) { return ZTError::eNoError; }
  virtual bool paintsOnScreen() const { return true; }
  virtual ZTResult drawPoint(ZTPoint point) { return drawLine(point, point); }
  virtual ZTResult drawLine(ZTPoint, ZTPoint) { return ZTError::eNoError; }
  virtual ZTResult endStroke() { return ZTError::eNoError; }

  int32_t getWidth() const { return width_; }
  uint32_t getColor() const { return color_; }

 protected:
  int32_t width_ = 0;
  // 0x00BBGGRR, the system's byte order.
  uint32_t color_ = 0;
};

class ZTStampTool : public ZTAnnotationTool {
 public:
  // Matches no participant.
  static constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

  ZTStampTool() {
    width_ = 1;
    color_ = 0x3232C8;
  }
  bool paintsOnScreen() const override { return false; }
  // Moves the stamp there and shows it; their results are ignored.
  ZTResult drawPoint(ZTPoint point) override;
  ZTResult drawLine(ZTPoint, ZTPoint) override { return ZTError::eNoError; }
  virtual ZTResult show(bool) { return ZTError::eNoError; }
  virtual ZTResult moveTo(ZTPoint) { return ZTError::eNoError; }
  virtual ZTResult setOwner(uint32_t participant, uint32_t color, bool redraw);
  uint32_t getOwner() const { return owner_; }

 private:
  uint32_t owner_ = kNoOwner;
};

// The annotation windows' form: a hidden top-most popup tool window of its own class (registered
// on first use) with `extraStyle` added, on `rect`; 0 when it cannot be made.
uint64_t ztCreateAnnotationWindow(const char16_t* className, const char16_t* title, uint32_t extraStyle,
                                  const ZTRect& rect);

class ZTTransparentWindow {
 public:
  ZTTransparentWindow() = default;
  // Places and shows a window it does not own.
  ZTTransparentWindow(uint64_t window, int32_t displayBpp) : window_(window), displayBpp_(displayBpp) {}
  ~ZTTransparentWindow();
  ZTTransparentWindow(const ZTTransparentWindow&) = delete;
  ZTTransparentWindow& operator=(const ZTTransparentWindow&) = delete;

  // Makes its own click-through, top-most tool window ("transparent", "seethru") over the
  // virtual screen, hidden, with the screen's depth.
  ZTResult init();
  void setRect(const ZTRect& rect);
  // Shown only on displays of more than 8 bits; hidden always.
  void show(bool visible);
  void setDisplayBPP(int32_t bits) { displayBpp_ = bits; }
  uint64_t window() const { return window_; }

 private:
  uint64_t window_ = 0;
  int32_t displayBpp_ = 0;
  bool owned_ = false;
};
