// ZTImage: a rectangular array of 8, 16, 24 or 32-bit pixels with a shared colour description.
// Rows are `stride` bytes apart and start on 4-byte boundaries, top row first. Images carry no
// lock: the component that owns one serialises its use. ZTSubImage is a window onto a rectangle
// of another image and shares its pixels (the parent is kept alive by the view).
#pragma once

#include <cstdint>
#include <memory>

#include "capture/image/ZTColorInfo.h"
#include "capture/image/ZTGeometry.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTImage {
 public:
  ZTImage();
  ZTImage(int32_t width, int32_t height, int32_t bitsPerPixel);
  ZTImage(const ZTImage&) = delete;
  ZTImage& operator=(const ZTImage&) = delete;
  virtual ~ZTImage();

  // Null without pixels or outside 0 ... height - 1.
  virtual uint8_t* getScanLine(int32_t y) const;
  // eNullPointer without pixels, eBadIndex outside the image (out null), else eNoError.
  virtual ZTResultCode getPixelPtr(int32_t x, int32_t y, uint8_t*& out) const;
  virtual uint8_t* getPixelAddress(int32_t x, int32_t y) const;
  // height x stride bytes, not cleared. eBadParameter for a size that overflows or is not a
  // multiple of 4, eNoMemory when it cannot be had.
  virtual ZTResult allocate();
  // The caller answers for the size and layout of what it hands over.
  virtual void setBits(uint8_t* bits, bool owns);
  virtual ZTResult setColorInfo(const std::shared_ptr<ZTColorInfo>& colorInfo);
  virtual const std::shared_ptr<ZTColorInfo>& getColorInfo() const { return colorInfo_; }
  virtual ZTString getName() const { return name_; }
  int32_t computeStride() const { return computeStride(width_, bitsPerPixel_); }
  static int32_t computeStride(int32_t width, int32_t bits) {
    return static_cast<int32_t>(((static_cast<int64_t>(width) * bits + 31) / 32) * 4);
  }

  int32_t getWidth() const { return width_; }
  int32_t getHeight() const { return height_; }
  ZTSize getSize() const { return {width_, height_}; }
  int32_t getBitsPerPixel() const { return bitsPerPixel_; }
  int32_t getBytesPerPixel() const { return bytesPerPixel_; }
  int32_t getStride() const { return stride_; }
  int32_t getRowPadding() const { return rowPadding_; }
  uint32_t getDataSize() const { return dataSize_; }
  uint8_t* getBits() const { return lpbits_; }

  struct Stats {
    int32_t total, remaining;
    int64_t bytes;
  };
  static Stats stats();
  static void logStats();

 protected:
  uint8_t* lpbits_ = nullptr;
  uint32_t dataSize_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bitsPerPixel_ = 0;
  int32_t bytesPerPixel_ = 0;
  int32_t stride_ = 0;
  int32_t rowPadding_ = 0;
  bool ownsBits_ = true;
  uint32_t allocatedSize_ = 0;
  ZTString name_;
  std::shared_ptr<ZTColorInfo> colorInfo_;
};

class ZTSubImage : public ZTImage {
 public:
  ZTSubImage();
  ~ZTSubImage() override;
  // ePreconditionFailed without a parent with pixels; eBadParameter when rect leaves the parent.
  virtual ZTResult initialize(const std::shared_ptr<ZTImage>& parent, const ZTRect& rect);
  ZTPoint getOrigin() const { return origin_; }
  const std::shared_ptr<ZTImage>& getParent() const { return parent_; }

  // A view of `rect` inside `parent`; null (and the reason in `result`) when refused.
  static std::shared_ptr<ZTImage> make(const std::shared_ptr<ZTImage>& parent, const ZTRect& rect,
                                       ZTResult* result = nullptr);

 private:
  std::shared_ptr<ZTImage> parent_;
  ZTPoint origin_;
};

class ZTImageFactory {
 public:
  // An image without pixels; pixels come from `allocate`.
  static ZTResult create(int32_t width, int32_t height, int32_t bitsPerPixel, std::shared_ptr<ZTImage>& out);
};
