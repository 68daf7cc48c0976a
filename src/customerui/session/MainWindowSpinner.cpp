// The session window's spinner: the busy indicator beside the compact title while the session
// connects, with the bundle's twelve frames on the indicator's own timer.
#include <algorithm>

#include "customerui/session/MainWindow.h"
#include "customerui/viewer/ViewerSpinner.h"
#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"

// The face below the banner: the title shows while the strip does not, centred where it would lie.
pal::Rect MainWindow::titleArea() const {
  pal::Rect area = face();
  area.top += bannerShown_ ? kBannerHeight : 0;
  return area;
}

bool MainWindow::createSpinner(pal::WindowHandle window) {
  if (!spinnerControl_.create(window)) {
    ztLogResultAt(ZTLogLevel::eError,
                  ztResultFromWin32(u"MainWindow::onCreate()", static_cast<int32_t>(pal::lastError())), ZT_HERE);
    return false;
  }
  viewerspinner::addFrames(spinnerControl_);
  spinnerControl_.setPainter(&spinnerRepaint_);
  return true;
}

// The spinner, 8 pixels and the title are centred as one across the title area, the spinner
// centred vertically in it. It shows in compact mode only and turns while it is on.
void MainWindow::placeSpinner() {
  const pal::Rect area = titleArea();
  const pal::Size frame = spinnerControl_.getFrameSize();
  pal::Size text{0, 0};
  const pal::WindowHandle w = getHwnd();
  if (const pal::DcHandle dc = pal::getDC(w)) {
    const pal::GdiObject old = pal::selectObject(dc, titleFont_);
    pal::getTextExtentPoint(dc, title_.c_str(), title_.length(), text);
    pal::selectObject(dc, old);
    pal::releaseDC(w, dc);
  }
  const int32_t left = std::max(area.left, area.left + (area.width() - frame.cx - 8 - text.cx) / 2);
  const int32_t top = area.top + (area.height() - frame.cy) / 2;
  // The window repaints as a whole after a change; the element need not ask for it.
  spinnerControl_.setRedrawSuspended(true);
  spinnerControl_.setBounds(left, top, left + frame.cx, top + frame.cy);
  spinnerControl_.setVisible(spinner_ && compact_);
  spinnerControl_.setRedrawSuspended(false);
  spinnerControl_.setRunning(spinner_);
}

void MainWindow::SpinnerRepaint::paint(pal::DcHandle, const pal::Rect& area) {
  if (!element_.isVisible()) return;
  pal::invalidateRect(element_.getOwner(), &area, false);
  pal::updateWindow(element_.getOwner());
}
