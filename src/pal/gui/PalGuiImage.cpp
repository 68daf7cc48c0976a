// Bitmap resources (PNG files read with libpng), DIB reads and writes, the check mark and
// DrawState.
#include "pal/gui/PalGuiImage.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiSystem.h"

namespace pal {
namespace gui {

// Reads bitmap resources from PNG files into DIB sections, moves pixels between bitmaps and 32-bit
// buffers, and draws two small monochrome marks and an embossed image. Icon loading uses
// resourceImagePath and readPng as well; readPng hands its error code back to the caller, while
// the public functions set the last error. getDIBits and setDIBits share one row loop, forDibRows,
// which holds the object lock and differs only in the copying step passed to it. Row order matters
// throughout: PNG pixels are top-down, a DIB with positive height is bottom-up.
std::string resourceImagePath(const ResourceModule& module, const char* folder, uint32_t id, const char* extension) {
  std::string base = module.path();
  const size_t slash = base.find_last_of('/');
  const size_t dot = base.find_last_of('.');
  // A dot counts as the start of an extension only after the last slash: "/a.b/ui.strings" becomes
  // "/a.b/ui", while "/a.b/ui" stays whole.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  return base + folder + std::to_string(id) + extension;
}

// Uses libpng's simplified interface in two steps, header first and pixels second. On failure
// `error` is set, and the other outputs may already have been changed.
bool readPng(const std::string& path, std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
             uint32_t& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    // libpng reports a file it cannot open only as text, so a missing file is told from a damaged
    // one by the message.
    const bool missing = std::strstr(image.message, "No such file") != nullptr;
    error = missing ? win32::ERROR_RESOURCE_NAME_NOT_FOUND_ : win32::ERROR_INVALID_DATA_;
    png_image_free(&image);
    return false;
  }
  // Set after the header is read, because that step stores the file's own format here. The bytes
  // B, G, R, A form 0xAARRGGBB in a little-endian 32-bit value.
  image.format = PNG_FORMAT_BGRA;
  // The limit is checked before memory is reserved: 16384 by 16384 pixels of 4 bytes is 1 GiB at
  // most, and both sides fit int32_t.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    error = win32::ERROR_INVALID_DATA_;
    return false;
  }
  width = static_cast<int32_t>(image.width);
  height = static_cast<int32_t>(image.height);
  pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  // A row stride of 0 means tightly packed rows, top row first, which matches the size of
  // `pixels`.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    error = win32::ERROR_INVALID_DATA_;
    return false;
  }
  return true;
}

}  // namespace gui
namespace {

BitmapHandle failWith(uint32_t error) {
  setLastError(error);
  return 0;
}

// Lock held. The row of a bitmap that a DIB row `dibRow` (counted from the bottom) stands for.
int32_t rowFromBottom(const gui::BitmapData& b, int32_t dibRow) { return b.height - 1 - dibRow; }

// Calls copyRow(b, y, at) for each row copied, where y is the bitmap's row from the top and `at`
// the index of that row's first pixel in the caller's buffer. Returns the number of rows copied, 0
// on failure.
template <typename F>
int32_t forDibRows(BitmapHandle bitmap, uint32_t start, uint32_t lines, const DibHeader& header, F copyRow) {
  std::lock_guard lock(gui::objectLock());
  auto r = gui::findObject(bitmap, gui::ObjectKind::Bitmap);
  if (!r) return 0;
  gui::BitmapData& b = r->bitmap;
  const int32_t rows = std::abs(header.height);
  // Requiring 32 bits and equal widths lets buffer rows be addressed as b.width values without
  // padding. Heights may differ; the loop stops at the smaller one.
  if (header.bitCount != 32 || header.compression != 0 || header.width != b.width || rows == 0) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  int32_t done = 0;
  for (uint32_t i = 0; i < lines; ++i) {
    const int32_t dibRow = static_cast<int32_t>(start + i);  // from the bottom
    if (dibRow >= rows || dibRow >= b.height) break;
    // Where that row sits in the caller's buffer: bottom-up buffers start with the lowest row.
    const int32_t bufferRow = header.height > 0 ? static_cast<int32_t>(i) : rows - 1 - dibRow;
    const int32_t y = rowFromBottom(b, dibRow);
    copyRow(b, y, static_cast<size_t>(bufferRow) * static_cast<size_t>(b.width));
    ++done;
  }
  return done;
}

}  // namespace

BitmapHandle loadBitmapResource(const ResourceModule* module, uint32_t id, int32_t cx, int32_t cy) {
  if (!module || module->path().empty()) return failWith(win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  uint32_t error = 0;
  if (!gui::readPng(gui::resourceImagePath(*module, ".bitmaps/", id), pixels, width, height, error))
    return failWith(error);
  DibHeader header;
  header.width = width;
  header.height = height;
  void* raw = nullptr;
  const BitmapHandle loaded = createDIBSection(0, header, &raw);
  if (!loaded) return 0;
  auto* bits = static_cast<uint32_t*>(raw);
  // Turns the file's top-down rows into the section's bottom-up order: file row 0 goes to the last
  // row in memory.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(bits + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width),
                pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width), static_cast<size_t>(width) * 4);
  if ((cx == 0 || cx == width) && (cy == 0 || cy == height)) return loaded;
  header.width = cx ? cx : width;
  header.height = cy ? cy : height;
  const BitmapHandle sized = createDIBSection(0, header, nullptr);
  const DcHandle from = createCompatibleDC(0), to = createCompatibleDC(0);
  const GdiObject oldFrom = selectObject(from, loaded), oldTo = selectObject(to, sized);
  stretchBlt(to, 0, 0, header.width, header.height, from, 0, 0, width, height, win32::SRCCOPY_);
  // The old objects go back before the contexts are deleted, so that `loaded` is no longer
  // selected when it is deleted and `sized` is free for the caller to select.
  selectObject(from, oldFrom);
  selectObject(to, oldTo);
  deleteDC(from);
  deleteDC(to);
  deleteObject(loaded);
  return sized;
}

int32_t getDIBits(DcHandle dc, BitmapHandle bitmap, uint32_t start, uint32_t lines, void* bits,
                  const DibHeader& header) {
  (void)dc;
  if (!bits) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  auto* out = static_cast<uint32_t*>(bits);
  return forDibRows(bitmap, start, lines, header, [&](gui::BitmapData& b, int32_t y, size_t at) {
    for (int32_t x = 0; x < b.width; ++x) out[at + static_cast<size_t>(x)] = b.at(x, y);
  });
}

int32_t setDIBits(DcHandle dc, BitmapHandle bitmap, uint32_t start, uint32_t lines, const void* bits,
                  const DibHeader& header) {
  (void)dc;
  if (!bits) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  const auto* in = static_cast<const uint32_t*>(bits);
  return forDibRows(bitmap, start, lines, header, [&](gui::BitmapData& b, int32_t y, size_t at) {
    for (int32_t x = 0; x < b.width; ++x) {
      const uint32_t p = in[at + static_cast<size_t>(x)];
      // A monochrome bitmap keeps black or white: light pixels become white.
      b.at(x, y) = b.mono ? ((p & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFFFFu : 0xFF000000u) : p;
    }
  });
}

BitmapHandle createDIBitmap(DcHandle dc, const DibHeader& header, bool init, const void* bits) {
  const int32_t rows = std::abs(header.height);
  const BitmapHandle b = createCompatibleBitmap(dc, header.width, rows);
  // A copy of fewer than the full number of rows discards the bitmap instead of returning it
  // partly filled. With `init` set but no bits, the bitmap is returned as it was created.
  if (b && init && bits && setDIBits(dc, b, 0, static_cast<uint32_t>(rows), bits, header) != rows) {
    deleteObject(b);
    return 0;
  }
  return b;
}

BitmapHandle loadOemBitmap(int32_t id) {
  if (id != win32::OBM_CHECK_ && id != win32::OBM_MNARROW_) return failWith(win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
  const int32_t w = getSystemMetrics(win32::SM_CXMENUCHECK_), h = getSystemMetrics(win32::SM_CYMENUCHECK_);
  const int32_t rowBytes = (w + 15) / 16 * 2;
  // Starts white, with rows padded to 16-bit words as createBitmap expects; `black` clears single
  // bits, leftmost pixel highest.
  std::vector<uint8_t> bits(static_cast<size_t>(rowBytes * h), 0xFF);
  const auto black = [&](int32_t x, int32_t y) {
    bits[static_cast<size_t>(y * rowBytes + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  };
  if (id == win32::OBM_MNARROW_) {
    // Columns 5 .. 8 narrowing from seven pixels to one, centred on the middle row.
    const int32_t mid = h / 2;
    // Column 5 covers mid - 3 to mid + 3, and column 8 only mid itself.
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t y = mid - 3 + i; y <= mid + 3 - i; ++y) black(5 + i, y);
    return createBitmap(w, h, 1, 1, bits.data());
  }
  // A tick three pixels thick: down from (3, 6) to (5, 8), then up to (9, 4).
  for (int32_t x = 3; x <= 9; ++x) {
    // The lowest row of the tick in this column: 6 at x = 3, 8 at x = 5, 4 at x = 9. The positions
    // are fixed, so the bitmap needs at least 10 columns and 9 rows.
    const int32_t bottom = x <= 5 ? 6 + (x - 3) : 8 - (x - 5);
    for (int32_t y = bottom - 2; y <= bottom; ++y) black(x, y);
  }
  return createBitmap(w, h, 1, 1, bits.data());
}

bool drawState(DcHandle dc, GdiObject brush, BitmapHandle bitmap, int32_t x, int32_t y, int32_t cx, int32_t cy,
               uint32_t flags) {
  (void)brush;
  BitmapInfo info;
  // The low four bits of the flags name the kind of image; the state flags lie above them.
  if ((flags & 0xF) != win32::DST_BITMAP_ || !getBitmapInfo(bitmap, info)) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  if (cx == 0) cx = info.width;
  if (cy == 0) cy = info.height;
  const DcHandle src = createCompatibleDC(dc);
  const GdiObject old = selectObject(src, bitmap);
  bool ok = true;
  if (!(flags & win32::DSS_DISABLED_)) {
    ok = bitBlt(dc, x, y, cx, cy, src, 0, 0, win32::SRCCOPY_);
  } else {
    const Color light = getSysColor(win32::COLOR_BTNHIGHLIGHT_), dark = getSysColor(win32::COLOR_BTNSHADOW_);
    // The highlight is drawn first and the shadow second, so where the shifted copies overlap the
    // shadow wins. The inner loops stop at the bitmap's edge, as a larger cx or cy does not
    // stretch it.
    for (const auto& [offset, colour] : {std::pair{1, light}, std::pair{0, dark}})
      for (int32_t row = 0; row < std::min(cy, info.height); ++row)
        for (int32_t col = 0; col < std::min(cx, info.width); ++col) {
          const Color c = getPixel(src, col, row);
          // Dark means an average channel below 128: (100, 100, 100) sums to 300, under 384, and
          // is embossed, while white with 765 is skipped.
          if (redOf(c) + greenOf(c) + blueOf(c) < 3 * 128) setPixel(dc, x + col + offset, y + row + offset, colour);
        }
  }
  // Deselects the caller's bitmap before the temporary context goes, so the caller can select or
  // delete it afterwards.
  selectObject(src, old);
  deleteDC(src);
  return ok;
}

}  // namespace pal
