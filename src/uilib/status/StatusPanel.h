// StatusPanel: the viewer's dark status strip: square top corners, rounded bottom corners, a
// two-band grey gradient, and optional images at its top-left and bottom-right corners.
#pragma once

#include <cstdint>

#include "uilib/panel/Panel.h"

namespace uilib {

class StatusPanel : public Panel {
 public:
  static constexpr intptr_t kControlId = 37093;
  static constexpr uint16_t kLeftImage = 12080;
  static constexpr uint16_t kRightImage = 12081;

  StatusPanel() = default;
  ~StatusPanel() override;

  using Panel::create;
  // Missing images are simply not drawn.
  bool create(ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect);
  void setBoundsAndLayout(const pal::Rect& rect);
  virtual void updateLayout();
  void updateRegion();
  void showImages(bool left, bool right) {
    showLeft_ = left;
    showRight_ = right;
  }

  void paint(const pal::PaintInfo& info) override;

 private:
  pal::BitmapHandle left_ = 0;
  pal::BitmapHandle right_ = 0;
  int32_t rightWidth_ = 0;
  int32_t rightHeight_ = 0;
  int32_t leftWidth_ = 0;
  int32_t leftHeight_ = 0;
  pal::RegionHandle region_ = 0;
  bool showLeft_ = true;
  bool showRight_ = true;
};

}  // namespace uilib
