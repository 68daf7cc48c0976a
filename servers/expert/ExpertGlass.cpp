#include "ExpertGlass.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "pal/desktop/PalDisplayX11.h"

namespace expert {

namespace {

// Rectangles of 160 x 120 at moving places in the screen's top left, which the demo's windows
// leave free; black and white, which every compression mode keeps exact.
constexpr int32_t kWidth = 160, kHeight = 120;

double percentile(const std::vector<double>& sorted, double p) {
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5))];
}

}  // namespace

std::string measureGlass(ScreenView& view, const std::string& display, int32_t changes, std::string& said) {
  if (changes < 1) return "no changes asked for";
  const auto painter = pal::desktop::X11TestPainter::open(display.c_str());
  if (!painter) return "the customer's display " + display + " did not open";
  // One fill of `rect` in the colour its middle does not show yet, so that it is a change there;
  // the milliseconds until the view shows it, or why not.
  auto fill = [&](const pal::desktop::Rect& rect, double& ms) -> std::string {
    const int32_t middleX = (rect.left + rect.right) / 2, middleY = (rect.top + rect.bottom) / 2;
    uint32_t shown = 0;
    if (!view.pixelAt(middleX, middleY, shown)) return "no decoded screen to watch";
    const int32_t brightness = static_cast<int32_t>((shown >> 16 & 0xFF) + (shown >> 8 & 0xFF) + (shown & 0xFF));
    const uint32_t colour = brightness > 3 * 0x80 ? 0x000000 : 0xFFFFFF;
    view.watch(middleX, middleY, colour);
    const auto from = std::chrono::steady_clock::now();
    if (!painter->fillRect(rect, colour)) return "the fill failed";
    std::chrono::steady_clock::time_point at;
    if (!view.awaitWatched(10, at)) return "the fill did not show within 10 s";
    ms = std::chrono::duration<double, std::milli>(at - from).count();
    return "";
  };
  // Untimed first, as the benchmark's baseline (whose server naps while the screen is still).
  double ms = 0;
  std::string failed = fill({20, 20, 380, 236}, ms);
  std::vector<double> all;
  for (int32_t i = 0; i < changes && failed.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int32_t x = 20 + (i % 7) * 30, y = 20 + (i % 5) * 24;
    failed = fill({x, y, x + kWidth, y + kHeight}, ms);
    all.push_back(ms);
  }
  if (!failed.empty()) return "change " + std::to_string(all.size()) + ": " + failed;
  std::sort(all.begin(), all.end());
  char text[160];
  std::snprintf(text, sizeof text,
                "%d changes of %dx%d on %s shown: p50 %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms",
                static_cast<int>(changes), kWidth, kHeight, display.c_str(), percentile(all, 0.5), percentile(all, 0.9),
                percentile(all, 0.99), all.back());
  said = text;
  return "";
}

}  // namespace expert
