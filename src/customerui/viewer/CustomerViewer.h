// CustomerViewer: the window ("QEL.PQT.CustomerViewer") in which the customer watches a screen
// another participant shares: a viewer frame with the canvas, three caption buttons (View with
// its menu, Chat, Files) and the size label. The main window makes it hidden, hands it the
// session and screen-sharing models, shows and hides it; closing it while the expert's screen is
// shown only hides it and asks to stop the sharing. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "customerui/viewer/ViewerCanvas.h"
#include "customerui/viewer/ViewerFrame.h"
#include "uilib/button/TextButton.h"

class CScreenSharingUI;
class CSessionUI;
class FileTransferControls;
class FileTransferWindow;

// A caption button of the viewer: a gradient face, an optional dropdown arrow, a grey look when
// disabled. Its command goes to the viewer window.
class ViewButton : public uilib::TextButton {
 public:
  void setDropdown(bool on);
  void setEnabled(bool on);
  bool isEnabled() const { return !disabled_; }
  // The width the caption needs: text + 46 with the arrow, + 34 without.
  int32_t widthForText();
  void paint(const pal::PaintInfo& info) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;

 private:
  bool dropdown_ = false;
  bool disabled_ = false;
};

class CustomerViewer : public ViewerFrame, public IViewerCanvasHost {
 public:
  static constexpr const char16_t* kClassName = u"QEL.PQT.CustomerViewer";
  static constexpr int32_t kViewButton = 38092;
  static constexpr int32_t kChatButton = 36064;
  static constexpr int32_t kThirdButton = 36082;
  static constexpr int32_t kStatePanel = 38095;

  CustomerViewer();
  ~CustomerViewer() override;

  // Hidden, centred on the desktop's work area; `owner` is the main window.
  bool create(uilib::ModuleInstance module, pal::WindowHandle owner);
  void setVisible(bool show);
  void setSessionUI(std::shared_ptr<CSessionUI> session);
  void setScreenSharingUI(std::shared_ptr<CScreenSharingUI> ui);
  void setFileTransfer(FileTransferWindow* window, std::shared_ptr<FileTransferControls> controls);
  void setChatEnabled(bool on);
  void setThirdButtonEnabled(bool on);
  ViewerCanvas* canvas() { return canvas_.get(); }
  ViewButton& button(int32_t id);
  // The size label's texts ("75%" and "75%;1920;1080"); empty while hidden.
  ZTString sizeLabelText() const;

  // IViewerCanvasHost.
  ZTResult addThumbnailObserver(std::shared_ptr<uilib::INotificationListener> listener) override;
  ZTResult removeThumbnailObserver(std::shared_ptr<uilib::INotificationListener> listener) override;
  bool acceptsHostState() override { return true; }
  bool zoomDialogFlag() override { return true; }
  bool offersHostItems() override { return false; }
  void refreshHook() override {}
  void updateSizeLabel() override;
  ZTString sessionStateText(int32_t state, int32_t kind) override;
  ZTString screenSharingStateText(int32_t state, int32_t kind) override;
  ZTString unattendedStateText() override { return ZTString(u""); }
  bool frameFlag() override { return false; }
  void hostItemHook() override {}

  // ViewerFrame.
  pal::WindowHandle canvasWindow() const override { return canvas_ ? canvas_->getHwnd() : 0; }
  void onActivation() override;
  bool onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) override;
  void onCommand(uint64_t wParam, int64_t lParam) override;
  void onSize(uint64_t wParam, int64_t lParam) override;
  // Sizing by the frame keeps the smallest canvas at the remote screen's aspect ratio.
  void onSizing(uint64_t edge, pal::Rect* proposed) override;
  void updateTrackSizes();
  // A double click on the caption toggles between full screen and the window of before.
  void onNcLButtonDblClk(uint64_t wParam, int64_t lParam) override;
  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  void paint(const pal::PaintInfo& info) override;

 private:
  bool initializeButtons();
  void resizeControls();
  void fileTransferTopMost(bool topMost);
  // The caption's gradient and title and the strip under it, on the toolbar.
  void paintCaption(pal::DcHandle dc, const pal::Rect& bar);
  bool onClose();

  pal::FontHandle textFont_ = 0;
  pal::FontHandle buttonFont_ = 0;
  std::unique_ptr<ViewerCanvas> canvas_;
  uilib::Panel statePanel_;
  ViewButton view_, chat_, third_;
  std::shared_ptr<CSessionUI> session_;
  std::shared_ptr<CScreenSharingUI> ui_;
  pal::WindowHandle owner_ = 0;
  FileTransferWindow* fileTransferWindow_ = nullptr;
  std::shared_ptr<FileTransferControls> fileTransfer_;
  ZTString title_;
  pal::Size createdMinTrack_{0, 0};
  pal::Size createdMaxTrack_{0, 0};
};
