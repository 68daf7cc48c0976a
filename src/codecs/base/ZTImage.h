// ZTImage: the pixel image the codecs read and write, with its colour description (ZTColorInfo).
//
// Rows are `stride` bytes apart, pixels packed at bitsPerPixel (15 bits take two bytes). An image
// either owns its pixels or is a view on memory that the caller keeps alive (a canvas, a packet
// buffer, a codec's grow-only block). Channel values are (pixel AND mask) >> shift.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct ZTColorInfo {
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  uint32_t redShift = 0;
  uint32_t greenShift = 0;
  uint32_t blueShift = 0;
  // Channel tables of 15- and 16-bit formats: the 32-bit (0xff0000, 0xff00, 0xff) contribution of
  // each channel value, as conversion to 32 bits gives it. Empty when the format has none.
  std::vector<uint32_t> redTable, greenTable, blueTable;

  // Shifts follow from the masks (the position of each mask's lowest set bit).
  static std::shared_ptr<ZTColorInfo> fromMasks(uint32_t red, uint32_t green, uint32_t blue);
  uint32_t combinedMask() const { return redMask | greenMask | blueMask; }
  // The pixel of three channel values; bits outside the masks are 0.
  uint32_t compose(uint32_t r, uint32_t g, uint32_t b) const {
    return ((r << redShift) & redMask) | ((g << greenShift) & greenMask) | ((b << blueShift) & blueMask);
  }
};

class ZTImage {
 public:
  // An image owning zeroed pixels; null for an empty size or a depth other than 8, 15, 16, 24, 32.
  static std::shared_ptr<ZTImage> create(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                         std::shared_ptr<const ZTColorInfo> colorInfo);
  // A view on pixels the caller owns; null for the same reasons or a stride below a row.
  static std::shared_ptr<ZTImage> wrap(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t stride,
                                       uint8_t* pixels, std::shared_ptr<const ZTColorInfo> colorInfo);

  static uint32_t bytesPerPixelOf(uint32_t bitsPerPixel) { return (bitsPerPixel + 7) / 8; }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bitsPerPixel() const { return bitsPerPixel_; }
  uint32_t bytesPerPixel() const { return bytesPerPixelOf(bitsPerPixel_); }
  uint32_t stride() const { return stride_; }
  uint8_t* pixels() const { return pixels_; }
  uint8_t* row(uint32_t y) const { return pixels_ + static_cast<size_t>(y) * stride_; }
  // Null outside the image.
  uint8_t* pixelAddress(int32_t x, int32_t y) const;
  const std::shared_ptr<const ZTColorInfo>& colorInfo() const { return colorInfo_; }

  // Copies the top-left w x h of `from` to (0, 0) of this image (same depth); false otherwise.
  bool copyFrom(const ZTImage& from, uint32_t w, uint32_t h);

 private:
  ZTImage() = default;

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bitsPerPixel_ = 0;
  uint32_t stride_ = 0;
  uint8_t* pixels_ = nullptr;
  std::vector<uint8_t> owned_;
  std::shared_ptr<const ZTColorInfo> colorInfo_;
};
