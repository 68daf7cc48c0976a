// The customer viewer's input link: the viewer plug-in's input capture (ZTViewerInputCaptureHandler
// for keys and mouse, ZTMouseTracker for the pointer over the canvas) wired to the canvas's
// InputCaptureLink, whose events go on to the view's processInputEvent.
//
// UI thread only, like the canvas.
#pragma once

#include <memory>

#include "screenshare/host/ZTInputEvent.h"
#include "uilib/capturelink/InputCaptureLink.h"

class IView;

// One event of the viewer's capture as it travels through the link.
class ViewerInputEvent : public uilib::IInputCaptureEvent {
 public:
  explicit ViewerInputEvent(const ZTInputEvent& e) : event(e) {}
  ZTInputEvent event;
};

// Hands the link's events to the view; the canvas owns it (the link holds it weakly).
class ViewInputSink : public uilib::IInputSink {
 public:
  explicit ViewInputSink(std::shared_ptr<IView> view) : view_(std::move(view)) {}
  ZTResult takeInputEvent(const uilib::IInputCaptureEvent& event) override;

 private:
  std::shared_ptr<IView> view_;
};

// A link made of the viewer's capture handler (US keyboard layout) and mouse tracker.
std::shared_ptr<uilib::InputCaptureLink> makeViewerInputLink();

