// The dialog frame's modal loop, modeless creation, ending and initial focus.
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTResult.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/DialogFrame.h"

namespace uilib {

using namespace pal::win32;

namespace {

bool focusTarget(pal::WindowHandle window) {
  const auto style = static_cast<uint32_t>(pal::getWindowLongPtr(window, GWL_STYLE_));
  return (style & WS_TABSTOP_) && pal::isWindowEnabled(window) && pal::isWindowVisible(window);
}

// The first tab stop in z-order; a window with children that is no target is searched instead
// of its later siblings.
pal::WindowHandle searchFocus(pal::WindowHandle parent, pal::WindowHandle skip) {
  for (pal::WindowHandle child : pal::childWindows(parent)) {
    if (child == skip) continue;
    if (focusTarget(child)) return child;
    if (!pal::childWindows(child).empty()) return searchFocus(child, skip);
  }
  return 0;
}

// The visible, enabled top-level windows of the calling thread but `except`, now disabled.
std::vector<pal::WindowHandle> disableOthers(pal::WindowHandle except) {
  std::vector<pal::WindowHandle> disabled;
  const uint32_t thread = pal::currentThreadId();
  for (pal::WindowHandle w : pal::childWindows(0)) {
    if (w == except || pal::windowThreadId(w) != thread) continue;
    if (!pal::isWindowVisible(w) || !pal::isWindowEnabled(w)) continue;
    pal::enableWindow(w, false);
    disabled.push_back(w);
  }
  return disabled;
}

}  // namespace

int32_t DialogFrame::runModal(pal::WindowHandle owner) {
  modeless_ = false;
  closed_ = false;
  const pal::WindowHandle window = createDialog(owner);
  if (window && getHwnd() != window) bind(window);
  if (!window) {
    ztResultFromWin32(u"DialogFrame::runModal()", static_cast<int32_t>(pal::lastError())).logWarning();
    return 0;
  }
  const pal::WindowHandle active = pal::foregroundWindow();
  if (const pal::WindowHandle capture = pal::getCapture()) {
    pal::sendMessage(capture, WM_CANCELMODE_, 0, 0);
    pal::releaseCapture();
  }
  const std::vector<pal::WindowHandle> disabled = disableOthers(window);
  recoverVisibility(window, true);
  while (!closed_) {
    pal::Message m;
    if (!pal::getMessage(m)) {
      pal::postQuit(static_cast<int32_t>(m.wParam));  // the caller's loop must see the quit too
      break;
    }
    if (!CDialog::isDialogMessage(m, true)) pal::dispatchMessage(m);
  }
  for (pal::WindowHandle w : disabled)
    if (pal::isWindow(w)) pal::enableWindow(w, true);
  if (active && pal::isWindow(active)) pal::setForegroundWindow(active);
  unbind();
  if (pal::isWindow(window)) pal::destroyWindow(window);
  return result_;
}

pal::WindowHandle DialogFrame::createModeless(pal::WindowHandle owner) {
  modeless_ = true;
  const pal::WindowHandle window = createDialog(owner);
  if (!window) return 0;
  if (getHwnd() != window) bind(window);
  recoverVisibility(window, false);
  return window;
}

void DialogFrame::endDialog(int32_t result) {
  result_ = result;
  closed_ = true;
}

void DialogFrame::setTitle(const ZTString& title) {
  pal::setWindowText(getHwnd(), title.c_str());
  captionBar_.setText(title);
  captionBar_.redraw();
}

void DialogFrame::initialFocus() {
  const pal::WindowHandle window = getHwnd();
  const pal::WindowHandle focus = pal::getFocus();
  const pal::WindowHandle bar = captionBar_.getHwnd();
  const bool onBar = focus && (focus == bar || pal::isChild(bar, focus));
  if (focus && focus != window && !onBar) return;
  const pal::WindowHandle target = searchFocus(window, bar);
  if (!target) return;
  pal::setForegroundWindow(window);
  pal::setFocus(target);
}

}  // namespace uilib
