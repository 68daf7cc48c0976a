// An object that sees a window's messages before the window does and may answer them.
#pragma once

#include <cstdint>

#include "pal/window/PalWindow.h"

namespace uilib {

class IMessageFilterHandler {
 public:
  virtual ~IMessageFilterHandler() = default;
  // True when it handled the message; `result` is then the answer.
  virtual bool filterMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                             int64_t* result) = 0;
  // The window the handler works for; handlers that need none keep this answer.
  virtual bool attach(pal::WindowHandle window) {
    (void)window;
    return false;
  }
};

}  // namespace uilib
