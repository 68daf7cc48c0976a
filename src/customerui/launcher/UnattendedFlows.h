// The unattended-support commands as the launcher main UI runs them on the launcher UI thread:
// registering the computer and the launcher's verdict, the change of the access code, a
// representative's install request (and its withdrawal), the replacement of the representative,
// who the representative is, the update of the stored Windows password, the connection prompt of
// an unattended session and the notice that unattended support was removed. At most one dialog
// of each kind is open; a second request brings it to the front.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "customerui/launcher/LauncherDialogs.h"
#include "customerui/launcher/LauncherUIInterfaces.h"
#include "customerui/launcher/RenameComputerDialog.h"
#include "customerui/launcher/UnattendedDialogs.h"
#include "runtime/core/ZTResult.h"

namespace UICustomerLauncher {

class UnattendedFlows {
 public:
  static constexpr int32_t kPromptSeconds = 20;
  static constexpr int32_t kBalloonMs = 8000;
  // Runs a dialog modally over the tray window and answers its result.
  using Runner = std::function<int32_t(uilib::CDialog& dialog, pal::WindowHandle owner)>;
  // A message dialog of its own template over `owner`: its title and text (empty: the
  // template's) and icon kind; answers the button.
  using Asker = std::function<int32_t(pal::WindowHandle owner, int32_t templateId, const ZTString& title,
                                      const ZTString& text, int32_t icon)>;
  // The tray's balloon: kind, time shown, title and text.
  using Balloon = std::function<void(int32_t kind, uint32_t ms, const ZTString& title, const ZTString& text)>;
  // The main UI's error message of a kind, and its account message.
  using ErrorShower = std::function<void(int32_t kind)>;
  using AccountShower = std::function<void(const ZTContainer& info)>;

  UnattendedFlows(IUICustomerLauncherEventSink& events, pal::WindowHandle tray, uilib::IDialogClosedListener* closed);
  ~UnattendedFlows();
  UnattendedFlows(const UnattendedFlows&) = delete;
  UnattendedFlows& operator=(const UnattendedFlows&) = delete;

  void setRunner(Runner runner) { run_ = std::move(runner); }
  void setAsker(Asker asker) { ask_ = std::move(asker); }
  void setBalloon(Balloon balloon) { balloon_ = std::move(balloon); }
  void setErrorShower(ErrorShower shower) { showError_ = std::move(shower); }
  void setAccountShower(AccountShower shower) { showAccount_ = std::move(shower); }

  ZTResult registerComputer(const ZTContainer& payload);
  ZTResult verifyRegisterStatus(const ZTContainer& payload);
  ZTResult changeAccessCode(const ZTContainer& payload);
  ZTResult verifyChangeAccessCodeStatus(const ZTContainer& payload);
  ZTResult repRequestToInstall(const ZTContainer& payload);
  ZTResult cancelRepRequestToInstall(const ZTContainer& payload);
  ZTResult replaceRepresentative(const ZTContainer& payload);
  ZTResult remoteRepInfo(const ZTContainer& payload);
  ZTResult showUpdateStoredPassword(const ZTContainer& payload);
  ZTResult showConnectionPrompt(const ZTContainer& payload);
  ZTResult removed();
  ZTResult changeNickname(const ZTContainer& payload);
  ZTResult verifyChangeNicknameStatus(const ZTContainer& payload);
  // The rename dialog's OK: the new name to the launcher.
  ZTResult renameComputer(const ZTContainer& payload);
  // Ends an open stored-password dialog as withdrawn.
  void cancelStoredPassword();
  // A modeless dialog of these flows was closed: true when it was one of them.
  bool onDialogClosed(int32_t templateId);

  // What is open (tests and the main UI's queries read it).
  CRegisterDialog* registerDialog() const { return register_.get(); }
  CRegisterNoAccessCodeDialog* registerNoCodeDialog() const { return registerNoCode_.get(); }
  ChangeAccessCodeDialog* changeDialog() const { return change_.get(); }
  CSetupUSCredDialog* installDialog() const { return install_.get(); }
  UpdateStoredPasswordDialog* storedPasswordDialog() const { return storedPassword_.get(); }
  RepresentativeInfoDialog* repInfoDialog() const { return repInfo_.get(); }
  TimedDialog* connectionPrompt() const { return prompt_.get(); }
  uilib::CMessageDialogEx* replaceDialog() const { return replace_.get(); }
  RenameComputerDialog* renameDialog() const { return rename_.get(); }
  const ZTContainer& registration() const { return registration_; }

 private:
  void onRegisterConfirmed();
  bool askCredentialsStatus(ZTContainer& payload, int32_t yesEvent);
  void frontTray();
  static bool bringToFront(uilib::CDialog* dialog);
  void retire(std::unique_ptr<uilib::CDialog> dialog);

  IUICustomerLauncherEventSink& events_;
  pal::WindowHandle tray_;
  uilib::IDialogClosedListener* closed_;
  ZTContainer registration_;
  ZTContainer accessCode_;
  std::unique_ptr<CRegisterDialog> register_;
  std::unique_ptr<CRegisterNoAccessCodeDialog> registerNoCode_;
  std::unique_ptr<ChangeAccessCodeDialog> change_;
  std::unique_ptr<CSetupUSCredDialog> install_;
  std::unique_ptr<UpdateStoredPasswordDialog> storedPassword_;
  std::unique_ptr<uilib::CMessageDialogEx> replace_;
  std::unique_ptr<RepresentativeInfoDialog> repInfo_;
  std::unique_ptr<TimedDialog> prompt_;
  std::unique_ptr<RenameComputerDialog> rename_;
  // Closed modeless dialogs, freed at the next command (never inside their own close).
  std::vector<std::unique_ptr<uilib::CDialog>> gone_;
  Runner run_;
  Asker ask_;
  Balloon balloon_;
  ErrorShower showError_;
  AccountShower showAccount_;
};

}  // namespace UICustomerLauncher
