// FrameWindow: a top-level window that draws its own dark, rounded frame from one cached frame
// bitmap, answers resize zones from the system frame metrics, keeps its window menu up to date
// and stays above a maximised main window. The dialog frame and the customer UI's frames derive
// from it. UI thread only; the frame-bitmap cache and the main-window reference are process-wide.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/gui/PalGuiMenu.h"
#include "uilib/window/BaseWindow.h"

namespace uilib {

class FrameWindow : public BaseWindow {
 public:
  static constexpr uint32_t kGetPlacementPending = 0x817C;
  static constexpr uint32_t kSetPlacementPending = 0x817D;
  static constexpr uint32_t kShellWindowMenu = 0x313;
  static constexpr int32_t kCorner = 13;
  static constexpr pal::Color kInactiveTint = pal::rgb(245, 245, 245);
  static constexpr uint8_t kInactiveAlpha = 63;

  FrameWindow() = default;
  ~FrameWindow() override = default;

  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  virtual void onInitMenu(pal::MenuHandle menu) { (void)menu; }
  // The process-wide frame bitmap (gradient background), built on first use.
  virtual std::shared_ptr<pal::BitmapHandle> getFrameBitmap(pal::DcHandle dc);

  int32_t frameBorderWidth() const;
  int32_t frameBorderHeight() const;
  void bringToFront();
  bool initMenuXP();
  void showWindowMenu(int32_t x, int32_t y);
  void drawBorders(const pal::Rect& target, pal::DcHandle dc);
  // The frame around the client area. The top of the client area is left one pixel inside the
  // borders for the caption bar, which draws that pixel; a window without a caption bar
  // (`captionBar` false) has its top left like its bottom, so the frame's caption corners do
  // not show through.
  void drawCustomBorders(pal::DcHandle dc, bool captionBar = true);
  bool isPlacementPending() const { return placementPending_; }

  // A frame bitmap: the frame outlines around the dialog or the gradient background; empty when
  // it cannot be made. The handle is deleted with the last reference.
  static std::shared_ptr<pal::BitmapHandle> createFrameBitmap(int32_t borderWidth, int32_t borderHeight,
                                                              pal::DcHandle dc, bool dialogBackground,
                                                              pal::WindowHandle window);
  static void drawGradientBackground(const pal::Rect& rect, pal::DcHandle dc);
  static void drawDialogBackground(const pal::Rect& rect, pal::DcHandle dc, pal::WindowHandle window);
  // The window's visual-style part 29 (state 0), else the button-face colour.
  static void drawDialogFace(const pal::Rect& rect, pal::DcHandle dc, pal::WindowHandle window, const char16_t* where);
  // The process-wide caches: the frame's, and the dialog frame's two (dialog and gradient
  // background). Dropped on setting and theme changes.
  enum class Cache : uint8_t { Frame, DialogBackground, DialogGradient };
  static std::shared_ptr<pal::BitmapHandle>& cachedFrameBitmap(Cache which);
  static void dropFrameBitmapCache() { cachedFrameBitmap(Cache::Frame).reset(); }

  // The application's main window (not owned; cleared when it goes).
  static void setMainWindow(const std::shared_ptr<BaseWindow>& window);
  static std::shared_ptr<BaseWindow> mainWindow();

 protected:
  void updateWindowMenu(pal::MenuHandle menu);

 private:
  void onSettingsChanged();

  bool placementPending_ = true;
};

}  // namespace uilib
