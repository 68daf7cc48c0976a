// The platform half of ZTScreen: pixels through the current display backend.
#include <new>

#include "capture/image/ZTPlatformUtils.h"
#include "capture/screen/ZTScreen.h"
#include "pal/desktop/PalDisplay.h"
#include "runtime/core/ZTLog.h"

ZTResult ZTScreenWin32::create(const ZTRect& requested, std::shared_ptr<ZTScreen>& out) {
  out.reset(new (std::nothrow) ZTScreenWin32(requested));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ZTScreenWin32::initialize_() {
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

ZTResult ZTScreenWin32::captureRect_(ZTImage* image, const ZTRect& dst, ZTPoint src) {
  auto display = ZTPlatformUtils::getDisplay();
  uint8_t* pixels = image ? image->getPixelAddress(dst.left, dst.top) : nullptr;
  const pal::desktop::Rect from{src.x, src.y, src.x + dst.width(), src.y + dst.height()};
  if (!display || !pixels || image->getBitsPerPixel() != outputBpp_ ||
      !display->capture(from, pixels, image->getStride())) {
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
