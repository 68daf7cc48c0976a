// MultiMonInfoWindow: the small see-through popup over the viewer canvas that explains viewing a
// screen of several monitors and draws the remote monitors as numbered boxes, with their
// resolutions when they stand on one line (same bottom) and are fewer than five. The diagram is
// the monitors' bounding box scaled by min(533 / width, 71 / height) and centred in 534 × 72.
// UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "uilib/button/ViewerButton.h"
#include "uilib/window/BaseWindow.h"

class MultiMonInfoWindow : public uilib::BaseWindow {
 public:
  static constexpr const char16_t* kClassName = u"QEL.PQT.MultiMonInfoWindow";
  static constexpr int32_t kWidth = 576;
  static constexpr int32_t kHeight = 257;
  static constexpr int32_t kDiagramWidth = 534;
  static constexpr int32_t kDiagramHeight = 72;

  // One monitor box of the diagram, in the diagram's bitmap.
  struct Box {
    pal::Rect rect;
    bool withResolution;
  };
  static double diagramScale(const std::vector<pal::Rect>& displays);
  static std::vector<Box> diagramBoxes(const std::vector<pal::Rect>& displays);

  MultiMonInfoWindow();
  ~MultiMonInfoWindow() override;

  // A hidden layered popup of the parent at (x, y) with the constant opacity.
  bool init(uilib::ModuleInstance module, pal::WindowHandle parent, int32_t x, int32_t y, uint8_t opacity);
  void setDisplays(const std::vector<pal::Rect>& displays) { displays_ = displays; }
  const std::vector<pal::Rect>& displays() const { return displays_; }
  bool isMultiMonitor() const { return displays_.size() >= 2; }
  void show();
  void hide();
  bool isShown() const { return shown_; }
  bool isInitialised() const { return initialised_; }
  void reloadTexts();

  void onCommand(uint64_t wParam, int64_t lParam) override;
  void onDrawItem(uint64_t wParam, int64_t lParam) override;
  const uilib::ViewerButton& closeButton() const { return close_; }
  void paint(const pal::PaintInfo& info) override;

 private:
  void paintDiagram(pal::DcHandle dc, int32_t x, int32_t y);

  ZTString title_;
  ZTString lines_[3];
  std::vector<pal::Rect> displays_;
  uilib::ViewerButton close_;
  pal::FontHandle normal_ = 0;
  pal::FontHandle bold_ = 0;
  pal::FontHandle small_ = 0;
  bool shown_ = false;
  bool initialised_ = false;
};
