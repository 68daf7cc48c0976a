#include "uilib/button/GraphicControlPart.h"

#include "pal/gui/PalGuiWindow.h"

namespace uilib {

bool GraphicControlPart::create(pal::WindowHandle owner) {
  owner_ = owner;
  created_ = internalCreate();
  return created_;
}

void GraphicControlPart::invalidate(bool erase) {
  if (redrawSuspended_ || !owner_) return;
  pal::invalidateRect(owner_, &bounds_, erase);
  if (!erase) pal::updateWindow(owner_);
}

void GraphicControlPart::setVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  invalidate(false);
}

void GraphicControlPart::setState(int32_t state) {
  if (state_ == state) return;
  state_ = state;
  invalidate(false);
}

void GraphicControlPart::setBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  invalidate(true);
  bounds_ = pal::Rect{left, top, right, bottom};
  invalidate(false);
}

}  // namespace uilib
