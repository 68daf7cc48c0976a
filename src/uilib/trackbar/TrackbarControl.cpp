/*
 * Wraps an existing slider and passes its messages through an optional filter. attach has to come
 * before subclassSlider, which routes messages to subclassProc; what the filter does not consume
 * goes on to the previous procedure.
 */
#include "uilib/trackbar/TrackbarControl.h"

namespace uilib {

using namespace pal::win32;

void TrackbarControl::attach(pal::WindowHandle slider, int32_t controlId) {
  hwnd_ = slider;
  id_ = controlId;
  parent_ = pal::getParent(slider);
}

void TrackbarControl::setPosition(int32_t position) {
  if (!hwnd_ || !pal::isWindow(hwnd_)) return;
  pal::sendMessage(hwnd_, TBM_SETPOS_, 1, position);
  redraw();
}

bool TrackbarControl::subclassSlider(uint32_t subclassId) {
  if (subclassed_ || !subclass(&TrackbarControl::subclassProc)) return false;
  subclassId_ = subclassId;
  subclassed_ = true;
  return true;
}

int64_t TrackbarControl::subclassProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = fromWindow<TrackbarControl>(window);
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  // Read before the handler runs, so passing the message on does not touch the object again.
  const pal::WindowProc previous = self->previous_;
  int64_t result = 0;
  // An id of 0 switches the filter off.
  if (self->subclassId_ && self->onSubclassMessage(window, message, wParam, lParam, &result)) return result;
  return previous ? pal::callWindowProc(previous, window, message, wParam, lParam)
                  : pal::defWindowProc(window, message, wParam, lParam);
}

bool TrackbarControl::onSubclassMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                        int64_t* result) {
  // A consumed message goes no further, so a filter that takes WM_DESTROY_ also prevents the
  // removal below.
  if (filter_ && filter_->filterMessage(window, message, wParam, lParam, result)) return true;
  if (message == WM_DESTROY_ && subclassed_ && pal::isWindow(window)) removeSubclass();
  return false;
}

void TrackbarControl::removeSubclass() {
  // The slider's own procedure returns before the window's user data is cleared.
  if (previous_) pal::setWindowProcedure(hwnd_, previous_);
  pal::setWindowLongPtr(hwnd_, GWLP_USERDATA_, 0);
  subclassed_ = false;
  subclassId_ = 0;
}

}  // namespace uilib
