// ZTImageUtils: stateless operations over ZTImage: creation with checks, region checks, copies,
// alpha compositing, the difference finders of change detection, 2 x 2 halving and the image
// byte-stream form that host and viewer pass between processes.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/image/ZTImage.h"
#include "runtime/core/ZTResult.h"

class ZTMemReader;
class ZTMemWriter;

class ZTImageUtils {
 public:
  static ZTResult createImage(const ZTSize& size, int32_t bitsPerPixel, const std::shared_ptr<ZTColorInfo>& colorInfo,
                              std::shared_ptr<ZTImage>& out);
  // The same checks; every failure is logged and answers null.
  static std::shared_ptr<ZTImage> createImage(const ZTSize& size, int32_t bitsPerPixel,
                                              const std::shared_ptr<ZTColorInfo>& colorInfo = nullptr);

  static ZTResult checkRegion(const ZTImage* image, int32_t x, int32_t y, int32_t width, int32_t height,
                              const char16_t* location = u"");
  // An empty source rectangle stands for the destination's size at its top-left.
  static ZTResult copy(ZTImage* dst, const ZTRect& dstRect, const ZTImage* src, const ZTRect& srcRect);
  static ZTResult composite(ZTImage* dst, const ZTImage* src, const ZTImage* alpha, const ZTRect& dstRect,
                            ZTPoint srcPoint);
  // Blends colour 0xAARRGGBB over the blue, green and red bytes at `pixel`.
  static void blendPixel(uint8_t* pixel, uint32_t color);
  static ZTResult clearAlpha(ZTImage* image);

  // x or y of the first difference in image a, or -1.
  static int32_t findLeftMostDifference(const ZTImage* a, const ZTImage* b, int32_t rowA, int32_t rowB);
  static int32_t findLeftMostDifference(const ZTImage* a, const ZTImage* b, ZTPoint origin, int32_t y);
  static int32_t findRightMostDifference(const ZTImage* a, const ZTImage* b, int32_t rowA, int32_t rowB);
  static int32_t findRightMostDifference(const ZTImage* a, const ZTImage* b, ZTPoint origin, int32_t y);
  static int32_t findTopMostDifference(const ZTImage* a, const ZTImage* b, ZTPoint origin, int32_t x);
  static int32_t findBottomMostDifference(const ZTImage* a, const ZTImage* b, ZTPoint origin, int32_t x);

  static ZTResult downsampleByTwo(ZTImage* dst, const ZTImage* src);

  static ZTResult writeImage(const ZTImage* image, ZTMemWriter& writer);
  static ZTResult readImage(ZTMemReader& reader, std::shared_ptr<ZTImage>& out);
};
