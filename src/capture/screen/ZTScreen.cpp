#include "capture/screen/ZTScreen.h"

#include <atomic>
#include <cstring>
#include <new>

#include "capture/image/ZTImageUtils.h"
#include "capture/image/ZTPlatformUtils.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace {

const char16_t* yesNo(bool v) { return v ? u"true" : u"false"; }

}  // namespace

ZTScreen::ZTScreen(const ZTRect& requested) : requested_(requested) {
  stored_.refresh();
  resetCollectors();
}

ZTScreen::~ZTScreen() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- numSamples[%d]", u"ZTScreen::reportStats_()",
        lineTimer_ ? lineTimer_->samples() : 0);
}

void ZTScreen::resetCollectors() {
  rectTimer_ = std::make_unique<uilib::ZTElapsedTimeAvg>(u"ZTScreen getRectangle capture metrics");
  fullTimer_ = std::make_unique<uilib::ZTElapsedTimeAvg>(u"ZTScreen captureScreen capture metrics");
  lineTimer_ = std::make_unique<uilib::ZTElapsedTimeAvg>(u"ZTScreen fillScanLine capture metrics");
  for (auto* t : {rectTimer_.get(), fullTimer_.get(), lineTimer_.get()}) t->setQuiet(true);
}

uint64_t ZTScreen::nowMicros() { return ZTClock::microseconds(); }

void ZTScreen::pause(int32_t ms) { ZTSleep(ms); }

void ZTScreen::setScratchImage(const std::shared_ptr<ZTImage>& image, bool inPlace) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- (%p,zero[%s]) was[%p]", u"ZTScreen::setScratchImage()",
        static_cast<void*>(image.get()), yesNo(inPlace), static_cast<void*>(scratch_.get()));
  scratch_ = image;
  inPlace_ = inPlace;
}

void ZTScreen::setRequestedCaptureRect(const ZTRect& rect) {
  if (rect != requested_) displayChanged_ = true;
  requested_ = rect;
}

void ZTScreen::setCaptureRegions(const std::shared_ptr<ZTRegion>& opaque, const std::shared_ptr<ZTRegion>& transparent) {
  opaqueRegion_ = opaque;
  transparentRegion_ = transparent;
  if (!opaqueRegion_ || opaqueRegion_->isEmpty()) {
    captureRegion_ = transparentRegion_;
    setCaptureTransparency(true);
    opaqueRegion_.reset();
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- transparent only", u"ZTScreen::setCaptureRegions()");
  }
  if (!transparentRegion_ || transparentRegion_->isEmpty()) {
    captureRegion_ = opaqueRegion_;
    setCaptureTransparency(false);
    transparentRegion_.reset();
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- opaque only", u"ZTScreen::setCaptureRegions()");
  }
}

bool ZTScreen::initCaptureRect_(const ZTRect& requested) {
  const ZTRect previous = capture_;
  capture_ = requested;
  display_ = ZTPlatformUtils::getScreenRect(false);
  if (!capture_.isEmpty()) {
    capture_.intersectWith(display_);
    if (capture_.isEmpty()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s ### empty capture rect detected ###", u"ZTScreen::initCaptureRect_()");
      capture_ = {};
      return true;
    }
  } else {
    capture_ = display_;
  }
  const bool changed = capture_.getSize() != previous.getSize();
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"### %s updated[%s] capture rect%s size%s", u"ZTScreen::initCaptureRect_()",
        yesNo(changed), capture_.toString().c_str(), capture_.getSize().toString().c_str());
  return changed;
}

ZTResult ZTScreen::refreshDisplayInfo(std::shared_ptr<ZTDisplayInfo>& out) {
  out.reset();
  ZTPlatformUtils::selectInputDesktop();
  bool changed = initCaptureRect_(requested_);
  changed = changed || ZTPlatformUtils::getDisplayBitsPerPixel() != displayBpp_;
  if (!changed) {
    ZTRect rect;
    int32_t bits = 0;
    stored_.getScreenInfo(rect, bits);
    display_ = rect;
    displayBpp_ = bits;
    displayChanged_ = false;
    return ZTError::eNoError;
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- numSamples[%d]", u"ZTScreen::refreshDisplayInfo()",
        lineTimer_->samples());
  resetCollectors();
  ZTResult r = initialize_();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out.reset(new (std::nothrow) ZTDisplayInfo());
  if (!out) return ZTError::eNoMemory;
  out->refresh();
  out->rect = capture_;
  out->bitsPerPixel = static_cast<uint8_t>(outputBpp_);
  out->colorInfo = colorInfo_;
  return ZTError::eNoError;
}

bool ZTScreen::isDisplayChanged() { return displayChanged_ || !stored_.isCurrent(); }

ZTResult ZTScreen::initialize_() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- displayChanged=%s", u"ZTScreen::initialize_()",
        yesNo(displayChanged_));
  return ZTError::eNoError;
}

ZTResult ZTScreen::createRowImage(std::shared_ptr<ZTImage>& out) {
  out = ZTImageUtils::createImage({getWidth(), 1}, outputBpp_, colorInfo_);
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ZTScreen::createColumnImage(std::shared_ptr<ZTImage>& out) {
  out = ZTImageUtils::createImage({1, getHeight()}, outputBpp_, colorInfo_);
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ZTScreen::fillScanLine(ZTImage* line, int32_t y) {
  if (!line || !line->getBits()) return ZTError::eBadParameter;
  if (displayChanged_) return ZTCaptureStatus::eDisplayChange;
  uilib::ZTElapsedTimeScope timed(lineTimer_.get());
  const ZTRect row{0, 0, getWidth(), 1};
  const ZTPoint from{capture_.left, capture_.top + y};
  if (!opaqueRegion_ || !transparentRegion_) return captureRect_(line, row, from);
  if (!regionLine_ || regionLine_->getWidth() != getWidth() || regionLine_->getBitsPerPixel() != outputBpp_) {
    regionLine_ = ZTImageUtils::createImage({getWidth(), 1}, outputBpp_, colorInfo_);
    if (!regionLine_) return ZTError::eNoMemory;
  }
  ZTResult r = captureRect_(regionLine_.get(), row, from);
  if (r.getCode() != ZTError::eNoError) return r;
  if (line->getWidth() != regionLine_->getWidth() || line->getBitsPerPixel() != regionLine_->getBitsPerPixel()) {
    return ZTError::eNoError;
  }
  const uint8_t* src = regionLine_->getScanLine(0);
  uint8_t* dst = line->getScanLine(0);
  if (!src || !dst) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- NULL pointers src[%p] dst[%p] yval[%d] captureR%s",
            u"ZTScreen::fillScanLine()", static_cast<const void*>(src), static_cast<void*>(dst), y,
            capture_.toString().c_str());
    }
    return ZTError::eNoError;
  }
  std::memcpy(dst, src, static_cast<size_t>(ZTImage::computeStride(getWidth(), outputBpp_)));
  return ZTError::eNoError;
}

ZTResult ZTScreen::fillColumn(ZTImage* column, int32_t x) {
  if (!column || !column->getBits()) return ZTError::eBadParameter;
  if (displayChanged_) return ZTCaptureStatus::eDisplayChange;
  return captureRect_(column, {0, 0, 1, getHeight()}, {capture_.left + x, capture_.top});
}

ZTResult ZTScreen::getRectangle(const ZTRect& rect, std::shared_ptr<ZTImage>& image) {
  if (displayChanged_) return ZTCaptureStatus::eDisplayChange;
  const bool full = rect.getSize() == capture_.getSize();
  uilib::ZTElapsedTimeScope rectScope(rectTimer_.get());
  uilib::ZTElapsedTimeScope fullScope(full ? fullTimer_.get() : nullptr);
  if (outputBpp_ == 8) {
    std::shared_ptr<ZTColorInfo> info;
    ZTResult r = ZTColorInfoWin32::create(info);
    if (!r.isError()) r = info->initializeFromDisplay();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    colorInfo_ = info;
  }
  if (image && (image->getSize() != rect.getSize() || image->getBitsPerPixel() != outputBpp_)) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- user supplied image not correct size/bpp", u"ZTScreen::getRectangle()");
    image.reset();
  }
  if (scratch_ && scratch_->getBitsPerPixel() != outputBpp_) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- scratch image is no longer useful bpp[%d] outputBPP[%d]",
          u"ZTScreen::getRectangle()", scratch_->getBitsPerPixel(), outputBpp_);
    scratch_.reset();
  }
  const bool scratchMode = !image && scratch_ && scratch_->getWidth() >= rect.width() &&
                           scratch_->getHeight() >= rect.height();
  std::shared_ptr<ZTImage> target = image ? image : (scratchMode ? scratch_ : nullptr);
  if (!target) {
    ZTResult r = ZTImageUtils::createImage(rect.getSize(), outputBpp_, colorInfo_, target);
    if (r.getCode() == ZTError::eNoAccess) return ZTCaptureStatus::eCaptureRetry;
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  target->setColorInfo(colorInfo_);
  const ZTRect dst = scratchMode && inPlace_ ? rect : ZTRect{0, 0, rect.width(), rect.height()};
  ZTResult r = captureRect_(target.get(), dst, {rect.left + capture_.left, rect.top + capture_.top});
  if (r.getCode() != ZTError::eNoError) return r;
  if (scratchMode) {
    image = ZTSubImage::make(target, dst);
    if (!image) return ZTError::eNoMemory;
  } else {
    image = target;
  }
  rectScope.amount = rect.width() * rect.height();
  return ZTError::eNoError;
}

ZTResult ZTScreen::captureScreenT(int32_t timeoutMs, std::shared_ptr<ZTImage>& image) {
  const uint64_t deadline = nowMicros() + static_cast<uint64_t>(timeoutMs) * 1000;
  const ZTRect full{0, 0, getWidth(), getHeight()};
  int32_t retries = 0;
  const char16_t* where = u"ZTScreen::captureScreenT()";
  while (nowMicros() < deadline) {
    ZTResult r = getRectangle(full, image);
    if (r.getCode() == ZTError::eNoError) {
      if (retries) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- successful after [%d] retries", where, retries);
      return r;
    }
    if (r.getCode() != ZTCaptureStatus::eCaptureRetry) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- getRectangle returned an error[%d]", where, r.getCode());
      image.reset();
      return r;
    }
    r = initialize_();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    pause(100);
    ++retries;
  }
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- FAILED after [%d] retries over [%d] seconds", where, retries,
        timeoutMs / 1000);
  image.reset();
  return ZTError::eUnexpected;
}

void ZTScreen::logSettings() {
  const char16_t* where = u"ZTScreen::logSettings()";
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s ### bpps:[%d][%d] zeroAlpha[%s] useScratch[%s] inPlace[%s]", where,
        displayBpp_, outputBpp_, yesNo(zeroAlpha_), yesNo(scratch_ != nullptr), yesNo(inPlace_));
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s ### Rects: display%s capture%s requested%s", where,
        display_.toString().c_str(), capture_.toString().c_str(), requested_.toString().c_str());
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s ### Regions: capture[%s] opaque[%s] transparent[%s]", where,
        yesNo(captureRegion_ != nullptr), yesNo(opaqueRegion_ != nullptr), yesNo(transparentRegion_ != nullptr));
}

ZTResult ZTScreen::getStats(uint32_t* v) {
  if (!v) return ZTError::eBadParameter;
  v[0] = static_cast<uint32_t>(stored_.rect.width());
  v[1] = static_cast<uint32_t>(stored_.rect.height());
  v[2] = stored_.bitsPerPixel;
  v[3] = static_cast<uint32_t>(lineTimer_->samples());
  v[4] = static_cast<uint32_t>(lineTimer_->totalTime() / 1000);
  v[5] = static_cast<uint32_t>(rectTimer_->samples());
  v[6] = static_cast<uint32_t>(rectTimer_->totalTime() / 1000);
  v[7] = static_cast<uint32_t>(rectTimer_->totalData() / 1024);
  v[8] = static_cast<uint32_t>(fullTimer_->samples());
  v[9] = static_cast<uint32_t>(fullTimer_->totalTime() / 1000);
  return ZTError::eNoError;
}
