#include "capture/cursor/ZTCursorRenderer.h"

#include <cstring>
#include <new>

#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"

ZTResult ZTCursorRenderer::decodeBitmaps(ZTMemReader& reader) {
  if (width_ <= 0 || height_ <= 0 || maskStride_ <= 0 || colorStride_ <= 0 || maskSize_ <= 0) {
    return ZTError::ePreconditionFailed;
  }
  mask_.resize(static_cast<size_t>(maskSize_));
  colour_.resize(static_cast<size_t>(colorSize_));
  std::vector<uint8_t> description(static_cast<size_t>(descriptionSize_));
  for (auto* plane : {&mask_, &colour_, &description}) {
    if (plane->empty()) continue;
    ZTResult r = reader.readBytes(plane->data(), static_cast<uint32_t>(plane->size()));
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  colourStride_ = colorStride_;
  alpha_.reset();
  if (depth_ == 8 || depth_ == 16 || depth_ == 24) {
    std::shared_ptr<ZTColorInfo> info;
    if (depth_ == 8) {
      info = std::make_shared<ZTColorInfo>(8);
      for (int32_t i = 0; i < descriptionSize_ / 4 && i < 256; ++i) {
        const uint8_t* e = description.data() + i * 4;
        info->colorTable[static_cast<size_t>(i)] = uint32_t{e[0]} | (uint32_t{e[1]} << 8) | (uint32_t{e[2]} << 16);
      }
    } else {
      auto be = [&description](int32_t i) {
        const uint8_t* p = description.data() + i * 4;
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
      };
      const uint32_t pixelBits = depth_ == 16 ? 0xFFFFu : 0xFFFFFFu;
      if (((be(0) | be(1) | be(2)) & ~pixelBits) != 0 || !be(0) || !be(1) || !be(2)) {
        return ZTResult(ZTError::eBadFormat, u"cursor colour masks [%x %x %x] outside depth[%d]", be(0), be(1), be(2),
                        static_cast<int32_t>(depth_));
      }
      info = std::make_shared<ZTColorInfo>(depth_, be(0), be(1), be(2), 0);
    }
    auto source = std::shared_ptr<ZTImage>(new (std::nothrow) ZTImage(width_, height_, depth_));
    if (!source) return ZTError::eNoMemory;
    source->setBits(colour_.data(), false);
    source->setColorInfo(info);
    std::shared_ptr<ZTImage> wide;
    ZTResult r = ZTImageConverter::convertTo32Bit(source, {}, wide, {0, 0});
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    colourStride_ = 4 * width_;
    colour_.assign(static_cast<size_t>(colourStride_) * height_, 0);
    for (int32_t y = 0; y < height_; ++y) std::memcpy(&colour_[static_cast<size_t>(y) * colourStride_], wide->getScanLine(y), static_cast<size_t>(colourStride_));
    depth_ = 32;
    return ZTError::eNoError;
  }
  if (depth_ == 32) {
    bool anyAlpha = false;
    for (size_t i = 3; i < colour_.size(); i += 4) anyAlpha = anyAlpha || colour_[i] != 0;
    if (!anyAlpha) return ZTError::eNoError;
    alpha_ = ZTImageUtils::createImage({width_, height_}, 32);
    if (!alpha_) return ZTError::eNoMemory;
    for (int32_t y = 0; y < height_; ++y) {
      uint8_t* row = alpha_->getScanLine(y);
      if (!row) return ZTError::eBadFormat;
      std::memcpy(row, &colour_[static_cast<size_t>(y) * colourStride_], static_cast<size_t>(4 * width_));
    }
  }
  return ZTError::eNoError;
}

bool ZTCursorRenderer::andBit(int32_t k, int32_t r) const {
  return (mask_[static_cast<size_t>(r * maskStride_ + k / 8)] & (0x80 >> (k % 8))) != 0;
}

uint32_t ZTCursorRenderer::xorColor(int32_t k, int32_t r) const {
  switch (depth_) {
    case 1: return (colour_[static_cast<size_t>(r * colourStride_ + k / 8)] & (0x80 >> (k % 8))) ? 0xFFFFFF : 0;
    case 4: {
      const uint8_t b = colour_[static_cast<size_t>(r * colourStride_ + k / 2)];
      return standard_->colorTable[(k % 2 == 0) ? (b >> 4) : (b & 0xF)] & 0xFFFFFF;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, &colour_[static_cast<size_t>(r * colourStride_ + k * 4)], 4);
      return v & 0xFFFFFF;
    }
  }
}

ZTResult ZTCursorRenderer::render(ZTImage* image, const ZTRect& target, ZTPoint origin) {
  if (!image) return ZTError::ePreconditionFailed;
  if (mask_.empty() || colour_.empty()) return ZTError::eNoError;
  const char16_t* where = u"ZTCursorRenderer::render()";
  int32_t w = target.width(), h = target.height();
  if (w + origin.x > width_) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"### %s --  requested width too large [%d %d][%d] ###", where, w,
          origin.x, width_);
    w = std::max(width_ - origin.x, 0);
  }
  if (h + origin.y > height_) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"### %s -- requested height too large [%d %d][%d] ###", where, h,
          origin.y, height_);
    h = std::max(height_ - origin.y, 0);
  }
  if (!standard_) standard_ = ZTColorInfo::create16ColorPalette();
  const int32_t bits = image->getBitsPerPixel();
  if (bits != 8 && bits != 24 && bits != 32) return ZTError::eBadFormat;
  const ZTRect rect{target.left, target.top, target.left + w, target.top + h};
  if (alpha_) {
    if (bits == 8 || rect.isEmpty()) return ZTError::eNoError;
    ZTResult r = ZTImageUtils::composite(image, alpha_.get(), nullptr, rect, origin);
    if (r.isError() && compositeFailures_++ < 5) r.logDebug();
    return ZTError::eNoError;
  }
  const ZTColorInfo* table = image->getColorInfo().get();
  if (bits == 8 && !table) return ZTError::eNotInitialized;
  if (bits == 8 && depth_ != 1 && !quantizer_) {
    quantizer_ = std::make_unique<ZTGDIQuantizer>(ZTPaletteFormat::fromTable(8, table->colorTable.data()));
    quantizer_->initialize();
  }
  const int32_t bpp = image->getBytesPerPixel();
  for (int32_t row = 0; row < h; ++row) {
    uint8_t* p = image->getPixelAddress(rect.left, rect.top + row);
    if (!p) {
      return ZTResult(ZTError::eBadFormat, u"getPixelPtr(%d,%d) failed: ydx[%d] range[%d] imageSize(%d,%d) rect%s",
                      rect.left, rect.top + row, row, w, image->getWidth(), image->getHeight(), rect.toString().c_str());
    }
    for (int32_t col = 0; col < w; ++col) {
      const int32_t k = origin.x + col, r = origin.y + row;
      const uint32_t andMask = andBit(k, r) ? 0xFFFFFF : 0;
      uint8_t* px = p + col * bpp;
      uint32_t old = 0;
      if (bits == 8) {
        old = table->colorTable[*px] & 0xFFFFFF;
      } else {
        old = uint32_t{px[0]} | (uint32_t{px[1]} << 8) | (uint32_t{px[2]} << 16);
      }
      const uint32_t v = (old & andMask) ^ xorColor(k, r);
      if (bits == 32) {
        std::memcpy(px, &v, 4);
      } else if (bits == 24) {
        px[0] = static_cast<uint8_t>(v);
        px[1] = static_cast<uint8_t>(v >> 8);
        px[2] = static_cast<uint8_t>(v >> 16);
      } else if (v != old) {
        *px = depth_ == 1 ? (v == 0xFFFFFF ? 255 : 0)
                          : quantizer_->lookup((((v >> 16) & 0xFF) >> 3) << 10 | (((v >> 8) & 0xFF) >> 3) << 5 |
                                               ((v & 0xFF) >> 3));
      }
    }
  }
  return ZTError::eNoError;
}
