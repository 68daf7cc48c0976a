// InputCaptureLink: connects a viewer canvas window (the window that shows the remote screen) to
// the viewer's input capture: a keyboard hook that can keep the system keys from the local
// system, a mouse tracker that holds the capture while the pointer is over the canvas, and an
// input handler that turns window messages into input events. The canvas's procedure hands each
// message to processInput; the handler's events come back through handleInputEvent and go on to
// the input sink, which the link holds weakly: once the sink is gone the forwarding just stops.
//
// The capture machinery belongs to the screen-sharing viewer, a later layer; it reaches the link
// through the interfaces below. The canvas's UI thread calls everything; the lock is recursive
// because the handler reports events from inside processInput.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "pal/window/PalWindow.h"
#include "runtime/core/ZTResult.h"

namespace uilib {

// One input event of the viewer's capture (its type is the viewer's own).
class IInputCaptureEvent {
 public:
  virtual ~IInputCaptureEvent() = default;
};

class IInputSink {
 public:
  virtual ~IInputSink() = default;
  virtual ZTResult takeInputEvent(const IInputCaptureEvent& event) = 0;
};

class ICaptureViewer {
 public:
  virtual ~ICaptureViewer() = default;
  // Yes: every mouse move is passed on, however small.
  virtual bool passesEveryMouseMove() = 0;
};

class IInputCaptureCallback {
 public:
  virtual ~IInputCaptureCallback() = default;
  virtual ZTResult handleInputEvent(const IInputCaptureEvent& event) = 0;
};

class IKeyboardCaptureHook {
 public:
  virtual ~IKeyboardCaptureHook() = default;
  virtual ZTResult install(pal::WindowHandle target) = 0;
  virtual ZTResult uninstall(pal::WindowHandle target) = 0;
  virtual bool isInstalled() const = 0;
  virtual bool capturesSystemKeys() const = 0;
  virtual void setCaptureSystemKeys(bool capture) = 0;
};

class IMouseTracker {
 public:
  virtual ~IMouseTracker() = default;
  // Sees every message first; may change or clear it (message 0). `resendMove` asks for a mouse
  // move at lastPosition() so the remote side sees the pointer again after a capture change.
  virtual void track(pal::WindowHandle window, uint32_t& message, uint64_t& wParam, int64_t& lParam,
                     bool& resendMove) = 0;
  virtual bool windowActive() const = 0;
  virtual int64_t lastPosition() const = 0;  // packed as a mouse message's lParam
};

class IInputCaptureHandler {
 public:
  virtual ~IInputCaptureHandler() = default;
  virtual void setCallback(IInputCaptureCallback* callback) = 0;
  // True when the message was consumed as remote input.
  virtual bool handle(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) = 0;
};

class InputCaptureLink : public IInputCaptureCallback {
 public:
  InputCaptureLink(std::unique_ptr<IKeyboardCaptureHook> hook, std::unique_ptr<IMouseTracker> tracker,
                   std::unique_ptr<IInputCaptureHandler> handler);
  ~InputCaptureLink() override;
  InputCaptureLink(const InputCaptureLink&) = delete;
  InputCaptureLink& operator=(const InputCaptureLink&) = delete;

  bool initialize(const std::shared_ptr<IInputSink>& sink, pal::WindowHandle canvas,
                  std::shared_ptr<ICaptureViewer> viewer);
  void setPassSystemKeys(bool pass);
  bool processInput(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result);
  // 2002 once the sink is gone.
  ZTResult handleInputEvent(const IInputCaptureEvent& event) override;

 private:
  bool canvasActive() const;

  std::weak_ptr<IInputSink> sink_;
  std::recursive_mutex lock_;  // "InputCaptureLink"
  std::unique_ptr<IMouseTracker> tracker_;
  std::unique_ptr<IInputCaptureHandler> handler_;
  std::unique_ptr<IKeyboardCaptureHook> hook_;
  pal::WindowHandle canvas_ = 0;
  bool passSystemKeys_ = false;
  std::shared_ptr<ICaptureViewer> viewer_;
  int32_t lastMouseX_ = 0;
  int32_t lastMouseY_ = 0;
};

}  // namespace uilib
