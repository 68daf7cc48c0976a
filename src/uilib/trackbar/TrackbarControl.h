// TrackbarControl: a dialog's slider wrapped so that its owner can move it and look at the
// slider's messages through a filter before the slider's own procedure sees them. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "uilib/edit/IMessageFilterHandler.h"
#include "uilib/uiobj/CUIObj.h"

namespace uilib {

class TrackbarControl : public CUIObj {
 public:
  static constexpr uint32_t TBM_SETPOS_ = 0x0405;  // WM_USER + 5

  ~TrackbarControl() override { filter_.reset(); }
  // Takes the slider window of a dialog (not owned beyond CUIObj's rules).
  void attach(pal::WindowHandle slider, int32_t controlId);
  void setPosition(int32_t position);
  void setMessageFilter(const std::shared_ptr<IMessageFilterHandler>& filter) { filter_ = filter; }
  // Subclasses the slider with `subclassId` (the owner's SetWindowSubclass).
  bool subclassSlider(uint32_t subclassId);
  virtual bool onSubclassMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                 int64_t* result);

 private:
  static int64_t subclassProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  void removeSubclass();

  uint32_t subclassId_ = 0;
  std::shared_ptr<IMessageFilterHandler> filter_;
  bool subclassed_ = false;
};

}  // namespace uilib
