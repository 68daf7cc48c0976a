/*
 * Supplies the parts with which an InputCaptureLink turns the canvas's window messages into input
 * for the remote view. The capture handler passes messages to ZTViewerInputCaptureHandler and
 * wraps each resulting event in a ViewerInputEvent for the registered callback. ViewInputSink is
 * the other end: it unwraps such an event and gives it to the view. The mouse tracker follows
 * activation and pointer position, and each link gets its own set of parts.
 */
#include "customerui/viewer/ViewerInputLink.h"

#include "pal/desktop/PalKeyboardLayout.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiWindow.h"
#include "screenshare/viewer/IView.h"
#include "screenshare/viewer/ZTViewerInputCapture.h"

namespace {

using namespace pal::win32;

// The range runs from WM_MOUSEMOVE to WM_XBUTTONDBLCLK and includes the vertical wheel, but not
// the horizontal one at 0x020E.
bool isMouseMessage(uint32_t message) { return message >= 0x0200 && message <= 0x020D; }

// The toolkit keeps the system keys from no one: the flags are only remembered.
class ToolkitKeyboardHook : public uilib::IKeyboardCaptureHook {
 public:
  ZTResult install(pal::WindowHandle) override {
    installed_ = true;
    return ZTError::eNoError;
  }
  ZTResult uninstall(pal::WindowHandle) override {
    installed_ = false;
    return ZTError::eNoError;
  }
  bool isInstalled() const override { return installed_; }
  bool capturesSystemKeys() const override { return captures_; }
  void setCaptureSystemKeys(bool capture) override { captures_ = capture; }

 private:
  bool installed_ = false;
  bool captures_ = false;
};

// The canvas counts as active from activation or focus until it is deactivated or loses focus;
// the pointer's presence and left button feed the viewer's drag tracker.
class CanvasMouseTracker : public uilib::IMouseTracker {
 public:
  void track(pal::WindowHandle window, uint32_t& message, uint64_t& wParam, int64_t& lParam, bool& resendMove) override {
    resendMove = false;
    if (message == WM_ACTIVATE_ || message == WM_SETFOCUS_ || message == WM_KILLFOCUS_) {
      // The low word of WM_ACTIVATE is 0 on deactivation; the high word only tells whether the
      // window is minimised, so it is masked off.
      const bool active = message == WM_SETFOCUS_ || (message == WM_ACTIVATE_ && (wParam & 0xFFFF) != 0);
      // Must be computed before active_ is overwritten: a move is resent only on the change from
      // inactive to active, and only if a position is known. When activation is followed by focus,
      // the second message asks for none.
      resendMove = active && !active_ && havePosition_;
      active_ = active;
      // Losing activity resets the drag tracker, since the button's release may never reach this
      // window.
      if (!active_) tracker_.update(false, false);
      return;
    }
    if (!isMouseMessage(message)) return;
    // A wheel message carries screen coordinates and the others client coordinates, so the wheel
    // leaves the last position as it was.
    if (message != WM_MOUSEWHEEL_) {
      lastPosition_ = lParam;
      havePosition_ = true;
    }
    pal::Rect client;
    pal::getClientRect(window, client);
    // The sign matters while the mouse is captured: a pointer 5 pixels left of the client area
    // arrives as 0xFFFB and must read as -5.
    const int32_t x = static_cast<int16_t>(lastPosition_ & 0xFFFF), y = static_cast<int16_t>((lastPosition_ >> 16) & 0xFFFF);
    const bool inside = x >= client.left && x < client.right && y >= client.top && y < client.bottom;
    tracker_.update(inside, (wParam & MK_LBUTTON_) != 0);
  }
  bool windowActive() const override { return active_; }
  int64_t lastPosition() const override { return lastPosition_; }

 private:
  ZTMouseTracker tracker_;
  bool active_ = false;
  bool havePosition_ = false;
  int64_t lastPosition_ = 0;
};

class CaptureHandler : public uilib::IInputCaptureHandler {
 public:
  // The lambda keeps this, so the object must stay at its address; makeViewerInputLink creates it
  // on the heap. Events that come before a callback is set are dropped.
  CaptureHandler()
      : handler_(std::make_shared<ZTKeyboard>(std::shared_ptr<const pal::desktop::KeyboardLayout>(
                     pal::desktop::KeyboardLayout::fromNames("us"))),
                 [this](const ZTInputEvent& e) {
                   if (callback_) callback_->handleInputEvent(ViewerInputEvent(e));
                 }) {}
  // The callback is not owned: it must outlive its use here or be replaced by null first.
  void setCallback(uilib::IInputCaptureCallback* callback) override { callback_ = callback; }
  bool handle(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) override {
    handler_.setWindow(window);
    return handler_.handleMessage(message, wParam, lParam);
  }

 private:
  uilib::IInputCaptureCallback* callback_ = nullptr;
  ZTViewerInputCaptureHandler handler_;
};

}  // namespace

// An event of another type is refused before the view is looked at, so it gives eBadParameter even
// when there is no view.
ZTResult ViewInputSink::takeInputEvent(const uilib::IInputCaptureEvent& event) {
  const auto* input = dynamic_cast<const ViewerInputEvent*>(&event);
  if (!input) return ZTError::eBadParameter;
  if (!view_) return ZTError::eNullPointer;
  return view_->processInputEvent(input->event);
}

std::shared_ptr<uilib::InputCaptureLink> makeViewerInputLink() {
  return std::make_shared<uilib::InputCaptureLink>(std::make_unique<ToolkitKeyboardHook>(),
                                                   std::make_unique<CanvasMouseTracker>(),
                                                   std::make_unique<CaptureHandler>());
}

