#include "uilib/capturelink/InputCaptureLink.h"

#include <cstdlib>

#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr const char16_t* kCaptureCategory = u"QELCrypto";
constexpr uint64_t kVkLeftWindows = 0x5B;
constexpr uint64_t kVkRightWindows = 0x5C;
constexpr int32_t kMoveThreshold = 10;
constexpr uint32_t kWmImeChar = 0x0286;
constexpr uint64_t kPlainActivation = 1;  // WA_ACTIVE; a click activation does not count

pal::WindowHandle topLevelOf(pal::WindowHandle window) {
  while (window && (static_cast<uint32_t>(pal::getWindowLongPtr(window, GWL_STYLE_)) & WS_CHILD_))
    window = pal::getParent(window);
  return window;
}

bool isRemoteInput(uint32_t message) {
  return (message >= 0x0200 && message <= 0x020D) || (message >= 0x0100 && message <= 0x0109) || message == kWmImeChar;
}

int32_t packedX(int64_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
int32_t packedY(int64_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }

}  // namespace

InputCaptureLink::InputCaptureLink(std::unique_ptr<IKeyboardCaptureHook> hook, std::unique_ptr<IMouseTracker> tracker,
                                   std::unique_ptr<IInputCaptureHandler> handler)
    : tracker_(std::move(tracker)), handler_(std::move(handler)), hook_(std::move(hook)) {
  handler_->setCallback(this);
}

InputCaptureLink::~InputCaptureLink() {
  if (canvas_) {
    ztLog(ZTLogLevel::eDebug, u"", kCaptureCategory, u"%s - uninstalling keyboard hook",
          u"InputCaptureLink::~InputCaptureLink()");
    const ZTResult r = hook_->uninstall(canvas_);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
  handler_->setCallback(nullptr);
  sink_.reset();
  viewer_.reset();
}

bool InputCaptureLink::canvasActive() const {
  return canvas_ && topLevelOf(canvas_) == pal::foregroundWindow() && pal::isWindowShown(canvas_);
}

bool InputCaptureLink::initialize(const std::shared_ptr<IInputSink>& sink, pal::WindowHandle canvas,
                                  std::shared_ptr<ICaptureViewer> viewer) {
  std::lock_guard guard(lock_);
  sink_ = sink;
  canvas_ = canvas;
  viewer_ = std::move(viewer);
  if (!sink_.lock()) return true;
  ztLog(ZTLogLevel::eDebug, u"", kCaptureCategory, u"%s - installing keyboard hook", u"InputCaptureLink::initialize()");
  const ZTResult r = hook_->install(canvas_);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  uint32_t message = WM_ACTIVATE_;
  uint64_t wParam = canvasActive() ? kPlainActivation : 0;
  int64_t lParam = 0;
  bool resend = false;
  tracker_->track(canvas_, message, wParam, lParam, resend);
  return true;
}

void InputCaptureLink::setPassSystemKeys(bool pass) {
  std::lock_guard guard(lock_);
  passSystemKeys_ = pass;
  if (canvasActive()) hook_->setCaptureSystemKeys(pass);
}

bool InputCaptureLink::processInput(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                    int64_t& result) {
  std::lock_guard guard(lock_);
  result = 0;
  if (!sink_.lock()) return false;
  if (message == WM_ACTIVATE_) hook_->setCaptureSystemKeys(passSystemKeys_ && wParam == kPlainActivation);
  const bool windowsKey = wParam == kVkLeftWindows || wParam == kVkRightWindows;
  if ((message == WM_KEYDOWN_ || message == WM_KEYUP_) && windowsKey &&
      (!hook_->isInstalled() || !hook_->capturesSystemKeys()))
    return false;  // the local system handles the key
  bool resend = false;
  tracker_->track(window, message, wParam, lParam, resend);
  if (resend) handler_->handle(window, WM_MOUSEMOVE_, 0, tracker_->lastPosition());
  if (!tracker_->windowActive()) return false;
  if (message == WM_MOUSEMOVE_) {
    const int32_t x = packedX(lParam), y = packedY(lParam);
    const bool small = std::abs(x - lastMouseX_) < kMoveThreshold && std::abs(y - lastMouseY_) < kMoveThreshold;
    if (small && !(viewer_ && viewer_->passesEveryMouseMove())) return false;
    lastMouseX_ = x;
    lastMouseY_ = y;
  }
  if (!isRemoteInput(message)) return false;
  return handler_->handle(window, message, wParam, lParam);
}

ZTResult InputCaptureLink::handleInputEvent(const IInputCaptureEvent& event) {
  std::lock_guard guard(lock_);
  const std::shared_ptr<IInputSink> sink = sink_.lock();
  if (!sink) return ZTResultCode(ZTError::eNullPointer);
  const ZTResult r = sink->takeInputEvent(event);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  return r;
}

}  // namespace uilib
