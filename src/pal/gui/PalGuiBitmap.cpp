// Bitmaps, pens, brushes, stock objects, device contexts, selection, colours and clipping.
#include <algorithm>
#include <cstring>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiPaint.h"

namespace pal {
namespace gui {

// The target owns its clip region and nothing else; the context and bitmap pointers belong to the
// object table.
Target::~Target() {
  if (clip) cairo_region_destroy(clip);
}

// Gives the visible parts of `within` as separate rectangles, in bitmap pixels like the clip
// itself. An empty `within` gives an empty list. The clip must be set, as resolveTarget leaves it
// after success.
std::vector<cairo_rectangle_int_t> Target::clipRects(const Rect& within) const {
  std::vector<cairo_rectangle_int_t> out;
  const cairo_rectangle_int_t box{within.left, within.top, within.width(), within.height()};
  if (within.empty()) return out;
  cairo_region_t* part = cairo_region_create_rectangle(&box);
  cairo_region_intersect(part, clip);
  for (int i = 0, n = cairo_region_num_rectangles(part); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(part, i, &r);
    out.push_back(r);
  }
  cairo_region_destroy(part);
  return out;
}

// Turns the picture upside down in place by swapping rows from the outside in. With a height of 5,
// rows 0 and 4 and then 1 and 3 change places while row 2 stays.
void flipRows(BitmapData& b) {
  const auto w = static_cast<size_t>(b.width);
  for (int32_t top = 0, bottom = b.height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(b.pixels.begin() + static_cast<ptrdiff_t>(top * w),
                     b.pixels.begin() + static_cast<ptrdiff_t>((top + 1) * w),
                     b.pixels.begin() + static_cast<ptrdiff_t>(bottom * w));
}

// Turns a context handle into what drawing needs: the records, the origin and one clip in bitmap
// pixels. That clip is the bitmap's area cut by the system region and then by the context's own
// region. Pass a Target without a clip, because the pointer is overwritten. The raw pointers last
// only as long as the table entries, so getClipBox holds the object lock until it is done with
// them.
bool resolveTarget(DcHandle dc, Target& out) {
  auto record = findObject(dc, ObjectKind::Dc);
  if (!record) return false;
  auto bitmap = findObject(record->dc.bitmap, ObjectKind::Bitmap);
  if (!bitmap) return false;
  out.dc = record.get();  // the table keeps both alive: a context's bitmap cannot be deleted
  out.bitmap = &bitmap->bitmap;
  out.origin = record->dc.origin;
  const cairo_rectangle_int_t all{0, 0, out.bitmap->width, out.bitmap->height};
  out.clip = cairo_region_create_rectangle(&all);
  if (record->dc.system) cairo_region_intersect(out.clip, record->dc.system);
  if (record->dc.own) {
    // The own region is kept in logical coordinates and moved by the origin on use: with origin
    // (10,20) its point (0,0) lands on pixel (10,20). The move works in place, hence the copy;
    // moving the original would shift the clip again at every call.
    cairo_region_t* own = cairo_region_copy(record->dc.own);
    cairo_region_translate(own, out.origin.x, out.origin.y);
    cairo_region_intersect(out.clip, own);
    cairo_region_destroy(own);
  }
  return true;
}

namespace {

// Makes a pen or, for any other kind, a brush, so only those two kinds may be asked for.
GdiObject stock(ObjectKind kind, bool nullObject, Color color) {
  auto r = std::make_shared<GdiRecord>(kind);
  r->stock = true;
  if (kind == ObjectKind::Pen) {
    r->pen.style = nullObject ? win32::PS_NULL_ : win32::PS_SOLID_;
    r->pen.color = color;
  } else {
    r->brush.null = nullObject;
    r->brush.color = color;
  }
  return addObject(std::move(r));
}

struct Stock {
  GdiObject whiteBrush = stock(ObjectKind::Brush, false, 0x00FFFFFF);
  GdiObject blackBrush = stock(ObjectKind::Brush, false, 0);
  GdiObject nullBrush = stock(ObjectKind::Brush, true, 0);
  GdiObject whitePen = stock(ObjectKind::Pen, false, 0x00FFFFFF);
  GdiObject blackPen = stock(ObjectKind::Pen, false, 0);
  GdiObject nullPen = stock(ObjectKind::Pen, true, 0);
  GdiObject defaultBitmap = createBitmap(1, 1, 1, 1, nullptr);
};

// Made on first use and never freed, so the handles do not depend on the order in which statics
// are destroyed at exit. The language makes this first use thread-safe.
Stock& stocks() {
  static auto* s = new Stock;
  return *s;
}

BitmapHandle newBitmap(int32_t width, int32_t height, bool bottomUp, bool mono, bool dib, uint32_t fill) {
  // The product is taken in 64 bits, as 65536 x 65536 would not fit in 32. The limit is 268435456
  // pixels, or 1 GiB at four bytes each; 16384 x 16384 just passes.
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (1 << 28)) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  auto r = std::make_shared<GdiRecord>(ObjectKind::Bitmap);
  r->bitmap.width = width;
  r->bitmap.height = height;
  r->bitmap.bottomUp = bottomUp;
  r->bitmap.mono = mono;
  r->bitmap.dib = dib;
  r->bitmap.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
  return addObject(std::move(r));
}

// Runs f on the context's data with the object lock held throughout. For an unknown handle f does
// not run, so callers preset their result to the failure value.
template <typename F>
bool withDc(DcHandle dc, F f) {
  std::lock_guard lock(objectLock());
  auto record = findObject(dc, ObjectKind::Dc);
  if (!record) return false;
  f(record->dc);
  return true;
}

// Classifies by the number of rectangles: none or a null pointer is NULLREGION_, one is
// SIMPLEREGION_, more are COMPLEXREGION_.
int32_t regionKind(cairo_region_t* r) {
  const int n = r ? cairo_region_num_rectangles(r) : 0;
  return n == 0 ? win32::NULLREGION_ : n == 1 ? win32::SIMPLEREGION_ : win32::COMPLEXREGION_;
}

// The context's own clip, made the whole logical plane's worth of its bitmap when it had none.
cairo_region_t* ownClip(DcData& d) {
  if (!d.own) {
    auto bitmap = findObject(d.bitmap, ObjectKind::Bitmap);
    // The rectangle starts at minus the origin so that resolveTarget's shift brings it back onto
    // the bitmap: origin (10,20) and a 100 x 50 bitmap give (-10,-20) to (90,30). Without a bitmap
    // it is empty.
    const cairo_rectangle_int_t all{-d.origin.x, -d.origin.y, bitmap ? bitmap->bitmap.width : 0,
                                    bitmap ? bitmap->bitmap.height : 0};
    d.own = cairo_region_create_rectangle(&all);
  }
  return d.own;
}

}  // namespace

DcHandle newDc(WindowHandle window, GdiObject bitmap) {
  Stock& s = stocks();
  defaultFont();  // made here, outside the lock, before any context can ask for it under the lock
  auto r = std::make_shared<GdiRecord>(ObjectKind::Dc);
  r->dc.window = window;
  r->dc.bitmap = bitmap;
  r->dc.pen = s.blackPen;
  r->dc.brush = s.whiteBrush;
  std::lock_guard lock(objectLock());
  // Counts this context as a user of the bitmap; freeDc takes the count back through
  // unselectBitmap.
  if (auto b = findObject(bitmap, ObjectKind::Bitmap)) ++b->bitmap.selected;
  return addObject(std::move(r));
}

bool freeDc(DcHandle dc) {
  std::lock_guard lock(objectLock());
  auto record = findObject(dc, ObjectKind::Dc);
  if (!record) return false;
  unselectBitmap(record->dc.bitmap);
  removeObject(dc);
  return true;
}

// Gives back one use of a bitmap. An orphaned bitmap leaves the table when its last use ends;
// others stay. Both callers here hold the object lock, which keeps the count and the removal
// together.
void unselectBitmap(GdiObject bitmap) {
  auto b = findObject(bitmap, ObjectKind::Bitmap);
  if (!b) return;
  if (--b->bitmap.selected <= 0 && b->bitmap.orphaned) removeObject(bitmap);
}

}  // namespace gui

using gui::findObject;
using gui::ObjectKind;
using gui::objectLock;

DcHandle createCompatibleDC(DcHandle like) {
  (void)like;  // every context here draws 32-bit pixels
  return gui::newDc(0, gui::stocks().defaultBitmap);
}

bool deleteDC(DcHandle dc) { return gui::freeDc(dc); }

BitmapHandle createDIBSection(DcHandle dc, const DibHeader& header, void** bits) {
  (void)dc;
  // Cleared first, so a caller sees a null pointer after every failure.
  if (bits) *bits = nullptr;
  if (header.bitCount != 32 || header.compression != 0 || header.height == 0) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  // The sign of the height gives the row order and its size the number of rows: 480 is bottom-up,
  // -480 top-down, both with 480 rows.
  const BitmapHandle b = gui::newBitmap(header.width, std::abs(header.height), header.height > 0, false, true, 0);
  // The caller receives the address of the pixel vector's own storage and writes there directly.
  // Anything that resizes that vector would leave the caller with a dangling pointer.
  if (b && bits) {
    std::lock_guard lock(objectLock());
    *bits = findObject(b, ObjectKind::Bitmap)->bitmap.pixels.data();
  }
  return b;
}

BitmapHandle createCompatibleBitmap(DcHandle dc, int32_t width, int32_t height) {
  (void)dc;
  return gui::newBitmap(width, height, false, false, false, 0);
}

BitmapHandle createBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits) {
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  // One-bit bitmaps are also stored as 32-bit pixels; the flag records what was asked for. Without
  // initial bits they start as opaque black, the others as zero.
  const bool mono = bitsPerPixel == 1;
  const BitmapHandle handle = gui::newBitmap(width, height, false, mono, false, mono ? 0xFF000000u : 0);
  if (!handle || !bits) return handle;
  std::lock_guard lock(objectLock());
  gui::BitmapData& b = findObject(handle, ObjectKind::Bitmap)->bitmap;
  if (!mono) {
    // The source must hold width x height x 4 bytes, with rows packed from the top down.
    std::memcpy(b.pixels.data(), bits, b.pixels.size() * 4);
    return handle;
  }
  const auto* bytes = static_cast<const uint8_t*>(bits);
  // Source rows are padded to whole 16-bit words: 17 pixels need (17 + 15) / 16 * 2 = 4 bytes. The
  // leftmost pixel is the highest bit, so x = 10 is read from byte 1 after a shift by 5.
  const int32_t rowBytes = (width + 15) / 16 * 2;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      b.at(x, y) = (bytes[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
  return handle;
}

bool getBitmapInfo(BitmapHandle bitmap, BitmapInfo& out) {
  std::lock_guard lock(objectLock());
  auto r = findObject(bitmap, ObjectKind::Bitmap);
  if (!r) return false;
  gui::BitmapData& b = r->bitmap;
  out.width = b.width;
  out.height = b.height;
  out.bitsPixel = b.mono ? 1 : 32;
  // Reports the row size of the format asked for, not of the storage: a width of 17 gives 4 bytes
  // for one-bit and 68 for 32-bit bitmaps.
  out.widthBytes = b.mono ? (b.width + 15) / 16 * 2 : b.width * 4;
  // Only a DIB section shows its pixels; other bitmaps report a null pointer.
  out.bits = b.dib ? b.pixels.data() : nullptr;
  return true;
}

GdiObject createPen(int32_t style, int32_t width, Color color) {
  auto r = std::make_shared<gui::GdiRecord>(ObjectKind::Pen);
  // Widths of zero or less become 1, so a pen has at least one unit of width.
  r->pen = gui::PenData{style, std::max(1, width), color};
  return gui::addObject(std::move(r));
}

GdiObject createSolidBrush(Color color) {
  auto r = std::make_shared<gui::GdiRecord>(ObjectKind::Brush);
  r->brush.color = color;
  return gui::addObject(std::move(r));
}

GdiObject getStockObject(int32_t which) {
  gui::Stock& s = gui::stocks();
  switch (which) {
    case win32::WHITE_BRUSH_: return s.whiteBrush;
    case win32::BLACK_BRUSH_: return s.blackBrush;
    case win32::NULL_BRUSH_: return s.nullBrush;
    case win32::WHITE_PEN_: return s.whitePen;
    case win32::BLACK_PEN_: return s.blackPen;
    case win32::NULL_PEN_: return s.nullPen;
    case win32::DEFAULT_GUI_FONT_: return gui::defaultFont();
    default: setLastError(win32::ERROR_INVALID_PARAMETER_); return 0;
  }
}

// A context answers 0, the same as an unknown handle.
uint32_t objectType(GdiObject object) {
  auto r = gui::findAnyObject(object);
  if (!r) return 0;
  switch (r->kind) {
    case ObjectKind::Pen: return win32::OBJ_PEN_;
    case ObjectKind::Brush: return win32::OBJ_BRUSH_;
    case ObjectKind::Font: return win32::OBJ_FONT_;
    case ObjectKind::Bitmap: return win32::OBJ_BITMAP_;
    case ObjectKind::Region: return win32::OBJ_REGION_;
    case ObjectKind::Dc: return 0;
  }
  return 0;
}

GdiObject selectObject(DcHandle dc, GdiObject object) {
  auto r = gui::findAnyObject(object);
  if (!r || r->kind == ObjectKind::Dc) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return 0;
  }
  // The region is copied into the clip, not held by handle, so there is no previous object to
  // return; the caller gets the region kind in its place.
  if (r->kind == ObjectKind::Region) return static_cast<GdiObject>(selectClipRgn(dc, object));
  GdiObject previous = 0;
  bool ok = gui::withDc(dc, [&](gui::DcData& d) {
    switch (r->kind) {
      case ObjectKind::Pen: previous = std::exchange(d.pen, object); break;
      case ObjectKind::Brush: previous = std::exchange(d.brush, object); break;
      case ObjectKind::Font: previous = std::exchange(d.font, object); break;
      case ObjectKind::Bitmap: {
        if (d.window || (r->bitmap.selected > 0 && d.bitmap != object)) return;  // one context per bitmap
        // The new use is counted before the old one is given back. When the same bitmap is
        // selected again its count goes 1, 2, 1; the other order would touch 0 and could remove an
        // orphaned bitmap that is still in use.
        ++r->bitmap.selected;
        gui::unselectBitmap(d.bitmap);
        previous = std::exchange(d.bitmap, object);
        break;
      }
      default: break;
    }
  });
  if (ok && !previous) setLastError(win32::ERROR_INVALID_PARAMETER_);
  return previous;
}

GdiObject getCurrentObject(DcHandle dc, uint32_t kind) {
  GdiObject current = 0;
  gui::withDc(dc, [&](gui::DcData& d) {
    if (kind == win32::OBJ_PEN_) current = d.pen;
    if (kind == win32::OBJ_BRUSH_) current = d.brush;
    // A context without a font of its own stores zero, which stands for the default font.
    if (kind == win32::OBJ_FONT_) current = d.font ? d.font : gui::defaultFont();
    if (kind == win32::OBJ_BITMAP_) current = d.bitmap;
  });
  return current;
}

// The colour calls return the former or current value, or kInvalidColor when the context is
// unknown.
Color setTextColor(DcHandle dc, Color color) {
  Color previous = kInvalidColor;
  gui::withDc(dc, [&](gui::DcData& d) { previous = std::exchange(d.text, color); });
  return previous;
}
Color getTextColor(DcHandle dc) {
  Color c = kInvalidColor;
  gui::withDc(dc, [&](gui::DcData& d) { c = d.text; });
  return c;
}
Color setBkColor(DcHandle dc, Color color) {
  Color previous = kInvalidColor;
  gui::withDc(dc, [&](gui::DcData& d) { previous = std::exchange(d.background, color); });
  return previous;
}
Color getBkColor(DcHandle dc) {
  Color c = kInvalidColor;
  gui::withDc(dc, [&](gui::DcData& d) { c = d.background; });
  return c;
}
int32_t setBkMode(DcHandle dc, int32_t mode) {
  int32_t previous = 0;
  // The mode is tested before the context, so a bad mode changes nothing. Zero marks failure, as
  // neither valid mode has that value in Win32.
  if (mode != win32::TRANSPARENT_ && mode != win32::OPAQUE_) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  gui::withDc(dc, [&](gui::DcData& d) { previous = std::exchange(d.bkMode, mode); });
  return previous;
}
int32_t getBkMode(DcHandle dc) {
  int32_t mode = 0;
  gui::withDc(dc, [&](gui::DcData& d) { mode = d.bkMode; });
  return mode;
}

// Replaces the context's own clip, or removes it when the region is zero. The returned kind
// describes the given region alone, before the system region or the bitmap's edges cut it.
int32_t selectClipRgn(DcHandle dc, RegionHandle region) {
  std::lock_guard lock(objectLock());
  auto record = findObject(dc, ObjectKind::Dc);
  if (!record) return win32::ERROR_REGION_;
  gui::DcData& d = record->dc;
  cairo_region_t* copy = nullptr;
  if (region) {
    auto r = findObject(region, ObjectKind::Region);
    if (!r) return win32::ERROR_REGION_;
    // The copy frees the caller to change or delete its region afterwards. It is made before the
    // old clip is destroyed, so a bad region handle leaves the old clip in force.
    copy = cairo_region_copy(r->region);
  }
  if (d.own) cairo_region_destroy(d.own);
  d.own = copy;
  return copy ? gui::regionKind(copy) : win32::SIMPLEREGION_;
}

int32_t intersectClipRect(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int32_t kind = win32::ERROR_REGION_;
  gui::withDc(dc, [&](gui::DcData& d) {
    // Logical coordinates, like the own clip. A reversed pair gives size zero: left 10 and right 5
    // become width 0, and the clip ends up empty.
    const cairo_rectangle_int_t r{left, top, std::max(0, right - left), std::max(0, bottom - top)};
    cairo_region_intersect_rectangle(gui::ownClip(d), &r);
    kind = gui::regionKind(d.own);
  });
  return kind;
}

int32_t excludeClipRect(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int32_t kind = win32::ERROR_REGION_;
  gui::withDc(dc, [&](gui::DcData& d) {
    const cairo_rectangle_int_t r{left, top, std::max(0, right - left), std::max(0, bottom - top)};
    // The first exclusion needs a region to cut from, which ownClip supplies as the whole bitmap.
    // A rectangle of size zero removes nothing.
    cairo_region_subtract_rectangle(gui::ownClip(d), &r);
    kind = gui::regionKind(d.own);
  });
  return kind;
}

int32_t getClipBox(DcHandle dc, Rect& out) {
  std::lock_guard lock(objectLock());
  gui::Target t;
  if (!gui::resolveTarget(dc, t)) return win32::ERROR_REGION_;
  cairo_rectangle_int_t box;
  cairo_region_get_extents(t.clip, &box);
  // The extents are in bitmap pixels and go back to logical coordinates: with origin (10,20), a
  // 100 x 50 box at (10,20) becomes (0,0) to (100,50).
  out = Rect{box.x - t.origin.x, box.y - t.origin.y, box.x - t.origin.x + box.width, box.y - t.origin.y + box.height};
  // The shift by the origin would give an empty clip a stray position, so it is reported as
  // Rect{}.
  if (cairo_region_is_empty(t.clip)) out = Rect{};
  return gui::regionKind(t.clip);
}

}  // namespace pal
