// Fonts through Pango: a LOGFONT becomes a Pango font description at an absolute pixel size;
// layouts are made from one process-wide Cairo font map, used under the object lock only.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiTextInternal.h"
#include "pal/text/PalText.h"

namespace pal {
namespace gui {

// Owns the Pango description and frees it once. A copy would free it a second time, so the fonts
// are passed on by shared_ptr and never copied.
struct FontData {
  LogFont logFont;
  PangoFontDescription* description = nullptr;
  ~FontData() {
    if (description) pango_font_description_free(description);
  }
};

namespace {

// Made at the first use and kept until the process ends. Callers hold the object lock, as the map
// is shared by all threads.
PangoFontMap* fontMap() {
  static PangoFontMap* map = pango_cairo_font_map_new();
  return map;
}

// The cell height in pixels for a LogFont whose height is 0.
constexpr int32_t kDefaultCell = 16;

// The caller frees the result. A weight of 0 means 400, and others are held to 100 to 1000. The
// size is absolute, in units of 1/PANGO_SCALE pixel: 12 pixels are stored as 12 * 1024 = 12288.
PangoFontDescription* describe(const LogFont& lf, int32_t emPixels) {
  PangoFontDescription* d = pango_font_description_new();
  const std::string face = lf.faceName.empty() ? "DejaVu Sans" : utf16ToUtf8(lf.faceName);
  pango_font_description_set_family(d, face.c_str());
  pango_font_description_set_weight(d, static_cast<PangoWeight>(std::clamp(lf.weight ? lf.weight : 400, 100, 1000)));
  pango_font_description_set_style(d, lf.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(d, std::max(1, emPixels) * PANGO_SCALE);
  return d;
}

// Lock held. The cell height (ascent + descent) of a description, in pixels.
int32_t cellOf(PangoFontDescription* d) {
  PangoContext* context = newContext(false);
  PangoFontMetrics* m = pango_context_get_metrics(context, d, nullptr);
  const int32_t cell = PANGO_PIXELS(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
  g_object_unref(context);
  // At least 1, because createFontIndirect divides by it.
  return std::max(1, cell);
}

}  // namespace

// The caller releases the context with g_object_unref. Measuring and drawing must use the same
// hinting, or the measured widths would not fit the drawn text. Pango copies the options, so they
// can be destroyed here.
PangoContext* newContext(bool antialias) {
  PangoContext* context = pango_font_map_create_context(fontMap());
  pango_cairo_context_set_resolution(context, 96);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  return context;
}

// Needs the object lock. A DC without a font of its own uses the default font; the result is null
// when the handle names no font.
const FontData* fontOf(const GdiRecord& dc) {
  auto record = findObject(dc.dc.font ? dc.dc.font : defaultFont(), ObjectKind::Font);
  return record ? record->font.get() : nullptr;  // the table keeps the font alive until deleted
}

const PangoFontDescription* descriptionOf(const FontData& f) { return f.description; }
const LogFont& logFontOf(const FontData& f) { return f.logFont; }

// Created once, at the first call, and marked as a stock object. createFontIndirect takes the lock
// itself, so it is called before the lock is taken here.
GdiObject defaultFont() {
  static const GdiObject font = [] {
    LogFont lf;
    getIconTitleLogFont(lf);
    const GdiObject handle = createFontIndirect(lf);
    std::lock_guard lock(objectLock());
    findObject(handle, ObjectKind::Font)->stock = true;
    return handle;
  }();
  return font;
}

}  // namespace gui

FontHandle createFontIndirect(const LogFont& font) {
  auto data = std::make_shared<gui::FontData>();
  data->logFont = font;
  {
    std::lock_guard lock(gui::objectLock());
    // A negative height is the em size itself: -12 gives 12 pixels.
    int32_t em = font.height < 0 ? -font.height : 0;
    if (font.height >= 0) {
      // A cell height: scale a probe so that its ascent + descent come out at that height.
      const int32_t cell = font.height ? font.height : gui::kDefaultCell;
      PangoFontDescription* probe = gui::describe(font, cell);
      // If a probe at 16 pixels has a cell of 19, the em becomes 16 * 16 / 19 = 13.47, rounded to
      // 13, whose cell is then about 16.
      em = static_cast<int32_t>(std::lround(static_cast<double>(cell) * cell / gui::cellOf(probe)));
      pango_font_description_free(probe);
    }
    data->description = gui::describe(font, em);
  }
  auto record = std::make_shared<gui::GdiRecord>(gui::ObjectKind::Font);
  record->font = std::move(data);
  return gui::addObject(std::move(record));
}

bool getFontInfo(FontHandle font, LogFont& out) {
  std::lock_guard lock(gui::objectLock());
  auto record = gui::findObject(font, gui::ObjectKind::Font);
  if (!record) return false;
  // This is the LogFont as it was asked for, so a cell height comes back unchanged and not as the
  // em size worked out from it.
  out = record->font->logFont;
  return true;
}

bool getTextMetrics(DcHandle dc, TextMetrics& out) {
  std::lock_guard lock(gui::objectLock());
  auto record = gui::findObject(dc, gui::ObjectKind::Dc);
  const gui::FontData* font = record ? gui::fontOf(*record) : nullptr;
  if (!font) return false;
  PangoContext* context = gui::newContext(true);
  PangoFontMetrics* m = pango_context_get_metrics(context, font->description, nullptr);
  out = TextMetrics{};
  out.ascent = PANGO_PIXELS(pango_font_metrics_get_ascent(m));
  out.descent = PANGO_PIXELS(pango_font_metrics_get_descent(m));
  out.height = out.ascent + out.descent;
  // The description's size is the em in Pango units. With ascent 15, descent 4 and an em of 16
  // pixels, the leading is 19 - 16 = 3.
  out.internalLeading = std::max(0, out.height - pango_font_description_get_size(font->description) / PANGO_SCALE);
  out.aveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  // Pango's metrics give no widest character, so twice a digit's width stands in for it, and never
  // less than the average.
  out.maxCharWidth = std::max(out.aveCharWidth, PANGO_PIXELS(pango_font_metrics_get_approximate_digit_width(m)) * 2);
  out.weight = font->logFont.weight ? font->logFont.weight : win32::FW_NORMAL_;
  pango_font_metrics_unref(m);
  g_object_unref(context);
  return true;
}

}  // namespace pal
