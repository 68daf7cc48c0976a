// VistaStyleCaptionBar: the dark caption strip the toolkit's frames draw in place of a system
// caption: the window icon (which opens the window menu), the title, extra buttons of the owner
// and the minimise, maximise/restore and close buttons. A panel: a child of its frame that passes
// commands on to the frame and lets hit tests through, so the frame treats it as its caption.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "uilib/button/BitmapButton.h"
#include "uilib/panel/Panel.h"

namespace uilib {

class VistaStyleCaptionBar : public Panel {
 public:
  static constexpr int32_t kMinimizeId = 36107, kMaximizeId = 36214, kCloseId = 37699;
  static constexpr int32_t kPanelId = 37091, kSysMenuId = 37076;
  static constexpr int32_t kMaximizeCommand = 36231, kRestoreCommand = 36232;
  static constexpr int32_t kCaptionHeight = 26;
  static constexpr int32_t kModeNormal = 0, kModeFullScreen = 2;

  // The invisible button over the icon: a click opens the window menu under the icon, a
  // double click closes the frame.
  class SysMenuButton : public Panel {
   public:
    int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
    int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
    void paint(const pal::PaintInfo& info) override { (void)info; }
    uint32_t getExStyle() const override;
  };

  explicit VistaStyleCaptionBar(bool iconKind = false);
  ~VistaStyleCaptionBar() override;

  // The panel's own create stays callable beside this one.
  using Panel::create;
  bool create(ModuleInstance module, pal::WindowHandle parent, int32_t x, int32_t y, int32_t width, int32_t height,
              const ZTString& title, bool visible);
  void refreshTexts() override;
  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  void paint(const pal::PaintInfo& info) override;
  virtual void setBoundsAndLayout(const pal::Rect& bounds);
  // For a frame that embeds the bar: laid out across the top of `client` inside the frame's
  // borders (nothing before the bar exists), and the part of `client` below it and inside them.
  void placeAtTopOf(const pal::Rect& client, int32_t borderX, int32_t borderY);
  pal::Rect areaBelow(const pal::Rect& client, int32_t borderX, int32_t borderY) const;

  void setActive(bool active);
  void setActive() { setActive(true); }
  void setInactive() { setActive(false); }
  bool isActive() const { return active_; }
  void setMode(int32_t mode);
  int32_t getMode() const { return mode_; }
  void onMaximizeToggle(uint64_t wParam, int64_t lParam);
  void addButton(const std::shared_ptr<IWinControl>& button);
  std::shared_ptr<IWinControl> findButton(int32_t controlId) const;
  void setIconKind(bool kind) { iconKind_ = kind; }
  void reloadIcon();
  void updateRegion();
  void setShowMinimize(bool show) { showMinimize_ = show; }
  void setShowMaximize(bool show) { showMaximize_ = show; }
  int32_t getCaptionHeight() const { return captionHeight_; }
  bool isCreated() const { return created_; }

  FrameButton& minimizeButton() { return minimize_; }
  FrameToggleButton& maximizeButton() { return maximize_; }
  FrameButton& closeButton() { return close_; }
  SysMenuButton& sysMenuButton() { return sysMenu_; }

 private:
  bool createButtons(ModuleInstance module, const pal::Rect& client, bool visible);
  int32_t extraButtonsWidth() const;
  void drawTitle(pal::DcHandle dc, const pal::Rect& client);

  FrameButton minimize_;
  FrameToggleButton maximize_;
  FrameButton close_;
  bool created_ = false;
  int32_t captionHeight_ = 0;
  bool showMinimize_ = true;
  bool showMaximize_ = true;
  int32_t mode_ = kModeNormal;
  pal::FontHandle font_ = 0;
  pal::BitmapHandle icon_ = 0;
  SysMenuButton sysMenu_;
  pal::RegionHandle region_ = 0;
  bool active_ = false;
  bool iconKind_ = false;
  std::vector<std::shared_ptr<IWinControl>> extraButtons_;
};

}  // namespace uilib
