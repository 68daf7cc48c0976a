// DrawText, TextOut and text extents through Pango layouts.
#include <algorithm>
#include <string>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiTextInternal.h"
#include "pal/text/PalText.h"

namespace pal {
namespace gui {

void fillPixels(Target& t, const Rect& logical, uint32_t pixel);

namespace {

// Null gives an empty view whatever the count. A count of 0 or more is taken as it is, with no
// search for a terminator, so the caller must have that many units.
std::u16string_view viewOf(const char16_t* text, int32_t count) {
  if (!text) return {};
  if (count < 0) return std::u16string_view(text);
  return std::u16string_view(text, static_cast<size_t>(count));
}

// The text without its prefix marks, and the UTF-8 byte ranges of the characters they underline.
struct Prefixed {
  std::string utf8;
  // Half-open byte ranges, start included and end not, as Pango's attributes take them.
  std::vector<std::pair<int, int>> underlined;
};

// With process false each '&' stays as text. With hide the marks are still removed from the text
// but no ranges are returned.
Prefixed stripPrefixes(std::u16string_view text, bool process, bool hide) {
  Prefixed out;
  if (!process) {
    out.utf8 = utf16ToUtf8(text);
    return out;
  }
  std::u16string plain;
  std::vector<size_t> marks;  // indexes in plain
  for (size_t i = 0; i < text.size(); ++i) {
    // A '&' at the very end has nothing to mark and is kept as a character.
    if (text[i] == u'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != u'&') marks.push_back(plain.size());
    }
    plain.push_back(text[i]);
  }
  out.utf8 = utf16ToUtf8(plain);
  if (hide) return out;
  for (size_t at : marks) {
    // Marks count UTF-16 units while Pango counts UTF-8 bytes, so the text before the mark is
    // converted to find its length. "é&x" becomes "éx" with a mark at 1 and the range 2 to 3,
    // because é takes two bytes.
    const auto start = static_cast<int>(utf16ToUtf8(std::u16string_view(plain).substr(0, at)).size());
    const auto end = static_cast<int>(utf16ToUtf8(std::u16string_view(plain).substr(0, at + 1)).size());
    out.underlined.emplace_back(start, end);
  }
  return out;
}

// The caller owns the returned layout and releases it with g_object_unref.
PangoLayout* layoutFor(PangoContext* context, const FontData& font, const Prefixed& text) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, descriptionOf(font));
  pango_layout_set_text(layout, text.utf8.data(), static_cast<int>(text.utf8.size()));
  PangoAttrList* attrs = pango_attr_list_new();
  const LogFont& lf = logFontOf(font);
  // Stretches an attribute over the whole text, whatever its length. The list takes ownership of
  // the attribute on insertion.
  const auto whole = [&](PangoAttribute* a) {
    a->start_index = 0;
    a->end_index = G_MAXUINT;
    pango_attr_list_insert(attrs, a);
  };
  if (lf.underline) whole(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (lf.strikeOut) whole(pango_attr_strikethrough_new(TRUE));
  for (const auto& [start, end] : text.underlined) {
    PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    a->start_index = static_cast<guint>(start);
    a->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attrs, a);
  }
  pango_layout_set_attributes(layout, attrs);
  // The layout holds its own reference to the list, so this one is dropped.
  pango_attr_list_unref(attrs);
  return layout;
}

bool antialiased(const FontData& font) { return logFontOf(font).quality != win32::NONANTIALIASED_QUALITY_; }

// DT_EXPANDTABS: tab stops every eight average character widths; without it a tab takes no room.
void setTabs(PangoContext* context, PangoLayout* layout, const FontData& font) {
  PangoFontMetrics* m = pango_context_get_metrics(context, descriptionOf(font), nullptr);
  // An average character width of 7 pixels gives stops 56 pixels apart.
  const int32_t stop = 8 * PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  pango_font_metrics_unref(m);
  // One stop, in pixels, is enough, since Pango carries the same spacing on after the last one.
  // The minimum of 1 below keeps the position positive when the width is 0.
  PangoTabArray* tabs = pango_tab_array_new(1, TRUE);
  pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, std::max(1, stop));
  pango_layout_set_tabs(layout, tabs);
  pango_tab_array_free(tabs);
}

// Pango would give a tab its default stops, so tabs that should take no room are taken out of the
// text.
std::u16string withoutTabs(std::u16string_view text) {
  std::u16string out(text);
  std::erase(out, u'\t');
  return out;
}

}  // namespace
}  // namespace gui

using gui::objectLock;

// A '&' is measured as an ordinary character here. out is left alone on failure.
bool getTextExtentPoint(DcHandle dc, const char16_t* text, int32_t count, Size& out) {
  std::lock_guard lock(objectLock());
  auto record = gui::findObject(dc, gui::ObjectKind::Dc);
  const gui::FontData* font = record ? gui::fontOf(*record) : nullptr;
  if (!font) return false;
  PangoContext* context = gui::newContext(gui::antialiased(*font));
  const gui::Prefixed plain = gui::stripPrefixes(gui::viewOf(text, count), false, false);
  PangoLayout* layout = gui::layoutFor(context, *font, plain);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  PangoFontMetrics* m = pango_context_get_metrics(context, gui::descriptionOf(*font), nullptr);
  // The height comes from the font and not from the layout, so it does not depend on which glyphs
  // the text has.
  out = Size{logical.width, PANGO_PIXELS(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m))};
  pango_font_metrics_unref(m);
  g_object_unref(layout);
  g_object_unref(context);
  return true;
}

// Lays the text out first, then either reports its size or paints it. rect is written only under
// DT_CALCRECT_, and the failure returns come before any Pango object exists that would need
// releasing.
int32_t drawText(DcHandle dc, const char16_t* text, int32_t count, Rect& rect, uint32_t format) {
  std::lock_guard lock(objectLock());
  gui::Target t;
  if (!gui::resolveTarget(dc, t)) return 0;
  const gui::FontData* font = gui::fontOf(*t.dc);
  if (!font) return 0;
  PangoContext* context = gui::newContext(gui::antialiased(*font));
  const bool expand = (format & win32::DT_EXPANDTABS_) != 0;
  // Tabs go before the prefixes are read, so the underline ranges match the text that is laid out.
  const std::u16string plain = expand ? std::u16string(gui::viewOf(text, count)) : gui::withoutTabs(gui::viewOf(text, count));
  const gui::Prefixed prefixed =
      gui::stripPrefixes(plain, !(format & win32::DT_NOPREFIX_), (format & win32::DT_HIDEPREFIX_) != 0);
  PangoLayout* layout = gui::layoutFor(context, *font, prefixed);
  if (expand) gui::setTabs(context, layout, *font);
  const bool single = (format & win32::DT_SINGLELINE_) != 0;
  pango_layout_set_single_paragraph_mode(layout, single);
  const int32_t width = std::max(0, rect.width());
  // Shortening needs a layout width and takes precedence over word wrapping; the word form is cut
  // at the end just like the end form. Widths are in Pango units: 100 pixels are 102400.
  if (format & (win32::DT_END_ELLIPSIS_ | win32::DT_WORD_ELLIPSIS_ | win32::DT_PATH_ELLIPSIS_)) {
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, (format & win32::DT_PATH_ELLIPSIS_) ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
  } else if ((format & win32::DT_WORDBREAK_) && !single) {
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  const PangoAlignment align = (format & win32::DT_CENTER_) ? PANGO_ALIGN_CENTER
                               : (format & win32::DT_RIGHT_) ? PANGO_ALIGN_RIGHT
                                                             : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(layout, align);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  const int32_t textHeight = logical.height;
  int32_t result = textHeight;
  if (format & win32::DT_CALCRECT_) {
    rect.right = rect.left + logical.width;
    rect.bottom = rect.top + textHeight;
  } else {
    // Without a layout width the lines align among themselves; the block is placed here.
    const bool layoutWide = pango_layout_get_width(layout) >= 0;
    int32_t x = rect.left;
    // With left 10, width 100 and text 40 wide, centred text starts at 40 and right-aligned text
    // at 70. When the layout has a width, Pango has already aligned the lines inside it, and
    // moving the block too would shift them twice.
    if (!layoutWide && align == PANGO_ALIGN_CENTER) x += (width - logical.width) / 2;
    if (!layoutWide && align == PANGO_ALIGN_RIGHT) x += width - logical.width;
    int32_t y = rect.top;
    if (single && (format & win32::DT_VCENTER_)) y += (rect.height() - textHeight) / 2;
    if (single && (format & win32::DT_BOTTOM_)) y += rect.height() - textHeight;
    // The answer counts from the top of rect: a 16-pixel line centred in a height of 30 starts 7
    // down and gives 23.
    if (y != rect.top) result = y - rect.top + textHeight;
    const Rect ink{x + (layoutWide ? 0 : logical.x), y, x + (layoutWide ? width : logical.x + logical.width), y + textHeight};
    cairo_region_t* saved = nullptr;
    if (!(format & win32::DT_NOCLIP_)) {
      // The clip is narrowed in place, before the background and the text are drawn, and this copy
      // is put back afterwards. The box has t.origin added, unlike the x and y given to cairo
      // below.
      saved = cairo_region_copy(t.clip);
      const cairo_rectangle_int_t box{rect.left + t.origin.x, rect.top + t.origin.y, width, std::max(0, rect.height())};
      cairo_region_intersect_rectangle(t.clip, &box);
    }
    // Must come before the glyphs, which it would otherwise cover.
    if (t.dc->dc.bkMode == win32::OPAQUE_) gui::fillPixels(t, ink, gui::toPixel(t.dc->dc.background));
    const uint32_t colour = gui::toPixel(t.dc->dc.text);
    gui::withCairo(t, [&](cairo_t* cr) {
      // The context takes on the cairo surface's settings, and the layout has to be told, or it
      // would go on using what it worked out before.
      pango_cairo_update_context(cr, context);
      pango_layout_context_changed(layout);
      // Splits red, green and blue out of the pixel: 0x3399FF becomes 0.2, 0.6 and 1.0.
      cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0);
      cairo_move_to(cr, x, y);
      pango_cairo_show_layout(cr, layout);
    });
    if (saved) {
      cairo_region_destroy(t.clip);
      t.clip = saved;
    }
  }
  g_object_unref(layout);
  g_object_unref(context);
  return result;
}

bool textOut(DcHandle dc, int32_t x, int32_t y, const char16_t* text, int32_t count) {
  // An empty rectangle will do: with left alignment, no clipping and no wrapping only its corner
  // is used. Empty text counts as success whatever drawText answers.
  Rect r{x, y, x, y};
  return drawText(dc, text, count, r, win32::DT_NOPREFIX_ | win32::DT_SINGLELINE_ | win32::DT_NOCLIP_) > 0 ||
         gui::viewOf(text, count).empty();
}

}  // namespace pal
