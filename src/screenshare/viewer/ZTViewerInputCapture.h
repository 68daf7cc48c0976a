// The viewer window's input capture: ZTViewerInputCaptureHandler turns the toolkit's key,
// character and mouse messages of the canvas window (the X11 backend makes them from X events,
// with Windows virtual-key codes) into the input events the presenter receives, deciding for each
// key whether it travels as a virtual key (ACTION) or as a character (CONTENT), dead keys
// included. ZTMouseTracker follows drags across the window's edge and tells a drag listener.
// `describe` is the text form of an event for log lines.
//
// Threads: the canvas window's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/core/ZTString.h"
#include "screenshare/host/ZTInputEvent.h"
#include "screenshare/host/ZTKeyboard.h"

ZTString describe(const ZTInputEvent& event);

class ZTViewerInputCaptureHandler {
 public:
  using Sink = std::function<void(const ZTInputEvent&)>;

  ZTViewerInputCaptureHandler(std::shared_ptr<ZTKeyboard> keyboard, Sink sink);
  // The canvas window: wheel positions come in screen coordinates.
  void setWindow(uint64_t window) { window_ = window; }

  // True for the messages it handles.
  bool handleMessage(uint32_t message, uint64_t wParam, int64_t lParam);
  // Whether an event is to be sent; `extraKeyUp` asks for a key-up of the same code after it.
  bool translateKey(uint32_t vk, int64_t lParam, uint16_t& code, uint32_t& flags, bool keyDown, bool& extraKeyUp);
  void handleChar(uint32_t message, uint16_t code);

 private:
  void trackModifiers(uint32_t vk, bool down);
  std::array<uint8_t, 256> modifierState() const;
  void sendKey(int32_t type, uint16_t code, uint32_t flags);

  std::shared_ptr<ZTKeyboard> keyboard_;
  Sink sink_;
  uint64_t window_ = 0;
  bool characterPending_ = false;
  char16_t pendingDeadKey_ = 0;
  // What the handler saw of the modifiers: the toolkit reports no keyboard state of its own.
  bool shift_ = false, ctrl_ = false, alt_ = false, leftWin_ = false, rightWin_ = false, capsLock_ = false;
  bool numLock_ = false, scrollLock_ = false;
};

// Drags across the canvas window's edge: 0 eDragOn, 1 eDragOff, 2 eNoDrag.
class IDragListener {
 public:
  virtual ~IDragListener() = default;
  virtual void startDragOff() = 0;
  virtual void cancelDragOff() = 0;
  virtual void startDragOn() = 0;
  virtual void cancelDragOn() = 0;
};

class ZTMouseTracker {
 public:
  enum DragState : int32_t { eDragOn = 0, eDragOff = 1, eNoDrag = 2 };
  enum Trigger : int32_t { eEntered = 0, eLeft = 1, eReleased = 2 };

  void setDragListener(IDragListener* listener) { listener_ = listener; }
  void setCaptureHeld(bool held) { captureHeld_ = held; }
  // One pointer report: whether the pointer is over the window and whether the left button is down.
  void update(bool inside, bool leftDown);
  void fire(int32_t trigger);
  int32_t dragState() const { return state_; }

 private:
  void setState(int32_t state);

  IDragListener* listener_ = nullptr;
  bool captureHeld_ = true;
  bool inside_ = false;
  bool leftDown_ = false;
  int32_t state_ = eNoDrag;
};
