#include "uilib/window/WindowHelpers.h"

#include "pal/gui/PalGuiCodes.h"

namespace uilib {

void setWindowUserData(pal::WindowHandle window, intptr_t value) {
  pal::setWindowLongPtr(window, pal::win32::GWLP_USERDATA_, value);
}

intptr_t getWindowUserData(pal::WindowHandle window) {
  return pal::getWindowLongPtr(window, pal::win32::GWLP_USERDATA_);
}

pal::WindowProc setWindowProc(pal::WindowHandle window, pal::WindowProc procedure) {
  return pal::setWindowProcedure(window, procedure);
}

pal::WindowProc getWindowProc(pal::WindowHandle window) { return pal::windowProcedure(window); }

void destroyChildWindow(pal::WindowHandle window) {
  if (!pal::isWindow(window)) return;
  pal::showWindow(window, pal::win32::SW_HIDE_);
  pal::setParent(window, 0);
  pal::destroyWindow(window);
}

bool redrawWindow(pal::WindowHandle window, uint32_t flags) {
  if (!pal::isWindow(window)) return false;
  if (flags & pal::win32::RDW_INVALIDATE_) pal::invalidateRect(window, nullptr, (flags & pal::win32::RDW_ERASE_) != 0);
  if (flags & pal::win32::RDW_UPDATENOW_) pal::updateWindow(window);
  if (flags & pal::win32::RDW_ALLCHILDREN_)
    for (pal::WindowHandle child : pal::childWindows(window)) redrawWindow(child, flags);
  return true;
}

pal::WindowHandle findChildById(pal::WindowHandle parent, intptr_t id) {
  if (!parent) return 0;
  for (pal::WindowHandle child : pal::childWindows(parent))
    if (pal::getWindowLongPtr(child, pal::win32::GWLP_ID_) == id) return child;
  return 0;
}

}  // namespace uilib
