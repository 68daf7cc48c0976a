#include "screenshare/viewer/ZTScrollHandler.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr uint32_t kButtons = 0x70;
constexpr int32_t kDragMargin = 10;
constexpr int32_t kQuietTicks = 6;

}  // namespace

ZTScrollTimer::ZTScrollTimer(ZTScrollHandler* handler, int32_t periodMs)
    : ZTThread(u"ScrollTimer", ZTComMode::eMultiThreaded), handler_(handler), period_(periodMs) {}

ZTResult ZTScrollTimer::run() {
  ZTThread::setLogContext(u"ScrollTimer");
  while (!isStopping()) {
    tick(ztGetTickCount());
    waitForStop(period_);
  }
  return ZTError::eNoError;
}

void ZTScrollTimer::arm(uint32_t now) {
  std::lock_guard guard(lock_);
  scrolling_ = true;
  lastStep_ = now - static_cast<uint32_t>(period_);
}

void ZTScrollTimer::disarm() {
  std::lock_guard guard(lock_);
  scrolling_ = false;
  ticks_ = 0;
}

void ZTScrollTimer::tick(uint32_t now) {
  uint32_t elapsed = 0;
  {
    std::lock_guard guard(lock_);
    if (!scrolling_) return;
    if (++ticks_ <= kQuietTicks) return;
    elapsed = now - lastStep_;
    lastStep_ = now;
  }
  ZTResult r = handler_->scrollStep(elapsed);
  if (r.isError()) r.logDebug();
}

ZTScrollHandler::ZTScrollHandler(std::shared_ptr<ZTTransformLayer> transform, int32_t periodMs, bool startTimer)
    : transform_(std::move(transform)), timer_(std::make_unique<ZTScrollTimer>(this, periodMs)) {
  if (!startTimer) return;
  ZTResult r = timer_->start();
  if (r.isError()) r.logError();
}

ZTScrollHandler::~ZTScrollHandler() {
  timer_->stop();
  if (timer_->getState() != ZTThreadState::eCreated) timer_->join(-1, false, false);
}

int32_t ZTScrollHandler::edgeSpeed(int32_t c, int32_t low, int32_t high) {
  if (c > high - kEdgeZone) {
    const float f = static_cast<float>(high - c) / kEdgeZone;
    return static_cast<int32_t>((1.0f - f) * kMaxSpeed + 2);
  }
  if (c < low + kEdgeZone) {
    const float f = static_cast<float>(c - low) / kEdgeZone;
    return -static_cast<int32_t>((1.0f - f) * kMaxSpeed + 2);
  }
  return 0;
}

// A drag that reaches an edge of the monitor in view pulls the view out of that monitor.
void ZTScrollHandler::constrainCheck(const ZTInputEvent& e) {
  const ZTRect d = transform_->displayRect();
  const bool wasDown = (previousFlags_ & kButtons) != 0, isDown = (e.mouseFlags & kButtons) != 0;
  if (transform_->constrainScrolling() && wasDown && isDown && d.containsPoint({e.x, e.y})) {
    const bool pulled = (e.x - buttonDown_.x > kDragMargin && e.x > d.right - kDragMargin) ||
                        (buttonDown_.x - e.x > kDragMargin && e.x < d.left + kDragMargin) ||
                        (e.y - buttonDown_.y > kDragMargin && e.y > d.bottom - kDragMargin) ||
                        (buttonDown_.y - e.y > kDragMargin && e.y < d.top + kDragMargin);
    if (pulled) {
      transform_->setAutoConstrainScrolling(false);
      transform_->setUseFocusRect(-1, transform_->useFocusRect(), false, true);
    }
  }
  if (!wasDown && isDown) buttonDown_ = {e.x, e.y};
  previousFlags_ = e.mouseFlags;
}

ZTResult ZTScrollHandler::handleInputEvent(const ZTInputEvent& event) {
  if (event._eventType == ZTInputEvent::eMouse) {
    ZTGuard<ZTMutex> guard(transform_->lock().get());
    constrainCheck(event);
    const ZTRect d = transform_->displayRect();
    const ZTRect view{0, 0, d.width(), d.height()};
    if (!view.containsPoint({event.x, event.y})) {
      speedX_ = speedY_ = 0;
      timer_->disarm();
    } else {
      speedX_ = edgeSpeed(event.x, view.left, view.right);
      speedY_ = edgeSpeed(event.y, view.top, view.bottom);
      if ((speedX_ || speedY_) && transform_->coordinates().canScroll(speedX_, speedY_)) {
        lastMouse_ = event;
        haveLastMouse_ = true;
        timer_->arm(ztGetTickCount());
      } else {
        timer_->disarm();
      }
    }
  }
  if (!next_) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTResult r = next_->handleInputEvent(event);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTScrollHandler::scrollStep(uint32_t elapsedMs) {
  ZTInputEvent replay;
  bool haveReplay = false;
  {
    ZTGuard<ZTMutex> guard(transform_->lock().get());
    if (!transform_->hasDisplayImage()) return ZTError::eNoError;
    auto delta = [elapsedMs](int32_t speed) {
      if (speed == 0) return 0;
      // Far beyond any screen, yet inside int32 after a long stall of the timer.
      const int64_t d = std::clamp<int64_t>(static_cast<int64_t>(speed) * elapsedMs / 1000, -(1 << 20), 1 << 20);
      return static_cast<int32_t>(d) + (speed > 0 ? 1 : -1);
    };
    ZTPoint moved;
    ZTResult r = transform_->scrollBy(delta(speedX_), delta(speedY_), moved);
    if (!transform_->coordinates().canScroll(speedX_, speedY_)) timer_->disarm();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    replay = lastMouse_;
    haveReplay = haveLastMouse_;
  }
  if (haveReplay && next_) return next_->handleInputEvent(replay);
  return ZTError::eNoError;
}
