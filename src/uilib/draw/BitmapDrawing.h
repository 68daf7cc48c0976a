// Bitmap blits the toolkit shares (plain, partial, stretched, colour-keyed), screen capture, and
// Bitmap, a resource bitmap with its size. Contexts here map one logical unit to one pixel, so
// sizes need no conversion between the bitmap and the target.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"
#include "pal/text/PalResources.h"

namespace uilib {

// The whole bitmap at its own size.
bool drawBitmap(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y);
// The bitmap's top-left part of that size.
bool drawBitmapSized(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y, int32_t width, int32_t height);
bool drawBitmapPart(pal::DcHandle dc, int32_t x, int32_t y, int32_t width, int32_t height, pal::BitmapHandle bitmap,
                    int32_t srcX, int32_t srcY);
bool stretchBitmap(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y, int32_t width, int32_t height);
// The bitmap at its own size with the pixels of the key colour left out (a monochrome mask: the
// destination shows through them). The bitmap is unchanged afterwards.
bool drawTransparentBitmap(pal::DcHandle dc, pal::BitmapHandle bitmap, int32_t x, int32_t y, pal::Color key);

// A copy of that part of the screen (screen coordinates); 0 when it cannot be made.
pal::BitmapHandle captureScreenRect(const pal::Rect& rect);

class Bitmap {
 public:
  Bitmap() = default;
  virtual ~Bitmap() { free(); }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Frees any earlier bitmap first; false when the resource cannot be loaded.
  bool load(const pal::ResourceModule* module, uint32_t id);
  void free();
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  pal::BitmapHandle handle() const { return bitmap_; }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  pal::BitmapHandle bitmap_ = 0;
};

}  // namespace uilib
