#include "capture/input/ZTInputContentionLayer.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "capture/image/ZTPlatformUtils.h"
#include "pal/desktop/PalDisplay.h"
#include "runtime/core/ZTClock.h"
#include "runtime/threads/ZTThread.h"

ZTInputContentionLayer::ZTInputContentionLayer(uint32_t now) : deadline_(now), holderInput_(now) {}

bool ZTInputContentionLayer::detectLocalMouseMove_(int32_t x, int32_t y, uint32_t now) {
  const int32_t dx = std::abs(x - anchorX_), dy = std::abs(y - anchorY_);
  if (state_ == 0) {
    if (dx > threshold_ || dy > threshold_) {
      state_ = 1;
      deadline_ = now + 1000;
      anchorX_ = x;
      anchorY_ = y;
    }
    return false;
  }
  if (now > deadline_) {
    state_ = 0;
    return false;
  }
  if (state_ == 1 && remoteKnown_ && x == remoteX_ && y == remoteY_) {
    state_ = 0;
    anchorX_ = x;
    anchorY_ = y;
    return false;
  }
  if (dx > 0 || dy > 0) {
    state_ = 2;
    deadline_ = now + 1000;
    anchorX_ = x;
    anchorY_ = y;
    return true;
  }
  return false;
}

void ZTInputContentionLayer::resetForRemoteEvent(bool mouse, int32_t x, int32_t y) {
  state_ = 0;
  if (mouse) {
    anchorX_ = remoteX_ = x;
    anchorY_ = remoteY_ = y;
    remoteKnown_ = true;
  }
}

bool ZTInputContentionLayer::noteRemoteInput(uint32_t participant, bool mouse, int32_t x, int32_t y, uint32_t now) {
  std::lock_guard<ZTMutex> hold(lock_);
  if (participant != holder_) return false;
  holderInput_ = now;
  // The cursor follows the holder's own mouse: that move must not look local.
  resetForRemoteEvent(mouse && trackRemoteMouse_, x, y);
  return true;
}

void ZTInputContentionLayer::setMouseDistanceThreshold(int32_t pixels) {
  std::lock_guard<ZTMutex> hold(lock_);
  threshold_ = pixels;
}

void ZTInputContentionLayer::setRemoteMouseTracking(bool on) {
  std::lock_guard<ZTMutex> hold(lock_);
  trackRemoteMouse_ = on;
}

void ZTInputContentionLayer::setHolder(uint32_t participant) {
  std::lock_guard<ZTMutex> hold(lock_);
  holder_ = participant;
}

class ZTInputContentionLayerWin32::Monitor : public ZTThread {
 public:
  explicit Monitor(ZTInputContentionLayerWin32& layer)
      : ZTThread(u"LocalMouseMonitor", ZTComMode::eMultiThreaded), layer_(layer) {}
  ~Monitor() override {
    if (!started) return;
    interrupt();
    join(kZTInfinite, false, true);
  }
  ZTResult run() override {
    bool interrupted = false;
    while (!interrupted && !isStopping()) {
      layer_.pollLocalMouse_();
      waitForInterrupt(50, interrupted);
    }
    return ZTError::eNoError;
  }

  bool started = false;

 private:
  ZTInputContentionLayerWin32& layer_;
};

ZTInputContentionLayerWin32::ZTInputContentionLayerWin32(uint32_t now) : ZTInputContentionLayer(now) {}

ZTInputContentionLayerWin32::~ZTInputContentionLayerWin32() { stop(); }

ZTResult ZTInputContentionLayerWin32::start() {
  std::lock_guard<ZTMutex> hold(lock_);
  if (monitor_) return ZTError::ePreconditionFailed;
  monitor_.reset(new (std::nothrow) Monitor(*this));
  if (!monitor_) return ZTError::eNoMemory;
  ZTResult r = monitor_->start();
  if (r.isError()) {
    monitor_.reset();
    return ztResultAt(r, ZT_HERE);
  }
  monitor_->started = true;
  return ZTError::eNoError;
}

void ZTInputContentionLayerWin32::stop() {
  std::unique_ptr<Monitor> ending;
  {
    std::lock_guard<ZTMutex> hold(lock_);
    ending = std::move(monitor_);
  }
  // Joined outside the lock: the last poll may be waiting for it.
  ending.reset();
}

void ZTInputContentionLayerWin32::notifyLocalActivity() {
  std::lock_guard<ZTMutex> hold(lock_);
  localActivity_ = true;
}

void ZTInputContentionLayerWin32::pollLocalMouse_() {
  ZTPlatformUtils::selectInputDesktop();
  std::lock_guard<ZTMutex> hold(lock_);
  const uint32_t now = tickCount();
  int32_t x = 0, y = 0;
  auto display = ZTPlatformUtils::getDisplay();
  if (!display || !display->cursorPosition(x, y)) x = y = 0;
  const bool moved = detectLocalMouseMove_(x, y, now);
  if (moved || localActivity_) {
    localActivity_ = false;
    reevaluateHolder_(now);
  }
}

uint32_t ZTInputContentionLayerWin32::tickCount() const { return ztGetTickCount(); }
