// The table of drawing objects behind the handles of PalGuiRegion.h (and, as they come, bitmaps,
// pens, brushes and fonts). Regions are Cairo regions, which keep the y-x banded rectangles.
#pragma once

#include <cairo.h>

#include <memory>
#include <mutex>

#include "pal/gui/PalGuiTypes.h"

namespace pal::gui {

enum class ObjectKind : uint8_t { Region };

struct GdiRecord {
  explicit GdiRecord(ObjectKind k) : kind(k) {}
  ~GdiRecord();
  GdiRecord(const GdiRecord&) = delete;
  GdiRecord& operator=(const GdiRecord&) = delete;
  ObjectKind kind;
  cairo_region_t* region = nullptr;
};

GdiObject addObject(std::shared_ptr<GdiRecord> record);
// The record, or null with ERROR_INVALID_HANDLE_ when the handle is not of that kind.
std::shared_ptr<GdiRecord> findObject(GdiObject handle, ObjectKind kind);
// Regions are changed in place under this lock.
std::mutex& objectLock();

}  // namespace pal::gui
