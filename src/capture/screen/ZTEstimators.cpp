// The estimators, which grow one differing span into a rectangle, and the perfector.
#include <algorithm>

#include "capture/image/ZTImageUtils.h"
#include "capture/screen/ZTDetectors.h"
#include "runtime/core/ZTLog.h"

ZTEstimator::~ZTEstimator() {
  if (inflate_ && areaBefore_ != 0) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
          u"### ZTEstimator ### inflating added %0.2f percent [original[%I64d] modified[%I64d]]",
          static_cast<double>(areaAfter_) * 100 / static_cast<double>(areaBefore_) - 100, areaBefore_, areaAfter_);
  }
}

ZTResult ZTEstimator::initialize(const std::shared_ptr<ZTScreen>& screen, const std::shared_ptr<ZTImage>& reference) {
  if (!screen || !reference) return ZTError::ePreconditionFailed;
  screen_ = screen;
  reference_ = reference;
  return ztMatchLineImage(*screen_, *reference, true, line_);
}

ZTResult ZTEstimator::setReferenceImage(const std::shared_ptr<ZTImage>& reference) {
  if (!reference) return ZTError::eBadParameter;
  reference_ = reference;
  return ZTError::eNoError;
}

void ZTEstimator::setInflateRect(bool on, int32_t amount) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -->(%s %d) was[%s %d]", u"ZTEstimator::setInflateRect()",
        on ? u"true" : u"false", amount, inflate_ ? u"true" : u"false", amount_);
  inflate_ = on;
  amount_ = amount;
}

ZTResult ZTEstimator::rowSpan(int32_t y, int32_t& left, int32_t& right, bool& differs) {
  differs = false;
  ZTResult r = screen_->fillScanLine(line_.get(), y);
  if (r.getCode() != ZTError::eNoError) return r;
  const int32_t l = ZTImageUtils::findLeftMostDifference(reference_.get(), line_.get(), ZTPoint{0, y}, y);
  if (l < 0) return ZTError::eNoError;
  const int32_t rr = ZTImageUtils::findRightMostDifference(reference_.get(), line_.get(), ZTPoint{0, y}, y);
  left = std::min(left, l);
  right = std::max(right, rr);
  differs = true;
  return ZTError::eNoError;
}

ZTResult ZTEstimator::walkRows(int32_t from, int32_t dir, int32_t& left, int32_t& right, int32_t& edge) {
  const int32_t H = reference_->getHeight();
  int32_t run = 0, firstUnchanged = -1;
  for (int32_t y = from; y >= 0 && y < H; y += dir * step_) {
    bool differs = false;
    ZTResult r = rowSpan(y, left, right, differs);
    if (r.getCode() != ZTError::eNoError) return r;
    if (differs) {
      run = 0;
      continue;
    }
    if (run++ == 0) firstUnchanged = y;
    if (run == 2) {
      edge = firstUnchanged;
      return ZTError::eNoError;
    }
  }
  edge = dir > 0 ? H - 1 : 0;
  return ZTError::eNoError;
}

void ZTEstimator::finish(ZTRect& r) {
  const int32_t W = reference_->getWidth(), H = reference_->getHeight();
  r.top = std::max(0, r.top - 10);
  r.bottom = r.bottom + 10 >= H ? H - 1 : r.bottom + 10;
  r.left = r.left - (step_ + 20) <= 0 ? 0 : r.left - (step_ + 20);
  r.right = std::min(W - 1, r.right + step_ + 20);
  r.right += 1;
  r.bottom += 1;
  if (!inflate_) return;
  const int64_t before = static_cast<int64_t>(r.width()) * r.height();
  r.left = (std::max(0, r.left - amount_) / 16) * 16;
  r.top = (std::max(0, r.top - amount_) / 16) * 16;
  r.right = std::min(W, ((r.right + amount_ + 15) / 16) * 16);
  r.bottom = std::min(H, ((r.bottom + amount_ + 15) / 16) * 16);
  areaBefore_ += before;
  areaAfter_ += static_cast<int64_t>(r.width()) * r.height();
}

ZTResult ZTEstimator::estimateFromSpan(const ZTRect& span, ZTRect& out) {
  if (!screen_ || !reference_) return ZTError::eNullPointer;
  int32_t left = span.left, right = span.right, bottom = 0, top = 0;
  ZTResult r = walkRows(span.bottom + step_, 1, left, right, bottom);
  if (r.getCode() != ZTError::eNoError) return r;
  r = walkRows(span.top - step_, -1, left, right, top);
  if (r.getCode() != ZTError::eNoError) return r;
  out = {left, top, right, bottom};
  finish(out);
  return ZTCaptureStatus::eChange;
}

ZTResult ZTEstimator::estimate(int32_t line, int32_t first, int32_t last, ZTRect& out) {
  return estimateFromSpan({first, line, last, line}, out);
}

ZTResult ZTVerticalEstimator::initialize(const std::shared_ptr<ZTScreen>& screen,
                                         const std::shared_ptr<ZTImage>& reference) {
  ZTResult r = ZTEstimator::initialize(screen, reference);
  if (r.isError()) return r;
  return ztMatchLineImage(*screen, *reference, false, column_);
}

ZTResult ZTVerticalEstimator::columnSpan(int32_t x, int32_t& top, int32_t& bottom, bool& differs) {
  differs = false;
  ZTResult r = screen_->fillColumn(column_.get(), x);
  if (r.getCode() != ZTError::eNoError) return r;
  const int32_t t = ZTImageUtils::findTopMostDifference(reference_.get(), column_.get(), ZTPoint{x, 0}, x);
  const int32_t b = ZTImageUtils::findBottomMostDifference(reference_.get(), column_.get(), ZTPoint{x, 0}, x);
  if (t < 0 || b < 0) return ZTError::eNoError;
  top = std::min(top, t);
  bottom = std::max(bottom, b);
  differs = true;
  return ZTError::eNoError;
}

ZTResult ZTVerticalEstimator::growLarge(int32_t& L, int32_t& T, int32_t& R, int32_t& B) {
  const int32_t W = reference_->getWidth(), H = reference_->getHeight();
  auto allEdges = [&] { return R + 20 >= W && L < 21 && B + 10 >= H && T < 11; };
  ZTResult r = ZTError::eNoError;
  if (!allEdges() && (r = walkRows(B + 10, 1, L, R, B)).getCode() != ZTError::eNoError) return r;
  if (!allEdges() && (r = walkRows(T - 10, -1, L, R, T)).getCode() != ZTError::eNoError) return r;
  for (int32_t x = R + 10; x < W && !allEdges();) {
    int32_t top = INT32_MAX, bottom = -1;
    bool differs = false;
    if ((r = columnSpan(x, top, bottom, differs)).getCode() != ZTError::eNoError) return r;
    if (!differs) break;
    T = std::min(T, top);
    B = std::max(B, bottom);
    int32_t l = INT32_MAX, j = -1;
    if ((r = rowSpan(top, l, j, differs)).getCode() != ZTError::eNoError) return r;
    if (j <= R) break;
    R = j;
    x = j + 10;
  }
  for (int32_t x = L - 10; x > 0 && !allEdges();) {
    int32_t top = INT32_MAX, bottom = -1;
    bool differs = false;
    if ((r = columnSpan(x, top, bottom, differs)).getCode() != ZTError::eNoError) return r;
    if (!differs) break;
    T = std::min(T, top);
    B = std::max(B, bottom);
    int32_t j = INT32_MAX, rr = -1;
    if ((r = rowSpan(top, j, rr, differs)).getCode() != ZTError::eNoError) return r;
    if (j >= L || j - 10 >= x || j - 10 <= 0) {
      if (j < L) L = j;
      break;
    }
    L = j;
    x = j - 10;
  }
  return ZTError::eNoError;
}

ZTResult ZTVerticalEstimator::estimate(int32_t line, int32_t first, int32_t last, ZTRect& out) {
  if (!screen_ || !reference_ || !column_) return ZTError::eNullPointer;
  const int32_t W = reference_->getWidth(), H = reference_->getHeight();
  int32_t L = first, R = last, T = INT32_MAX, B = -1;
  bool differs = false;
  ZTResult r = columnSpan(first, T, B, differs);
  if (r.getCode() != ZTError::eNoError) return r;
  if (!differs) return ZTCaptureStatus::eNoChange;
  auto sides = [&] { return R + 20 >= W && L < 21; };
  auto ends = [&] { return B + 10 >= H && T < 11; };
  for (int32_t y = B - 30; y >= T && !sides(); y -= 30) {
    if ((r = rowSpan(y, L, R, differs)).getCode() != ZTError::eNoError) return r;
  }
  const int32_t s = std::max(20, (R - L) / 4);
  for (int32_t x = L + s; x <= R && !ends(); x += s) {
    if ((r = columnSpan(x, T, B, differs)).getCode() != ZTError::eNoError) return r;
  }
  if (R - L > 29 || B - T >= 30) {
    if ((r = growLarge(L, T, R, B)).getCode() != ZTError::eNoError) return r;
    out = {L, T, R, B};
  } else {
    out = {std::max(0, L - 10), std::max(0, T - 10), std::min(W, R + 10), std::min(H, B + 10)};
  }
  finish(out);
  return ZTCaptureStatus::eChange;
}

ZTResult ZTPerfector::initialize(const std::shared_ptr<ZTScreen>& screen, const std::shared_ptr<ZTImage>& reference) {
  if (!screen || !reference) return ZTError::ePreconditionFailed;
  screen_ = screen;
  reference_ = reference;
  minMax_.assign(static_cast<size_t>(reference->getHeight()), {0, reference->getWidth() - 1});
  return ZTError::eNoError;
}

ZTResult ZTPerfector::setReferenceImage(const std::shared_ptr<ZTImage>& reference) {
  if (!reference) return ZTError::eBadParameter;
  reference_ = reference;
  return ZTError::eNoError;
}

ZTResult ZTPerfector::doPerfect(const ZTRect& est, std::shared_ptr<ZTImage>& update, ZTRect& exact) {
  const char16_t* where = u"ZTPerfector::doPerfect()";
  if (est.isEmpty()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- srcRect is empty", where);
    return ZTCaptureStatus::eNoChange;
  }
  if (!reference_ || !screen_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- reference image not set", where);
    return ZTError::eNotInitialized;
  }
  if (static_cast<int32_t>(minMax_.size()) < est.bottom) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- _minMaxPixels not initialized", where);
    return ZTError::eNotInitialized;
  }
  std::shared_ptr<ZTImage> captured;
  ZTResult r = screen_->getRectangle(est, captured);
  if (r.getCode() != ZTError::eNoError) return r;
  if (!captured) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- estImagePtr.get() == NULL", where);
    return ZTCaptureStatus::eNoChange;
  }
  if (captured->getBitsPerPixel() != reference_->getBitsPerPixel()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- bitdepths do not match...old<%d> new<%d>!", where,
          reference_->getBitsPerPixel(), captured->getBitsPerPixel());
    return ZTCaptureStatus::eDisplayChange;
  }
  const ZTPoint o{est.left, est.top};
  auto leftAt = [&](int32_t y) { return ZTImageUtils::findLeftMostDifference(reference_.get(), captured.get(), o, y); };
  int32_t first = est.top;
  while (first < est.bottom && leftAt(first) == -1) ++first;
  if (first == est.bottom) return ZTCaptureStatus::eNoChange;
  int32_t last = est.bottom - 1;
  while (last > first && leftAt(last) == -1) --last;
  int32_t minLeft = INT32_MAX, maxRight = -1;
  for (int32_t y = first; y <= last; ++y) {
    const int32_t l = leftAt(y);
    const int32_t rr = l < 0 ? -1 : ZTImageUtils::findRightMostDifference(reference_.get(), captured.get(), o, y);
    minMax_[static_cast<size_t>(y)] = {l, rr};
    if (l >= 0) {
      minLeft = std::min(minLeft, l);
      maxRight = std::max(maxRight, rr);
    }
  }
  if (maxRight < minLeft) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- right < left", where);
    return ZTCaptureStatus::eNoChange;
  }
  update = ZTSubImage::make(captured, {minLeft - est.left, first - est.top, maxRight - est.left + 1, last - est.top + 1});
  if (!update) return ZTError::eNoMemory;
  exact = {minLeft, first, maxRight + 1, last + 1};
  return ZTCaptureStatus::eChange;
}
