// The file views' own icons (PalGuiFileIcons.h).
#include "pal/gui/PalGuiFileIcons.h"

#include <algorithm>
#include <array>
#include <string>

#include "pal/gui/PalGuiPaint.h"

namespace pal {
namespace {

// The closing ";" of each entry, the last one included, lets fileIconFor search for an extension
// together with its end.
struct Kind {
  const char16_t* extensions;  // each followed by ";"
  FileIcon icon;
};

constexpr std::array<Kind, 6> kKinds = {{
    {u"txt;log;md;rtf;csv;ini;cfg;conf;pdf;doc;docx;odt;", FileIcon::eText},
    {u"png;jpg;jpeg;gif;bmp;svg;webp;tif;tiff;ico;", FileIcon::eImage},
    {u"mp3;wav;ogg;flac;m4a;aac;opus;", FileIcon::eAudio},
    {u"mp4;mkv;avi;mov;webm;wmv;mpg;", FileIcon::eVideo},
    {u"zip;tar;gz;tgz;bz2;xz;7z;rar;deb;zst;", FileIcon::eArchive},
    {u"c;cc;cpp;h;hpp;py;sh;js;ts;rs;go;java;json;xml;html;css;", FileIcon::eCode},
}};

// The brush lives for this one call; without the deletion every rectangle drawn would leave a GDI
// object behind.
void fill(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, Color color) {
  const GdiObject brush = createSolidBrush(color);
  fillRect(dc, Rect{left, top, right, bottom}, brush);
  deleteObject(brush);
}

void frame(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, Color color) {
  const GdiObject brush = createSolidBrush(color);
  frameRect(dc, Rect{left, top, right, bottom}, brush);
  deleteObject(brush);
}

// The order matters: the body covers the lower part of the tab, and the frame goes on last so that
// the body does not paint over it.
void folder(DcHandle dc, int32_t x, int32_t y, Color body, Color edge) {
  fill(dc, x + 1, y + 2, x + 7, y + 5, edge);  // the tab
  fill(dc, x + 1, y + 4, x + 15, y + 14, body);
  frame(dc, x + 1, y + 4, x + 15, y + 14, edge);
}

// A page with a folded corner and a band in the colour of its kind.
void page(DcHandle dc, int32_t x, int32_t y, Color band) {
  fill(dc, x + 3, y + 1, x + 13, y + 15, rgb(255, 255, 255));
  frame(dc, x + 3, y + 1, x + 13, y + 15, rgb(120, 120, 120));
  fill(dc, x + 10, y + 1, x + 13, y + 4, rgb(200, 200, 200));
  // kInvalidColor stands for no band, which gives the plain page that lines writes on.
  if (band != kInvalidColor) fill(dc, x + 5, y + 6, x + 11, y + 12, band);
}

void lines(DcHandle dc, int32_t x, int32_t y) {
  page(dc, x, y, kInvalidColor);
  // Rows 5, 7, 9 and 11 give four lines of text with a gap of one pixel between them.
  for (int32_t row = 5; row <= 11; row += 2) fill(dc, x + 5, y + row, x + 11, y + row + 1, rgb(60, 90, 160));
}

// Draws the places on the same 16 by 16 grid, back to front, so later rectangles cover earlier
// ones. Any icon without a case of its own comes out as the drive; drawFileIcon passes only the
// five place icons.
void place(DcHandle dc, int32_t x, int32_t y, FileIcon icon) {
  switch (icon) {
    case FileIcon::eHome:
      // The roof widens by one pixel on each side per row, from x + 7 to x + 9 at the top to x + 2
      // to x + 14 in the sixth row.
      for (int32_t i = 0; i < 6; ++i) fill(dc, x + 7 - i, y + 1 + i, x + 9 + i, y + 2 + i, rgb(170, 60, 40));
      fill(dc, x + 3, y + 7, x + 13, y + 15, rgb(235, 225, 200));
      frame(dc, x + 3, y + 7, x + 13, y + 15, rgb(120, 100, 80));
      fill(dc, x + 7, y + 10, x + 10, y + 15, rgb(120, 100, 80));
      break;
    case FileIcon::eDesktop:
      fill(dc, x + 1, y + 2, x + 15, y + 12, rgb(60, 60, 70));
      fill(dc, x + 2, y + 3, x + 14, y + 11, rgb(90, 150, 220));
      fill(dc, x + 6, y + 12, x + 10, y + 14, rgb(60, 60, 70));
      fill(dc, x + 4, y + 14, x + 12, y + 15, rgb(60, 60, 70));
      break;
    case FileIcon::eDocuments:
      folder(dc, x, y, rgb(240, 200, 90), rgb(170, 130, 40));
      fill(dc, x + 5, y + 7, x + 11, y + 12, rgb(255, 255, 255));
      fill(dc, x + 6, y + 8, x + 10, y + 9, rgb(60, 90, 160));
      fill(dc, x + 6, y + 10, x + 10, y + 11, rgb(60, 90, 160));
      break;
    case FileIcon::eDownloads:
      folder(dc, x, y, rgb(240, 200, 90), rgb(170, 130, 40));
      fill(dc, x + 7, y + 5, x + 9, y + 10, rgb(40, 130, 60));
      // The arrow's head narrows downwards in three rows, 6, 4 and 2 pixels wide, below the shaft
      // drawn before it.
      for (int32_t i = 0; i < 3; ++i) fill(dc, x + 5 + i, y + 10 + i, x + 11 - i, y + 11 + i, rgb(40, 130, 60));
      break;
    default:  // the drive
      fill(dc, x + 1, y + 5, x + 15, y + 12, rgb(190, 190, 195));
      frame(dc, x + 1, y + 5, x + 15, y + 12, rgb(90, 90, 100));
      fill(dc, x + 11, y + 8, x + 13, y + 10, rgb(40, 180, 60));
      break;
  }
}

}  // namespace

FileIcon fileIconFor(std::u16string_view name, bool isFolder) {
  if (isFolder) return FileIcon::eFolder;
  const size_t dot = name.rfind(u'.');
  // Names without an extension get the plain page: no dot at all, only a leading one (".profile"),
  // or one at the end ("name."). Only the last dot counts, so "a.tar.gz" is looked up as "gz".
  if (dot == std::u16string_view::npos || dot == 0 || dot + 1 == name.size()) return FileIcon::eFile;
  std::u16string extension(name.substr(dot + 1));
  // Only A to Z are lowered, which is enough because the lists hold nothing but ASCII.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; });
  extension += u';';
  for (const Kind& kind : kKinds) {
    const std::u16string_view list(kind.extensions);
    // A hit counts only at the start of an entry. For "main.c" the search finds "c;" within
    // "doc;", "flac;" and "aac;", rejects each because a letter stands before it, and accepts it
    // at the start of the code list. After a rejected hit it goes on one character further, as the
    // real entry may follow in the same list.
    for (size_t at = list.find(extension); at != std::u16string_view::npos; at = list.find(extension, at + 1))
      if (at == 0 || list[at - 1] == u';') return kind.icon;
  }
  return FileIcon::eFile;
}

// FileIcon has int32_t as its fixed underlying type, so the cast is valid for any number. A value
// such as -1 or 13 matches no case and the function ends without drawing.
void drawFileIcon(DcHandle dc, int32_t x, int32_t y, int32_t icon) {
  switch (static_cast<FileIcon>(icon)) {
    case FileIcon::eFolder: folder(dc, x, y, rgb(240, 200, 90), rgb(170, 130, 40)); return;
    case FileIcon::eFile: page(dc, x, y, kInvalidColor); return;
    case FileIcon::eText: lines(dc, x, y); return;
    case FileIcon::eImage: page(dc, x, y, rgb(70, 160, 90)); return;
    case FileIcon::eAudio: page(dc, x, y, rgb(140, 80, 180)); return;
    case FileIcon::eVideo: page(dc, x, y, rgb(200, 60, 60)); return;
    case FileIcon::eArchive: page(dc, x, y, rgb(150, 110, 60)); return;
    case FileIcon::eCode: page(dc, x, y, rgb(30, 150, 150)); return;
    case FileIcon::eHome:
    case FileIcon::eDesktop:
    case FileIcon::eDocuments:
    case FileIcon::eDownloads:
    case FileIcon::eDrive: place(dc, x, y, static_cast<FileIcon>(icon)); return;
  }
}

}  // namespace pal
