#include "capture/screen/ZTDetectors.h"

#include <algorithm>
#include <functional>

#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTClock.h"

ZTResult ztMatchLineImage(ZTScreen& screen, const ZTImage& reference, bool row, std::shared_ptr<ZTImage>& line) {
  if (line && (line->getBitsPerPixel() != reference.getBitsPerPixel() ||
               (row ? line->getWidth() != reference.getWidth() : line->getHeight() != reference.getHeight()))) {
    line.reset();
  }
  if (line) return ZTError::eNoError;
  return row ? screen.createRowImage(line) : screen.createColumnImage(line);
}

ZTResult ZTDetector::initialize(const std::shared_ptr<ZTScreen>& screen, const std::shared_ptr<ZTImage>& reference) {
  if (!screen || !reference) return ZTError::ePreconditionFailed;
  screen_ = screen;
  reference_ = reference;
  return ztMatchLineImage(*screen_, *reference, true, line_);
}

ZTResult ZTDetector::setReferenceImage(const std::shared_ptr<ZTImage>& reference) {
  if (!reference) return ZTError::ePreconditionFailed;
  reference_ = reference;
  return ZTError::eNoError;
}

ZTResult ZTDetector::checkRow(int32_t y, bool& differs, int32_t& first, int32_t& last) {
  differs = false;
  if (!screen_ || !reference_ || !line_) return ZTError::ePreconditionFailed;
  if (y < 0 || y >= reference_->getHeight()) return ZTError::eNoError;
  ZTResult r = screen_->fillScanLine(line_.get(), y);
  if (r.getCode() != ZTError::eNoError) return r;
  first = ZTImageUtils::findLeftMostDifference(reference_.get(), line_.get(), y, 0);
  if (first < 0) return ZTError::eNoError;
  last = ZTImageUtils::findRightMostDifference(reference_.get(), line_.get(), y, 0);
  differs = true;
  return ZTError::eNoError;
}

std::vector<int32_t> ZTDumbDetector::visitOrder(int32_t n) {
  std::vector<int32_t> emitted;
  std::function<void(int32_t, int32_t)> walk = [&](int32_t a, int32_t level) {
    for (;;) {
      const int64_t child = a + (int64_t{1} << level), next = a + (int64_t{1} << (level + 1));
      if (child <= n - 1) walk(static_cast<int32_t>(child), level + 1);
      emitted.push_back(a);
      if (next > n - 1) return;
      ++level;
      a = static_cast<int32_t>(next);
    }
  };
  if (n > 0) walk(0, 0);
  std::vector<int32_t> order(static_cast<size_t>(n), 0);
  for (size_t i = 0; i < emitted.size(); ++i) order[static_cast<size_t>(emitted[i])] = static_cast<int32_t>(i);
  return order;
}

ZTResult ZTDumbDetector::initialize(const std::shared_ptr<ZTScreen>& screen, const std::shared_ptr<ZTImage>& reference) {
  ZTResult r = ZTDetector::initialize(screen, reference);
  if (r.isError()) return r;
  if (static_cast<int32_t>(order_.size()) != reference->getHeight()) {
    order_ = visitOrder(reference->getHeight());
    position_ = static_cast<int32_t>(order_.size()) - 1;
  }
  return ZTError::eNoError;
}

ZTResult ZTDumbDetector::detectChange(int32_t& line, int32_t& first, int32_t& last) {
  if (order_.empty()) return ZTError::ePreconditionFailed;
  const int32_t n = static_cast<int32_t>(order_.size());
  for (int32_t i = 0; i < linesPerRound_; ++i) {
    position_ = (position_ + 1) % n;
    const int32_t y = order_[static_cast<size_t>(position_)];
    bool differs = false;
    ZTResult r = checkRow(y, differs, first, last);
    if (r.getCode() != ZTError::eNoError) return r;
    if (differs) {
      line = y;
      return ZTCaptureStatus::eChange;
    }
  }
  return ZTCaptureStatus::eNoChange;
}

uint32_t ZTHotSpotDetector::now() const { return ztGetTickCount(); }

ZTResult ZTHotSpotDetector::detectChange(int32_t& line, int32_t& first, int32_t& last) {
  const int32_t checks = std::min(static_cast<int32_t>(spots_.size()), linesPerRound_);
  for (int32_t i = 0; i < checks && !spots_.empty(); ++i) {
    position_ %= static_cast<int32_t>(spots_.size());
    Spot& spot = spots_[static_cast<size_t>(position_)];
    const int32_t y = spot.next;
    bool differs = false;
    ZTResult r = checkRow(y, differs, first, last);
    if (r.getCode() != ZTError::eNoError) return r;
    if (differs) {
      position_ = (position_ + 1) % static_cast<int32_t>(spots_.size());
      line = y;
      return ZTCaptureStatus::eChange;
    }
    if (now() - spot.refreshed > expiry_) {
      spot = spots_.back();
      spots_.pop_back();
    } else {
      spot.next += spot.step;
      if (spot.next >= spot.rect.bottom) spot.next = spot.rect.top + spot.step;
    }
    if (!spots_.empty()) position_ = (position_ + 1) % static_cast<int32_t>(spots_.size());
  }
  return ZTCaptureStatus::eNoChange;
}

void ZTHotSpotDetector::changeComplete(const ZTRect& rectIn) {
  if (!reference_) return;
  const int32_t H = reference_->getHeight();
  ZTRect r = ZTRect::intersection(rectIn, {0, 0, reference_->getWidth(), H});
  if (r.height() > heightLimit_) return;
  if (r.height() < minHeight_) {
    const int32_t e = minHeight_ + 1 - r.height(), half = e / 2;
    if (r.top - half < 0) {
      r.bottom += e & ~1;
    } else if (r.bottom + half >= H) {
      r.top -= e & ~1;
    } else {
      r.top -= half;
      r.bottom += half;
    }
  }
  Spot spot;
  spot.rect = r;
  spot.step = std::max(1, (r.height() + 3) / 4);
  spot.next = r.top + spot.step;
  spot.refreshed = now();
  const bool full = static_cast<int32_t>(spots_.size()) >= max_;
  size_t slot = full ? 0 : spots_.size();
  bool replaced = false;
  for (size_t i = 0; i < spots_.size(); ++i) {
    if (spots_[i].rect.top <= r.bottom && spots_[i].rect.bottom >= r.top) {
      slot = i;
      replaced = true;
      break;
    }
  }
  if (!replaced && full) {
    for (size_t i = 1; i < spots_.size(); ++i) {
      if (spots_[i].refreshed > spots_[slot].refreshed) slot = i;
    }
  }
  if (slot == spots_.size()) {
    spots_.push_back(spot);
  } else {
    spots_[slot] = spot;
  }
  position_ = static_cast<int32_t>(slot);
}
