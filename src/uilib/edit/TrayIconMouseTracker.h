// TrayIconMouseTracker: turns the notification-area icon's callback messages into a context-menu
// request (WM_CONTEXTMENU posted to the attached window).
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiTypes.h"
#include "uilib/edit/IMessageFilterHandler.h"

namespace uilib {

class TrayIconMouseTracker : public IMessageFilterHandler {
 public:
  static constexpr uint32_t kCallbackMessage = 0x8458;

  bool filterMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                     int64_t* result) override;
  bool attach(pal::WindowHandle window) override {
    window_ = window;
    return true;
  }

 private:
  pal::WindowHandle window_ = 0;
  pal::Point pressed_;
};

}  // namespace uilib
