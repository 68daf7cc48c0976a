// The cursor information record (position relative to the capture rectangle, the shown flag and,
// when the shape changed, the shape data block) and ZTCursorShapeInfo, the parsed header of that
// block. Block: width, height, hot x, hot y, depth (1 byte each), then the AND mask rows (and for
// depth 1 the XOR rows), colour rows and the colour description; multi-byte values big-endian.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/image/ZTGeometry.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class ZTMemReader;

class ZTCursorInfoWin32 {
 public:
  virtual ~ZTCursorInfoWin32() = default;
  int32_t x = 0;
  int32_t y = 0;
  // Bit 0: the cursor is shown.
  uint8_t flags = 0;
  std::shared_ptr<ZTMemBlock> shape;
};

class ZTCursorShapeInfo {
 public:
  virtual ~ZTCursorShapeInfo() = default;
  // ePreconditionFailed (2021) without a shape or with 5 bytes or fewer, eBadFormat (2017) for a
  // depth outside 1, 4, 8, 16, 24, 32, eIncomplete (2013) when the planes do not fit.
  virtual ZTResult setShapeData(const std::shared_ptr<ZTCursorInfoWin32>& record);
  ZTPoint getHotSpot() const { return {hotX_, hotY_}; }
  ZTSize getSize() const { return {width_, height_}; }
  uint8_t getDepth() const { return depth_; }
  ZTRect getCursorRect(int32_t x, int32_t y) const {
    return {x - hotX_, y - hotY_, x - hotX_ + width_, y - hotY_ + height_};
  }
  bool isMonochrome() const { return monochrome_; }

  // The strides and sizes the header implies; false for an unsupported depth.
  static bool layout(int32_t width, int32_t height, int32_t depth, int32_t& maskStride, int32_t& colorStride,
                     int32_t& descriptionSize);

 protected:
  virtual ZTResult decodeBitmaps(ZTMemReader& reader) { return ZTError::eNotImplemented; }

  int32_t width_ = 0, height_ = 0, hotX_ = 0, hotY_ = 0;
  uint8_t depth_ = 0;
  int32_t maskSize_ = 0, colorSize_ = 0, maskStride_ = 0, colorStride_ = 0;
  bool monochrome_ = false;
  int32_t descriptionSize_ = 0;
};
