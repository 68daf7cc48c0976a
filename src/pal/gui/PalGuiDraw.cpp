// Lines and outlined shapes, window contexts and painting, and PNG snapshots.
#include <algorithm>
#include <cmath>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDisplayInternal.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiPaint.h"

namespace pal {
namespace gui {

// Declared ahead for the shapes below. The rectangle is in logical coordinates; its right and
// bottom edges are taken as exclusive by the callers here.
void fillPixels(Target& t, const Rect& logical, uint32_t pixel);

namespace {

// The pen and brush selected into a context, read once per drawing call. With `pen` or `brush`
// false, the outline or the inside is skipped and the matching pixel value means nothing.
struct Tools {
  bool pen = false;
  int32_t penWidth = 1;
  uint32_t penPixel = 0;
  bool brush = false;
  uint32_t brushPixel = 0;
};

// Lock held.
Tools toolsOf(const Target& t) {
  Tools tools;
  // A handle that no longer leads to a pen counts as no pen, just like the null style; the brush
  // below is treated the same way.
  if (auto p = findObject(t.dc->dc.pen, ObjectKind::Pen); p && p->pen.style != win32::PS_NULL_) {
    tools.pen = true;
    tools.penWidth = p->pen.width;
    tools.penPixel = toPixel(p->pen.color);
  }
  if (auto b = findObject(t.dc->dc.brush, ObjectKind::Brush); b && !b->brush.null) {
    tools.brush = true;
    tools.brushPixel = toPixel(b->brush.color);
  }
  return tools;
}

// Splits 0x00RRGGBB into Cairo's 0 to 1 channels: 0xFF8000 becomes 1.0, about 0.502 and 0. The top
// byte is ignored.
void sourceColor(cairo_t* cr, uint32_t pixel) {
  cairo_set_source_rgb(cr, ((pixel >> 16) & 0xFF) / 255.0, ((pixel >> 8) & 0xFF) / 255.0, (pixel & 0xFF) / 255.0);
}

// A shape's outline and inside through Cairo: `path` traces it within the box.
template <typename Path>
bool shape(DcHandle dc, Rect box, Path path) {
  std::lock_guard lock(objectLock());
  Target t;
  if (!resolveTarget(dc, t)) return false;
  const Tools tools = toolsOf(t);
  // Corners may come in either order. The path callbacks take half the width and height as radius
  // limits, which must not be negative.
  if (box.right < box.left) std::swap(box.left, box.right);
  if (box.bottom < box.top) std::swap(box.top, box.bottom);
  withCairo(t, [&](cairo_t* cr) {
    // The inside goes first, so the outline drawn afterwards covers its edge.
    if (tools.brush) {
      path(cr, box.left, box.top, box.right, box.bottom);
      sourceColor(cr, tools.brushPixel);
      cairo_fill(cr);
    }
    if (tools.pen) {
      // Cairo centres a stroke on its path, so the path is inset by half the pen width to keep the
      // outline within the box. For a box from 0 to 10 and a pen of 2, the path runs from 1 to 9
      // and the stroke covers 0 to 2 and 8 to 10.
      const double half = tools.penWidth / 2.0;
      path(cr, box.left + half, box.top + half, box.right - half, box.bottom - half);
      sourceColor(cr, tools.penPixel);
      cairo_set_line_width(cr, tools.penWidth);
      cairo_stroke(cr);
    }
  });
  return true;
}

}  // namespace
}  // namespace gui

using gui::objectLock;
using gui::Target;

bool rectangle(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  std::lock_guard lock(objectLock());
  Target t;
  if (!gui::resolveTarget(dc, t)) return false;
  const gui::Tools tools = gui::toolsOf(t);
  const Rect r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!tools.pen) {
    // Without a pen the inside shrinks by the missing outline's right and bottom pixel, as GDI.
    if (tools.brush) gui::fillPixels(t, Rect{r.left, r.top, r.right - 1, r.bottom - 1}, tools.brushPixel);
    return true;
  }
  // The inside is inset by the pen width, then four bars form the outline. For 0 to 10 with a pen
  // of 1, the inside covers pixels 1 to 8 and the bars pixels 0 and 9. The bars overlap in the
  // corners, which does no harm as they share one colour.
  const int32_t w = tools.penWidth;
  if (tools.brush) gui::fillPixels(t, Rect{r.left + w, r.top + w, r.right - w, r.bottom - w}, tools.brushPixel);
  gui::fillPixels(t, Rect{r.left, r.top, r.right, r.top + w}, tools.penPixel);
  gui::fillPixels(t, Rect{r.left, r.bottom - w, r.right, r.bottom}, tools.penPixel);
  gui::fillPixels(t, Rect{r.left, r.top, r.left + w, r.bottom}, tools.penPixel);
  gui::fillPixels(t, Rect{r.right - w, r.top, r.right, r.bottom}, tools.penPixel);
  return true;
}

bool roundRect(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height) {
  return gui::shape(dc, Rect{left, top, right, bottom}, [&](cairo_t* cr, double l, double t, double r, double b) {
    // `width` and `height` are the full axes of the corner ellipse, so they are halved and then
    // capped at half the box. The cap is worked out per path: a width of 20 in a box 12 wide gives
    // 6 for the inside, but 5 for the outline of a pen of 2, whose path is only 10 wide.
    const double rx = std::min(width / 2.0, (r - l) / 2.0);
    const double ry = std::min(height / 2.0, (b - t) / 2.0);
    cairo_new_path(cr);
    // A zero radius would make the scale below singular and put the Cairo context into an error
    // state, so square corners take a plain rectangle.
    if (rx <= 0 || ry <= 0) {
      cairo_rectangle(cr, l, t, r - l, b - t);
      return;
    }
    // A unit circle under a scale gives the elliptical corner. The scale is undone before the
    // stroke, or it would distort the pen width too; points already in the path keep their place.
    const auto corner = [&](double cx, double cy, double from, double to) {
      cairo_save(cr);
      cairo_translate(cr, cx, cy);
      cairo_scale(cr, rx, ry);
      cairo_arc(cr, 0, 0, 1, from, to);
      cairo_restore(cr);
    };
    // Clockwise from the top right, with y growing downwards, so angle 0 points right and a
    // quarter turn points down. Cairo joins each arc to the end of the previous one with a
    // straight line, which makes the right, bottom and left sides; closing the path adds the top.
    // Changing the order of the corners would cross the sides.
    corner(r - rx, t + ry, -M_PI / 2, 0);
    corner(r - rx, b - ry, 0, M_PI / 2);
    corner(l + rx, b - ry, M_PI / 2, M_PI);
    corner(l + rx, t + ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  });
}

bool ellipse(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // With corner axes as large as the box, the radii reach half of it and the straight sides
  // vanish. The absolute values allow for swapped corners.
  return roundRect(dc, left, top, right, bottom, std::abs(right - left), std::abs(bottom - top));
}

bool moveToEx(DcHandle dc, int32_t x, int32_t y, Point* previous) {
  std::lock_guard lock(objectLock());
  auto record = gui::findObject(dc, gui::ObjectKind::Dc);
  if (!record) return false;
  // Read before it is overwritten; a caller that does not need the old position passes null.
  if (previous) *previous = record->dc.position;
  record->dc.position = Point{x, y};
  return true;
}

bool lineTo(DcHandle dc, int32_t x, int32_t y) {
  std::lock_guard lock(objectLock());
  Target t;
  if (!gui::resolveTarget(dc, t)) return false;
  const gui::Tools tools = gui::toolsOf(t);
  Point p = t.dc->dc.position;
  // The position moves even when no pen draws, so the next call continues from here. That call
  // also draws this end point as its own first point.
  t.dc->dc.position = Point{x, y};
  if (!tools.pen) return true;
  // Bresenham, leaving out the end point; wide pens put a square of their width on each point.
  const int32_t dx = std::abs(x - p.x);
  const int32_t dy = -std::abs(y - p.y);
  const int32_t stepX = p.x < x ? 1 : -1;
  const int32_t stepY = p.y < y ? 1 : -1;
  // From (0,0) to (3,1), dx is 3, dy is -1 and the error starts at 2. The loop draws (0,0), (1,0)
  // and (2,1), then stops on reaching (3,1). A line of no length draws nothing.
  int32_t error = dx + dy;
  // How far the square reaches left of and above the point. A width of 3 reaches one pixel to each
  // side; a width of 4 reaches one back and two forward.
  const int32_t lo = (tools.penWidth - 1) / 2;
  while (p.x != x || p.y != y) {
    gui::fillPixels(t, Rect{p.x - lo, p.y - lo, p.x - lo + tools.penWidth, p.y - lo + tools.penWidth}, tools.penPixel);
    const int32_t e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      p.x += stepX;
    }
    if (e2 <= dx) {
      error += dx;
      p.y += stepY;
    }
  }
  return true;
}

namespace gui {
namespace {

// State lock held. The window's top-level ancestor.
WindowHandle topOf(State& s, WindowHandle window) {
  while (s.windows.at(window).parent) window = s.windows.at(window).parent;
  return window;
}

// State lock held. The backing image of a top-level window, made or remade at the window's size;
// a remade image keeps what the old one showed where both overlap (top-left aligned), so a
// resized window shows its old pixels until it is painted again.
BitmapHandle surfaceOf(Window& top) {
  BitmapInfo info;
  // A window of no width or height still gets an image of one pixel, so there is a surface to draw
  // on.
  const int32_t w = std::max(1, top.rect.width());
  const int32_t h = std::max(1, top.rect.height());
  if (top.surface && getBitmapInfo(top.surface, info) && info.width == w && info.height == h) return top.surface;
  const BitmapHandle fresh = createCompatibleBitmap(0, w, h);
  // Without a new image the old one stays in use, whatever its size; the result is 0 if there was
  // none.
  if (!fresh) return top.surface;
  if (top.surface) {
    std::lock_guard objects(objectLock());
    auto from = findObject(top.surface, ObjectKind::Bitmap);
    auto to = findObject(fresh, ObjectKind::Bitmap);
    if (from && to)
      for (int32_t y = 0; y < std::min(h, from->bitmap.height); ++y)
        for (int32_t x = 0; x < std::min(w, from->bitmap.width); ++x) to->bitmap.at(x, y) = from->bitmap.at(x, y);
  }
  // An image still selected into a context of the window stays until that context goes.
  if (top.surface) {
    std::lock_guard objects(objectLock());
    if (auto old = findObject(top.surface, ObjectKind::Bitmap)) {
      old->bitmap.orphaned = true;
      if (old->bitmap.selected <= 0) removeObject(top.surface);
    }
  }
  top.surface = fresh;
  return fresh;
}

// State and object locks held. A child with WS_CLIPSIBLINGS_ (or with such an ancestor) does not
// paint where a shown sibling above it lies (inside that sibling's region where it has one): the
// children of a top-level window share its image, so painting there would cover the sibling.
void excludeSiblingsAbove(State& s, WindowHandle window, const Point& topAt, cairo_region_t* system) {
  // Climbs from the window to just below its top-level ancestor, as siblings of a parent can cover
  // the window too. A level without the style is skipped, but the climb goes on.
  for (WindowHandle at = window; s.windows.at(at).parent; at = s.windows.at(at).parent) {
    const Window& a = s.windows.at(at);
    if (!(a.style & win32::WS_CLIPSIBLINGS_)) continue;
    for (WindowHandle sibling : s.windows.at(a.parent).children) {
      // Children are listed topmost first, so those met before the window itself lie above it.
      if (sibling == at) break;  // the rest lie below
      const Window& b = s.windows.at(sibling);
      if (!b.visible) continue;
      const Point bAt = screenOrigin(s, b);
      // In the coordinates of the top-level image, the same as `system`, which is cut down in
      // place.
      const cairo_rectangle_int_t box{bAt.x - topAt.x, bAt.y - topAt.y, b.rect.width(), b.rect.height()};
      cairo_region_t* cover = cairo_region_create_rectangle(&box);
      if (auto r = b.region ? findObject(b.region, ObjectKind::Region) : nullptr) {
        cairo_region_t* shape = cairo_region_copy(r->region);
        cairo_region_translate(shape, box.x, box.y);
        cairo_region_intersect(cover, shape);
        cairo_region_destroy(shape);
      }
      cairo_region_subtract(system, cover);
      cairo_region_destroy(cover);
    }
  }
}

// A context on the window: origin at its client corner, clipped to it, its parents and its region,
// and away from the siblings above it where it clips siblings.
DcHandle windowDc(WindowHandle window, RegionHandle update) {
  State& s = state();
  std::lock_guard lock(s.lock);
  Window* w = find(s, window);
  if (!w) return 0;
  Window& top = s.windows.at(topOf(s, window));
  // Must come before the object lock is taken below, since surfaceOf takes that lock itself. The
  // order is state lock first, object lock second.
  const BitmapHandle surface = surfaceOf(top);
  const Point at = screenOrigin(s, *w);
  const Point topAt = screenOrigin(s, top);
  // A child at screen (110,70) in a top-level window at (100,50) gets the origin (10,20) in the
  // shared image.
  const Point origin{at.x - topAt.x, at.y - topAt.y};
  const cairo_rectangle_int_t own{origin.x, origin.y, w->rect.width(), w->rect.height()};
  cairo_region_t* system = cairo_region_create_rectangle(&own);
  std::lock_guard objects(objectLock());
  // Each region in the window's or an ancestor's coordinates, with that window's offset.
  std::vector<std::pair<RegionHandle, Point>> regions{{update, origin}};
  for (WindowHandle at = window; at; at = s.windows.at(at).parent) {
    const Window& a = s.windows.at(at);
    const Point aAt = screenOrigin(s, a);
    const Point offset{aAt.x - topAt.x, aAt.y - topAt.y};
    const cairo_rectangle_int_t r{offset.x, offset.y, a.rect.width(), a.rect.height()};
    cairo_region_intersect_rectangle(system, &r);
    regions.emplace_back(a.region, offset);
  }
  for (const auto& [extra, offset] : regions) {
    auto r = extra ? findObject(extra, ObjectKind::Region) : nullptr;
    if (!r) continue;
    // A copy is moved, because the window keeps its region in its own coordinates. A handle of 0
    // or one without a region sets no limit.
    cairo_region_t* moved = cairo_region_copy(r->region);
    cairo_region_translate(moved, offset.x, offset.y);
    cairo_region_intersect(system, moved);
    cairo_region_destroy(moved);
  }
  excludeSiblingsAbove(s, window, topAt, system);
  // newDc is called without the object lock, while the state lock stays held. The lock must be
  // taken again afterwards, for the record and because the guard releases it on return.
  objectLock().unlock();
  const DcHandle dc = newDc(window, surface);
  objectLock().lock();
  auto record = findObject(dc, ObjectKind::Dc);
  record->dc.origin = origin;
  // The context takes over the region, so it is not destroyed here.
  record->dc.system = system;
  return dc;
}

}  // namespace

int64_t eraseBackground(WindowHandle window, DcHandle dc) {
  Color background = kInvalidColor;
  Rect client;
  withWindow(window, [&](Window& w) { background = w.background; });
  // No background colour means nothing is filled, and the 0 tells the sender of the erase message
  // that the background is still to be drawn.
  if (background == kInvalidColor || !getClientRect(window, client)) return 0;
  const GdiObject brush = createSolidBrush(background);
  fillRect(dc, client, brush);
  deleteObject(brush);
  return 1;
}

}  // namespace gui

DcHandle getDC(WindowHandle window) { return window ? gui::windowDc(window, 0) : gui::screenDc(); }

bool releaseDC(WindowHandle window, DcHandle dc) {
  if (!window) return gui::releaseScreenDc(dc);
  if (!gui::freeDc(dc)) return false;
  // Shown only after the context is freed, and with no lock held here, as the display hooks
  // require.
  gui::displayPainted(window);
  return true;
}

DcHandle beginPaint(WindowHandle window, PaintInfo& out) {
  RegionHandle update = 0;
  bool erase = false;
  Rect client;
  if (!getClientRect(window, client)) return 0;
  gui::withWindow(window, [&](gui::Window& w) {
    // Taking the region out marks the window as valid before painting starts, so anything
    // invalidated during the paint collects in a new region and is not lost.
    update = std::exchange(w.invalid, 0);
    erase = std::exchange(w.eraseNeeded, false);
  });
  if (!update) update = createRectRgn(0, 0, 0, 0);  // painting without an update draws nothing
  out = PaintInfo{};
  getRgnBox(update, out.paint);
  out.dc = gui::windowDc(window, update);
  // The context's clip was built from a copy, so the update region can go.
  deleteObject(update);
  // Sent with no lock held here, since the handler may call back into the window system. A result
  // of 0 leaves `erase` set, telling the painter to draw the background.
  if (erase && out.dc) out.erase = sendMessage(window, win32::WM_ERASEBKGND_, out.dc, 0) == 0;
  return out.dc;
}

bool endPaint(WindowHandle window, const PaintInfo& info) { return releaseDC(window, info.dc); }

bool windowPixels(WindowHandle window, std::vector<uint32_t>& pixels, Size& size) {
  BitmapHandle surface = 0;
  {
    gui::State& s = gui::state();
    std::lock_guard lock(s.lock);
    gui::Window* w = gui::find(s, window);
    if (!w) return false;
    // For a child this is the whole image of its top-level window, not the child's part.
    surface = gui::surfaceOf(s.windows.at(gui::topOf(s, window)));
  }
  std::lock_guard lock(objectLock());
  // The state lock is already released, so the image may have been replaced meanwhile; the handle
  // is looked up again.
  auto r = gui::findObject(surface, gui::ObjectKind::Bitmap);
  if (!r) return false;
  pixels = r->bitmap.pixels;
  size = Size{r->bitmap.width, r->bitmap.height};
  return true;
}

bool saveBitmapPng(BitmapHandle bitmap, const std::string& path) {
  std::lock_guard lock(objectLock());
  auto r = gui::findObject(bitmap, gui::ObjectKind::Bitmap);
  if (!r) return false;
  // Flipping works on a copy, so the bitmap keeps its row order. Cairo borrows these pixels, so
  // the surface must be destroyed before the copy goes.
  gui::BitmapData copy = r->bitmap;
  if (copy.bottomUp) gui::flipRows(copy);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(copy.pixels.data()),
                                                                 CAIRO_FORMAT_RGB24, copy.width, copy.height, copy.width * 4);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  // Any failed write is reported with this code; a handle without a bitmap returns earlier and
  // sets no error here.
  if (!ok) setLastError(win32::ERROR_ACCESS_DENIED_);
  return ok;
}

bool saveWindowPng(WindowHandle window, const std::string& path) {
  BitmapHandle surface = 0;
  {
    gui::State& s = gui::state();
    std::lock_guard lock(s.lock);
    if (!gui::find(s, window)) return false;
    // The state lock ends with this block, before saveBitmapPng takes the object lock.
    surface = gui::surfaceOf(s.windows.at(gui::topOf(s, window)));
  }
  return saveBitmapPng(surface, path);
}

}  // namespace pal
