// ZTInputContentionLayer: the local side of input contention. It tells from the cursor position
// whether the person at the computer moves the mouse (the local-movement test), keeps the
// participant that holds input and when that participant last gave input, and in
// ZTInputContentionLayerWin32 polls the cursor every 50 ms on its "LocalMouseMonitor" thread.
//
// Which participant holds input is screen sharing's decision: it tells the layer (`setHolder`)
// and overrides `reevaluateHolder_`, which the monitor calls when local activity was seen.
//
// Locking: one lock guards threshold, state, anchor, deadline, holder and the activity mark.
// `detectLocalMouseMove_` expects its caller to hold it (`lock`); every other operation takes it.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "runtime/sync/ZTMutex.h"

class ZTInputContentionLayer {
 public:
  // Idle, anchor (0, 0), threshold 15, remote-mouse tracking on; `now` is the first deadline
  // and the holder's last input time.
  explicit ZTInputContentionLayer(uint32_t now);
  virtual ~ZTInputContentionLayer() = default;
  ZTInputContentionLayer(const ZTInputContentionLayer&) = delete;
  ZTInputContentionLayer& operator=(const ZTInputContentionLayer&) = delete;

  // True when the local user moves the mouse: a jump of more than the threshold from the anchor,
  // then within 1,000 ms any further move (each one within 1,000 ms of the last counts again).
  // An armed test that then finds the cursor where the holder's last mouse event put it saw that
  // event land (a poll between the anchor's move and the event's playback sees the cursor still
  // where it was): it starts over from there.
  bool detectLocalMouseMove_(int32_t x, int32_t y, uint32_t now);
  // Idle, and for mouse events the anchor moves to (x, y). Caller holds the lock.
  void resetForRemoteEvent(bool mouse, int32_t x, int32_t y);
  // An input event of `participant` passed the layer: for the holder, its input time, the idle
  // state and, for a mouse event with tracking on, the anchor at the event. False for others.
  bool noteRemoteInput(uint32_t participant, bool mouse, int32_t x, int32_t y, uint32_t now);

  void setMouseDistanceThreshold(int32_t pixels);
  void setRemoteMouseTracking(bool on);
  void setHolder(uint32_t participant);

  ZTMutex& lock() { return lock_; }
  int32_t state() const { return state_; }
  int32_t anchorX() const { return anchorX_; }
  int32_t anchorY() const { return anchorY_; }
  uint32_t deadline() const { return deadline_; }
  uint32_t holder() const { return holder_; }
  uint32_t holderInputTime() const { return holderInput_; }

 protected:
  // Local activity was seen at `now` (lock held): screen sharing picks the holder anew.
  virtual void reevaluateHolder_(uint32_t now) { (void)now; }

  ZTMutex lock_;

 private:
  int32_t threshold_ = 15;
  bool trackRemoteMouse_ = true;
  int32_t state_ = 0;  // 0 idle, 1 armed, 2 moving
  int32_t anchorX_ = 0, anchorY_ = 0;
  // Where the holder's last mouse event put the cursor, once one came.
  bool remoteKnown_ = false;
  int32_t remoteX_ = 0, remoteY_ = 0;
  uint32_t deadline_;
  uint32_t holder_ = 0;
  uint32_t holderInput_;
};

class ZTInputContentionLayerWin32 : public ZTInputContentionLayer {
 public:
  explicit ZTInputContentionLayerWin32(uint32_t now);
  ~ZTInputContentionLayerWin32() override;

  // Starts the monitor thread under the layer's lock; ePreconditionFailed while one runs.
  ZTResult start();
  // Interrupts the monitor and waits for its end; nothing without one.
  void stop();
  // The local keyboard was used: the next poll re-evaluates the holder.
  void notifyLocalActivity();
  // One poll: the input desktop is selected, then under the lock the cursor position (0, 0 when
  // unreadable) goes through the movement test; a move or the activity mark re-evaluates the
  // holder and clears the mark.
  void pollLocalMouse_();

 protected:
  virtual uint32_t tickCount() const;

 private:
  class Monitor;
  std::unique_ptr<Monitor> monitor_;
  bool localActivity_ = false;
};
