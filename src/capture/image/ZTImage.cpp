#include "capture/image/ZTImage.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "runtime/core/ZTLog.h"

namespace {

// Indicative only, as the owners do not synchronise images either.
std::atomic<int32_t> gImagesTotal{0};
std::atomic<int32_t> gImagesAlive{0};
std::atomic<int64_t> gImageBytes{0};
std::atomic<int32_t> gSubTotal{0};
std::atomic<int32_t> gSubAlive{0};

}  // namespace

ZTImage::ZTImage() : name_(u"image") {
  ++gImagesTotal;
  ++gImagesAlive;
}

ZTImage::ZTImage(int32_t width, int32_t height, int32_t bits)
    : width_(width), height_(height), bitsPerPixel_(bits), bytesPerPixel_(bits / 8), name_(u"image") {
  ++gImagesTotal;
  ++gImagesAlive;
  stride_ = computeStride();
  rowPadding_ = stride_ - static_cast<int32_t>((static_cast<int64_t>(width) * bits) / 8);
}

ZTImage::~ZTImage() {
  if (ownsBits_ && lpbits_) {
    std::free(lpbits_);
    gImageBytes -= allocatedSize_;
  }
  --gImagesAlive;
}

uint8_t* ZTImage::getScanLine(int32_t y) const {
  if (!lpbits_ || y < 0 || y >= height_) return nullptr;
  return lpbits_ + static_cast<size_t>(y) * stride_;
}

ZTResultCode ZTImage::getPixelPtr(int32_t x, int32_t y, uint8_t*& out) const {
  out = nullptr;
  if (!lpbits_) return ZTError::eNullPointer;
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return ZTError::eBadIndex;
  out = lpbits_ + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * bytesPerPixel_;
  return ZTError::eNoError;
}

uint8_t* ZTImage::getPixelAddress(int32_t x, int32_t y) const {
  uint8_t* p = nullptr;
  getPixelPtr(x, y, p);
  return p;
}

ZTResult ZTImage::allocate() {
  if (lpbits_) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"ZTImage::allocate() lpbits is not NULL");
  const int64_t size = static_cast<int64_t>(height_) * stride_;
  if (width_ < 0 || height_ < 0 || size > INT32_MAX) {
    return ZTResult(ZTError::eBadParameter, u"ZTImage::allocate(): image size [%d,%d] bpp[%d] too large", width_,
                    height_, bitsPerPixel_);
  }
  if (size % 4 != 0) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"ZTImage::allocate(): image size is not DWORD aligned");
    return ZTError::eBadParameter;
  }
  auto* bits = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 4));
  if (!bits) return ZTError::eNoMemory;
  setBits(bits, true);
  dataSize_ = allocatedSize_ = static_cast<uint32_t>(size);
  gImageBytes += size;
  return ZTError::eNoError;
}

void ZTImage::setBits(uint8_t* bits, bool owns) {
  if (ownsBits_ && lpbits_ && lpbits_ != bits) {
    std::free(lpbits_);
    gImageBytes -= allocatedSize_;
    allocatedSize_ = 0;
  }
  lpbits_ = bits;
  ownsBits_ = owns;
}

ZTResult ZTImage::setColorInfo(const std::shared_ptr<ZTColorInfo>& colorInfo) {
  colorInfo_ = colorInfo;
  return ZTError::eNoError;
}

ZTImage::Stats ZTImage::stats() { return {gImagesTotal.load(), gImagesAlive.load(), gImageBytes.load()}; }

void ZTImage::logStats() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"### ZTImage Stats: total[%d] remaining[%d] ###", gImagesTotal.load(),
        gImagesAlive.load());
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"### ZTSubImage Stats: total[%d] remaining[%d] ###",
        gSubTotal.load(), gSubAlive.load());
}

ZTSubImage::ZTSubImage() {
  name_ = u"subImage";
  ownsBits_ = false;
  ++gSubTotal;
  ++gSubAlive;
}

ZTSubImage::~ZTSubImage() {
  lpbits_ = nullptr;
  --gSubAlive;
}

ZTResult ZTSubImage::initialize(const std::shared_ptr<ZTImage>& parent, const ZTRect& rect) {
  if (!parent || !parent->getBits() || parent->getWidth() <= 0 || parent->getHeight() <= 0) {
    return ZTError::ePreconditionFailed;
  }
  const ZTRect bounds{0, 0, parent->getWidth(), parent->getHeight()};
  if (rect.left < 0 || rect.top < 0 || rect.right > bounds.right || rect.bottom > bounds.bottom ||
      rect.right < rect.left || rect.bottom < rect.top) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- parent rect%s does not enclose%s", u"ZTSubImage::initialize()",
          bounds.toString().c_str(), rect.toString().c_str());
    return ZTError::eBadParameter;
  }
  parent_ = parent;
  origin_ = {rect.left, rect.top};
  width_ = rect.width();
  height_ = rect.height();
  bitsPerPixel_ = parent->getBitsPerPixel();
  bytesPerPixel_ = parent->getBytesPerPixel();
  stride_ = parent->getStride();
  rowPadding_ = parent->getRowPadding();
  dataSize_ = static_cast<uint32_t>(height_) * width_ * bytesPerPixel_;
  // An empty rect gives a view without pixels.
  lpbits_ = rect.isEmpty() ? nullptr
                           : parent->getBits() + static_cast<size_t>(rect.top) * stride_ +
                                 static_cast<size_t>(rect.left) * bytesPerPixel_;
  ownsBits_ = false;
  allocatedSize_ = 0;
  colorInfo_ = parent->getColorInfo();
  return ZTError::eNoError;
}

std::shared_ptr<ZTImage> ZTSubImage::make(const std::shared_ptr<ZTImage>& parent, const ZTRect& rect,
                                          ZTResult* result) {
  auto view = std::shared_ptr<ZTSubImage>(new (std::nothrow) ZTSubImage());
  if (!view) {
    if (result) *result = ZTError::eNoMemory;
    return nullptr;
  }
  ZTResult r = view->initialize(parent, rect);
  if (result) *result = r;
  return r.isError() ? nullptr : view;
}

ZTResult ZTImageFactory::create(int32_t width, int32_t height, int32_t bits, std::shared_ptr<ZTImage>& out) {
  out.reset(new (std::nothrow) ZTImage(width, height, bits));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}
