// The platform half of ZTScreen: pixels through the current display backend.
#include <new>
#include <vector>

#include "capture/image/ZTPlatformUtils.h"
#include "capture/screen/ZTScreen.h"
#include "pal/desktop/PalDisplay.h"
#include "runtime/core/ZTLog.h"

ZTResult ZTScreenWin32::create(const ZTRect& requested, std::shared_ptr<ZTScreen>& out) {
  out.reset(new (std::nothrow) ZTScreenWin32(requested));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ZTScreenWin32::initialize_() {
  ZTPlatformUtils::selectInputDesktop();
  stored_.refresh();
  const int32_t bits = ZTPlatformUtils::getDisplayBitsPerPixel();
  displayBpp_ = bits < 4 ? 4 : bits;
  outputBpp_ = displayBpp_ > 7 ? displayBpp_ : 8;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- displayChanged[%s] captureR%s BPP: display[%d] output[%d]",
        u"ZTScreenWin32::initialize_()", displayChanged_ ? u"true" : u"false", capture_.toString().c_str(),
        displayBpp_, outputBpp_);
  std::shared_ptr<ZTColorInfo> info;
  ZTResult r = ZTColorInfoWin32::create(info);
  if (r.isError()) return r;
  info->initializeFromDisplay();
  colorInfo_ = info;
  if (scratch_ && scratch_->getBitsPerPixel() != outputBpp_) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- scratch image is no longer useful bpp[%d] outputBPP[%d]",
          u"ZTScreenWin32::initialize_()", scratch_->getBitsPerPixel(), outputBpp_);
    scratch_.reset();
  }
  displayChanged_ = false;
  return ZTError::eNoError;
}

bool ZTScreenWin32::blitClipped_(ZTImage* image, const ZTRect& dst, ZTPoint src, const ZTRegion* clip,
                                 bool withLayered) {
  auto display = ZTPlatformUtils::getDisplay();
  if (!display) return false;
  auto read = [&](const ZTRect& part) {
    uint8_t* pixels = image->getPixelAddress(part.left, part.top);
    const int32_t x = src.x + part.left - dst.left, y = src.y + part.top - dst.top;
    const pal::desktop::Rect from{x, y, x + part.width(), y + part.height()};
    return pixels && display->captureLayered(from, pixels, image->getStride(), withLayered);
  };
  if (!clip) return read(dst);
  // The clip in target coordinates: the source origin maps to dst's top-left.
  ZTRegion inTarget;
  inTarget.copy(*clip);
  inTarget.offset(dst.left - (src.x - capture_.left), dst.top - (src.y - capture_.top));
  inTarget.intersectRect(dst);
  std::vector<ZTRect> parts;
  inTarget.getRects(parts);
  for (const ZTRect& part : parts) {
    if (!read(part)) return false;
  }
  return true;
}

ZTResult ZTScreenWin32::captureRect_(ZTImage* image, const ZTRect& dst, ZTPoint src) {
  bool ok = image && image->getBits() && image->getBitsPerPixel() == outputBpp_ && !dst.isEmpty();
  if (ok && (opaqueRegion_ || transparentRegion_)) {
    if (opaqueRegion_) ok = blitClipped_(image, dst, src, opaqueRegion_.get(), false);
    if (ok && transparentRegion_) ok = blitClipped_(image, dst, src, transparentRegion_.get(), true);
  } else if (ok) {
    ok = blitClipped_(image, dst, src, captureRegion_.get(), getCaptureTransparency());
  }
  if (!ok) {
    ++failures_;
    return ZTCaptureStatus::eCaptureRetry;
  }
  if (failures_ > 0) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- capture failed [%d] times before recovering",
          u"ZTScreenWin32::captureRect_()", failures_);
    failures_ = 0;
  }
  if (zeroAlpha_ && image->getBitsPerPixel() == 32) {
    for (int32_t y = dst.top; y < dst.bottom; ++y) {
      uint8_t* row = image->getPixelAddress(dst.left, y);
      if (!row) return ZTError::eBadFormat;
      for (int32_t x = 0; x < dst.width(); ++x) row[x * 4 + 3] = 0;
    }
  }
  return ZTError::eNoError;
}

ZTResult ZTScreenWin32::setCaptureTransparency(bool on) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s --> [%s] was[%s]", u"ZTScreenWin32::setCaptureTransparency()",
        on ? u"true" : u"false", getCaptureTransparency() ? u"true" : u"false");
  rop_ = on ? (rop_ | 0x40000000u) : (rop_ & ~0x40000000u);
  return ZTError::eNoError;
}
