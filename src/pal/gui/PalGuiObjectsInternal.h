// The table of drawing objects behind the handles of PalGuiRegion.h and PalGuiPaint.h. Regions
// are Cairo regions (y-x banded rectangles); bitmaps are arrays of 32-bit pixels. Everything a
// record holds is read and changed under objectLock().
#pragma once

#include <cairo.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {
class ResourceModule;
}

namespace pal::gui {

// The file of resource `id` of a module: the module's path without its extension, then `folder`
// (".bitmaps/", ".icons/", ".menus/"), then "<id>" and the extension.
std::string resourceImagePath(const ResourceModule& module, const char* folder, uint32_t id,
                              const char* extension = ".png");
// A PNG file's pixels, top-down BGRA with straight alpha. False with `error`
// ERROR_RESOURCE_NAME_NOT_FOUND_ for a missing file, ERROR_INVALID_DATA_ for an unreadable one.
bool readPng(const std::string& path, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
             uint32_t& error);

// A word or a quoted text of a line of a resource text file (menus, dialogs).
struct Token {
  std::string text;
  bool quoted = false;
};
// Splits a line into words and quoted texts (\" \\ \t \n escapes); nullopt with `error` for a
// bad quote or escape.
std::optional<std::vector<Token>> tokenize(std::string_view line, std::string& error);

enum class ObjectKind : uint8_t { Region, Bitmap, Pen, Brush, Font, Dc };

struct BitmapData {
  int32_t width = 0;
  int32_t height = 0;
  bool bottomUp = false;
  bool mono = false;
  bool dib = false;
  int32_t selected = 0;  // contexts it is selected into; such a bitmap cannot be deleted
  bool orphaned = false;  // its owner let it go while selected: freed when the last context lets go
  std::vector<uint32_t> pixels;
  uint32_t& at(int32_t x, int32_t y) {
    return pixels[static_cast<size_t>(bottomUp ? height - 1 - y : y) * static_cast<size_t>(width) +
                  static_cast<size_t>(x)];
  }
};

struct PenData {
  int32_t style = 0;
  int32_t width = 1;
  Color color = 0;
};

struct BrushData {
  bool null = false;
  Color color = 0;
};

struct DcData {
  WindowHandle window = 0;  // a window context (its top-level window's image is the bitmap)
  GdiObject bitmap = 0;
  GdiObject pen = 0;
  GdiObject brush = 0;
  GdiObject font = 0;
  Color text = 0;
  Color background = 0x00FFFFFF;
  int32_t bkMode = 2;            // OPAQUE
  Point origin;                  // where logical 0, 0 lies on the bitmap
  cairo_region_t* own = nullptr;     // the context's clip, logical coordinates; null: none
  cairo_region_t* system = nullptr;  // window contexts: bitmap coordinates; null: none
  Point position;
};

struct FontData;  // PalGuiFont.cpp

struct GdiRecord {
  explicit GdiRecord(ObjectKind k) : kind(k) {}
  ~GdiRecord();
  GdiRecord(const GdiRecord&) = delete;
  GdiRecord& operator=(const GdiRecord&) = delete;
  ObjectKind kind;
  bool stock = false;
  cairo_region_t* region = nullptr;
  BitmapData bitmap;
  PenData pen;
  BrushData brush;
  DcData dc;
  std::shared_ptr<FontData> font;
};

GdiObject addObject(std::shared_ptr<GdiRecord> record);
// The record, or null with ERROR_INVALID_HANDLE_ when the handle is not of that kind.
std::shared_ptr<GdiRecord> findObject(GdiObject handle, ObjectKind kind);
std::shared_ptr<GdiRecord> findAnyObject(GdiObject handle);
std::mutex& objectLock();
// Takes any record out of the table (contexts, which deleteObject refuses).
void removeObject(GdiObject handle);
DcHandle newDc(WindowHandle window, GdiObject bitmap);
// Lock held. A context lets go of a bitmap; an orphaned one nobody holds any more is freed.
void unselectBitmap(GdiObject bitmap);
// How many drawing objects exist, stock ones included; for tests that look for leaks.
size_t objectCount();
bool freeDc(DcHandle dc);
// The font a context uses until another is selected (PalGuiFont.cpp).
GdiObject defaultFont();

inline uint32_t toPixel(Color c) {
  return 0xFF000000u | (static_cast<uint32_t>(redOf(c)) << 16) | (static_cast<uint32_t>(greenOf(c)) << 8) | blueOf(c);
}
inline Color toColor(uint32_t pixel) {
  return rgb(static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel));
}

// A context's drawing target, resolved under objectLock(): its bitmap, origin and the clip in
// bitmap coordinates (never null; owned by the target).
struct Target {
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target();
  GdiRecord* dc = nullptr;
  BitmapData* bitmap = nullptr;
  Point origin;
  cairo_region_t* clip = nullptr;
  std::vector<cairo_rectangle_int_t> clipRects(const Rect& within) const;  // bitmap coordinates
};
// Lock held. False with ERROR_INVALID_HANDLE_ for no such context.
bool resolveTarget(DcHandle dc, Target& out);
// Lock held. Runs f on a Cairo context over the target's pixels, clipped and moved to the
// context's origin; antialiasing off, as GDI draws.
template <typename F>
void withCairo(Target& t, F f);
void flipRows(BitmapData& b);

template <typename F>
void withCairo(Target& t, F f) {
  BitmapData& b = *t.bitmap;
  if (b.bottomUp) flipRows(b);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(b.pixels.data()), CAIRO_FORMAT_ARGB32, b.width, b.height, b.width * 4);
  cairo_t* cr = cairo_create(surface);
  for (const auto& r : t.clipRects(Rect{0, 0, b.width, b.height})) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  cairo_clip(cr);
  cairo_translate(cr, t.origin.x, t.origin.y);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  f(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (b.bottomUp) flipRows(b);
}

}  // namespace pal::gui
