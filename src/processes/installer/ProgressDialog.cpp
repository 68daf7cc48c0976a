#include "processes/installer/ProgressDialog.h"

#include <system_error>

#include "pal/gui/PalGuiClassStyle.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiProgress.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSettings.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"
#include "runtime/platform/ZTResourceLibrary.h"

using namespace pal::win32;

namespace {

constexpr int32_t kCancelButton = 2;
constexpr int32_t kResultClosed = 2;
constexpr int32_t kResultCancelled = 3;

bool eventIsSet(pal::Handle event) { return pal::waitOne(event, 0) == WAIT_OBJECT_0_; }

// The icon-title font, semi-bold and 11 pixels high.
pal::FontHandle headingFontFor() {
  pal::LogFont font;
  if (!pal::systemParametersInfo(SPI_GETICONTITLELOGFONT_, sizeof font, &font, 0)) font = pal::LogFont();
  font.height = -11;
  font.weight = 600;
  return pal::createFontIndirect(font);
}

}  // namespace

void CancelNotifier::cancel() {
  if (event_) pal::setEvent(event_);
}

ProgressDialog::ProgressDialog(int32_t templateId, int32_t headingId, int32_t textId, int32_t barId, int32_t iconId,
                               uint32_t closeGraceMs, CancelNotifier* notifier, uint32_t showDelayMs)
    : CDialog(templateId, true, 0),
      notifier_(notifier),
      headingId_(headingId),
      textId_(textId),
      barId_(barId),
      iconId_(iconId),
      closeGraceMs_(closeGraceMs),
      showDelayMs_(showDelayMs),
      started_(pal::makeEvent(pal::EventReset::Auto, false)),
      closeEvent_(pal::makeEvent(pal::EventReset::Auto, false)) {
  setResult(1);
  pal::initCommonControlsEx(ICC_PROGRESS_CLASS_);
}

ProgressDialog::~ProgressDialog() {
  stop();
  if (headingFont_) pal::deleteObject(headingFont_);
  if (started_) pal::closeHandle(started_);
  if (closeEvent_) pal::closeHandle(closeEvent_);
}

bool ProgressDialog::start() {
  if (!started_ || !closeEvent_ || thread_.joinable()) return false;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  pal::waitOne(started_, INFINITE_);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return windowMade_ || closeGraceMs_ > 0;
}

void ProgressDialog::run() {
  if (closeGraceMs_ > 0) {
    pal::setEvent(started_);
    if (pal::waitOne(closeEvent_, closeGraceMs_) == WAIT_OBJECT_0_) return;
  }
  const pal::WindowHandle window = createModeless(0, 0);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    windowMade_ = window != 0;
  }
  pal::setEvent(started_);
  if (!window) return;
  pal::Message message;
  while (pal::getMessage(message))
    if (!CDialog::isDialogMessage(message, false)) pal::dispatchMessage(message);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (getResult() == kResultCancelled && notifier_ && notifier_->canCancel()) notifier_->cancel();
}

void ProgressDialog::stop() {
  if (!thread_.joinable()) return;
  pal::setEvent(closeEvent_);
  if (const pal::WindowHandle w = window()) pal::postWindowMessage(w, kCloseMessage, 0, 0);
  thread_.join();
}

pal::WindowHandle ProgressDialog::window() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return getHandle();
}

void ProgressDialog::setHeading(const ZTString& text) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  heading_ = text;
  if (const pal::WindowHandle w = getHandle(); w && headingId_)
    pal::setWindowText(pal::getDlgItem(w, headingId_), heading_.c_str());
}

void ProgressDialog::setText(const ZTString& text) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  text_ = text;
  if (const pal::WindowHandle w = getHandle(); w && textId_)
    pal::setWindowText(pal::getDlgItem(w, textId_), text_.c_str());
}

void ProgressDialog::setProgress(double fraction) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto position = static_cast<int32_t>(fraction * kRange);
  if (position == position_) return;
  position_ = position;
  if (progressControl_) pal::postWindowMessage(progressControl_, PBM_SETPOS_, static_cast<uint64_t>(position_), 0);
}

int32_t ProgressDialog::position() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return position_;
}

void ProgressDialog::disableCancel() {
  pal::WindowHandle w = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    notifier_ = nullptr;
    w = getHandle();
  }
  // Outside the lock: enabling sends to the UI thread, which may be waiting for the lock.
  if (w) pal::enableWindow(pal::getDlgItem(w, kCancelButton), false);
}

bool ProgressDialog::onInitialize() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const pal::WindowHandle dialog = getHandle();
  if (eventIsSet(closeEvent_)) pal::postWindowMessage(dialog, kCloseMessage, 0, 0);
  if (iconId_) {
    const pal::ResourceModule* module = ZTResourceLibrary::getModuleHandle();
    const auto id = static_cast<uint32_t>(iconId_);
    pal::sendMessage(dialog, WM_SETICON_, ICON_SMALL_,
                     static_cast<int64_t>(pal::loadIconResource(module, id, pal::getSystemMetrics(SM_CXSMICON_),
                                                                pal::getSystemMetrics(SM_CYSMICON_), 0)));
    pal::sendMessage(dialog, WM_SETICON_, ICON_BIG_,
                     static_cast<int64_t>(pal::loadIconResource(module, id, pal::getSystemMetrics(SM_CXICON_),
                                                                pal::getSystemMetrics(SM_CYICON_), 0)));
  }
  if (!notifier_) pal::enableWindow(pal::getDlgItem(dialog, kCancelButton), false);
  progressControl_ = barId_ ? pal::getDlgItem(dialog, barId_) : 0;
  if (showDelayMs_ > 0 && pal::setTimer(dialog, kShowTimer, showDelayMs_) != 0)
    timerId_ = kShowTimer;
  else
    showNow();
  initializeTexts(dialog);
  if (progressControl_) {
    pal::postWindowMessage(progressControl_, PBM_SETRANGE_, 0, static_cast<int64_t>(kRange) << 16);
    pal::postWindowMessage(progressControl_, PBM_SETPOS_, static_cast<uint64_t>(position_), 0);
  }
  return true;
}

void ProgressDialog::initializeTexts(pal::WindowHandle dialog) {
  if (const pal::WindowHandle heading = headingId_ ? pal::getDlgItem(dialog, headingId_) : 0) {
    pal::setWindowText(heading, heading_.c_str());
    if (!headingFont_) headingFont_ = headingFontFor();
    if (headingFont_) pal::sendMessage(heading, WM_SETFONT_, headingFont_, 0);
  }
  if (const pal::WindowHandle text = textId_ ? pal::getDlgItem(dialog, textId_) : 0)
    pal::setWindowText(text, text_.c_str());
}

void ProgressDialog::showNow() {
  show(true);
  setForegroundWindow();
}

bool ProgressDialog::onTimer(uint64_t timerId) {
  if (timerId != kShowTimer) return false;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  pal::killTimer(getHandle(), kShowTimer);
  timerId_ = 0;
  showNow();
  return true;
}

bool ProgressDialog::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                               int64_t& result) {
  if (message != kCloseMessage) return CDialog::onMessage(window, message, wParam, lParam, result);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  closeWithResult(kResultClosed);
  result = 0;
  return true;
}

bool ProgressDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle) { return code == 0 && onButton(id); }

bool ProgressDialog::onButton(int32_t id) { return id == kCancelButton && onCancel(); }

bool ProgressDialog::onCancel() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return closeWithResult(kResultCancelled);
}

void ProgressDialog::finish() {
  // The window goes under the lock too: the main thread asks for it.
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (timerId_) pal::killTimer(getHandle(), timerId_);
  timerId_ = 0;
  progressControl_ = 0;
  pal::postQuit(0);
  CDialog::finish();
}
