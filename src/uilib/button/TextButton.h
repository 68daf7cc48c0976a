// TextButton: a flat, text-only push button on a copy of its parent's background. It lights up
// while hovered, darkens while pressed and, released over itself, posts WM_COMMAND with its id to
// its top-level window. Its "active" look (hover colour, pressed look, separator stripe) can be
// switched off. UI thread only.
#pragma once

#include "uilib/panel/Panel.h"

namespace uilib {

class TextButton : public Panel {
 public:
  static constexpr pal::Color kHoverColor = 0xE3C391;  // RGB(145,195,227)

  TextButton() = default;
  ~TextButton() override;

  void setText(const ZTString& text) override;
  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  void paint(const pal::PaintInfo& info) override;
  bool create(ModuleInstance module, pal::WindowHandle parent, intptr_t controlId, const pal::Rect& rect) override;
  uint32_t getExStyle() const override;

  void setFont(pal::FontHandle font);
  void setActive(bool active);
  bool isHovering() const { return hovering_; }
  bool isPressed() const { return pressed_; }

  // The pressed text colour: the colour's lightness halved, hue and saturation kept.
  static pal::Color pressedColor(pal::Color color);

 private:
  void copyParentBackground(pal::DcHandle dc, const pal::Rect& clip);

  pal::FontHandle font_ = 0;
  bool hovering_ = false;
  bool pressed_ = false;
  bool capturing_ = false;
  bool active_ = true;
};

}  // namespace uilib
