#include "customerui/launcher/LoginFlow.h"

#include "pal/gui/PalGuiDialog.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "uilib/dialog/CMessageDialog.h"

namespace UICustomerLauncher {

namespace {
constexpr int32_t kLoginCancelledEvent = 22;
constexpr int32_t kVerifyLogin = 23;
constexpr int32_t kShowLogin = 30;
constexpr int32_t kLockOutDefaultMinutes = 5;
}  // namespace

LoginFlow::LoginFlow(IUICustomerLauncherEventSink& events, pal::WindowHandle tray) : events_(events), tray_(tray) {
  showMessage_ = [](pal::WindowHandle owner, const ZTString& text, uint32_t titleId, int32_t icon) {
    uilib::showMessageEx(owner, 16071, resourceText(titleId), text, 0, true, icon);
  };
}

void LoginFlow::showLogin(const ZTContainer& payload) {
  if (tray_) ZTWin32Utils::forceForegroundWindow(tray_, false);
  if (dialog_) {
    dialog_->setForegroundWindow();
    return;
  }
  dialog_ = std::make_unique<UILogin>(true, payload, [this](const ZTContainer& filled) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - notifying login info", u"MainUI::verifyLogin()");
    events_.dispatchEvent(kVerifyLogin, filled);
  });
  const int32_t result = dialog_->runModal(tray_);
  dialog_.reset();
  if (result != 0) events_.dispatchEvent(kLoginCancelledEvent, int32_t(kShowLogin));
}

void LoginFlow::verifyLoginStatus(const ZTContainer& payload) {
  if (!dialog_) return;
  int32_t minutes = 0, status = 0, capability = 0;
  payload.getInt32(u"LockOutMinutes", minutes);
  payload.getInt32(u"LoginStatus", status);
  int32_t kind = 4;
  bool close = true;
  ZTString text;
  switch (status) {
    case 1:
      text.format(resourceText(411).c_str(), minutes > 0 ? minutes : kLockOutDefaultMinutes);
      break;
    case 2:
      text = resourceText(413);
      close = false;
      break;
    case 3:
      text = resourceText(410);
      close = false;
      break;
    case 4:
      text.format(resourceText(38172).c_str(), resourceText(193).c_str());
      break;
    default:
      break;
  }
  dialog_->closeWaitBox();
  bool active = true;
  if (!payload.getInt32(u"UnattendedSupportCapability", capability).isError() && capability != 0) {
    text = resourceText(38175);
    kind = 2;
    close = true;
  } else if (!payload.getBool(u"AccountActive", active).isError() && !active) {
    ZTContainer info;
    info.setString(u"MessageHeader", resourceText(38180));
    info.setString(u"Message", resourceText(38188));
    info.setString(u"ButtonLabel", resourceText(38187));
    ZTString url;
    payload.getString(u"AccountUrl", url);
    info.setString(u"Url", url);
    if (showAccount_) showAccount_(dialog_->getHandle(), info);
  }
  if (!text.empty()) {
    dialog_->setForegroundWindow();
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - message: %s", u"MainUI::verifyLoginStatus()", text.c_str());
    showMessage_(dialog_->getHandle(), text, kind == 2 ? 16036 : 16033, kind);
    if (!close) pal::setWindowText(pal::getDlgItem(dialog_->getHandle(), UILogin::kPassword), u"");
  }
  if (close) dialog_->closeWithResult(0);
}

}  // namespace UICustomerLauncher
