// ViewerFrame: the frame of the viewer windows: a caption area, a toolbar under it, a 25-pixel
// status bar with the size label at the bottom, and the content area for the canvas between
// them. Maximising never gives a plain maximised window: it turns the frame into a borderless
// topmost window over one monitor (mode 1), over the row of monitors beside it (mode 2, Shift
// held) or over the monitors the window touches (mode 3, Ctrl held), and restoring returns to the
// window rectangle of before. A minimised full screen comes back in its mode. Every handled
// system command raises "FullScreenChangeEvent". UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pal/gui/PalGuiKeyboard.h"
#include "uilib/button/TextButton.h"
#include "uilib/events/NotificationEvent.h"
#include "uilib/frame/FrameWindow.h"
#include "uilib/status/StatusPanel.h"
#include "uilib/toolbar/ToolbarPanel.h"

// The strip over the top of the viewer: the caption with its buttons and the toolbar under it.
// In full screen it hides itself above the screen, leaving its tab, while the mouse is away.
class ViewerToolbar : public uilib::ToolbarPanel {
 public:
  using uilib::BaseWindow::setBackgroundColor;
  // Paints the strip's face (its client rectangle); the panel's colour without one.
  void setFace(std::function<void(pal::DcHandle dc, const pal::Rect& client)> face) { face_ = std::move(face); }
  // Full screen: the tab, the hide timer (3 s) and the mouse timer (50 ms); windowed: none.
  void setAutoHide(bool on);
  bool isAutoHide() const { return autoHide_; }
  void paint(const pal::PaintInfo& info) override;

 private:
  std::function<void(pal::DcHandle, const pal::Rect&)> face_;
  bool autoHide_ = false;
};

class ViewerFrame : public uilib::FrameWindow {
 public:
  static constexpr int32_t kStatusHeight = 25;
  static constexpr int32_t kToolbarHeight = 8;
  static constexpr int32_t kCaptionHeight = 30;
  static constexpr int32_t kSizeLabel = 38101;
  enum Mode : int32_t { eWindowed = 0, eOneMonitor = 1, eMonitorRow = 2, eTouchedMonitors = 3 };

  ViewerFrame();
  ~ViewerFrame() override;

  // The full-screen rectangle of `mode` (1 to 3) for a window at `window` (mode 3 probes `saved`,
  // the window rectangle before full screen) over the monitors; the primary screen without any.
  static pal::Rect fullScreenRect(int32_t mode, const std::vector<pal::Rect>& monitors, const pal::Rect& window,
                                  const pal::Rect& saved);

  void setFullScreen(bool on, int32_t mode);
  virtual void setFullScreen(bool on) { setFullScreen(on, 0); }
  bool isFullScreen() const { return mode_ != eWindowed; }
  int32_t fullScreenMode() const { return mode_; }
  const pal::Rect& savedRect() const { return saved_; }
  // The modifier keys held now (VK codes): by default as the key messages this process received
  // tell it; none after a null one is set.
  void setKeyState(std::function<bool(uint32_t vk)> held) { keyHeld_ = std::move(held); }
  // The monitors full screen covers; the shell's unless set.
  void setMonitors(std::function<std::vector<pal::Rect>()> monitors) { monitors_ = std::move(monitors); }
  void collapse(bool collapsed);
  bool isCollapsed() const { return collapsed_; }

  pal::Rect contentRect() const;
  pal::Rect topAreaRect() const;
  pal::Rect statusRect() const;
  int32_t captionHeight() const { return kCaptionHeight; }
  virtual int32_t toolbarHeight() const { return kToolbarHeight; }
  virtual int32_t topAreaHeight() const { return captionHeight() + toolbarHeight() + 2 * frameBorderHeight(); }
  virtual pal::WindowHandle canvasWindow() const { return 0; }
  // Hooks around the system commands.
  virtual void afterRestoreOrMaximize() {}
  virtual void afterMinimize() {}
  virtual void beforeMinimize() {}
  virtual void onActivation() {}
  virtual void layoutSizeLabel();

  uilib::NotificationEvent& fullScreenChangeEvent() { return fullScreenChange_; }
  uilib::NotificationEvent& thumbnailUpdateEvent() { return thumbnailUpdate_; }
  uilib::TextButton& sizeLabel() { return sizeLabel_; }
  uilib::StatusPanel& statusBar() { return status_; }
  ViewerToolbar& toolbar() { return toolbar_; }

  // FrameWindow.
  bool onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  bool isMaximized() const override { return isFullScreen(); }

 protected:
  // The system commands the frame handles; false for others.
  bool onSystemCommand(uint32_t command);

 private:
  bool held(uint32_t vk) const { return keyHeld_ && keyHeld_(vk); }

  uilib::NotificationEvent fullScreenChange_;
  uilib::NotificationEvent thumbnailUpdate_;
  ViewerToolbar toolbar_;
  uilib::StatusPanel status_;
  uilib::TextButton sizeLabel_;
  int32_t mode_ = eWindowed;
  int32_t modeAtMinimize_ = eWindowed;
  pal::Rect saved_{0, 0, 0, 0};
  bool collapsed_ = false;
  int32_t expandedHeight_ = 0;
  std::function<bool(uint32_t)> keyHeld_ = pal::isKeyHeld;
  std::function<std::vector<pal::Rect>()> monitors_;
};
