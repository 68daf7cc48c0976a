// FileTransferWindow: the customer's window of file transfers ("QEL.PQT.CustomerFileTransferWindow"),
// the transfer list above the 25-pixel status bar. It turns clicks and posted messages into calls
// on the file-transfer controls, which own both panels. Made hidden when the session UI starts;
// it shows itself when a transfer starts, and its close box only hides it. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/frame/FrameWindow.h"

class FileTransferControls;

class FileTransferWindow : public uilib::FrameWindow {
 public:
  static constexpr const char16_t* kClassName = u"QEL.PQT.CustomerFileTransferWindow";
  static constexpr uint32_t kReloadTexts = 41029;
  static constexpr uint32_t kFirstNotice = 41768;
  static constexpr uint32_t kSecondNotice = 41769;
  static constexpr uint32_t kCancelAllConfirmed = 41770;
  static constexpr int32_t kMinimize = 36107;
  static constexpr int32_t kHide = 37699;

  FileTransferWindow();
  ~FileTransferWindow() override;

  // Hidden at (544, 192), 444 by 300 (DPI-scaled); then the controls' create over the client area.
  bool createWindow(uilib::ModuleInstance module, std::shared_ptr<FileTransferControls> controls);
  std::shared_ptr<FileTransferControls> controls() const { return controls_.lock(); }
  // Runs before the window goes from hidden to shown (the main window positions it).
  void setBeforeShow(std::function<void(FileTransferWindow&)> hook) { beforeShow_ = std::move(hook); }
  // Shows it (after the hook when it was hidden) and brings it to the front.
  void showWindow();
  bool isNoticeOn(int index) const { return notice_[index & 1]; }
  // The area the controls get: the client area less the frame borders and the caption bar.
  pal::Rect controlsArea() const;
  // The caption bar over the top of the client area inside the borders: minimise and close.
  uilib::VistaStyleCaptionBar& captionBar() { return captionBar_; }

  // FrameWindow.
  bool onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) override;
  void onCommand(uint64_t wParam, int64_t lParam) override;
  void onSize(uint64_t wParam, int64_t lParam) override;
  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  // Activation: the caption bar shows the active or inactive look.
  int64_t onActivate(uint64_t wParam, int64_t lParam, bool& handled) override;
  int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  void paint(const pal::PaintInfo& info) override;

 private:
  bool createCaptionBar(pal::WindowHandle window);
  void setCaptionActive(bool active);
  void relayout();
  void loadTexts();

  std::weak_ptr<FileTransferControls> controls_;
  std::function<void(FileTransferWindow&)> beforeShow_;
  uilib::VistaStyleCaptionBar captionBar_;
  pal::FontHandle font_ = 0;
  bool notice_[2] = {false, false};
  ZTString noticeText_[2];
};
