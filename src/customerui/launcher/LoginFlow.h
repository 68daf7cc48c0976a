// The account login as the launcher main UI runs it on the launcher UI thread: the launcher asks
// for it (eShowLogin), the dialog's OK raises verifyLoginEvent under the login wait box, and the
// launcher's verdict (eVerifyLoginStatus) ends the wait, tells the customer and closes the dialog
// or leaves it open with the password cleared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "customerui/launcher/LauncherDialogs.h"
#include "customerui/launcher/LauncherUIInterfaces.h"

namespace UICustomerLauncher {

class LoginFlow {
 public:
  // A message over the login dialog: its text, title id and icon kind.
  using MessageShower = std::function<void(pal::WindowHandle owner, const ZTString& text, uint32_t titleId, int32_t icon)>;

  // The account message over the login dialog, from its header, message, button and address.
  using AccountShower = std::function<void(pal::WindowHandle owner, const ZTContainer& info)>;

  LoginFlow(IUICustomerLauncherEventSink& events, pal::WindowHandle tray);
  void setMessageShower(MessageShower shower) { showMessage_ = std::move(shower); }
  void setAccountShower(AccountShower shower) { showAccount_ = std::move(shower); }

  // Runs the dialog modally; returns when it ended.
  void showLogin(const ZTContainer& payload);
  void verifyLoginStatus(const ZTContainer& payload);
  bool dialogOpen() const { return dialog_ != nullptr; }
  UILogin* dialog() const { return dialog_.get(); }

 private:
  IUICustomerLauncherEventSink& events_;
  pal::WindowHandle tray_;
  std::unique_ptr<UILogin> dialog_;
  MessageShower showMessage_;
  AccountShower showAccount_;
};

}  // namespace UICustomerLauncher
