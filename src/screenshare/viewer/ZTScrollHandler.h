// ZTScrollHandler: the first link of the viewer's input chain. While the pointer rests in the
// outer 30 pixels of the display it scrolls the view towards that edge, faster the nearer the
// edge, through its timer thread ("ScrollTimer", one step per period from the 7th tick on). The
// timer also runs the transform layer's focus layout check every 500 ms. Listeners learn when
// scrolling starts (with its speeds) and stops.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/threads/ZTThread.h"
#include "screenshare/host/ZTInputHandler.h"
#include "screenshare/viewer/ZTTransformLayer.h"

class ZTScrollHandler;

// Scrolling 1 with the speeds in pixels per second and the edge zone; scrolling 0 when it stops
// (the other values are then not meaningful).
struct ZTScrollState {
  int32_t scrolling = 0;
  int32_t speedX = 0;
  int32_t speedY = 0;
  int32_t zoneWidth = 0;
  int32_t zoneHeight = 0;
};

class IZTScrollStateListener {
 public:
  virtual ~IZTScrollStateListener() = default;
  virtual void handleScrollState(const ZTScrollState& state) = 0;
};

class ZTScrollTimer : public ZTThread {
 public:
  ZTScrollTimer(ZTScrollHandler* handler, int32_t periodMs);
  ZTResult run() override;
  // One timer tick at `now` (milliseconds).
  void tick(uint32_t now);
  void arm(uint32_t now);
  void disarm();
  bool scrolling() const { return scrolling_; }
  int32_t ticks() const { return ticks_; }

 private:
  ZTScrollHandler* handler_;
  int32_t period_;
  std::mutex lock_;
  uint32_t lastStep_ = 0;
  uint32_t lastCheck_ = 0;
  bool scrolling_ = false;
  int32_t ticks_ = 0;
};

class ZTScrollHandler : public ZTInputHandler {
 public:
  static constexpr int32_t kEdgeZone = 30;
  static constexpr int32_t kMaxSpeed = 800;

  // `startTimer` false: nothing ticks unless the caller drives timer().tick().
  ZTScrollHandler(std::shared_ptr<ZTTransformLayer> transform, int32_t periodMs, bool startTimer = true);
  ~ZTScrollHandler() override;

  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override { next_ = next; }
  // One scroll step after `elapsedMs`; called by the timer.
  ZTResult scrollStep(uint32_t elapsedMs);

  // Pixels per second towards the edge that `coordinate` is near (negative: left or up).
  static int32_t edgeSpeed(int32_t coordinate, int32_t low, int32_t high);
  int32_t speedX() const { return speedX_; }
  int32_t speedY() const { return speedY_; }
  ZTScrollTimer& timer() { return *timer_; }
  ZTTransformLayer& transform() { return *transform_; }
  // Each listener is added once; told on the thread of the input or of the timer, without the
  // layer lock.
  void addListener(IZTScrollStateListener* listener);
  void removeListener(IZTScrollStateListener* listener);

 private:
  void constrainCheck(const ZTInputEvent& event);
  // Disarms the timer; the listeners are to be told.
  ZTScrollState stop();
  void notify(const ZTScrollState& state);

  std::shared_ptr<ZTTransformLayer> transform_;
  std::shared_ptr<ZTInputHandler> next_;
  int32_t speedX_ = 0;
  int32_t speedY_ = 0;
  std::unique_ptr<ZTScrollTimer> timer_;
  ZTInputEvent lastMouse_;
  bool haveLastMouse_ = false;
  uint32_t previousFlags_ = 0;
  ZTPoint buttonDown_;
  std::mutex listenersLock_;
  std::vector<IZTScrollStateListener*> listeners_;
};
