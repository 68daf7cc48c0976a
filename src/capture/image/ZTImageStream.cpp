// The byte-stream form of an image and the 2 x 2 halving.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResultCodes.h"

namespace {

// Larger than any screen; keeps a hostile header from asking for absurd allocations.
constexpr uint32_t kMaxStreamSide = 32767;

#define TVQ_TRY(expr)                                \
  do {                                               \
    ZTResult tvqTryResult = (expr);                  \
    if (tvqTryResult.isError()) return ztResultAt(tvqTryResult, ZT_HERE); \
  } while (0)

}  // namespace

ZTResult ZTImageUtils::writeImage(const ZTImage* image, ZTMemWriter& writer) {
  if (!image) return ZTError::ePreconditionFailed;
  const int32_t bits = image->getBitsPerPixel();
  if (bits == 0) return ZTError::eBadFormat;
  TVQ_TRY(writer.writeUInt32(static_cast<uint32_t>(bits)));
  TVQ_TRY(writer.writeUInt32(static_cast<uint32_t>(image->getWidth())));
  TVQ_TRY(writer.writeUInt32(static_cast<uint32_t>(image->getHeight())));
  if (bits <= 8) {
    const auto& info = image->getColorInfo();
    const uint32_t entries = 1u << bits;
    const uint32_t length = info ? entries * 32 : 0;
    TVQ_TRY(writer.writeUInt32(length));
    if (length > 0) {
      std::vector<uint8_t> block(length, 0);
      for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t v = info->colorTable[i];
        block[i * 4] = static_cast<uint8_t>(v);
        block[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
        block[i * 4 + 2] = static_cast<uint8_t>(v >> 16);
      }
      TVQ_TRY(writer.writeBytes(block.data(), length));
    }
  }
  const int32_t rowStride = ZTImage::computeStride(image->getWidth(), bits);
  const int32_t used = image->getWidth() * image->getBytesPerPixel();
  std::vector<uint8_t> row(static_cast<size_t>(rowStride), 0);
  for (int32_t y = 0; y < image->getHeight(); ++y) {
    const uint8_t* p = image->getScanLine(y);
    if (!p) return ZTError::eNullPointer;
    std::memcpy(row.data(), p, static_cast<size_t>(used));
    TVQ_TRY(writer.writeBytes(row.data(), static_cast<uint32_t>(rowStride)));
  }
  return ZTError::eNoError;
}

ZTResult ZTImageUtils::readImage(ZTMemReader& reader, std::shared_ptr<ZTImage>& out) {
  out.reset();
  uint32_t bits = 0, width = 0, height = 0;
  TVQ_TRY(reader.readUInt32(bits));
  TVQ_TRY(reader.readUInt32(width));
  TVQ_TRY(reader.readUInt32(height));
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return ZTResult(ZTError::eBadFormat, u"ZTImageUtils::readImage() bad bpp[%u]", bits);
  }
  if (width == 0 || height == 0 || width > kMaxStreamSide || height > kMaxStreamSide) {
    return ZTResult(ZTError::eBadFormat, u"ZTImageUtils::readImage() bad size[%u %u]", width, height);
  }
  std::shared_ptr<ZTColorInfo> info(new (std::nothrow) ZTColorInfo(static_cast<int32_t>(bits)));
  if (!info) return ZTError::eNoMemory;
  if (bits > 8) {
    TVQ_TRY(info->initialize(static_cast<int32_t>(bits)));
  } else {
    uint32_t length = 0;
    TVQ_TRY(reader.readUInt32(length));
    const uint32_t entries = 1u << bits;
    if (length > entries * 32) {
      return ZTResult(ZTError::eBadFormat, u"ZTImageUtils::readImage() colour table length[%u] above [%u]", length,
                      entries * 32);
    }
    if (length > 0) {
      std::vector<uint8_t> block(length);
      TVQ_TRY(reader.readBytes(block.data(), length));
      // A short table leaves the remaining entries zero.
      std::vector<uint32_t> table(entries, 0);
      for (uint32_t i = 0; i < length / 32; ++i) {
        table[i] = uint32_t{block[i * 4]} | (uint32_t{block[i * 4 + 1]} << 8) | (uint32_t{block[i * 4 + 2]} << 16);
      }
      info->setColorTable(table.data(), static_cast<int32_t>(entries));
    }
  }
  const int64_t stride = ZTImage::computeStride(static_cast<int32_t>(width), static_cast<int32_t>(bits));
  const int64_t total = stride * height;
  if (total > reader.remaining()) {
    return ZTResult(ZTError::eEnd, u"ZTImageUtils::readImage() rows need [%I64d] bytes, [%u] left", total,
                    reader.remaining());
  }
  std::shared_ptr<ZTImage> image;
  ZTResult r = ZTImageFactory::create(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                      static_cast<int32_t>(bits), image);
  if (r.isError() || !image) return ZTCCLError::eParamUnserializationFailed;
  image->setColorInfo(info);
  TVQ_TRY(image->allocate());
  TVQ_TRY(reader.readBytes(image->getBits(), static_cast<uint32_t>(total)));
  out = image;
  return ZTError::eNoError;
}

ZTResult ZTImageUtils::downsampleByTwo(ZTImage* dst, const ZTImage* src) {
  if (!dst || !src || !dst->getBits() || !src->getBits()) return ZTError::ePreconditionFailed;
  if (src->getWidth() < 1 || src->getHeight() < 1) return ZTError::ePreconditionFailed;
  const int32_t w = std::min(src->getWidth() / 2, dst->getWidth());
  const int32_t h = std::min(src->getHeight() / 2, dst->getHeight());
  if (w <= 0 || h <= 0 || dst->getBitsPerPixel() != 32) return ZTError::ePreconditionFailed;
  const int32_t bits = src->getBitsPerPixel();
  const ZTColorInfo* info = src->getColorInfo().get();
  if ((bits == 8 || bits == 16) && !info) {
    return ZTResult(ZTError::eNotInitialized, u"color info is missing >> %s ", u"ZTImageUtils::downsampleByTwo()");
  }
  if (bits == 16 && (info->redTable.empty() || info->greenTable.empty() || info->blueTable.empty())) {
    return ZTResult(ZTError::eNotInitialized, u"color lookup tables missing.");
  }
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return ZTError::eNoError;
  auto rgb = [bits, info](const uint8_t* p) -> uint32_t {
    switch (bits) {
      case 8: return info->colorTable[*p] & 0xFFFFFF;
      case 16: {
        const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8);
        auto pick = [](const std::vector<uint32_t>& t, uint32_t i) { return i < t.size() ? t[i] : 0u; };
        return pick(info->redTable, (v & info->redMask) >> info->redShift) |
               pick(info->greenTable, (v & info->greenMask) >> info->greenShift) |
               pick(info->blueTable, (v & info->blueMask) >> info->blueShift);
      }
      default: return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    }
  };
  const int32_t bpp = src->getBytesPerPixel();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* r0 = src->getScanLine(2 * y);
    const uint8_t* r1 = src->getScanLine(2 * y + 1);
    uint8_t* d = dst->getScanLine(y);
    if (!r0 || !r1 || !d) return ZTError::eBadFormat;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c[4] = {rgb(r0 + 2 * x * bpp), rgb(r0 + (2 * x + 1) * bpp), rgb(r1 + 2 * x * bpp),
                             rgb(r1 + (2 * x + 1) * bpp)};
      // Red and blue summed in one word, green in another.
      const uint32_t rb = ((c[0] & 0xFF00FF) + (c[1] & 0xFF00FF) + (c[2] & 0xFF00FF) + (c[3] & 0xFF00FF)) >> 2;
      const uint32_t g = ((c[0] & 0xFF00) + (c[1] & 0xFF00) + (c[2] & 0xFF00) + (c[3] & 0xFF00)) >> 2;
      const uint32_t v = (rb & 0xFF00FF) | (g & 0xFF00);
      std::memcpy(d + x * 4, &v, 4);
    }
  }
  return ZTError::eNoError;
}
