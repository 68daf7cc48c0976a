/*
 * Turns pointer positions near the display's edge into timed scroll steps and passes input on to
 * the next handler. handleInputEvent works out the speeds under the layer lock and arms or disarms
 * the timer; the timer thread's tick then calls scrollStep, which reads those speeds under the
 * same lock, moves the view through the transform layer and replays the last mouse event. Where
 * both are needed, the layer lock is taken before the timer's own lock. Listeners and the next
 * handler are called after both are released.
 */
#include "screenshare/viewer/ZTScrollHandler.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr uint32_t kButtons = 0x70;
constexpr int32_t kDragMargin = 10;
constexpr int32_t kQuietTicks = 6;
constexpr uint32_t kFocusCheckMs = 500;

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

// ticks_ is left alone, so mouse moves inside the edge zone do not restart the quiet phase.
// lastStep_ is set one period back so that a step right after arming still covers about one
// period: armed at 1000 with a period of 30, a tick at 1010 gets 40 ms.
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

// Decides under lock_ but acts after leaving it: scrollStep takes the layer lock and may come back
// through disarm(), which would deadlock on this non-recursive mutex.
void ZTScrollTimer::tick(uint32_t now) {
  uint32_t elapsed = 0;
  bool step = false, check = false;
  {
    std::lock_guard guard(lock_);
    if (scrolling_ && ++ticks_ > kQuietTicks) {
      step = true;
      elapsed = now - lastStep_;
      lastStep_ = now;
    }
    // A tick count that wrapped is older than the last check: checked at once.
    if (now - lastCheck_ > kFocusCheckMs || now < lastCheck_) {
      check = true;
      lastCheck_ = now;
    }
  }
  if (step) {
    ZTResult r = handler_->scrollStep(elapsed);
    if (r.isError()) r.logDebug();
  }
  if (check) handler_->transform().checkFocusLayout();
}

ZTScrollHandler::ZTScrollHandler(std::shared_ptr<ZTTransformLayer> transform, int32_t periodMs, bool startTimer)
    : transform_(std::move(transform)), timer_(std::make_unique<ZTScrollTimer>(this, periodMs)) {
  if (!startTimer) return;
  // Started only here, when the members declared after timer_ exist too, because the first tick
  // may already use them. If the start fails, input is still passed on.
  ZTResult r = timer_->start();
  if (r.isError()) r.logError();
}

ZTScrollHandler::~ZTScrollHandler() {
  // The thread uses this handler through a raw pointer, so it has to end before the members go; a
  // thread that was never started is not joined.
  timer_->stop();
  if (timer_->getState() != ZTThreadState::eCreated) timer_->join(-1, false, false);
}

// With low 0 and high 100, 85 gives f = 0.5 and a speed of 402, 71 gives 28, and 70 gives 0. At 0
// the result is -802. The high edge is tested first and so wins where the two zones overlap.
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
    // Both conditions are needed, so a press close to the edge does not count by itself. With
    // right = 800, a drag from 700 to 791 pulls (91 > 10 and 791 > 790), while one from 788 to 795
    // does not.
    const bool pulled = (e.x - buttonDown_.x > kDragMargin && e.x > d.right - kDragMargin) ||
                        (buttonDown_.x - e.x > kDragMargin && e.x < d.left + kDragMargin) ||
                        (e.y - buttonDown_.y > kDragMargin && e.y > d.bottom - kDragMargin) ||
                        (buttonDown_.y - e.y > kDragMargin && e.y < d.top + kDragMargin);
    if (pulled) {
      transform_->setAutoConstrainScrolling(false);
      // Index -1 keeps focusIndex_ as it is. The automatic hold stays off as well, otherwise
      // updateFocusLayout could seize the view again during the drag.
      transform_->setUseFocusRect(-1, transform_->useFocusRect(), false, true);
    }
  }
  if (!wasDown && isDown) buttonDown_ = {e.x, e.y};
  previousFlags_ = e.mouseFlags;
}

void ZTScrollHandler::addListener(IZTScrollStateListener* listener) {
  if (!listener) return;
  std::lock_guard guard(listenersLock_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void ZTScrollHandler::removeListener(IZTScrollStateListener* listener) {
  std::lock_guard guard(listenersLock_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void ZTScrollHandler::notify(const ZTScrollState& state) {
  std::vector<IZTScrollStateListener*> listeners;
  {
    std::lock_guard guard(listenersLock_);
    // Called on a copy, so a listener may add or remove listeners from within its callback.
    listeners = listeners_;
  }
  for (IZTScrollStateListener* listener : listeners) listener->handleScrollState(state);
}

ZTScrollState ZTScrollHandler::stop() {
  timer_->disarm();
  return ZTScrollState{};
}

ZTResult ZTScrollHandler::handleInputEvent(const ZTInputEvent& event) {
  if (event._eventType == ZTInputEvent::eMouse) {
    ZTScrollState state;
    {
      ZTGuard<ZTMutex> guard(transform_->lock().get());
      constrainCheck(event);
      const ZTRect d = transform_->displayRect();
      const ZTRect view{0, 0, d.width(), d.height()};
      if (!view.containsPoint({event.x, event.y})) {
        speedX_ = speedY_ = 0;
        state = stop();
      } else {
        speedX_ = edgeSpeed(event.x, view.left, view.right);
        speedY_ = edgeSpeed(event.y, view.top, view.bottom);
        if ((speedX_ || speedY_) && transform_->coordinates().canScroll(speedX_, speedY_)) {
          // Kept for scrollStep: the pointer rests while the content moves beneath it, so the same
          // event then maps to another source point.
          lastMouse_ = event;
          haveLastMouse_ = true;
          state = {1, speedX_, speedY_, kEdgeZone, kEdgeZone};
          timer_->arm(ztGetTickCount());
        } else {
          state = stop();
        }
      }
    }
    notify(state);
  }
  if (!next_) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTResult r = next_->handleInputEvent(event);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTScrollHandler::scrollStep(uint32_t elapsedMs) {
  ZTInputEvent replay;
  bool haveReplay = false, stopped = false;
  ZTResult r = ZTError::eNoError;
  {
    ZTGuard<ZTMutex> guard(transform_->lock().get());
    if (!transform_->hasDisplayImage()) return ZTError::eNoError;
    // The extra pixel keeps slow speeds moving: 402 over 30 ms gives 12 + 1 = 13, and -28 gives 0
    // - 1 = -1.
    auto delta = [elapsedMs](int32_t speed) {
      if (speed == 0) return 0;
      // Far beyond any screen, yet inside int32 after a long stall of the timer.
      const int64_t d = std::clamp<int64_t>(static_cast<int64_t>(speed) * elapsedMs / 1000, -(1 << 20), 1 << 20);
      return static_cast<int32_t>(d) + (speed > 0 ? 1 : -1);
    };
    ZTPoint moved;
    r = transform_->scrollBy(delta(speedX_), delta(speedY_), moved);
    // Asked after the move, so the step that reaches the end of the scroll range also disarms the
    // timer. The listeners hear of it below, once the layer lock is released.
    stopped = !transform_->coordinates().canScroll(speedX_, speedY_);
    if (stopped) stop();
    replay = lastMouse_;
    haveReplay = haveLastMouse_;
  }
  if (stopped) notify(ZTScrollState{});
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (haveReplay && next_) return next_->handleInputEvent(replay);
  return ZTError::eNoError;
}
