// WindowImage: a 32-bit in-memory image (0x00RRGGBB pixels, top row first) kept as a DIB
// section selected into its own memory context, so that it is drawn into by pixel, scaled with
// stretchBlt and painted with one bitBlt.
//
// Threads: not guarded; ZTOutputImage's lock serialises the producer and the painting.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/gui/PalGuiTypes.h"

namespace uilib {

class WindowImage {
 public:
  // null when the image cannot be made (no size, or no memory for it).
  static std::shared_ptr<WindowImage> create(int32_t width, int32_t height);
  ~WindowImage();
  WindowImage(const WindowImage&) = delete;
  WindowImage& operator=(const WindowImage&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  pal::Size size() const { return pal::Size{width_, height_}; }
  pal::DcHandle dc() const { return dc_; }
  uint32_t pixel(int32_t x, int32_t y) const { return bits_[y * width_ + x]; }
  void setPixel(int32_t x, int32_t y, uint32_t rgb) { bits_[y * width_ + x] = rgb; }

  // `rgb` is 0x00RRGGBB; rectangles are cut to the image (right and bottom exclusive).
  void fill(uint32_t rgb) { fillRect(pal::Rect{0, 0, width_, height_}, rgb); }
  void fillRect(const pal::Rect& rect, uint32_t rgb);
  // A one-pixel outline of the rectangle (right and bottom exclusive).
  void frameRect(const pal::Rect& rect, uint32_t rgb);
  // Copies `source` to (x, y), at most `limit` (cut to this image).
  void copyFrom(const WindowImage& source, int32_t x, int32_t y, const pal::Rect& limit);
  // `source` scaled to this image's whole size.
  bool scaleFrom(const WindowImage& source);
  bool drawTo(pal::DcHandle dc, int32_t x, int32_t y) const;

 private:
  WindowImage() = default;
  int32_t width_ = 0;
  int32_t height_ = 0;
  pal::DcHandle dc_ = 0;
  pal::BitmapHandle bitmap_ = 0;
  pal::GdiObject previous_ = 0;
  uint32_t* bits_ = nullptr;
};

}  // namespace uilib
