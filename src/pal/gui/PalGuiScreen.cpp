// The screen as the window system shows it: a context on a snapshot of the desktop with the
// shown top-level windows laid over it bottom first, each clipped by its window region and, when
// layered, blended with its constant alpha and without its colour-key pixels. What the X11
// backend applies to its X windows (shape and opacity) comes from the same attributes.
#include <algorithm>
#include <map>
#include <mutex>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiDisplayInternal.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSystem.h"

namespace pal::gui {
namespace {

// Builds a picture of the screen from the window system's own state and describes a window's
// visible shape. screenDc paints the background, lays the shown windows over it and hands out a
// context on the result, a copy that later window drawing does not update. The snapshots map ties
// each context to its bitmap, so that releaseScreenDc can free both. visibleShape reads the same
// region, alpha and colour key, but answers them as rectangles and a value.
std::mutex& snapshotLock() {
  static std::mutex m;
  return m;
}
// Screen contexts and the snapshot each was made on; releaseDC(0, ...) frees both.
std::map<DcHandle, BitmapHandle>& snapshots() {
  static auto* m = new std::map<DcHandle, BitmapHandle>;
  return *m;
}

uint32_t blendPixel(uint32_t src, uint32_t dst, uint32_t alpha) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    // Adding 127 rounds the division to the nearest level: 200 over 100 at alpha 128 is (25600 +
    // 12700 + 127) / 255 = 150.
    out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

// Both locks held. Lays one window's image over the screen image.
void layOver(BitmapData& screen, const Window& w, BitmapData& image) {
  auto region = w.region ? findObject(w.region, ObjectKind::Region) : nullptr;
  // Until layeredSet is true the layered flags are ignored and the window is laid on opaque.
  const bool layered = (w.exStyle & win32::WS_EX_LAYERED_) && w.layeredSet;
  const uint32_t alpha = layered && (w.layeredFlags & win32::LWA_ALPHA_) ? w.alpha : 255;
  const bool keyed = layered && (w.layeredFlags & win32::LWA_COLORKEY_);
  const uint32_t key = toPixel(w.colorKey) & 0x00FFFFFFu;
  for (int32_t y = 0; y < std::min(image.height, w.rect.height()); ++y) {
    const int32_t sy = w.rect.top + y;
    if (sy < 0 || sy >= screen.height) continue;
    for (int32_t x = 0; x < std::min(image.width, w.rect.width()); ++x) {
      const int32_t sx = w.rect.left + x;
      if (sx < 0 || sx >= screen.width) continue;
      // Region points are relative to the window, so the test uses x, y and not the screen
      // position.
      if (region && !cairo_region_contains_point(region->region, x, y)) continue;
      const uint32_t p = image.at(x, y);
      if (keyed && (p & 0x00FFFFFFu) == key) continue;
      uint32_t& d = screen.at(sx, sy);
      d = alpha == 255 ? (p | 0xFF000000u) : blendPixel(p, d, alpha);
    }
  }
}

}  // namespace

DcHandle screenDc() {
  const Size size = displayScreenSize();
  const BitmapHandle snapshot = createCompatibleBitmap(0, size.cx, size.cy);
  if (!snapshot) return 0;
  const uint32_t desktop = toPixel(getSysColor(win32::COLOR_BACKGROUND_));
  {
    State& s = state();
    // State lock first, then object lock: other code needing both has to take them in this order,
    // or two threads can block each other. Both are dropped before newDc.
    std::lock_guard lock(s.lock);
    std::lock_guard objects(objectLock());
    BitmapData& screen = findObject(snapshot, ObjectKind::Bitmap)->bitmap;
    std::fill(screen.pixels.begin(), screen.pixels.end(), desktop);
    // topLevel has the topmost window at its front, so walking it backwards lets upper windows
    // overwrite lower ones.
    for (auto it = s.topLevel.rbegin(); it != s.topLevel.rend(); ++it) {
      const Window& w = s.windows.at(*it);
      if (!w.visible || w.minimized || !w.surface) continue;
      if (auto image = findObject(w.surface, ObjectKind::Bitmap)) layOver(screen, w, image->bitmap);
    }
  }
  const DcHandle dc = newDc(0, snapshot);
  std::lock_guard lock(snapshotLock());
  snapshots()[dc] = snapshot;
  return dc;
}

bool releaseScreenDc(DcHandle dc) {
  BitmapHandle snapshot = 0;
  {
    std::lock_guard lock(snapshotLock());
    auto it = snapshots().find(dc);
    if (it == snapshots().end()) {
      setLastError(win32::ERROR_INVALID_HANDLE_);
      return false;
    }
    snapshot = it->second;
    // Removing the entry under the lock means a second release of the same context finds nothing
    // and fails instead of freeing twice.
    snapshots().erase(it);
  }
  const bool ok = freeDc(dc);
  deleteObject(snapshot);
  return ok;
}

std::vector<Rect> visibleShape(WindowHandle window, bool& shaped, uint8_t& alpha) {
  RegionHandle region = 0;
  bool keyed = false;
  Color key = 0;
  alpha = 255;
  withWindow(window, [&](Window& w) {
    // A copy, so it can be used after withWindow returns; this function owns it and deletes it
    // below.
    region = w.region ? copyRegion(w.region) : 0;
    const bool layered = (w.exStyle & win32::WS_EX_LAYERED_) && w.layeredSet;
    keyed = layered && (w.layeredFlags & win32::LWA_COLORKEY_);
    key = w.colorKey;
    if (layered && (w.layeredFlags & win32::LWA_ALPHA_)) alpha = w.alpha;
  });
  shaped = region || keyed;
  std::vector<Rect> out;
  // An empty answer with shaped false means the whole rectangle; with shaped true it means nothing
  // shows.
  if (!shaped) return out;
  if (keyed) {
    std::vector<uint32_t> pixels;
    Size size;
    std::vector<Rect> runs;
    if (windowPixels(window, pixels, size))
      for (int32_t y = 0; y < size.cy; ++y)
        for (int32_t x = 0; x < size.cx;) {
          const auto isKey = [&](int32_t at) {
            return (pixels[static_cast<size_t>(y * size.cx + at)] & 0x00FFFFFFu) == (toPixel(key) & 0x00FFFFFFu);
          };
          if (isKey(x)) {
            ++x;
            continue;
          }
          // Each stretch of other pixels becomes a rectangle one row high: in a row of key, A, B,
          // key, C the stretches are [1, 3) and [4, 5).
          const int32_t start = x;
          while (x < size.cx && !isKey(x)) ++x;
          runs.push_back(Rect{start, y, x, y + 1});
        }
    const RegionHandle kept = createRegionFromRects(runs);
    if (region) combineRgn(kept, kept, region, win32::RGN_AND_);
    deleteRegion(region);
    region = kept;
  }
  out = regionRects(region);
  deleteRegion(region);
  return out;
}

}  // namespace pal::gui
