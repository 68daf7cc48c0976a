#include "uilib/wait/WaitDialog.h"

#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTLog.h"

namespace uilib {

using namespace pal::win32;

WaitDialog::~WaitDialog() {
  ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - closed", u"WaitDialog::~WaitDialog()");
  work_.reset();
  message_.clear();
  title_.clear();
}

ZTResult WaitDialog::run(pal::WindowHandle owner, std::shared_ptr<IWaitWork> work, const ZTString& title,
                         const ZTString& message, int32_t creationFlag) {
  work_ = std::move(work);
  title_ = title;
  message_ = message;
  return ZTResultCode(runModal(owner, creationFlag));
}

bool WaitDialog::onInitialize() {
  const pal::WindowHandle window = getHandle();
  pal::enableMenuItem(pal::getSystemMenu(window, false), SC_CLOSE_, MF_BYCOMMAND_ | MF_GRAYED_);
  setTitle(title_);
  pal::setWindowText(pal::getDlgItem(window, kMessageControl), message_.c_str());
  pal::showWindow(window, SW_SHOW_);
  pal::postWindowMessage(window, kStartMessage, 0, 0);
  return true;
}

bool WaitDialog::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                           int64_t& result) {
  if (message != kStartMessage) return CDialog::onMessage(window, message, wParam, lParam, result);
  // Paint the dialog before the work blocks the thread.
  pal::Message queued;
  while (pal::peekMessage(queued)) pal::dispatchMessage(queued);
  if (work_) {
    const ZTResult outcome = work_->run();
    if (outcome.isError()) ztLogResultAt(ZTLogLevel::eWarning, outcome, ZT_HERE);
  }
  result = 0;
  return true;
}

}  // namespace uilib
