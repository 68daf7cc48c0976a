#include "capture/annotation/ZTAnnotationTool.h"

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"

ZTResult ZTStampTool::drawPoint(ZTPoint point) {
  moveTo(point);
  show(true);
  return ZTError::eNoError;
}

ZTResult ZTStampTool::setOwner(uint32_t participant, uint32_t color, bool) {
  owner_ = participant;
  color_ = color;
  return ZTError::eNoError;
}

ZTResult ZTAnnotationEngine::resetLocalAnnotation() {
  if (stamp_) stamp_->show(false);
  if (toolbox_) toolbox_->reset();
  return ZTError::eNoError;
}

void ZTAnnotationEngine::setCaptureRect(const ZTRect& rect) {
  if (toolbox_) toolbox_->setCaptureRect(rect);
}

void ZTAnnotationEngine::setOwnerWindow(uint64_t window) {
  if (toolbox_) toolbox_->setOwnerWindow(window);
}

void ZTAnnotationEngine::setDisplayBPP(int32_t bits) {
  if (toolbox_) toolbox_->setDisplayBPP(bits);
}

void ZTTransparentWindow::setRect(const ZTRect& r) {
  pal::setWindowPos(window_, 0, r.left, r.top, r.width(), r.height(),
                    pal::win32::SWP_NOZORDER_ | pal::win32::SWP_NOACTIVATE_ | pal::win32::SWP_FRAMECHANGED_);
}

void ZTTransparentWindow::show(bool visible) {
  if (!visible) {
    pal::showWindow(window_, pal::win32::SW_HIDE_);
  } else if (displayBpp_ > 8 && !pal::isWindowVisible(window_)) {
    pal::showWindow(window_, pal::win32::SW_SHOW_);
  }
}

ZTResult MulticastChannelsManager::init(Parts parts, Stop stop) {
  if (initialised_) return ZTError::ePreconditionFailed;
  initialised_ = true;
  parts_ = std::move(parts);
  stop_ = stop;
  return ZTError::eNoError;
}

void MulticastChannelsManager::teardown() {
  parts_.publisher.reset();
  if (parts_.sharedSpace) {
    if (stop_) stop_(parts_.sharedSpace);
    parts_.sharedSpace.reset();
  }
  parts_.session.reset();
}
