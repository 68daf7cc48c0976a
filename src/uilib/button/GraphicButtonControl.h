// GraphicButtonControl: the click behaviour of a window-less button drawn inside its owner
// window. It tracks hovering, pressing with the mouse captured and releasing, and posts its
// command to the owner; subclasses paint the states. The owner passes its mouse messages in, with
// points in its client coordinates. UI thread only.
#pragma once

#include <cstdint>

#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTString.h"
#include "uilib/graphic/GraphicControl.h"

namespace uilib {

class GraphicButtonControl : public GraphicControl {
 public:
  static constexpr int32_t kNormal = 0;
  static constexpr int32_t kPressed = 2;
  static constexpr int32_t kDisabled = 4;

  GraphicButtonControl() = default;
  ~GraphicButtonControl() override = default;

  // Each answers whether the button handled the message.
  virtual bool onLButtonDown(pal::WindowHandle window, pal::Point point, uint32_t flags);
  virtual bool onLButtonUp(pal::WindowHandle window, pal::Point point, uint32_t flags);
  // Hover is tracked by onMouseOver; this only says so.
  virtual bool mouseMove(pal::WindowHandle window, pal::Point point, uint32_t flags);
  virtual bool onMouseOver(pal::WindowHandle window, pal::Point point, uint32_t flags);

  void setHover(bool hover);
  void setSelected(bool selected);
  bool isHover() const { return hover_; }
  bool isPressed() const { return pressed_; }
  bool isSelected() const { return selected_; }
  // 0 or less: the button sends no command.
  void setCommandId(int32_t id) { commandId_ = id; }
  int32_t getCommandId() const { return commandId_; }
  void setText(const ZTString& text) { text_ = text; }
  const ZTString& getText() const { return text_; }

 private:
  bool ignoresMouse() const { return !isVisible() || getState() == kDisabled; }
  bool inside(pal::Point point) const { return getBounds().contains(point.x, point.y); }

  ZTString text_;
  bool hover_ = false;
  bool pressed_ = false;
  int32_t commandId_ = 0;
  bool selected_ = false;
};

}  // namespace uilib
