// A screen overlay that records what the annotation code asks of it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pal/gui/PalGuiScreenOverlay.h"

namespace annotationtest {

struct Line {
  int32_t x1, y1, x2, y2, width;
  uint32_t rgb;
  pal::OverlayRop rop;
  bool operator==(const Line&) const = default;
};

class FakeScreenOverlay : public pal::ScreenOverlay {
 public:
  pal::Rect screenRect() override { return {0, 0, 640, 480}; }
  int32_t bitsPerPixel() override { return bpp; }
  bool drawLine(pal::Point a, pal::Point b, int32_t width, uint32_t rgb, pal::OverlayRop rop) override {
    std::lock_guard hold(lock);
    lines.push_back({a.x, a.y, b.x, b.y, width, rgb, rop});
    return true;
  }
  bool stampImage(const pal::OverlayImage& image, const std::vector<pal::Point>& at) override {
    std::lock_guard hold(lock);
    stampedImage = image;
    for (const pal::Point& p : at) stamps.push_back(p);
    return true;
  }
  void repaintScreen() override {
    std::lock_guard hold(lock);
    ++repaints;
  }
  ToolWindow createToolWindow(const pal::Rect& rect) override {
    windows[++next] = Window{rect, false};
    return next;
  }
  void destroyToolWindow(ToolWindow w) override { windows.erase(w); }
  void shapeToolWindow(ToolWindow, const std::vector<pal::Point>&) override {}
  void paintToolWindow(ToolWindow, const std::vector<uint32_t>&) override {}
  void showToolWindow(ToolWindow w, bool on) override { windows[w].visible = on; }
  void moveToolWindow(ToolWindow w, int32_t x, int32_t y) override {
    pal::Rect& r = windows[w].rect;
    r = {x, y, x + r.width(), y + r.height()};
  }
  bool toolWindowVisible(ToolWindow w) override { return windows[w].visible; }
  pal::Rect toolWindowRect(ToolWindow w) override { return windows[w].rect; }
  uint64_t nativeWindow(ToolWindow) override { return 0; }
  bool grabPointer(bool on, const std::string& cursor) override {
    pointerGrabbed = on;
    grabCursor = on ? cursor : std::string();
    return true;
  }
  bool grabEscape(bool on) override {
    escapeGrabbed = on;
    return true;
  }
  int32_t repaintCount() {
    std::lock_guard hold(lock);
    return repaints;
  }
  std::vector<Line> drawn() {
    std::lock_guard hold(lock);
    return lines;
  }

  struct Window {
    pal::Rect rect;
    bool visible = false;
  };
  std::mutex lock;
  std::vector<Line> lines;
  std::vector<pal::Point> stamps;
  pal::OverlayImage stampedImage;
  int32_t repaints = 0;
  int32_t bpp = 32;
  std::map<ToolWindow, Window> windows;
  ToolWindow next = 0;
  bool pointerGrabbed = false, escapeGrabbed = false;
  std::string grabCursor;
};

}  // namespace annotationtest
