// The protected steps of the screen watcher: display settings, reference image, detection and
// the hard and soft updates.
#include <algorithm>
#include <mutex>
#include <new>

#include "capture/cloak/ZTCloakingDevice.h"
#include "capture/image/ZTImageUtils.h"
#include "capture/image/ZTPlatformUtils.h"
#include "capture/screen/ZTScreenWatcherGeneric.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

// Makes one pass of the wait loop: refreshes the display settings, rests, or scans for changes,
// then polls the cursor. The status is the caller's variable and survives between passes, so an
// eDisplayChange answered by a detector makes the next pass refresh the settings.
ZTResult ZTScreenWatcherGeneric::round(ZTResultCode& status, DisplayOut& display, ChangeOut& change,
                                       CursorOut& cursor) {
  if (!ZTPlatformUtils::inputDesktopSelected()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"### desktop change detected ###");
    status = ZTCaptureStatus::eDisplayChange;
  }
  if (screen_->isDisplayChanged() || status == ZTCaptureStatus::eDisplayChange) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- display change detected  --",
          u"ZTScreenWatcherGeneric::waitForChange()");
    auto stats = std::make_shared<ZTCaptureStepStats>();
    // Slots 22 and 23 are only started here and stay open, while slot 1 is closed by its timer at
    // the end of the scope below.
    stats->slots[22].start = stats->slots[23].start = ZTClock::microseconds();
    ZTResult r;
    {
      ZTCaptureStepTimer timed(stats.get(), 1);
      r = updateDisplaySettings_(display, change);
    }
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    // An empty capture rectangle ends the wait with the display record alone;
    // updateDisplaySettings_ has captured no image for it, so cursor and cloak are passed over.
    if (display && display->rect.isEmpty()) return ZTError::eNoError;
    if (change) change->stats = stats;
    // Clears a display change that turned out to alter neither size nor depth; otherwise the
    // following pass would refresh the settings again.
    if (!display) status = ZTCaptureStatus::eNoChange;
  } else if (quietByDamage()) {
    status = ZTCaptureStatus::eNoChange;
  } else {
    status = detectChanges_(change).getCode();
  }
  switch (status) {
    case ZTError::eNoMemory:
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"odd: screen capture has failed for lack of memory.");
      return ZTError::eNoMemory;
    case ZTCaptureStatus::eNoChange:
    case ZTCaptureStatus::eChange:
    case ZTCaptureStatus::eDisplayChange:
      // The cursor is polled on a quiet screen too, so pointer moves are reported while no pixel
      // scan runs. Throttling comes after the scan because it lets a cursor through that
      // accompanies a display or change record.
      if (captureCursor_ && cursorCapture_) cursorCapture_->capture(cursor);
      throttleCursor(display, change, cursor);
      applyCloak_(change, display != nullptr);
      return ZTCaptureStatus::eNoChange;
    case ZTCaptureStatus::eCaptureRetry:
      // A failed read is no reason to end the wait: the loop sleeps for the idle interval and
      // tries again with a neutral status.
      status = ZTError::eNoError;
      return ZTCaptureStatus::eNoChange;
    default:
      // An interrupt noticed during detection arrives here as eUserCanceled and ends the wait.
      return status <= ZTError::eNoError ? ZTResult(status) : ztErrorAt(status, ZT_HERE);
  }
}

// Decides whether this pass may skip the scan. Damage, the first call or 5000 ms since the last
// cycle began starts a countdown of scanning passes; the screen rests only when it reaches zero.
// New damage during the countdown starts it afresh. A display that reports no damage is scanned on
// every pass.
bool ZTScreenWatcherGeneric::quietByDamage() {
  const std::shared_ptr<pal::desktop::Display> display = ZTPlatformUtils::getDisplay();
  if (!display || !display->reportsDamage()) return false;
  // Drained every round, so that the hints never pile up in the display's queue.
  display->takeDamage(damage_);
  const uint32_t now = tickCount();
  if (!damage_.empty() || roundsToScan_ < 0 || now - lastCycleTick_ >= kReferenceCycleMs) {
    // The lower bounds of 1 keep an empty rectangle or a check count of 0 from causing a division
    // by zero.
    const int32_t lines = std::max<int32_t>(1, screen_->getCaptureRect().height());
    const int32_t perRound = std::max<int32_t>(1, static_cast<int32_t>(scanlineChecks_));
    // Rounds up and adds one pass: 1080 lines at 32 per pass give (1080 + 31) / 32 = 34, plus 1,
    // so 35 passes including this one.
    roundsToScan_ = (lines + perRound - 1) / perRound + 1;
    lastCycleTick_ = now;
  }
  if (roundsToScan_ == 0) return true;
  --roundsToScan_;
  return false;
}

// Builds a record that covers the whole capture area from the reference image, without reading the
// screen. It has no update image, so signalChangeComplete has nothing to copy back for it.
ZTResult ZTScreenWatcherGeneric::fullChange(ChangeOut& change, bool fullUpdate) {
  change.reset(new (std::nothrow) ZTScreenChangeInfo());
  if (!change) return ZTError::eNoMemory;
  const ZTRect rect = screen_->getCaptureRect();
  if (reference_) change->addImage(reference_, ZTPoint{0, 0});
  // Change regions start at 0,0 whatever the desktop position: a capture rectangle of
  // 100,50,900,650 gives 0,0,800,600.
  change->addRect({0, 0, rect.width(), rect.height()});
  change->screenImage = reference_;
  change->fullUpdate = fullUpdate;
  return ZTError::eNoError;
}

// Has three outcomes. A new size or depth fills the display record and rebuilds the reference
// image and everything that depends on it; a pure move recaptures the pixels and yields a change
// without a display record; otherwise both stay null. Cursor capture, cloak, listeners and capture
// region get the rectangle in each case.
ZTResult ZTScreenWatcherGeneric::updateDisplaySettings_(DisplayOut& display, ChangeOut& change) {
  const ZTRect old = screen_->getCaptureRect();
  ZTResult r = screen_->refreshDisplayInfo(display);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const ZTRect rect = screen_->getCaptureRect();
  if (cursorCapture_) cursorCapture_->setCaptureRect(rect);
  if (cloak_) cloak_->setCaptureRect(rect);
  for (IZTCaptureRectListener* l : listeners_) l->handleCaptureRect(rect);
  setCaptureRegion_(rect);
  if (display) {
    // Stored before the test for an empty rectangle, since later hard and soft updates hand out
    // copies of this record.
    current_ = *display;
    if (rect.isEmpty()) return ZTError::eNoError;
    r = initialize_();
    if (r.getCode() != ZTError::eNoError) return r;
    if (cloak_) cloak_->setOutputInfo(display->bitsPerPixel, display->colorInfo);
    return fullChange(change, true);
  }
  // Moving 0,0,800,600 to 100,0,900,600 keeps the size, so the screen gives no display record
  // although the reference now shows the wrong part of the desktop.
  if (old.getSize() == rect.getSize() && (old.left != rect.left || old.top != rect.top)) {
    if (reference_) {
      r = screen_->getRectangle({0, 0, rect.width(), rect.height()}, reference_);
      if (r.getCode() == ZTCaptureStatus::eDisplayChange || r.getCode() == ZTCaptureStatus::eCaptureRetry) {
        return ZTError::eUnexpected;
      }
      if (r.getCode() != ZTError::eNoError) return r;
      // The size and depth are unchanged, so the helpers need only the image and not a full
      // initialization. getRectangle takes the pointer by reference and may have replaced the
      // image.
      setReferenceImage_(reference_, true);
    } else if ((r = updateReferenceImage_()).getCode() != ZTError::eNoError) {
      return r;
    }
    return fullChange(change, true);
  }
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::initialize_() {
  // The reference comes first, because measureCapturePerformance_ refuses to run without one.
  ZTResult r = updateReferenceImage_();
  if (r.getCode() != ZTError::eNoError) return r;
  r = measureCapturePerformance_(10, 10);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"<<< %s", u"ZTScreenWatcherGeneric::initialize_()");
  return r;
}

ZTResult ZTScreenWatcherGeneric::updateReferenceImage_() {
  if (!screen_) return ZTError::ePreconditionFailed;
  // May block for the capture budget, 5000 ms by default, while failed reads are retried.
  ZTResult r = screen_->captureScreenT(captureTimeoutMs_, reference_);
  if (r.getCode() != ZTError::eNoError) return r;
  setReferenceImage_(reference_, false);
  if (imageMode_ != 1) return ZTError::eNoError;
  // An existing scratch image is reused while it matches the reference in size and depth; the
  // screen is told only when a new one is made.
  if (scratch_ && (scratch_->getSize() != reference_->getSize() ||
                   scratch_->getBitsPerPixel() != reference_->getBitsPerPixel())) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- discarding old scratch image.",
          u"ZTScreenWatcherGeneric::updateReferenceImage_()");
    scratch_.reset();
  }
  if (!scratch_) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- allocating new scratch image: size[%d %d] bpp[%d]",
          u"ZTScreenWatcherGeneric::updateReferenceImage_()", reference_->getWidth(), reference_->getHeight(),
          reference_->getBitsPerPixel());
    scratch_ = ZTImageUtils::createImage(reference_->getSize(), reference_->getBitsPerPixel(), reference_->getColorInfo());
    if (!scratch_) return ZTError::eNoMemory;
    screen_->setScratchImage(scratch_, true);
  }
  return ZTError::eNoError;
}

// Gives the estimator, the perfector and every detector the same image, so that all stages compare
// against the same reference. Fails before construct has supplied the first two.
ZTResult ZTScreenWatcherGeneric::setReferenceImage_(const std::shared_ptr<ZTImage>& image, bool referenceOnly) {
  if (!image || !estimator_ || !perfector_) return ZTError::ePreconditionFailed;
  reference_ = image;
  if (referenceOnly) {
    estimator_->setReferenceImage(image);
    perfector_->setReferenceImage(image);
    for (auto& d : detectors_) d->setReferenceImage(image);
  } else {
    estimator_->initialize(screen_, image);
    perfector_->initialize(screen_, image);
    for (auto& d : detectors_) d->initialize(screen_, image);
  }
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::measureCapturePerformance_(int32_t rows, int32_t columns) {
  if (!reference_) return ZTError::ePreconditionFailed;
  std::shared_ptr<ZTImage> line;
  const int32_t w = screen_->getWidth(), h = screen_->getHeight();
  uint64_t start = ZTClock::microseconds();
  if (!screen_->createRowImage(line).isError()) {
    for (int32_t k = 0; k < rows; ++k) screen_->fillScanLine(line.get(), k * (h / rows));
  }
  rowPassUs_ = ZTClock::microseconds() - start;
  start = ZTClock::microseconds();
  if (!screen_->createColumnImage(line).isError()) {
    for (int32_t k = 0; k < columns; ++k) screen_->fillColumn(line.get(), k * (w / columns));
  }
  columnPassUs_ = ZTClock::microseconds() - start;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- H[%d] avg[%0.6f] V[%d] avg[%0.6f]",
        u"ZTScreenWatcherGeneric::measureCapturePerformance_()", rows, rowPassUs_ / 1e6 / rows, columns,
        columnPassUs_ / 1e6 / columns);
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::applyCloak_(ChangeOut& change, bool fullUpdate) {
  if (!cloak_) return ZTError::eNoError;
  // A cloak that changed must be shown even on a static screen, so a record is made for it. Its
  // region starts empty, and the wait loop drops the record if it stays so.
  if (cloak_->hasPendingChanges() && !change) {
    change.reset(new (std::nothrow) ZTScreenChangeInfo());
    if (!change) return ZTError::eNoMemory;
    if (reference_) change->addImage(reference_, ZTPoint{0, 0});
    change->screenImage = reference_;
  }
  return change ? cloak_->applyCloak(change, fullUpdate) : ZTResult(ZTError::eNoError);
}

ZTResult ZTScreenWatcherGeneric::setCaptureRegion_(const ZTRect& rect) {
  if (!captureRegion_) captureRegion_.reset(new (std::nothrow) ZTRegion());
  if (!captureRegion_) return ZTError::eNoMemory;
  captureRegion_->setRect({0, 0, rect.width(), rect.height()});
  return ZTError::eNoError;
}

// Asks the detectors in list order; the first answer other than eNoChange, be it a change, a retry
// or an error, ends the pass.
ZTResult ZTScreenWatcherGeneric::runDetectors_(int32_t& line, int32_t& first, int32_t& last) {
  for (auto& d : detectors_) {
    if (interrupted_) return ZTError::eUserCanceled;
    ZTResult r = d->detectChange(line, first, last);
    if (r.getCode() == ZTCaptureStatus::eNoChange) continue;
    // Codes strictly between eNoError and eNoChange are errors and get this location attached;
    // capture statuses pass through as they are.
    return r.getCode() > ZTError::eNoError && r.getCode() < ZTCaptureStatus::eNoChange ? ztResultAt(r, ZT_HERE) : r;
  }
  return ZTCaptureStatus::eNoChange;
}

// Narrows a change in three stages: a detector finds a line and a span on it, the estimator turns
// them into a rectangle, and the perfector delivers the exact rectangle with its pixels. A stage
// that answers anything but eChange ends the search with its own code. The interrupt is tested
// between stages so that a stop need not wait for all of them.
ZTResult ZTScreenWatcherGeneric::detectChanges_(ChangeOut& change) {
  int32_t line = 0, first = 0, last = 0;
  ZTResult r = runDetectors_(line, first, last);
  if (r.getCode() != ZTCaptureStatus::eChange) return r;
  if (interrupted_) return ZTError::eUserCanceled;
  auto stats = std::make_shared<ZTCaptureStepStats>();
  stats->slots[22].start = stats->slots[23].start = ZTClock::microseconds();
  ZTRect estimated, exact;
  {
    ZTCaptureStepTimer timed(stats.get(), 1);
    r = estimator_->estimate(line, first, last, estimated);
  }
  if (r.getCode() != ZTCaptureStatus::eChange) return r;
  if (interrupted_) return ZTError::eUserCanceled;
  std::shared_ptr<ZTImage> update;
  {
    ZTCaptureStepTimer timed(stats.get(), 2);
    r = perfector_->doPerfect(estimated, update, exact);
  }
  if (r.getCode() != ZTCaptureStatus::eChange) return r;
  if (interrupted_) return ZTError::eUserCanceled;
  change.reset(new (std::nothrow) ZTScreenChangeInfo());
  if (!change) return ZTError::eNoMemory;
  change->stats = stats;
  // The reference goes in first because addImage puts each new layer on top; in the other order it
  // would cover the fresh pixels.
  change->addImage(reference_, ZTPoint{0, 0});
  change->addImage(update, exact);
  change->addRect(exact);
  // addRect has just filled both rectangles with the exact one, so the estimate must be set after
  // it.
  change->estimatedRect = estimated;
  change->exactRect = exact;
  change->updateImage = update;
  change->screenImage = reference_;
  return ZTCaptureStatus::eChange;
}

// Folds the sent pixels into the reference; until then a scan would find the same difference
// again. Call it after the change has been used.
ZTResult ZTScreenWatcherGeneric::signalChangeComplete(const ChangeOut& change) {
  if (!change || !reference_) return ZTError::ePreconditionFailed;
  if (imageMode_ == 2) return ZTError::eNoError;
  if (!change->updateImage) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- no update image...", u"ZTScreenWatcherGeneric::signalChangeComplete()");
    return ZTError::eNoError;
  }
  if (!change->fullUpdate) {
    const ZTRect& e = change->exactRect;
    // The update image has its origin at the corner of the exact rectangle: 40,20,140,80 in the
    // reference is filled from 0,0,100,60 in the update.
    ZTResult r = ZTImageUtils::copy(reference_.get(), e, change->updateImage.get(), {0, 0, e.width(), e.height()});
    if (r.isError()) r.logWarning();
  }
  for (auto& d : detectors_) d->changeComplete(change->exactRect);
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::handleHardUpdate_(DisplayOut& display, ChangeOut& change) {
  // A hard update resends all that a soft one would, so it settles both requests. The caller holds
  // the mutex.
  hardUpdate_ = softUpdate_ = false;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s[%d] ### HARD update triggered ###",
        u"ZTScreenWatcherGeneric::handleHardUpdate_()", calls_);
  ZTResult r = updateDisplaySettings_(display, change);
  if (r.getCode() != ZTError::eNoError) return r;
  if (!display) {
    // A hard update hands out a display record even when the settings are unchanged, here a copy
    // of the last known one.
    display = currentDisplayRecord();
    if (!display) return ZTError::eNoMemory;
  } else if (display->rect.isEmpty()) {
    return ZTError::eNoError;
  }
  if (change) {
    if (recapture_) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"### hard update ### recapturing screen");
      if ((r = updateReferenceImage_()).getCode() != ZTError::eNoError) return r;
      if ((r = fullChange(change, false)).isError()) return r;
      recapture_ = false;
    }
  } else if (reference_) {
    if ((r = fullChange(change, false)).isError()) return r;
  }
  applyCloak_(change, true);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"<<< %s", u"ZTScreenWatcherGeneric::handleHardUpdate_()");
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::handleSoftUpdate_(DisplayOut& display, ChangeOut& change) {
  softUpdate_ = false;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s[%d] ### soft update triggered ###",
        u"ZTScreenWatcherGeneric::handleSoftUpdate_()", calls_);
  // A soft update only resends the stored image; before the first capture there is none, so the
  // hard path has to make it.
  if (!reference_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- referenceImage is NULL, hard update required",
          u"ZTScreenWatcherGeneric::handleSoftUpdate_()");
    hardUpdate_ = true;
    return handleHardUpdate_(display, change);
  }
  display = currentDisplayRecord();
  ZTResult r = fullChange(change, false);
  // Both allocations are checked together, as running out of memory is the only way fullChange
  // fails.
  if (!display || r.isError()) return ZTError::eNoMemory;
  change->stats = std::make_shared<ZTCaptureStepStats>();
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s >> soft update%s", u"ZTScreenWatcherGeneric::handleSoftUpdate_()",
        screen_->getCaptureRect().toString().c_str());
  // The cloak treats this as a full update although the record's own fullUpdate flag is false.
  applyCloak_(change, true);
  return ZTError::eNoError;
}
