// SystemMessage: a small translucent popup with one line of status text over a window of the
// customer UI: an optional 16 × 16 icon, a bold heading and a message, pale grey on black, hidden
// again after four seconds. Style 0 floats with all corners rounded; style 1 hangs from a bar
// above it, with only its lower corners rounded and a grey outline. Mouse input passes through.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiIcon.h"
#include "uilib/window/BaseWindow.h"

namespace uilib {

class SystemMessage : public BaseWindow {
 public:
  static constexpr uint64_t kTimer = 17;
  static constexpr uint32_t kTimeoutMs = 4000;
  static constexpr uint32_t kHeadingSuffix = 37686;

  SystemMessage() = default;
  ~SystemMessage() override;

  bool init(ModuleInstance module, pal::WindowHandle parent, int32_t style, uint8_t alpha);
  void setMessage(int32_t iconType, const ZTString& heading, const ZTString& message);
  void setPosition(int32_t x, int32_t y) {
    x_ = x;
    y_ = y;
  }
  void applyPosition();
  void startTimer();
  void showMessage();
  void hide();
  int32_t getWidth() const { return width_; }
  int32_t getHeight() const { return height_; }
  bool isShownFlagSet() const { return shown_; }
  const ZTString& heading() const { return heading_; }
  const ZTString& message() const { return message_; }

  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  void onTimer(uint64_t wParam, int64_t lParam) override;
  void paint(const pal::PaintInfo& info) override;

  // The icon resource of an icon type, 0 for none.
  static uint32_t iconResource(int32_t iconType);

 private:
  void measure();
  void updateRegion();
  void paintText(pal::DcHandle dc, const pal::Rect& client, int32_t textTop);

  ZTString heading_;
  ZTString message_;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t iconWidth_ = 0;
  int32_t iconHeight_ = 0;
  int32_t headingWidth_ = 0;
  int32_t boldLineHeight_ = 0;
  int32_t messageWidth_ = 0;
  int32_t lineHeight_ = 0;
  bool shown_ = false;
  pal::FontHandle normalFont_ = 0;
  pal::FontHandle boldFont_ = 0;
  pal::RegionHandle region_ = 0;
  int32_t style_ = -1;
  int32_t iconType_ = 0;
  pal::IconHandle icon_ = 0;
};

}  // namespace uilib
