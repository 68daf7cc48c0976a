// ZTDialogItem: takes over (subclasses) one control of a dialog and turns its window messages
// into virtual handlers. A handler that answers 2018 (not implemented) leaves the message to the
// control's previous procedure. With delete-on-destroy the object deletes itself when its
// control is destroyed (WM_NCDESTROY). A control has at most one item: a second one stays
// detached (window() is 0).
//
// UI thread of the dialog only.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTResult.h"

namespace uilib {

class ZTDialogItem {
 public:
  ZTDialogItem(pal::WindowHandle dialog, int32_t controlId, bool deleteOnDestroy);
  virtual ~ZTDialogItem();
  ZTDialogItem(const ZTDialogItem&) = delete;
  ZTDialogItem& operator=(const ZTDialogItem&) = delete;

  virtual bool handleMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                             int64_t& result);
  virtual ZTResult onPaint() { return ZTResultCode(ZTError::eNotImplemented); }
  virtual ZTResult onLeftMouseDown() { return ZTResultCode(ZTError::eNotImplemented); }
  virtual ZTResult onLeftMouseUp() { return ZTResultCode(ZTError::eNotImplemented); }
  virtual ZTResult onSetCursor() { return ZTResultCode(ZTError::eNotImplemented); }

  // The dialog's visual-style background behind the control, else the button face.
  ZTResult drawBackground(pal::DcHandle dc, const pal::Rect& rect);

  pal::WindowHandle window() const { return window_; }
  int32_t controlId() const { return controlId_; }

 private:
  static int64_t itemProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  void release();

  int32_t controlId_;
  pal::WindowHandle window_ = 0;
  pal::WindowProc previous_ = nullptr;
  bool deleteOnDestroy_;
};

}  // namespace uilib
