/*
 * Runs the wait that turns screen, palette and cursor changes into display, change and cursor
 * records. construct supplies the parts first; waitForChange then serves a kept interrupt, a hard
 * update or a soft update before it polls with round until one of the three records exists. Every
 * exit past the check for a missing screen goes through finish, which clips the change and clears
 * the interrupt.
 */
#include "capture/screen/ZTScreenWatcherGeneric.h"

#include <mutex>
#include <new>

#include "capture/cloak/ZTCloakingDevice.h"
#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace {

const char16_t* watcherBool(bool v) { return v ? u"true" : u"false"; }

}  // namespace

// tickCount is virtual, but inside a constructor the call resolves to this class's version, so an
// override does not supply this first value.
ZTScreenWatcherGeneric::ZTScreenWatcherGeneric() : mutex_(u"ZTScreenWatcherGeneric") { lastCursorTick_ = tickCount(); }

ZTScreenWatcherGeneric::~ZTScreenWatcherGeneric() {
  if (discarded_ != 0) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s ###discarded cursor updates[%d] ###",
          u"ZTScreenWatcherGeneric::~ZTScreenWatcherGeneric()", discarded_);
  }
}

ZTResult ZTScreenWatcherGeneric::create(std::shared_ptr<ZTScreenWatcherGeneric>& out) {
  out.reset(new (std::nothrow) ZTScreenWatcherGeneric());
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

uint32_t ZTScreenWatcherGeneric::tickCount() const { return ztGetTickCount(); }

ZTResult ZTScreenWatcherGeneric::construct(const ZTScreenWatcherParameters& p) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"ZTScreenWatcherGeneric::construct()");
  ZTResult r = setCaptureRegion_(p.rect);
  if (r.isError()) return r;
  if (!screen_ && (r = ZTScreenWin32::create(p.rect, screen_)).isError()) return r;
  if (!cursorCapture_) cursorCapture_.reset(new (std::nothrow) ZTCursorCaptureWin32());
  if (!estimator_) estimator_.reset(new (std::nothrow) ZTVerticalEstimator());
  if (!perfector_) perfector_.reset(new (std::nothrow) ZTPerfector());
  if (!cursorCapture_ || !estimator_ || !perfector_) return ZTError::eNoMemory;
  // Defaults are added only to an empty list, so a detector added before construct replaces both.
  // List order matters: runDetectors_ asks them in turn and stops at the first that has something
  // to report.
  if (detectors_.empty()) {
    detectors_.push_back(std::make_shared<ZTDumbDetector>(static_cast<int32_t>(scanlineChecks_)));
    detectors_.push_back(std::make_shared<ZTHotSpotDetector>(5, 50, 20, 5, 60000));
  }
  return ZTError::eNoError;
}

void ZTScreenWatcherGeneric::setCaptureCursor(bool on) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -->[%s] was[%s]", u"ZTScreenWatcherGeneric::setCaptureCursor()",
        watcherBool(on), watcherBool(captureCursor_));
  captureCursor_ = on;
}

ZTResult ZTScreenWatcherGeneric::setCaptureCursorShape(bool on) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -->[%s]", u"ZTScreenWatcherGeneric::setCaptureCursorShape()",
        watcherBool(on));
  if (!cursorCapture_) return ZTError::ePreconditionFailed;
  cursorCapture_->setCaptureCursorShape(on);
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::setRequestedCaptureRect(const ZTRect& rect) {
  if (!screen_) return ZTError::ePreconditionFailed;
  // The watcher's own capture region and its listeners follow later, when updateDisplaySettings_
  // reads the rectangle back from the screen.
  screen_->setRequestedCaptureRect(rect);
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::setCaptureTransparency(bool on) {
  return screen_ ? screen_->setCaptureTransparency(on) : ZTResult(ZTError::ePreconditionFailed);
}

bool ZTScreenWatcherGeneric::getCaptureTransparency() const { return screen_ && screen_->getCaptureTransparency(); }

ZTRect ZTScreenWatcherGeneric::getCaptureRect() const { return screen_ ? screen_->getCaptureRect() : ZTRect{}; }

ZTResult ZTScreenWatcherGeneric::setZeroAlpha(bool on) {
  if (!screen_) return ZTError::ePreconditionFailed;
  screen_->setZeroAlpha(on);
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::setInflateRect(bool on, int32_t amount) {
  if (!estimator_) return ZTError::ePreconditionFailed;
  estimator_->setInflateRect(on, amount);
  return ZTError::eNoError;
}

void ZTScreenWatcherGeneric::setCaptureImageMode(int32_t mode) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- [%d] was[%d]", u"ZTScreenWatcherGeneric::setCaptureImageMode()",
        mode, imageMode_);
  // Mode 1 makes updateReferenceImage_ keep a scratch image for the screen, from the next
  // reference capture on; mode 2 makes signalChangeComplete leave the reference image untouched.
  imageMode_ = mode;
}

void ZTScreenWatcherGeneric::requestSoftUpdate() {
  std::lock_guard<ZTMutex> hold(mutex_);
  softUpdate_ = true;
}

void ZTScreenWatcherGeneric::requestHardUpdate(bool recapture) {
  std::lock_guard<ZTMutex> hold(mutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -> (recapture=%s)", u"ZTScreenWatcherGeneric::requestHardUpdate()",
        watcherBool(recapture));
  hardUpdate_ = true;
  // A recapture wish is sticky: a later request without one does not cancel it before the capture
  // thread gets to it.
  recapture_ = recapture_ || recapture;
}

void ZTScreenWatcherGeneric::setCursorUpdateInterval(int32_t ms) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- [%d] was[%d]", u"ZTScreenWatcherGeneric::setCursorUpdateInterval()",
        ms, cursorIntervalMs_);
  cursorIntervalMs_ = ms;
}

ZTResult ZTScreenWatcherGeneric::setNumScanlineChecks(uint32_t n) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- [%u] was[%u]", u"ZTScreenWatcherGeneric::setNumScanlineChecks()",
        n, scanlineChecks_);
  // construct hands the count to the line detector when it creates it, so a later value would not
  // reach that detector. Call this before construct and before addDetector.
  if (!detectors_.empty()) return ZTError::ePreconditionFailed;
  scanlineChecks_ = n;
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::addDetector(const std::shared_ptr<ZTDetector>& detector) {
  if (!detector) return ZTError::ePreconditionFailed;
  detectors_.push_back(detector);
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::getCaptureStats(uint32_t* record) {
  if (!screen_ || !record) return ZTError::ePreconditionFailed;
  ZTResult r = screen_->getStats(record);
  // Slots 3 and 4 are written even when getStats failed, so the caller's array needs at least five
  // entries.
  record[3] = 10000;
  record[4] = static_cast<uint32_t>(rowPassUs_);
  return r;
}

ZTScreenWatcherGeneric::DisplayOut ZTScreenWatcherGeneric::currentDisplayRecord() const {
  return DisplayOut(new (std::nothrow) ZTDisplayInfo(current_));
}

// Holds back cursor-only updates that come too fast, keeping just the newest. With an interval of
// 50 and the last delivery at 1000, a move at 1020 is parked, one at 1040 replaces it and counts
// as discarded, and a round at 1051 without a new cursor delivers the parked one.
void ZTScreenWatcherGeneric::throttleCursor(const DisplayOut& display, const ChangeOut& change, CursorOut& cursor) {
  if (cursorIntervalMs_ == 0) return;
  const uint32_t now = tickCount();
  // Unsigned subtraction stays right when the tick counter wraps: 5 - 0xFFFFFFFB gives 10.
  const uint32_t since = now - lastCursorTick_;
  // A new shape, or a cursor that comes with a display or change record, is never held back.
  if (cursor && !display && !change && !cursor->shape && since < static_cast<uint32_t>(cursorIntervalMs_)) {
    if (pendingCursor_) ++discarded_;
    pendingCursor_ = cursor;
    cursor.reset();
  } else if (!cursor && pendingCursor_ && since > static_cast<uint32_t>(cursorIntervalMs_)) {
    cursor = pendingCursor_;
  }
  if (cursor) {
    pendingCursor_.reset();
    lastCursorTick_ = now;
  }
}

ZTResult ZTScreenWatcherGeneric::checkPalette(DisplayOut& display, ChangeOut& change, bool& skip) {
  skip = false;
  if (!change->updateImage) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- change detected, but updateImagePtr is NULL",
          u"ZTScreenWatcherGeneric::waitForChange()");
    skip = true;
    return ZTError::eNoError;
  }
  const auto& fresh = change->updateImage->getColorInfo();
  if (!fresh || fresh->colorTableEquals(reference_->getColorInfo().get())) return ZTError::eNoError;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"##### %s palette change detected. #####",
        u"ZTScreenWatcherGeneric::waitForChange()");
  current_.colorInfo = fresh;
  display = currentDisplayRecord();
  if (!display) return ZTError::eNoMemory;
  // Without this the next change would differ from the old table again and report the same palette
  // change. It follows the allocation, so a failure leaves the difference to be found again.
  reference_->setColorInfo(fresh);
  if (cloak_) cloak_->setOutputInfo(8, fresh);
  return ZTError::eNoError;
}

ZTResult ZTScreenWatcherGeneric::finish(ZTResult result, ChangeOut& change, CursorOut& cursor) {
  if (result.getCode() == ZTError::eNoError) {
    // The capture region starts at 0,0 like the change region, so this cuts off whatever reaches
    // beyond the captured area.
    if (change && change->region && captureRegion_) change->region->intersect(*captureRegion_);
    if (cursor && cloak_ && cloak_->isPointCloaked({cursor->x, cursor->y})) cursor->flags &= ~1;
  }
  waiting_ = false;
  interrupted_ = false;
  return result;
}

ZTResult ZTScreenWatcherGeneric::waitForChange(DisplayOut& display, ChangeOut& change, CursorOut& cursor) {
  // True on the second call only, so the settings are logged once.
  if (calls_++ == 1 && screen_) screen_->logSettings();
  display.reset();
  change.reset();
  cursor.reset();
  if (!screen_) return ZTError::ePreconditionFailed;
  // Tested before the update flags, which stay set and are served by the next call; finish clears
  // the interrupt, so it cancels one wait.
  if (interrupted_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s --- already interrupted --- hard[%s] soft[%s]",
          u"ZTScreenWatcherGeneric::waitForChange()", watcherBool(hardUpdate_), watcherBool(softUpdate_));
    return finish(ZTError::eUserCanceled, change, cursor);
  }
  waiting_ = true;
  {
    // The lock is held through the whole update, including a screen capture, so a requesting
    // thread may block that long. Requests that arrive during the loop below wait for the next
    // call.
    std::lock_guard<ZTMutex> hold(mutex_);
    if (hardUpdate_) return finish(handleHardUpdate_(display, change), change, cursor);
    if (softUpdate_) return finish(handleSoftUpdate_(display, change), change, cursor);
  }
  ZTResultCode status = ZTCaptureStatus::eNoChange;
  while (!change && !display && !cursor && !interrupted_) {
    ZTResult r = round(status, display, change, cursor);
    // eNoChange from round means carry on, even when it has filled a record; the loop condition
    // looks at the records themselves.
    if (r.getCode() != ZTCaptureStatus::eNoChange) return finish(r, change, cursor);
    bool skip = false;
    if (status == ZTCaptureStatus::eChange && reference_ && reference_->getBitsPerPixel() == 8 && change) {
      r = checkPalette(display, change, skip);
      if (r.isError()) return finish(r, change, cursor);
      if (skip) continue;
    }
    if (!display && !change && !cursor) ZTSleep(idleSleepMs_);
    // Nothing is left to send, yet the new pixels must still enter the reference image, or the
    // next scan would find the same difference again.
    if (change && change->region && change->region->isEmpty()) {
      signalChangeComplete(change);
      change.reset();
    }
    if (display) break;
  }
  return finish(ZTError::eNoError, change, cursor);
}
