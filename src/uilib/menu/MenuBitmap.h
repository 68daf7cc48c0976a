// MenuBitmap: a picture for owner-drawn menu items whose transparency comes from a separate mask
// bitmap (the mask's red value is the picture's alpha), drawn blended over the menu colour.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/gui/PalGuiPaint.h"
#include "runtime/core/ZTResult.h"

namespace uilib {

class MenuBitmap {
 public:
  MenuBitmap() = default;
  ~MenuBitmap() = default;
  MenuBitmap(const MenuBitmap&) = delete;
  MenuBitmap& operator=(const MenuBitmap&) = delete;

  // Both bitmaps from the user interface's resource module. Success at once when pixels are held
  // already. eBadFormat when the mask's size differs; the image's pixels then stay without alpha.
  ZTResult load(uint32_t imageId, uint32_t maskId);
  // Blends every pixel over COLOR_MENU and copies the picture to x, y in its full size.
  // eNotInitialized without pixels.
  ZTResult draw(pal::DcHandle dc, int32_t x, int32_t y) const;

  bool hasPixels() const { return pixels_ != nullptr; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Top-down BGRA.
  const uint32_t* pixels() const { return pixels_.get(); }

 private:
  std::unique_ptr<uint32_t[]> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace uilib
