// The main window's part in sharing this computer's screen: while the expert sees it, the
// expert's host preferences switch display effects off (put back when the sharing ends), and a
// change of who controls the screen is told in a balloon over the viewer.
#include <new>

#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/MainWindow.h"
#include "customerui/viewer/CustomerViewer.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "uilib/effects/DesktopPreferences.h"
#include "uilib/sysmsg/SystemMessage.h"

namespace {

constexpr int32_t kPresenting = 10;
constexpr int32_t kNoticeAboveBottom = 72;
constexpr uint8_t kNoticeAlpha = 230;

ZTString text(uint32_t id) {
  ZTString t;
  t.fromRes(id, u"");
  return t;
}

}  // namespace

void MainWindow::applyHostPreferences() {
  if (!desktopPreferences_) {
    desktopPreferences_.reset(new (std::nothrow) uilib::DesktopPreferences());
    if (!desktopPreferences_) {
      ztLogResultAt(ZTLogLevel::eWarning, ZTResultCode(ZTError::eNoMemory), ZT_HERE);
      return;
    }
  }
  uilib::DesktopPreferences::applyHostPreferences(static_cast<uint32_t>(screenSharing_->getHostPreferences()));
}

ZTResult MainWindow::onPresentingStarted(void*) {
  pal::enableWindow(child(kButtonIds[0]), true);
  if (!screenSharing_) return ZTError::eNotInitialized;
  applyHostPreferences();
  return ZTError::eNoError;
}

ZTResult MainWindow::onPresentingEnded(void*) {
  desktopPreferences_.reset();
  pal::enableWindow(child(kButtonIds[0]), false);
  return ZTError::eNoError;
}

ZTResult MainWindow::onPreferencesChanged(void*) {
  if (!screenSharing_) return ZTError::eNotInitialized;
  if (screenSharing_->getState() == kPresenting) applyHostPreferences();
  return ZTError::eNoError;
}

ZTResult MainWindow::onControllerChanged(void*) {
  if (!screenSharing_) return ZTError::eNotInitialized;
  if (!viewer_ || !viewer_->getHwnd()) return ZTError::eNoError;
  if (!controlNotice_) {
    auto notice = std::unique_ptr<uilib::SystemMessage>(new (std::nothrow) uilib::SystemMessage());
    if (!notice || !notice->init(getModule(), viewer_->canvasWindow(), 0, kNoticeAlpha)) {
      ztLogResultAt(ZTLogLevel::eWarning, ZTResultCode(ZTError::eNoMemory), ZT_HERE);
      return ZTError::eNoMemory;
    }
    controlNotice_ = std::move(notice);
  }
  ZTString message = text(screenSharing_->isLocalController() ? 38031 : 38030);
  message += u" ";
  message += text(37998);
  controlNotice_->setMessage(0, ZTString(), message);
  pal::Rect viewer;
  pal::getWindowRect(viewer_->getHwnd(), viewer);
  controlNotice_->setPosition(viewer.left + (viewer.width() - controlNotice_->getWidth()) / 2,
                              viewer.bottom - kNoticeAboveBottom);
  controlNotice_->startTimer();
  controlNotice_->showMessage();
  return ZTError::eNoError;
}
