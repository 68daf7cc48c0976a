// The viewer widgets' push buttons: an owner-drawn "Button" (ViewerButton) painted by a
// window-less painter (GraphicViewerButton) with rounded corners, a grey gradient face, an orange
// hover frame, a blue frame for the default button, a focus rectangle and embossed text when
// disabled. Enter clicks the focused button on key-up; the default button answers Enter anywhere
// in its parent. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/gui/PalGuiCodes.h"
#include "uilib/button/GraphicButtonControl.h"
#include "uilib/uiobj/CUIObj.h"

namespace uilib {

class GraphicViewerButton : public GraphicButtonControl {
 public:
  static constexpr int32_t kHover = 1, kFocused = 3;
  ~GraphicViewerButton() override;
  bool internalCreate() override;
  void paint(pal::DcHandle dc, const pal::Rect& area) override;
  void setChecked(bool checked) { checked_ = checked; }
  bool isChecked() const { return checked_; }
  void setDefault(bool isDefault) { default_ = isDefault; }
  bool isDefault() const { return default_; }

  // The colour of the table for a look state and an index (0..8).
  static pal::Color color(int32_t state, int32_t index);

 private:
  void drawFrame(pal::DcHandle dc, const pal::Rect& r, pal::Color c, int32_t w);
  void drawBorder(pal::DcHandle dc, const pal::Rect& r, int32_t look, int32_t w);
  void drawLabel(pal::DcHandle dc, const pal::Rect& r, int32_t look, int32_t w);

  bool checked_ = false;
  bool default_ = false;
  pal::FontHandle font_ = 0;
};

class ViewerButton : public CUIObj {
 public:
  static constexpr uint32_t kParentSubclassId = 4626;

  ~ViewerButton() override;
  bool create(void* owner, pal::WindowHandle parent, const pal::Rect& rect, int32_t controlId, uint32_t textId,
              int32_t userValue, int32_t initialState, bool visible);
  void setBounds(const pal::Rect& bounds) override;
  void refreshTexts() override;
  bool isHovering() const override { return hovering_; }
  int32_t getWidth() const override { return bounds_.width(); }
  int32_t getHeight() const override { return bounds_.height(); }
  virtual void draw(const pal::DrawItemStruct& item);
  void setDefault(bool isDefault);
  // Draws the button now, pressed or not, as the system would for a click.
  void drawNow(bool pressed);
  GraphicViewerButton* painter() const { return painter_.get(); }
  int32_t userValue() const { return userValue_; }

 private:
  static int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  static int64_t parentProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  int64_t onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  void detachParent();

  uint32_t parentSubclassId_ = 0;
  pal::WindowHandle subclassedParent_ = 0;
  pal::WindowProc parentPrevious_ = nullptr;
  bool hovering_ = false;
  std::shared_ptr<GraphicViewerButton> painter_;
  uint32_t textId_ = 0;
  int32_t userValue_ = 0;
  void* owner_ = nullptr;
};

}  // namespace uilib
