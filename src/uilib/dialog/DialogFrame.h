// DialogFrame: a dialog window drawn in the toolkit's dark frame with a Vista-style caption bar
// and run by its own modal loop; made from a template of the UI resource module as a window of
// class "QEL.PQT.DialogFrame", whichever class the template names. Every message is offered to
// the controller first. UI thread only; the list of hidden frames and the two frame-bitmap caches
// are process-wide.
#pragma once

#include <cstdint>
#include <memory>

#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/dialog/IDialogWindow.h"
#include "uilib/frame/FrameWindow.h"

namespace uilib {

class DialogFrame : public FrameWindow, public IDialogWindow {
 public:
  static constexpr const char16_t* kClassName = u"QEL.PQT.DialogFrame";
  static constexpr uint32_t kInitialFocusMessage = 0x81AF;

  // A controller is required (a null one is a programming error); `iconKind` goes to the
  // caption bar.
  DialogFrame(IMessageDispatcher* controller, int32_t templateId, bool iconKind = false);
  ~DialogFrame() override;

  static bool registerDialogClass(ModuleInstance module);
  // Shows a frame hidden before its object was bound, or with `force` any window.
  static void recoverVisibility(pal::WindowHandle window, bool force);

  // IDialogWindow
  pal::WindowHandle getHwnd() const override { return FrameWindow::getHwnd(); }
  bool isModeless() const override { return modeless_; }
  int32_t runModal(pal::WindowHandle owner) override;
  pal::WindowHandle createModeless(pal::WindowHandle owner) override;
  void endDialog(int32_t result) override;
  void setTitle(const ZTString& title) override;
  void setOwner(pal::WindowHandle) override {}
  pal::WindowHandle getOwner() const override { return owner_; }
  pal::WindowHandle createDialog(pal::WindowHandle owner) override;
  int32_t getBorderWidth() const override { return frameBorderWidth(); }
  int32_t getBorderHeight() const override { return frameBorderHeight(); }
  int32_t getCaptionHeight() const override { return captionBar_.getCaptionHeight(); }
  void drawCustomBorders(pal::DcHandle dc) override { FrameWindow::drawCustomBorders(dc); }
  void setDialogBackground(bool dialogBackground) override { dialogBackground_ = dialogBackground; }

  // BaseWindow
  int64_t onActivate(uint64_t wParam, int64_t lParam, bool& handled) override;
  void onCommand(uint64_t wParam, int64_t lParam) override;
  bool onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) override;
  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  void onSizing(uint64_t, pal::Rect*) override {}
  int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  std::shared_ptr<pal::BitmapHandle> getFrameBitmap(pal::DcHandle dc) override;

  VistaStyleCaptionBar& captionBar() { return captionBar_; }
  int32_t getResult() const { return result_; }
  bool isClosed() const { return closed_; }

 private:
  static int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  // Binds the object to a window made without it and runs what creation would have.
  void bind(pal::WindowHandle window);
  void unbind();
  void updateCaptionButtons();
  void layoutCaptionBar();
  void clientPaint(pal::DcHandle dc);
  void initialFocus();
  // The part of filterMessage after the frame's own.
  int64_t filterDialog(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled, bool& toController);

  VistaStyleCaptionBar captionBar_;
  bool modeless_ = false;
  IMessageDispatcher* controller_;
  int32_t templateId_;
  bool closed_ = false;
  int32_t result_ = -1;
  int32_t borderX_ = 0;
  int32_t borderY_ = 0;
  pal::WindowHandle owner_ = 0;
  bool dialogBackground_ = true;
};

}  // namespace uilib
