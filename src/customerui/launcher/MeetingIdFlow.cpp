#include "customerui/launcher/MeetingIdFlow.h"

#include "customerui/launcher/MeetingIdFormat.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "uilib/dialog/CMessageDialog.h"

namespace UICustomerLauncher {

namespace {

constexpr int32_t kMeetingIdCancelledEvent = 22;
constexpr int32_t kVerifyMeetingId = 20;
constexpr int32_t kGetMeetingId = 27;
constexpr uint32_t kJoinVerifying = 40967;

// Every window of the UI thread hears that a join is being verified.
void announceJoinVerifying() {
  const uint32_t thread = pal::currentThreadId();
  for (const pal::WindowHandle window : pal::topLevelWindows())
    if (pal::windowThreadId(window) == thread) pal::sendMessage(window, kJoinVerifying, 0, 0);
}

// The join itself is the launcher's: the box only waits for its verdict.
class NoWork : public uilib::IWaitWork {
 public:
  ZTResult run() override { return ZTError::eNoError; }
};

}  // namespace

void showJoinWaitBox(std::unique_ptr<uilib::WaitDialog>& holder, pal::WindowHandle parent,
                     std::shared_ptr<uilib::IWaitWork> task) {
  if (holder) {
    holder->setForegroundWindow();
    return;
  }
  ZTString text = resourceText(16045);
  text.append(u"\n");
  text.append(resourceText(33000));
  holder = std::make_unique<uilib::WaitDialog>();
  holder->run(parent, std::move(task), resourceText(281), text, 0);
  holder.reset();
}

MeetingIdFlow::MeetingIdFlow(IUICustomerLauncherEventSink& events, pal::WindowHandle tray)
    : events_(events), tray_(tray) {
  showMessage_ = [](pal::WindowHandle owner, const ZTString& text, uint32_t titleId) {
    uilib::showMessageEx(owner, 16071, resourceText(titleId), text, 0, true, 4);
  };
}

MeetingIdFlow::~MeetingIdFlow() { closeWaitBox(); }

void MeetingIdFlow::closeWaitBox() {
  if (wait_) wait_->closeWithResult(1);
}

void MeetingIdFlow::getMeetingId(const ZTContainer& payload) {
  closeWaitBox();
  if (tray_) ZTWin32Utils::forceForegroundWindow(tray_, false);
  if (dialog_ && dialog_->getHandle()) {
    dialog_->show(true);
    dialog_->setForegroundWindow();
    return;
  }
  ZTString name;
  payload.getString(u"CustomerName", name);
  dialog_ = std::make_unique<UIGetMeetingID>(true, [this](UIGetMeetingID& d) { verifyMeetingID(d); }, name);
  const int32_t result = dialog_->runModal(tray_);
  dialog_.reset();
  if (result != 0) events_.dispatchEvent(kMeetingIdCancelledEvent, int32_t(kGetMeetingId));
}

void MeetingIdFlow::verifyMeetingID(UIGetMeetingID& dialog) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - notifying verify meeting id info", u"MainUI::verifyMeetingID()");
  ZTContainer info;
  info.setInt64(u"MeetingID", dialog.getMeetingId());
  info.setString(u"CustomerName", dialog.getName());
  events_.dispatchEvent(kVerifyMeetingId, info);
}

void MeetingIdFlow::verifyMeetingIdStatus(const ZTContainer& payload) {
  int32_t status = -1;
  bool close = false;
  int64_t meetingId = 0;
  payload.getInt32(u"Status", status);
  payload.getBool(u"CloseDialog", close);
  payload.getInt64(u"MeetingID", meetingId);
  if (status != 0) closeWaitBox();
  if (dialog_) dialog_->setForegroundWindow();
  if (dialog_ && (close || status == 1)) dialog_->closeWithResult(0);
  ZTString id;
  id.format(u"%lld", static_cast<long long>(meetingId));
  ZTString text;
  switch (status) {
    case 0:
      announceJoinVerifying();
      if (dialog_) showJoinWaitBox(wait_, dialog_->getHandle(), std::make_shared<NoWork>());
      return;
    case 2:
    case 3:
      text.format(resourceText(status == 2 ? 414 : 755).c_str(), formatMeetingId(id).c_str());
      break;
    case 4:
      text = resourceText(413);
      break;
    case 5:
      text = resourceText(422);
      break;
    default:
      return;
  }
  if (!text.empty()) showMessage_(dialog_ ? dialog_->getHandle() : tray_, text, 16046);
}

}  // namespace UICustomerLauncher
