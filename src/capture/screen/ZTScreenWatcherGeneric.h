// ZTScreenWatcherGeneric: the change-detection loop of screen sharing. The capture thread calls
// `waitForChange` in a loop; each call blocks until a display record, a change record or a cursor
// record exists, then the thread tiles and sends the change and calls `signalChangeComplete`,
// which folds the new pixels into the reference image.
//
// Threads: everything runs on the capture thread except `interrupt`, `requestSoftUpdate` and
// `requestHardUpdate`. The update flags are guarded by the "ZTScreenWatcherGeneric" mutex; the
// interrupted flag is polled. An interrupt that arrives while no wait runs is kept: the next
// `waitForChange` answers 2028 at once (a stop must not be lost on a static screen).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "capture/cursor/ZTCursorCapture.h"
#include "capture/screen/ZTDetectors.h"
#include "capture/screen/ZTScreenChangeInfo.h"
#include "pal/desktop/PalDisplay.h"
#include "runtime/sync/ZTMutex.h"

class ZTCloakingDevice;

struct ZTScreenWatcherParameters {
  ZTRect rect;
};

class IZTCaptureRectListener {
 public:
  virtual ~IZTCaptureRectListener() = default;
  virtual void handleCaptureRect(const ZTRect& rect) = 0;
};

class ZTScreenWatcherGeneric {
 public:
  using DisplayOut = std::shared_ptr<ZTDisplayInfo>;
  using ChangeOut = std::shared_ptr<ZTScreenChangeInfo>;
  using CursorOut = std::shared_ptr<ZTCursorInfoWin32>;

  ZTScreenWatcherGeneric();
  virtual ~ZTScreenWatcherGeneric();
  static ZTResult create(std::shared_ptr<ZTScreenWatcherGeneric>& out);

  std::shared_ptr<ZTScreen> getScreen() const { return screen_; }
  // Parts already present (a screen handed in with `setScreen`) are kept.
  ZTResult construct(const ZTScreenWatcherParameters& parameters);
  void setScreen(const std::shared_ptr<ZTScreen>& screen) { screen_ = screen; }
  void setCaptureCursor(bool on);
  ZTResult setCaptureCursorShape(bool on);
  bool getCaptureCursor() const { return captureCursor_; }
  ZTResult setRequestedCaptureRect(const ZTRect& rect);
  ZTResult setCaptureTransparency(bool on);
  bool getCaptureTransparency() const;
  ZTRect getCaptureRect() const;
  ZTResult setZeroAlpha(bool on);
  ZTResult setInflateRect(bool on, int32_t amount);
  void setCaptureImageMode(int32_t mode);
  ZTResult waitForChange(DisplayOut& display, ChangeOut& change, CursorOut& cursor);
  ZTResult signalChangeComplete(const ChangeOut& change);
  void interrupt() { interrupted_ = true; }
  void requestSoftUpdate();
  void requestHardUpdate(bool recapture);
  void setIdleSleepInterval(int32_t ms) { idleSleepMs_ = ms; }
  void setCloakingDevice(const std::shared_ptr<ZTCloakingDevice>& device) { cloak_ = device; }
  ZTResult getCaptureStats(uint32_t* record);
  void setCursorUpdateInterval(int32_t ms);
  ZTResult setNumScanlineChecks(uint32_t n);
  ZTResult addDetector(const std::shared_ptr<ZTDetector>& detector);
  void addListener(IZTCaptureRectListener* listener) { listeners_.push_back(listener); }
  int32_t getDiscardedCursorUpdates() const { return discarded_; }

 protected:
  virtual uint32_t tickCount() const;
  ZTResult initialize_();
  ZTResult updateDisplaySettings_(DisplayOut& display, ChangeOut& change);
  bool isInterrupted() const { return interrupted_; }
  ZTResult measureCapturePerformance_(int32_t rows, int32_t columns);
  ZTResult applyCloak_(ChangeOut& change, bool fullUpdate);
  ZTResult setCaptureRegion_(const ZTRect& rect);
  ZTResult updateReferenceImage_();
  ZTResult setReferenceImage_(const std::shared_ptr<ZTImage>& image, bool referenceOnly);
  ZTResult runDetectors_(int32_t& line, int32_t& first, int32_t& last);
  ZTResult detectChanges_(ChangeOut& change);
  // True when this round's scan may be skipped: the display reports damage, and neither damage
  // since a full scan cycle nor the reference cycle's time asks for one. Drains the hints.
  bool quietByDamage();

 private:
  ZTResult handleHardUpdate_(DisplayOut& display, ChangeOut& change);
  ZTResult handleSoftUpdate_(DisplayOut& display, ChangeOut& change);
  ZTResult fullChange(ChangeOut& change, bool fullUpdate);
  ZTResult round(ZTResultCode& status, DisplayOut& display, ChangeOut& change, CursorOut& cursor);
  void throttleCursor(const DisplayOut& display, const ChangeOut& change, CursorOut& cursor);
  ZTResult checkPalette(DisplayOut& display, ChangeOut& change, bool& skip);
  ZTResult finish(ZTResult result, ChangeOut& change, CursorOut& cursor);
  DisplayOut currentDisplayRecord() const;

  std::vector<IZTCaptureRectListener*> listeners_;
  std::shared_ptr<ZTScreen> screen_;
  std::shared_ptr<ZTCursorCaptureWin32> cursorCapture_;
  std::shared_ptr<ZTImage> reference_;
  std::list<std::shared_ptr<ZTDetector>> detectors_;
  std::shared_ptr<ZTEstimator> estimator_;
  std::shared_ptr<ZTPerfector> perfector_;
  std::atomic<bool> interrupted_{false};
  bool captureCursor_ = true;
  bool waiting_ = false;
  ZTDisplayInfo current_;
  bool softUpdate_ = false, hardUpdate_ = false, recapture_ = false;
  ZTMutex mutex_;
  int32_t idleSleepMs_ = 10;
  // The scan stays the reference for what changed: damage makes the watcher scan every line once
  // (a full cycle of its detector) before it rests, and a resting screen is scanned through once
  // this often all the same.
  static constexpr uint32_t kReferenceCycleMs = 5000;
  uint32_t lastCycleTick_ = 0;
  int32_t roundsToScan_ = -1;  // -1: no cycle run yet
  std::vector<pal::desktop::Rect> damage_;
  int32_t captureTimeoutMs_ = 5000;
  uint64_t rowPassUs_ = 0, columnPassUs_ = 0;
  std::shared_ptr<ZTCloakingDevice> cloak_;
  std::shared_ptr<ZTRegion> captureRegion_;
  int32_t imageMode_ = 0;
  std::shared_ptr<ZTImage> scratch_;
  CursorOut pendingCursor_;
  uint32_t lastCursorTick_ = 0;
  int32_t cursorIntervalMs_ = 0;
  int32_t discarded_ = 0;
  int32_t calls_ = 0;
  uint32_t scanlineChecks_ = 32;
};
