// Screen content as a desktop draws it, for the codec benchmark: 1920 x 1080 frames rendered with
// Cairo and Pango (anti-aliased, "DejaVu Sans" from fonts-dejavu-core), in Cairo's RGB24 layout,
// which is the 32-bit 0x00RRGGBB of the codecs' tiles.
//   text      paragraphs at 9, 11, 14 and 20 points, black and grey on white, blue links
//   cairo ui  a window: title bar, menu, tool buttons, a list with alternating rows, a form with
//             rounded fields and buttons, a status bar; labels throughout
//   scrolled  a web-like page (heading, paragraphs, a photograph-like picture, a table) moved up
//             by 47 pixels, so that tile edges cut through lines of text
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace screencorpus {

constexpr int kW = 1920, kH = 1080;

inline const char* kWords =
    "The remote session keeps the customer's screen in tiles that change one at a time, so a line of text "
    "typed into an editor or a menu that opens costs a few tiles, not the frame. Anti-aliased glyphs carry "
    "dozens of grey levels along every edge, which is what a palette coder has to keep exactly. ";

inline void setColor(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
}

inline void fill(cairo_t* cr, double x, double y, double w, double h, uint32_t rgb) {
  setColor(cr, rgb);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

inline void rounded(cairo_t* cr, double x, double y, double w, double h, double r, uint32_t inside, uint32_t edge) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  setColor(cr, inside);
  cairo_fill_preserve(cr);
  setColor(cr, edge);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// Text in `width`, wrapped; answers its height in pixels.
inline int text(cairo_t* cr, double x, double y, int width, const std::string& markup, double points,
                uint32_t rgb, bool bold = false) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_size(font, static_cast<int>(points * PANGO_SCALE));
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  pango_layout_set_markup(layout, markup.c_str(), -1);
  setColor(cr, rgb);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  pango_font_description_free(font);
  g_object_unref(layout);
  return h;
}

inline std::string paragraph(int words) {
  std::string out;
  const std::string all = kWords;
  size_t at = 0;
  for (int i = 0; i < words; ++i) {
    const size_t end = all.find(' ', at);
    out += all.substr(at, end - at) + " ";
    at = end + 1 >= all.size() ? 0 : end + 1;
    if (i % 23 == 11) out += "<span foreground=\"#1a55c8\" underline=\"single\">a link</span> ";
  }
  return out;
}

inline void drawText(cairo_t* cr) {
  fill(cr, 0, 0, kW, kH, 0xffffff);
  const double sizes[] = {9, 11, 14, 20};
  double y = 16;
  for (int column = 0; column < 2; ++column) {
    y = 16;
    for (int i = 0; y < kH - 40; ++i) {
      const double points = sizes[i % 4];
      y += text(cr, 24 + column * 960, y, 900, paragraph(40 + i * 7), points, i % 3 == 2 ? 0x555555 : 0x111111) + 14;
    }
  }
}

inline void drawUi(cairo_t* cr) {
  fill(cr, 0, 0, kW, kH, 0x3b6ea5);  // desktop
  const double wx = 80, wy = 60, ww = 1760, wh = 960;
  fill(cr, wx, wy, ww, wh, 0xf6f5f4);
  fill(cr, wx, wy, ww, 34, 0x2d3e50);
  text(cr, wx + 14, wy + 7, 800, "Remote support \xe2\x80\x94 Session settings", 11, 0xffffff, true);
  for (int i = 0; i < 3; ++i) rounded(cr, wx + ww - 34 - i * 30, wy + 8, 18, 18, 9, 0xe0e0e0 - i * 0x202020, 0x888888);
  const char* menu[] = {"File", "Edit", "View", "Session", "Tools", "Help"};
  for (int i = 0; i < 6; ++i) text(cr, wx + 14 + i * 80, wy + 42, 80, menu[i], 10, 0x222222);
  fill(cr, wx, wy + 66, ww, 1, 0xcccccc);
  for (int i = 0; i < 12; ++i) {
    rounded(cr, wx + 12 + i * 44, wy + 76, 36, 36, 5, 0xffffff, 0xb0b0b0);
    setColor(cr, 0x3070c0 + i * 0x0b0907);
    cairo_arc(cr, wx + 30 + i * 44, wy + 94, 10, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  // A list with alternating rows.
  fill(cr, wx + 12, wy + 124, 560, wh - 160, 0xffffff);
  for (int row = 0; row < 34; ++row) {
    const double ry = wy + 124 + row * 23;
    if (row % 2) fill(cr, wx + 12, ry, 560, 23, 0xf0f3f7);
    if (row == 5) fill(cr, wx + 12, ry, 560, 23, 0x3584e4);
    text(cr, wx + 40, ry + 3, 300, "Participant " + std::to_string(1000 + row * 7), 10, row == 5 ? 0xffffff : 0x202020);
    text(cr, wx + 360, ry + 3, 200, row % 3 ? "connected" : "waiting", 10, row == 5 ? 0xffffff : 0x707070);
  }
  // A form: labels, rounded fields, check boxes and buttons.
  for (int f = 0; f < 14; ++f) {
    const double fy = wy + 140 + f * 52;
    text(cr, wx + 620, fy + 6, 300, "Setting number " + std::to_string(f + 1) + ":", 10, 0x303030);
    rounded(cr, wx + 860, fy, 520, 30, 4, 0xffffff, f == 3 ? 0x3584e4 : 0xb8b8b8);
    text(cr, wx + 870, fy + 6, 500, f % 2 ? "192.168.10.24" : "Default value for this field", 10, 0x404040);
    rounded(cr, wx + 1420, fy + 6, 18, 18, 3, f % 3 ? 0xffffff : 0x3584e4, 0x999999);
  }
  for (int b = 0; b < 3; ++b) {
    rounded(cr, wx + ww - 420 + b * 136, wy + wh - 70, 120, 34, 6, b == 2 ? 0x3584e4 : 0xededed, 0xa0a0a0);
    const char* label[] = {"Cancel", "Apply", "OK"};
    text(cr, wx + ww - 400 + b * 136, wy + wh - 62, 100, label[b], 11, b == 2 ? 0xffffff : 0x202020);
  }
  fill(cr, wx, wy + wh - 26, ww, 26, 0xe8e8e7);
  text(cr, wx + 12, wy + wh - 22, 900, "Connected to the session \xc2\xb7 3 participants \xc2\xb7 encrypted", 9, 0x505050);
}

inline void drawScrolled(cairo_t* cr) {
  fill(cr, 0, 0, kW, kH, 0xffffff);
  cairo_save(cr);
  cairo_translate(cr, 0, -47);
  fill(cr, 0, 0, kW, 70, 0x24292f);
  text(cr, 40, 20, 1000, "Project pages \xe2\x80\xba Documentation \xe2\x80\xba Screen sharing", 13, 0xffffff);
  double y = 100;
  y += text(cr, 260, y, 1400, "How screen sharing keeps up with a scrolling page", 26, 0x111111, true) + 20;
  std::mt19937 random(7);
  for (int block = 0; y < kH + 120; ++block) {
    if (block == 1) {  // a photograph-like picture
      cairo_surface_t* photo = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 300);
      uint32_t* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(photo));
      const int stride = cairo_image_surface_get_stride(photo) / 4;
      for (int py = 0; py < 300; ++py)
        for (int pxx = 0; pxx < 640; ++pxx) {
          const uint32_t n = random() % 20;
          px[py * stride + pxx] = (60 + (pxx / 5 + py / 3) % 120 + n) << 16 | (90 + (py / 2) % 100 + n) << 8 | (40 + n * 3);
        }
      cairo_surface_mark_dirty(photo);
      cairo_set_source_surface(cr, photo, 1000, y);
      cairo_paint(cr);
      cairo_surface_destroy(photo);
      text(cr, 260, y, 700, paragraph(90), 12, 0x1f2328);
      y += 320;
    } else if (block == 3) {  // a table
      for (int row = 0; row < 8; ++row) {
        fill(cr, 260, y, 1400, 1, 0xd0d7de);
        for (int col = 0; col < 4; ++col)
          text(cr, 270 + col * 350, y + 6, 330, row == 0 ? "<b>Column " + std::to_string(col + 1) + "</b>" : paragraph(4), 11,
               0x1f2328);
        y += 30;
      }
      y += 20;
    } else {
      y += text(cr, 260, y, 1400, paragraph(70 + block * 11), block % 2 ? 12 : 11, 0x1f2328) + 18;
    }
  }
  cairo_restore(cr);
}

// Frame `kind` (0 text, 1 cairo ui, 2 scrolled page) as kW x kH pixels, rows top down.
inline std::vector<uint32_t> render(int kind) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  cairo_t* cr = cairo_create(surface);
  if (kind == 0) drawText(cr);
  else if (kind == 1) drawUi(cr);
  else drawScrolled(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::vector<uint32_t> pixels(static_cast<size_t>(kW) * kH);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kH; ++y) std::memcpy(&pixels[static_cast<size_t>(y) * kW], data + y * stride, kW * 4);
  cairo_surface_destroy(surface);
  for (uint32_t& p : pixels) p &= 0xffffff;
  return pixels;
}

}  // namespace screencorpus
