// What every window-like element of the toolkit offers to the layouts and owners that place it.
// All operations run on the thread that created the element's window.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace uilib {

class IWinControl {
 public:
  virtual ~IWinControl() = default;
  virtual pal::WindowHandle getHwnd() const = 0;  // 0 before creation
  virtual void setParent(pal::WindowHandle parent) = 0;
  virtual pal::WindowHandle getParent() const = 0;
  virtual void show(bool visible) = 0;
  virtual bool isVisible() const = 0;
  virtual void setBounds(const pal::Rect& bounds) = 0;
  virtual pal::Rect getBounds() const = 0;
  virtual void redraw() = 0;
  virtual int32_t getId() const = 0;
  virtual bool isTabStop() const = 0;
  // Elements that show resource or tip texts reload them here.
  virtual void refreshTexts() = 0;
};

}  // namespace uilib
