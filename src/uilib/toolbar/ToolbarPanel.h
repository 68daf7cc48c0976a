// ToolbarPanel: the viewer window's toolbar strip. Normally a panel with rounded top corners; in
// full-screen mode it sits at the top of its parent with a tab hanging below its middle, slides
// up out of view once the mouse has left it (only the tab stays) and slides down again when the
// mouse enters the tab. The tab can be dragged sideways; a double click sends a command to the
// parent, and each new position during a slide is posted to the parent.
#pragma once

#include <cstdint>

#include "uilib/panel/Panel.h"

namespace uilib {

class ToolbarPanel : public Panel {
 public:
  enum SlideState : int32_t { kShown = 0, kHidden = 1, kShowing = 2, kHiding = 3 };
  static constexpr intptr_t kControlId = 37092;
  static constexpr uint64_t kHideTimer = 1001;
  static constexpr uint64_t kSlideTimer = 1002;
  static constexpr uint32_t kPositionMessage = 0x819A;  // lParam: the new y
  static constexpr uint64_t kTabCommand = 36214;
  static constexpr int32_t kNoTabX = -99999;

  ToolbarPanel() = default;
  ~ToolbarPanel() override;

  using Panel::create;
  bool create(ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect);
  void setBounds(const pal::Rect& bounds) override;
  void setFullScreenMode(bool on);
  void setSlidingEnabled(bool on);
  void showNow();
  int32_t getHeight() const { return kept_.height(); }
  void setHotWindow(pal::WindowHandle window) { hotWindow_ = window; }
  void setKeepShown(bool keep) { keepShown_ = keep; }

  SlideState slideState() const { return state_; }
  const pal::Rect& tabRect() const { return tab_; }
  int32_t tabWidth() const;
  int32_t tabHeight() const;
  // The slide timer's work; public for the owner's own pacing.
  void slideStep();

  int64_t onNcHitTest(uint64_t wParam, int64_t lParam) override;
  void onTimer(uint64_t wParam, int64_t lParam) override;
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  void paint(const pal::PaintInfo& info) override;

 private:
  void layOutTab(const pal::Rect& bounds);
  void setTabRect(const pal::Rect& rect, bool remember);
  void setToolbarRegion(const pal::Rect& bounds);
  void moveTabTo(int32_t x);
  void moveTo(int32_t y);
  void slideWhileShown(const pal::Rect& window, const pal::Rect& parent);
  pal::Rect screenRect() const;

  SlideState state_ = kShown;
  bool fullScreen_ = false;
  pal::Rect tab_;
  int32_t step_ = 0;
  bool busy_ = false;
  bool hideArmed_ = false;
  bool sliding_ = false;
  pal::BitmapHandle tabImage_ = 0;
  bool dragging_ = false;
  int32_t dragOffset_ = 0;
  pal::WindowHandle hotWindow_ = 0;
  bool keepShown_ = false;
  bool tabInside_ = false;
  int32_t rememberedTabX_ = kNoTabX;
  pal::Rect monitor_;
  pal::Rect kept_;
};

}  // namespace uilib
