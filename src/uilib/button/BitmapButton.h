// The toolkit's bitmap buttons: standard "Button" windows whose procedure the toolkit replaces to
// paint them from state bitmaps, track hovering, show their tip and, outside the tab order, click
// them itself. Button has one set of five state bitmaps, ToggleButton two (untoggled, toggled);
// FrameButton and FrameToggleButton, the caption bar's, draw faded while their frame is inactive.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "pal/gui/PalGuiCodes.h"
#include "runtime/core/ZTString.h"
#include "uilib/draw/BitmapDrawing.h"
#include "uilib/tip/Tip.h"
#include "uilib/uiobj/CUIObj.h"

namespace uilib {

// Normal, hover, pressed, state 3 (never drawn by the rules), disabled.
using StateBitmapIds = std::array<uint32_t, 5>;

// What the two bitmap buttons share: the drawn state, hovering, the tip, the state-change notice
// and the replaced window procedure.
class BitmapButtonBase : public CUIObj {
 public:
  static constexpr int32_t kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 4;
  static constexpr uint32_t kStateChangedMessage = 0x9001;

  ~BitmapButtonBase() override;
  bool isDisabled() const override { return state_ == kDisabled; }
  bool isHovering() const override { return hover_; }

  // State 0 or 4; when the window exists it is enabled or disabled to match and repainted.
  void enable();
  void disable();
  int32_t state() const { return state_; }
  Tip* tip() const { return tip_.get(); }
  // Posts 0x9001 to `target` whenever drawing changes the state (0: no notice).
  void setStateNotify(pal::WindowHandle target) {
    notify_ = target != 0;
    notifyTarget_ = target;
  }
  // Chooses the state from the draw-item record and draws at its rectangle's top-left.
  void drawItem(const pal::DrawItemStruct& item);
  virtual void draw(pal::DcHandle dc, pal::Point at) = 0;

 protected:
  // Creates the "Button" window of the normal bitmap's size and installs the procedure.
  bool createWindow(uint32_t exStyle, uint32_t style, int32_t x, int32_t y, int32_t controlId, const ZTString& text,
                    const Bitmap& normal);
  void finishCreate(int32_t initialState, bool visible, bool shaped, pal::BitmapHandle regionSource, uint32_t tipId);
  // The code without the bit 0x2 (DLGC_WANTTAB) for a button outside the tab order.
  virtual int64_t dialogCode(pal::WindowHandle window, uint64_t wParam, int64_t lParam);

  int32_t state_ = kNormal;
  bool hover_ = false;
  std::unique_ptr<Tip> tip_;
  bool notify_ = false;
  pal::WindowHandle notifyTarget_ = 0;

 private:
  static int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  int64_t onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  int64_t onMouseButton(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
};

class Button : public BitmapButtonBase {
 public:
  ~Button() override;
  virtual bool create(ModuleInstance module, pal::WindowHandle parent, uint32_t exStyle, uint32_t style, int32_t x,
                      int32_t y, int32_t controlId, const StateBitmapIds& bitmaps, uint32_t textId, uint32_t tipId,
                      int32_t initialState, bool visible, bool shaped);
  void draw(pal::DcHandle dc, pal::Point at) override;
  virtual bool setResources(const StateBitmapIds& bitmaps, uint32_t textId, uint32_t tipId);
  virtual void drawStateBitmap(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y);
  void refreshTexts() override;
  int32_t getWidth() const override { return bitmaps_[kNormal].width(); }
  int32_t getHeight() const override { return bitmaps_[kNormal].height(); }
  const ZTString& text() const { return text_; }

 private:
  std::array<Bitmap, 5> bitmaps_;
  ZTString text_;
  StateBitmapIds bitmapIds_{};
  uint32_t textId_ = 0;
  uint32_t tipId_ = 0;
};

class ToggleButton : public BitmapButtonBase {
 public:
  struct Position {
    StateBitmapIds bitmaps{};
    uint32_t textId = 0;
    uint32_t tipId = 0;
  };
  ~ToggleButton() override;
  bool create(ModuleInstance module, pal::WindowHandle parent, uint32_t exStyle, uint32_t style, int32_t x, int32_t y,
              int32_t controlId, const Position& untoggled, const Position& toggled, bool initiallyToggled,
              int32_t initialState, bool visible, bool shaped);
  void draw(pal::DcHandle dc, pal::Point at) override;
  // Flips the position; the tip takes the tip text of the new one.
  void toggle();
  void setToggled(bool toggled);
  bool isToggled() const { return toggled_ != 0; }
  void refreshTexts() override;
  int32_t getWidth() const override { return bitmaps_[0][kNormal].width(); }
  int32_t getHeight() const override { return bitmaps_[0][kNormal].height(); }
  const ZTString& text() const { return text_; }

 protected:
  int64_t dialogCode(pal::WindowHandle window, uint64_t wParam, int64_t lParam) override;

 private:
  std::array<std::array<Bitmap, 5>, 2> bitmaps_;
  int32_t toggled_ = 0;
  Position positions_[2];
  ZTString text_;
};

// Draws `base` at `at` lightened by RGB(245,245,245) at alpha 63, through a memory bitmap of
// width × height; nothing when no memory context can be made.
void drawFaded(pal::DcHandle dc, pal::Point at, int32_t width, int32_t height,
               const std::function<void(pal::DcHandle dc, pal::Point at)>& base);

// A caption bar's button: drawn faded while its frame is inactive.
template <typename Base>
class Framed : public Base {
 public:
  void draw(pal::DcHandle dc, pal::Point at) override {
    if (active_) return Base::draw(dc, at);
    drawFaded(dc, at, this->getWidth(), this->getHeight(), [this](pal::DcHandle d, pal::Point p) { Base::draw(d, p); });
  }
  void setActive(bool active) { active_ = active; }
  bool isActive() const { return active_; }

 private:
  bool active_ = false;
};

class FrameButton : public Framed<Button> {};
class FrameToggleButton : public Framed<ToggleButton> {};

}  // namespace uilib
