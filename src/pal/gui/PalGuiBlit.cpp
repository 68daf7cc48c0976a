// Blits, raster operations, alpha blending, gradients, fills, lines and pixels.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiPaint.h"

namespace pal {
namespace gui {
namespace {

// Draws into the bitmap behind a device context while holding the object lock. Handles are
// resolved to targets, logical coordinates are shifted by the target's origin, and pixels are
// touched just where the clip allows. The block transfers reduce their arguments to positive
// extents plus mirror flags and share one pixel loop that takes a combining function, while fills
// and gradients walk the clip rectangles themselves. Writes end in one store step, which turns
// colour into black or white on a monochrome bitmap.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// The ternary raster operation `code` on pattern, source and destination bits: bit i of the
// code is the result where (pattern, source, destination) are the bits of i.
uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  // A plain copy skips the loop. For a code such as 0x5A, bits 1, 3, 4 and 6 are set, the cases
  // where pattern and destination differ, so the loop builds p ^ d.
  if (code == 0xCC) return s;
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r;
}

// Bits i and i + 2 (i = 0, 1, 4, 5) differ only in the source bit, so the source matters when such
// a pair is unequal. 0xF0 gives 0x3C ^ 0xF0 = 0xCC, and the mask leaves 0: no source needed.
bool usesSource(uint8_t code) { return (((code >> 2) ^ code) & 0x33) != 0; }

// A raster result with some colour bit set counts as white, however dark: 0x000040 becomes white
// here, while store alone would make it black.
uint32_t monoOf(uint32_t pixel) { return (pixel & 0x00FFFFFFu) ? kWhite : kBlack; }

void store(BitmapData& b, int32_t x, int32_t y, uint32_t pixel) {
  if (!b.mono) {
    b.at(x, y) = pixel;
    return;
  }
  // Brightness decides, with the top byte ignored: 0x808080 adds up to 384 and becomes white,
  // 0x7F7F7F to 381 and becomes black.
  const uint32_t sum = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
  b.at(x, y) = sum >= 384 ? kWhite : kBlack;
}

// Scales a by b / 255, rounded to nearest; inputs up to 255 give a result that fits the byte.
// mul(200, 128) is 25727 / 255 = 100.
uint8_t mul(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// How a source pixel reads on the destination (monochrome conversions through the colours).
uint32_t convert(const Target& src, const Target& dst, uint32_t pixel) {
  // Going to colour, the destination context supplies both colours; going to monochrome, the
  // source context's background decides what turns white.
  if (src.bitmap->mono && !dst.bitmap->mono) return pixel == kWhite ? toPixel(dst.dc->dc.background) : toPixel(dst.dc->dc.text);
  if (!src.bitmap->mono && dst.bitmap->mono)
    return (pixel & 0x00FFFFFFu) == (toPixel(src.dc->dc.background) & 0x00FFFFFFu) ? kWhite : kBlack;
  return pixel;
}

uint32_t brushPixel(const Target& t) {
  auto brush = findObject(t.dc->dc.brush, ObjectKind::Brush);
  // A missing or null brush acts as an all-zero pattern, so the raster operation still runs.
  return brush && !brush->brush.null ? toPixel(brush->brush.color) : 0;
}

// Maps destination offset j of |count| to the source offset, mirrored when `mirror`.
int32_t mapOffset(int32_t j, int32_t count, int32_t srcCount, bool mirror) {
  // Samples at pixel centres and needs a nonzero count. Stretching 2 to 4 gives offsets 0, 0, 1,
  // 1, or 1, 1, 0, 0 mirrored; shrinking 4 to 2 gives 1, 3. Equal counts give k = j, so unscaled
  // copies are exact.
  const int32_t k = static_cast<int32_t>((static_cast<int64_t>(2 * j + 1) * srcCount) / (2 * count));
  return mirror ? srcCount - 1 - k : k;
}

// Normalises a possibly negative extent: the covered start and size, and whether it was negative.
void span(int32_t at, int32_t extent, int32_t& start, int32_t& size, bool& negative) {
  // With at = 10 and extent = -4 the result is start 6, size 4, covering 6 to 9.
  negative = extent < 0;
  start = negative ? at + extent : at;
  size = std::abs(extent);
}

struct Copy {
  int32_t x, y, w, h;           // destination, logical, positive sizes
  bool mirrorX, mirrorY;        // relative to the source
  int32_t sx, sy, sw, sh;       // source, logical, positive sizes
};

template <typename Combine>
void eachPixel(Target& dst, Target* src, const Copy& c, Combine combine) {
  std::vector<uint32_t> snapshot;
  const bool same = src && src->bitmap == dst.bitmap;
  // When source and destination share a bitmap, the loop would otherwise read pixels it has
  // already overwritten, so it reads from a copy taken beforehand.
  if (same) snapshot = src->bitmap->pixels;
  const Rect area{c.x + dst.origin.x, c.y + dst.origin.y, c.x + dst.origin.x + c.w, c.y + dst.origin.y + c.h};
  for (const auto& r : dst.clipRects(area)) {
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
      for (int32_t x = r.x; x < r.x + r.width; ++x) {
        uint32_t s = 0;
        if (src) {
          // Offsets count from the unclipped area, not from the clip rectangle r, so clipping
          // hides pixels without shifting or rescaling the picture.
          const int32_t bx = c.sx + src->origin.x + mapOffset(x - area.left, c.w, c.sw, c.mirrorX);
          const int32_t by = c.sy + src->origin.y + mapOffset(y - area.top, c.h, c.sh, c.mirrorY);
          // Where the source has no pixel, the destination keeps its old value.
          if (bx < 0 || by < 0 || bx >= src->bitmap->width || by >= src->bitmap->height) continue;
          if (same) {
            // The snapshot is indexed in storage order, so the row flip for bottom-up bitmaps has
            // to be done by hand here.
            const int32_t row = src->bitmap->bottomUp ? src->bitmap->height - 1 - by : by;
            s = snapshot[static_cast<size_t>(row) * static_cast<size_t>(src->bitmap->width) + static_cast<size_t>(bx)];
          } else {
            s = src->bitmap->at(bx, by);
          }
          s = convert(*src, dst, s);
        }
        store(*dst.bitmap, x, y, combine(s, dst.bitmap->at(x, y)));
      }
    }
  }
}

bool blit(DcHandle dstDc, DcHandle srcDc, const Copy& c, uint32_t rop) {
  const auto code = static_cast<uint8_t>(rop >> 16);
  std::lock_guard lock(objectLock());
  Target dst;
  Target src;
  if (!resolveTarget(dstDc, dst)) return false;
  // The source handle is resolved only if the operation reads it, which lets patBlt pass 0.
  const bool withSource = usesSource(code);
  if (withSource && !resolveTarget(srcDc, src)) return false;
  const uint32_t pattern = brushPixel(dst);
  const bool mono = dst.bitmap->mono;
  eachPixel(dst, withSource ? &src : nullptr, c, [&](uint32_t s, uint32_t d) {
    const uint32_t r = rop3(code, pattern, s, d);
    return mono ? monoOf(r) : r;
  });
  return true;
}

}  // namespace
}  // namespace gui

using gui::objectLock;
using gui::Target;

bool bitBlt(DcHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle src, int32_t srcX,
            int32_t srcY, uint32_t rop) {
  // Succeeds without looking at the handles; negative extents do not mirror here as they do in
  // stretchBlt.
  if (width <= 0 || height <= 0) return true;
  return gui::blit(dst, src, gui::Copy{x, y, width, height, false, false, srcX, srcY, width, height}, rop);
}

bool patBlt(DcHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
  if (gui::usesSource(static_cast<uint8_t>(rop >> 16))) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  int32_t sx, sy, w, h;
  bool nx, ny;
  gui::span(x, width, sx, w, nx);
  gui::span(y, height, sy, h, ny);
  if (!w || !h) return true;
  // The signs from span are dropped, since without a source there is nothing to mirror.
  return gui::blit(dst, 0, gui::Copy{sx, sy, w, h, false, false, 0, 0, w, h}, rop);
}

bool stretchBlt(DcHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle src, int32_t srcX,
                int32_t srcY, int32_t srcWidth, int32_t srcHeight, uint32_t rop) {
  gui::Copy c{};
  bool dx, dy, sxNeg, syNeg;
  gui::span(x, width, c.x, c.w, dx);
  gui::span(y, height, c.y, c.h, dy);
  gui::span(srcX, srcWidth, c.sx, c.sw, sxNeg);
  gui::span(srcY, srcHeight, c.sy, c.sh, syNeg);
  if (!c.w || !c.h || !c.sw || !c.sh) return true;
  // Negative extents on both sides cancel out; the image flips when exactly one of the two is
  // negative.
  c.mirrorX = dx != sxNeg;
  c.mirrorY = dy != syNeg;
  return gui::blit(dst, src, c, rop);
}

bool alphaBlend(DcHandle dstDc, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle srcDc, int32_t srcX,
                int32_t srcY, int32_t srcWidth, int32_t srcHeight, BlendFunction blend) {
  if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0 || blend.op != win32::AC_SRC_OVER_) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  std::lock_guard lock(objectLock());
  Target dst;
  Target src;
  if (!gui::resolveTarget(dstDc, dst) || !gui::resolveTarget(srcDc, src)) return false;
  const int32_t bx = srcX + src.origin.x;
  const int32_t by = srcY + src.origin.y;
  // The whole source rectangle must lie inside its bitmap, whereas stretchBlt just skips the
  // pixels outside. This comes before the zero-size exit, so an empty blend with a bad origin
  // still fails.
  if (bx < 0 || by < 0 || bx + srcWidth > src.bitmap->width || by + srcHeight > src.bitmap->height) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  if (!width || !height || !srcWidth || !srcHeight) return true;
  const uint32_t sca = blend.constantAlpha;
  const bool perPixel = (blend.alphaFormat & win32::AC_SRC_ALPHA_) != 0;
  const gui::Copy c{x, y, width, height, false, false, srcX, srcY, srcWidth, srcHeight};
  gui::eachPixel(dst, &src, c, [&](uint32_t s, uint32_t d) {
    uint32_t out = 0;
    const uint32_t sa = gui::mul(s >> 24, sca);
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t sc = (s >> shift) & 0xFF;
      const uint32_t dc = (d >> shift) & 0xFF;
      // Per-pixel mode expects colours already multiplied by their alpha, as sc is scaled by the
      // constant alone. With s alpha 128, sc 100, sca 255 and dc 200 it gives 100 + mul(200, 127)
      // = 200.
      const uint32_t v = perPixel ? gui::mul(sc, sca) + gui::mul(dc, 255 - sa) : gui::mul(sc, sca) + gui::mul(dc, 255 - sca);
      // A channel larger than its alpha can push the sum past 255; the clamp keeps it from
      // spilling into the next channel.
      out |= std::min<uint32_t>(v, 255) << shift;
    }
    return out;
  });
  return true;
}

bool gradientFill(DcHandle dc, std::span<const TriVertex> vertices, std::span<const GradientRect> rects, uint32_t mode) {
  if (mode != win32::GRADIENT_FILL_RECT_H_ && mode != win32::GRADIENT_FILL_RECT_V_) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  std::lock_guard lock(objectLock());
  Target t;
  if (!gui::resolveTarget(dc, t)) return false;
  for (const GradientRect& g : rects) {
    // Rectangles painted before a bad index stay painted although the call fails.
    if (g.upperLeft >= vertices.size() || g.lowerRight >= vertices.size()) {
      setLastError(win32::ERROR_INVALID_PARAMETER_);
      return false;
    }
    TriVertex a = vertices[g.upperLeft];
    TriVertex b = vertices[g.lowerRight];
    const Rect box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    if (box.empty()) continue;
    const bool horizontal = mode == win32::GRADIENT_FILL_RECT_H_;
    // The vertices may come in either order; after the swap a holds the colour of the left or top
    // edge, where i is 0.
    if ((horizontal && a.x > b.x) || (!horizontal && a.y > b.y)) std::swap(a, b);
    const int32_t n = horizontal ? box.width() : box.height();
    const auto channel = [&](uint16_t c0, uint16_t c1, int32_t i) {
      // Works on the high byte of the 16-bit colours. From 0 to 255 over n = 4 the steps are 0,
      // 63, 127, 191, so the end colour itself is not reached. Empty boxes were skipped above,
      // which keeps n from being 0.
      return static_cast<uint32_t>((c0 >> 8) + ((static_cast<int32_t>(c1 >> 8) - (c0 >> 8)) * i) / n);
    };
    const Rect area{box.left + t.origin.x, box.top + t.origin.y, box.right + t.origin.x, box.bottom + t.origin.y};
    for (const auto& r : t.clipRects(area))
      for (int32_t y = r.y; y < r.y + r.height; ++y)
        for (int32_t x = r.x; x < r.x + r.width; ++x) {
          const int32_t i = horizontal ? x - area.left : y - area.top;
          gui::store(*t.bitmap, x, y,
                     0xFF000000u | (channel(a.red, b.red, i) << 16) | (channel(a.green, b.green, i) << 8) |
                         channel(a.blue, b.blue, i));
        }
  }
  return true;
}

namespace gui {

// Lock held. Fills bitmap-coordinate pixels of the rectangle (logical) inside the clip.
void fillPixels(Target& t, const Rect& logical, uint32_t pixel) {
  const Rect area{logical.left + t.origin.x, logical.top + t.origin.y, logical.right + t.origin.x,
                  logical.bottom + t.origin.y};
  for (const auto& r : t.clipRects(area))
    for (int32_t y = r.y; y < r.y + r.height; ++y)
      for (int32_t x = r.x; x < r.x + r.width; ++x) store(*t.bitmap, x, y, pixel);
}

}  // namespace gui

bool fillRect(DcHandle dc, const Rect& rect, GdiObject brush) {
  std::lock_guard lock(objectLock());
  Target t;
  if (!gui::resolveTarget(dc, t)) return false;
  auto b = gui::findObject(brush, gui::ObjectKind::Brush);
  if (!b) return false;
  // A null brush paints nothing and still succeeds; a handle that is no brush fails.
  if (!b->brush.null) gui::fillPixels(t, rect, gui::toPixel(b->brush.color));
  return true;
}

bool frameRect(DcHandle dc, const Rect& r, GdiObject brush) {
  if (r.empty()) return true;
  // Right and bottom are exclusive: for {0, 0, 10, 5} the strips are rows 0 and 4 and columns 0
  // and 9. Each strip takes the lock separately.
  return fillRect(dc, Rect{r.left, r.top, r.right, r.top + 1}, brush) &&
         fillRect(dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, brush) &&
         fillRect(dc, Rect{r.left, r.top, r.left + 1, r.bottom}, brush) &&
         fillRect(dc, Rect{r.right - 1, r.top, r.right, r.bottom}, brush);
}

bool fillRgn(DcHandle dc, RegionHandle region, GdiObject brush) {
  for (const Rect& r : regionRects(region))
    if (!fillRect(dc, r, brush)) return false;
  // An empty region fills nothing, so the type test alone decides the result and the context goes
  // unchecked.
  return objectType(region) == win32::OBJ_REGION_;
}

bool fillOpaque(DcHandle dc, const Rect& rect) {
  std::lock_guard lock(objectLock());
  Target t;
  if (!gui::resolveTarget(dc, t)) return false;
  gui::fillPixels(t, rect, gui::toPixel(t.dc->dc.background));
  return true;
}

Color setPixel(DcHandle dc, int32_t x, int32_t y, Color color) {
  std::lock_guard lock(objectLock());
  Target t;
  if (!gui::resolveTarget(dc, t)) return kInvalidColor;
  const int32_t bx = x + t.origin.x;
  const int32_t by = y + t.origin.y;
  if (!cairo_region_contains_point(t.clip, bx, by)) return kInvalidColor;
  gui::store(*t.bitmap, bx, by, gui::toPixel(color));
  // Reads the pixel back, so the caller learns what was stored: black or white on a monochrome
  // bitmap.
  return gui::toColor(t.bitmap->at(bx, by));
}

Color getPixel(DcHandle dc, int32_t x, int32_t y) {
  std::lock_guard lock(objectLock());
  Target t;
  if (!gui::resolveTarget(dc, t)) return kInvalidColor;
  const int32_t bx = x + t.origin.x;
  const int32_t by = y + t.origin.y;
  if (!cairo_region_contains_point(t.clip, bx, by)) return kInvalidColor;
  return gui::toColor(t.bitmap->at(bx, by));
}

}  // namespace pal
