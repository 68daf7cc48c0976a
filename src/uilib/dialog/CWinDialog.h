// CWinDialog: a plain dialog run by the window system's dialog manager from a template of the UI
// resource module; every message is offered to the controller. UI thread only.
#pragma once

#include "uilib/dialog/IDialogWindow.h"

namespace uilib {

class CWinDialog : public IDialogWindow {
 public:
  // A controller is required (a null one is a programming error).
  CWinDialog(IMessageDispatcher* controller, int32_t templateId);
  ~CWinDialog() override;

  pal::WindowHandle getHwnd() const override { return hwnd_; }
  bool isModeless() const override { return modeless_; }
  int32_t runModal(pal::WindowHandle owner) override;
  pal::WindowHandle createModeless(pal::WindowHandle owner) override;
  void endDialog(int32_t result) override;
  void setTitle(const ZTString& title) override;
  void setOwner(pal::WindowHandle owner) override { owner_ = owner; }
  pal::WindowHandle getOwner() const override { return owner_; }
  pal::WindowHandle createDialog(pal::WindowHandle owner) override;
  int32_t getBorderWidth() const override;
  int32_t getBorderHeight() const override;
  int32_t getCaptionHeight() const override;
  void drawCustomBorders(pal::DcHandle) override {}
  void setDialogBackground(bool) override {}

 private:
  static int64_t dialogProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  int32_t borderMetric(bool vertical) const;

  IMessageDispatcher* controller_;
  pal::WindowHandle hwnd_ = 0;
  pal::WindowHandle owner_ = 0;
  bool modeless_ = false;
  int32_t templateId_;
};

}  // namespace uilib
