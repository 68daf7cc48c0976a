// The join by meeting id as the launcher main UI runs it on the launcher UI thread: the launcher
// asks for the id (eGetMeetingId), the dialog's OK raises verifyMeetingIdEvent, and the
// launcher's verdict (eVerifyMeetingIdStatus) shows the join wait box (0), closes the dialog (1)
// or tells the customer why the id did not do (2 to 5) and leaves the dialog open for a new try.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "customerui/launcher/LauncherDialogs.h"
#include "customerui/launcher/LauncherUIInterfaces.h"
#include "uilib/wait/WaitDialog.h"

namespace UICustomerLauncher {

// The join wait box over `parent`: an open one comes to the front; otherwise one runs `task`
// modally and is freed when it ends.
void showJoinWaitBox(std::unique_ptr<uilib::WaitDialog>& holder, pal::WindowHandle parent,
                     std::shared_ptr<uilib::IWaitWork> task);

class MeetingIdFlow {
 public:
  // A message over the dialog: the text (already formatted) and the title id.
  using MessageShower = std::function<void(pal::WindowHandle owner, const ZTString& text, uint32_t titleId)>;

  MeetingIdFlow(IUICustomerLauncherEventSink& events, pal::WindowHandle tray);
  ~MeetingIdFlow();
  void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }

  // Runs the dialog modally; returns when it ended.
  void getMeetingId(const ZTContainer& payload);
  void verifyMeetingIdStatus(const ZTContainer& payload);
  // Ends an open dialog with `result` (1 counts as cancelled).
  void closeDialog(int32_t result) {
    if (dialog_) dialog_->closeWithResult(result);
  }
  bool dialogOpen() const { return dialog_ != nullptr; }
  bool waiting() const { return wait_ != nullptr; }
  pal::WindowHandle dialogWindow() const { return dialog_ ? dialog_->getHandle() : 0; }

 private:
  void verifyMeetingID(UIGetMeetingID& dialog);
  void closeWaitBox();

  IUICustomerLauncherEventSink& events_;
  pal::WindowHandle tray_;
  std::unique_ptr<UIGetMeetingID> dialog_;
  std::unique_ptr<uilib::WaitDialog> wait_;
  MessageShower showMessage_;
};

}  // namespace UICustomerLauncher
