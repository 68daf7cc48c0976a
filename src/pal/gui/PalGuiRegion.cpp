/*
 * Keeps the process-wide table of drawing objects and builds regions on cairo's integer regions. A
 * handle is a number that maps to a shared record, and a region's record owns one cairo region,
 * which is destroyed with the record. Two mutexes share the work: one guards the table, the other
 * what the records hold. Region operations take the contents lock first and the table lock briefly
 * inside each lookup; nothing here nests them the other way, and new code must keep that order to
 * avoid a deadlock. Failed lookups set the last error.
 */
#include "pal/gui/PalGuiRegion.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiObjectsInternal.h"

namespace pal {
namespace gui {
namespace {

struct Objects {
  std::mutex lock;  // the table
  std::mutex contents;  // what the records hold
  std::map<GdiObject, std::shared_ptr<GdiRecord>> records;
  // Handles count up from here and are not reused after deletion, so a stale handle fails its
  // lookup instead of reaching a newer object. Zero is never handed out at the start and serves as
  // the failure answer.
  GdiObject next = 0x20000;
};

Objects& objects() {
  // Allocated once and deliberately never deleted, so the table still exists while other static
  // objects are destroyed at exit.
  static auto* o = new Objects;
  return *o;
}

// Answers a borrowed pointer that callers must not destroy. They hold objectLock() around the
// lookup and the use, so that no other region operation changes the contents in between.
cairo_region_t* regionOf(RegionHandle handle) {
  auto record = findObject(handle, ObjectKind::Region);
  return record ? record->region : nullptr;  // the table keeps the record alive until deleteObject
}

int32_t kindOf(cairo_region_t* r) {
  const int n = cairo_region_num_rectangles(r);
  return n == 0 ? win32::NULLREGION_ : n == 1 ? win32::SIMPLEREGION_ : win32::COMPLEXREGION_;
}

// Takes over the cairo region: the caller must not destroy it afterwards, as the record's
// destructor does.
RegionHandle newRegion(cairo_region_t* region) {
  auto record = std::make_shared<GdiRecord>(ObjectKind::Region);
  record->region = region;
  return addObject(std::move(record));
}

}  // namespace

// Runs when the last shared pointer goes, which can be later than the removal from the table if a
// caller still holds the record.
GdiRecord::~GdiRecord() {
  if (region) cairo_region_destroy(region);
  if (dc.own) cairo_region_destroy(dc.own);
  if (dc.system) cairo_region_destroy(dc.system);
}

GdiObject addObject(std::shared_ptr<GdiRecord> record) {
  Objects& o = objects();
  std::lock_guard lock(o.lock);
  const GdiObject handle = o.next++;
  o.records.emplace(handle, std::move(record));
  return handle;
}

// A handle of another kind fails just like an unknown one. The shared pointer keeps the record
// alive for the caller even if the handle is removed meanwhile.
std::shared_ptr<GdiRecord> findObject(GdiObject handle, ObjectKind kind) {
  Objects& o = objects();
  std::lock_guard lock(o.lock);
  auto it = o.records.find(handle);
  if (it == o.records.end() || it->second->kind != kind) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return nullptr;
  }
  return it->second;
}

std::shared_ptr<GdiRecord> findAnyObject(GdiObject handle) {
  Objects& o = objects();
  std::lock_guard lock(o.lock);
  auto it = o.records.find(handle);
  if (it == o.records.end()) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return nullptr;
  }
  return it->second;
}

// Drops the entry without the checks of deleteObject for stock objects, device contexts and
// selected bitmaps; an unknown handle is ignored and sets no error.
void removeObject(GdiObject handle) {
  // Declared before the lock so that it is destroyed after the unlock, which keeps the record's
  // destructor out of the table lock.
  std::shared_ptr<GdiRecord> dropped;
  Objects& o = objects();
  std::lock_guard lock(o.lock);
  auto it = o.records.find(handle);
  if (it == o.records.end()) return;
  dropped = std::move(it->second);
  o.records.erase(it);
}

// This mutex is not recursive: a caller holding it must not call the region functions that lock it
// themselves, such as ptInRegion or combineRgn.
std::mutex& objectLock() { return objects().contents; }

size_t objectCount() {
  Objects& o = objects();
  std::lock_guard lock(o.lock);
  return o.records.size();
}

bool regionContains(RegionHandle region, int32_t x, int32_t y) { return ptInRegion(region, x, y); }

RegionHandle copyRegion(RegionHandle region) {
  std::lock_guard lock(objectLock());
  cairo_region_t* r = regionOf(region);
  return r ? newRegion(cairo_region_copy(r)) : 0;
}

void deleteRegion(RegionHandle region) {
  // Skipping zero keeps deleteObject from setting the last error when there is no region.
  if (region) deleteObject(region);
}

}  // namespace gui

using gui::objectLock;
using gui::regionOf;

RegionHandle createRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Corners may come in any order: (10, 10, 4, 2) becomes x 4, y 2, width 6, height 8.
  const cairo_rectangle_int_t r{std::min(left, right), std::min(top, bottom), std::abs(right - left),
                                std::abs(bottom - top)};
  return gui::newRegion(cairo_region_create_rectangle(&r));
}

RegionHandle createRegionFromRects(std::span<const Rect> rects) {
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : rects) {
    if (r.empty()) continue;
    const cairo_rectangle_int_t c{r.left, r.top, r.width(), r.height()};
    cairo_region_union_rectangle(region, &c);
  }
  return gui::newRegion(region);
}

RegionHandle createRoundRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                                int32_t height) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const double rx = std::min(width, right - left) / 2.0;
  const double ry = std::min(height, bottom - top) / 2.0;
  std::vector<Rect> rows;
  for (int32_t y = top; y < bottom; ++y) {
    // Inset of the row from the sides, from the corner ellipse through the row's centre.
    const double dy = std::max(0.0, std::max(top + ry - (y + 0.5), (y + 0.5) - (bottom - ry)));
    // In a 10 by 10 box with 10 by 10 corners, row 0 has dy 4.5, so the inset is 5 - 5 *
    // sqrt(0.19), about 2.82, rounded to 3, and the row covers 3 to 7. A zero ry skips the
    // division and leaves square corners.
    const double inset = ry > 0 && dy > 0 ? rx - rx * std::sqrt(std::max(0.0, 1.0 - (dy * dy) / (ry * ry))) : 0.0;
    const auto in = static_cast<int32_t>(std::lround(inset));
    rows.push_back(Rect{left + in, y, right - in, y + 1});
  }
  return createRegionFromRects(rows);
}

RegionHandle createEllipticRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return createRoundRectRgn(left, top, right, bottom, std::abs(right - left), std::abs(bottom - top));
}

int32_t combineRgn(RegionHandle dest, RegionHandle a, RegionHandle b, int32_t mode) {
  std::lock_guard lock(objectLock());
  cairo_region_t* d = regionOf(dest);
  cairo_region_t* ra = regionOf(a);
  // For RGN_COPY_ b is never looked up, so a bad b neither fails the call nor sets an error.
  cairo_region_t* rb = mode == win32::RGN_COPY_ ? ra : regionOf(b);
  if (!d || !ra || !rb || mode < win32::RGN_AND_ || mode > win32::RGN_COPY_) return win32::ERROR_REGION_;
  // Works on a copy because dest may also be a or b; dest stays unchanged until the result is
  // complete, and also when the checks above fail.
  cairo_region_t* result = cairo_region_copy(ra);
  switch (mode) {
    case win32::RGN_AND_: cairo_region_intersect(result, rb); break;
    case win32::RGN_OR_: cairo_region_union(result, rb); break;
    case win32::RGN_XOR_: cairo_region_xor(result, rb); break;
    case win32::RGN_DIFF_: cairo_region_subtract(result, rb); break;
    default: break;
  }
  // Copy into dest's own region, so the handle keeps its identity even when dest is a or b.
  cairo_region_subtract(d, d);
  cairo_region_union(d, result);
  cairo_region_destroy(result);
  return gui::kindOf(d);
}

bool setRectRgn(RegionHandle region, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  std::lock_guard lock(objectLock());
  cairo_region_t* d = regionOf(region);
  if (!d) return false;
  cairo_region_subtract(d, d);
  const cairo_rectangle_int_t r{std::min(left, right), std::min(top, bottom), std::abs(right - left),
                                std::abs(bottom - top)};
  cairo_region_union_rectangle(d, &r);
  return true;
}

int32_t offsetRgn(RegionHandle region, int32_t dx, int32_t dy) {
  std::lock_guard lock(objectLock());
  cairo_region_t* d = regionOf(region);
  if (!d) return win32::ERROR_REGION_;
  cairo_region_translate(d, dx, dy);
  return gui::kindOf(d);
}

int32_t getRgnBox(RegionHandle region, Rect& out) {
  std::lock_guard lock(objectLock());
  cairo_region_t* d = regionOf(region);
  if (!d) return win32::ERROR_REGION_;
  cairo_rectangle_int_t box;
  cairo_region_get_extents(d, &box);
  out = Rect{box.x, box.y, box.x + box.width, box.y + box.height};
  // An empty region answers a default Rect whatever its extents say; on a bad handle out is left
  // untouched.
  if (cairo_region_is_empty(d)) out = Rect{};
  return gui::kindOf(d);
}

bool ptInRegion(RegionHandle region, int32_t x, int32_t y) {
  std::lock_guard lock(objectLock());
  cairo_region_t* d = regionOf(region);
  return d && cairo_region_contains_point(d, x, y);
}

bool rectInRegion(RegionHandle region, const Rect& rect) {
  std::lock_guard lock(objectLock());
  cairo_region_t* d = regionOf(region);
  if (!d || rect.empty()) return false;
  const cairo_rectangle_int_t r{rect.left, rect.top, rect.width(), rect.height()};
  // Partly and fully covered both count as a hit.
  return cairo_region_contains_rectangle(d, &r) != CAIRO_REGION_OVERLAP_OUT;
}

bool equalRgn(RegionHandle a, RegionHandle b) {
  std::lock_guard lock(objectLock());
  cairo_region_t* ra = regionOf(a);
  cairo_region_t* rb = regionOf(b);
  return ra && rb && cairo_region_equal(ra, rb);
}

std::vector<Rect> regionRects(RegionHandle region) {
  std::lock_guard lock(objectLock());
  std::vector<Rect> out;
  cairo_region_t* d = regionOf(region);
  // A bad handle and an empty region both give an empty list; only the bad handle sets the last
  // error.
  if (!d) return out;
  for (int i = 0, n = cairo_region_num_rectangles(d); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(d, i, &r);
    out.push_back(Rect{r.x, r.y, r.x + r.width, r.y + r.height});
  }
  return out;
}

bool deleteObject(GdiObject object) {
  // Outlives the lock, as in removeObject, so the record is released after the unlock.
  std::shared_ptr<gui::GdiRecord> dropped;
  gui::Objects& o = gui::objects();
  std::lock_guard lock(o.lock);
  auto it = o.records.find(object);
  if (it != o.records.end() && it->second->stock) return true;  // stock objects stay
  // Device contexts are refused here, as are bitmaps while their selection count is above zero.
  if (it == o.records.end() || it->second->kind == gui::ObjectKind::Dc || it->second->bitmap.selected > 0) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return false;
  }
  dropped = std::move(it->second);
  o.records.erase(it);
  return true;
}

}  // namespace pal
