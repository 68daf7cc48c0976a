#include "uilib/button/GraphicButtonControl.h"

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"

namespace uilib {

bool GraphicButtonControl::onLButtonDown(pal::WindowHandle window, pal::Point point, uint32_t flags) {
  (void)flags;
  if (ignoresMouse() || !inside(point)) return false;
  pal::setCapture(window);
  pressed_ = true;
  setState(kPressed);
  return true;
}

bool GraphicButtonControl::onLButtonUp(pal::WindowHandle window, pal::Point point, uint32_t flags) {
  (void)flags;
  if (!pressed_) return false;
  // A button disabled or hidden while pressed still lets the capture go; it only sends nothing.
  const bool ignored = ignoresMouse();
  pal::releaseCapture();
  pressed_ = false;
  if (getState() == kPressed) setState(kNormal);
  if (!ignored && commandId_ > 0 && inside(point) && pal::isWindow(window)) {
    const int64_t packed = static_cast<int64_t>(static_cast<uint16_t>(point.x)) |
                           (static_cast<int64_t>(static_cast<uint16_t>(point.y)) << 16);
    pal::postWindowMessage(window, pal::win32::WM_COMMAND_, static_cast<uint16_t>(commandId_), packed);
  }
  return true;
}

bool GraphicButtonControl::mouseMove(pal::WindowHandle window, pal::Point point, uint32_t flags) {
  (void)window, (void)point, (void)flags;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - Use mouse-over to track hover state.",
        u"GraphicButtonControl::mouseMove()");
  return false;
}

bool GraphicButtonControl::onMouseOver(pal::WindowHandle window, pal::Point point, uint32_t flags) {
  (void)window, (void)flags;
  const bool over = !ignoresMouse() && inside(point);
  if (over == hover_) return false;
  setHover(over);
  return true;
}

void GraphicButtonControl::setHover(bool hover) {
  if (hover_ == hover) return;
  hover_ = hover;
  redraw(false);
}

void GraphicButtonControl::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  redraw(false);
}

}  // namespace uilib
