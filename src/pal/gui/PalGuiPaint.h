// Device contexts and bitmaps: memory contexts over 32-bit bitmaps, window contexts over each
// top-level window's backing image, blits with the ternary raster operations, stretching,
// alpha blending, gradients, fills, lines and pixels, clipped by regions.
//
// Pixels are 32-bit values 0xAARRGGBB in memory order B, G, R, A, as a 32-bit DIB holds them. A
// DIB created with a positive height is stored bottom-up (the bits pointer starts at the lowest
// row), a negative height top-down. Monochrome bitmaps (1 bit per pixel) are kept one value a
// pixel, black or white; blits between them and colour bitmaps convert through the text and
// background colours as GDI does. Coordinates are device pixels (MM_TEXT); a window context's
// origin is the window's client corner.
//
// The clip of a context is its own clip region (selectClipRgn, excludeClipRect, ...), and for a
// window context also the window's region and what lies within its parents, and between
// beginPaint and endPaint the update region. Drawing never leaves the clip.
//
// GDI drawing (fills, lines, outlines, text) writes opaque pixels: alpha 255. Blits copy all four
// bytes. Contexts and objects may be used from any thread, one thread at a time each.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {

namespace win32 {
// Ternary raster operations (the 8-bit operation index in bits 16..23).
inline constexpr uint32_t SRCCOPY_ = 0x00CC0020;
inline constexpr uint32_t SRCPAINT_ = 0x00EE0086;
inline constexpr uint32_t SRCAND_ = 0x008800C6;
inline constexpr uint32_t SRCINVERT_ = 0x00660046;
inline constexpr uint32_t SRCERASE_ = 0x00440328;
inline constexpr uint32_t NOTSRCCOPY_ = 0x00330008;
inline constexpr uint32_t NOTSRCERASE_ = 0x001100A6;
inline constexpr uint32_t MERGECOPY_ = 0x00C000CA;
inline constexpr uint32_t MERGEPAINT_ = 0x00BB0226;
inline constexpr uint32_t PATCOPY_ = 0x00F00021;
inline constexpr uint32_t PATPAINT_ = 0x00FB0A09;
inline constexpr uint32_t PATINVERT_ = 0x005A0049;
inline constexpr uint32_t DSTINVERT_ = 0x00550009;
inline constexpr uint32_t BLACKNESS_ = 0x00000042;
inline constexpr uint32_t WHITENESS_ = 0x00FF0062;

inline constexpr uint8_t AC_SRC_OVER_ = 0x00;
inline constexpr uint8_t AC_SRC_ALPHA_ = 0x01;
inline constexpr uint32_t GRADIENT_FILL_RECT_H_ = 0;
inline constexpr uint32_t GRADIENT_FILL_RECT_V_ = 1;

inline constexpr int32_t PS_SOLID_ = 0;
inline constexpr int32_t PS_DASH_ = 1;
inline constexpr int32_t PS_DOT_ = 2;
inline constexpr int32_t PS_NULL_ = 5;
inline constexpr int32_t TRANSPARENT_ = 1;
inline constexpr int32_t OPAQUE_ = 2;

inline constexpr int32_t WHITE_BRUSH_ = 0;
inline constexpr int32_t BLACK_BRUSH_ = 4;
inline constexpr int32_t NULL_BRUSH_ = 5;
inline constexpr int32_t WHITE_PEN_ = 6;
inline constexpr int32_t BLACK_PEN_ = 7;
inline constexpr int32_t NULL_PEN_ = 8;
inline constexpr int32_t DEFAULT_GUI_FONT_ = 17;

inline constexpr uint32_t OBJ_PEN_ = 1;
inline constexpr uint32_t OBJ_BRUSH_ = 2;
inline constexpr uint32_t OBJ_FONT_ = 6;
inline constexpr uint32_t OBJ_BITMAP_ = 7;
inline constexpr uint32_t OBJ_REGION_ = 8;
}  // namespace win32

// The parts of BITMAPINFOHEADER a DIB section is made from. Only 32 bits, no compression.
struct DibHeader {
  int32_t width = 0;
  int32_t height = 0;  // > 0: bottom-up rows; < 0: top-down
  uint16_t bitCount = 32;
  uint32_t compression = 0;  // BI_RGB
};

// What getObject tells of a bitmap (BITMAP): bits is null for a bitmap made without a DIB.
struct BitmapInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t widthBytes = 0;
  uint16_t bitsPixel = 0;
  void* bits = nullptr;
};

struct BlendFunction {
  uint8_t op = win32::AC_SRC_OVER_;
  uint8_t flags = 0;
  uint8_t constantAlpha = 255;
  uint8_t alphaFormat = 0;  // AC_SRC_ALPHA_: the source is premultiplied and has per-pixel alpha
};

// A gradient vertex: 16-bit channels (the colour byte shifted left 8), as TRIVERTEX.
struct TriVertex {
  int32_t x = 0;
  int32_t y = 0;
  uint16_t red = 0;
  uint16_t green = 0;
  uint16_t blue = 0;
  uint16_t alpha = 0;
};
struct GradientRect {
  uint32_t upperLeft = 0;
  uint32_t lowerRight = 0;
};

struct PaintInfo {
  DcHandle dc = 0;
  bool erase = false;
  Rect paint;  // the update region's box, client coordinates
};

// Contexts. A memory context starts with a 1 × 1 monochrome bitmap selected; `like` (may be 0)
// is only checked. getDC works for any window; release it with releaseDC. getDC(0) is the
// screen's context: a bitmap of the screen as the window system shows it (PalGuiScreen.cpp),
// made at the call; drawing on it changes no window.
DcHandle createCompatibleDC(DcHandle like);
bool deleteDC(DcHandle dc);
DcHandle getDC(WindowHandle window);
bool releaseDC(WindowHandle window, DcHandle dc);
// Sends WM_ERASEBKGND_ first when the update asks for it (defWindowProc fills the class
// background); the update region is validated.
DcHandle beginPaint(WindowHandle window, PaintInfo& out);
bool endPaint(WindowHandle window, const PaintInfo& info);

// Bitmaps. `bits` receives the pixels' address, valid until the bitmap is deleted.
BitmapHandle createDIBSection(DcHandle dc, const DibHeader& header, void** bits);
BitmapHandle createCompatibleBitmap(DcHandle dc, int32_t width, int32_t height);  // 32 bits, top-down
// planes 1 and bitsPerPixel 1 (monochrome) or 32; bits (may be null) are rows of that format,
// monochrome rows padded to 16 bits, as CreateBitmap takes them.
BitmapHandle createBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits);
bool getBitmapInfo(BitmapHandle bitmap, BitmapInfo& out);

// Pens, brushes and stock objects.
GdiObject createPen(int32_t style, int32_t width, Color color);
GdiObject createSolidBrush(Color color);
GdiObject getStockObject(int32_t which);  // stock objects are never deleted
// Selects a pen, brush, font or bitmap (answers the previous one of that kind) or a region (a
// copy becomes the clip; answers the region kind). 0 with ERROR_INVALID_HANDLE_ otherwise.
GdiObject selectObject(DcHandle dc, GdiObject object);
GdiObject getCurrentObject(DcHandle dc, uint32_t kind);
uint32_t objectType(GdiObject object);  // OBJ_..., 0 for none

Color setTextColor(DcHandle dc, Color color);
Color getTextColor(DcHandle dc);
Color setBkColor(DcHandle dc, Color color);
Color getBkColor(DcHandle dc);
int32_t setBkMode(DcHandle dc, int32_t mode);
int32_t getBkMode(DcHandle dc);

// Clipping: region kinds answered as by the region functions.
int32_t selectClipRgn(DcHandle dc, RegionHandle region);  // a copy; 0: no own clip
int32_t intersectClipRect(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t excludeClipRect(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t getClipBox(DcHandle dc, Rect& out);

// Blits. Source pixels outside the source bitmap are not copied. A negative width or height of
// the destination or source of stretchBlt mirrors; alphaBlend fails on negative sizes and on
// source rectangles outside the source bitmap (ERROR_INVALID_PARAMETER_), as AlphaBlend does.
bool bitBlt(DcHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle src, int32_t srcX,
            int32_t srcY, uint32_t rop);
bool patBlt(DcHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);
bool stretchBlt(DcHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle src, int32_t srcX,
                int32_t srcY, int32_t srcWidth, int32_t srcHeight, uint32_t rop);
// Per channel c (alpha included), with sca the constant alpha and x·y meaning round(x·y / 255):
// without AC_SRC_ALPHA_: d = s·sca + d·(255 − sca); with it: s' = s·sca, d = s' + d·(255 − s'.alpha).
bool alphaBlend(DcHandle dst, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle src, int32_t srcX,
                int32_t srcY, int32_t srcWidth, int32_t srcHeight, BlendFunction blend);
// Rectangles only: each pixel column (horizontal) or row (vertical) i of n gets
// c0 + (c1 − c0) · i / n of each 8-bit channel; alpha becomes 255.
bool gradientFill(DcHandle dc, std::span<const TriVertex> vertices, std::span<const GradientRect> rects, uint32_t mode);

// Fills and lines. Rectangle-like shapes cover left..right − 1, top..bottom − 1 as GDI does.
bool fillRect(DcHandle dc, const Rect& rect, GdiObject brush);
bool frameRect(DcHandle dc, const Rect& rect, GdiObject brush);
bool fillRgn(DcHandle dc, RegionHandle region, GdiObject brush);
// Fills the rectangle with the background colour (the opaque fill of ExtTextOut).
bool fillOpaque(DcHandle dc, const Rect& rect);
bool rectangle(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool roundRect(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height);
bool ellipse(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool moveToEx(DcHandle dc, int32_t x, int32_t y, Point* previous);
bool lineTo(DcHandle dc, int32_t x, int32_t y);  // the last pixel is not drawn
Color setPixel(DcHandle dc, int32_t x, int32_t y, Color color);  // answers the colour set, kInvalidColor outside
Color getPixel(DcHandle dc, int32_t x, int32_t y);  // kInvalidColor outside the bitmap or the clip

// The backing image of a top-level window, top-down, for tests and the display backends; the
// pixels are copied. savePng writes it (or any bitmap) as a PNG file.
bool windowPixels(WindowHandle window, std::vector<uint32_t>& pixels, Size& size);
bool saveBitmapPng(BitmapHandle bitmap, const std::string& path);
bool saveWindowPng(WindowHandle window, const std::string& path);

}  // namespace pal
