// ButtonEx: the stretchable bitmap button with an optional text. For each of its five states it
// draws one bitmap, or three pieces (a cap, a stretched middle, a second cap) laid out
// horizontally or vertically, and a text in a colour chosen by state. It can report presses and
// drags to its parent (0x9002) and show its own cursor. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pal/gui/PalGuiCodes.h"
#include "runtime/core/ZTString.h"
#include "uilib/button/BitmapButton.h"
#include "uilib/draw/BitmapDrawing.h"
#include "uilib/tip/Tip.h"
#include "uilib/uiobj/CUIObj.h"

namespace uilib {

class ButtonEx : public CUIObj {
 public:
  static constexpr int32_t kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 4;
  static constexpr uint32_t kDragMessage = 0x9002;

  struct Pieces {
    StateBitmapIds first{};
    StateBitmapIds middle{};
    StateBitmapIds last{};
  };

  // Twelve images from `firstImage` on: three pieces (first, middle, last) for each of the looks
  // normal, hover, pressed and disabled, in that order; state 3 takes the normal look.
  static Pieces fourLooks(uint32_t firstImage);

  ~ButtonEx() override;
  virtual bool create(ModuleInstance module, pal::WindowHandle parent, uint32_t exStyle, uint32_t style,
                      const pal::Rect& rect, int32_t controlId, const Pieces& pieces, uint32_t tipId,
                      int32_t initialState, bool show);
  virtual void draw(pal::DcHandle dc, const pal::Rect& rect);
  virtual void drawItem(const pal::DrawItemStruct& item);
  void redraw() override;
  void refreshTexts() override;
  bool isDisabled() const override { return state_ == kDisabled; }
  bool isHovering() const override { return hover_; }
  int32_t getWidth() const override;
  int32_t getHeight() const override;

  void setFont(int32_t height, bool bold, bool underline, bool italic);
  void setTextId(uint32_t id);
  void setText(const ZTString& text) { text_ = text; }
  const ZTString& text() const { return text_; }
  int32_t state() const { return state_; }
  Tip* tip() const { return tip_.get(); }

  // Set by the owner right after creation.
  bool dragNotify = false;
  uint64_t cursor = 0;  // a cursor handle, shown while the pointer is over the button
  bool horizontal = true;
  bool drawText = false;
  bool leftAlignedText = false;
  int32_t textOffsetY = 0;
  std::array<pal::Color, 5> textColors{pal::rgb(207, 207, 207), pal::rgb(227, 227, 227), pal::rgb(207, 207, 207),
                                       pal::rgb(207, 207, 207), pal::rgb(93, 93, 93)};

 private:
  static int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  int64_t onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  int64_t onButton(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  void postDrag(uint64_t pressed);
  void drawLabel(pal::DcHandle dc, int32_t width, int32_t height);

  std::array<std::array<Bitmap, 3>, 5> bitmaps_;  // per state: first, middle, last
  int32_t state_ = kNormal;
  bool hover_ = false;
  std::unique_ptr<Tip> tip_;
  bool pressed_ = false;
  bool single_ = false;
  pal::FontHandle font_ = 0;
  uint32_t textId_ = 0;
  ZTString text_;
};

}  // namespace uilib
