// The launcher dialogs' stage: the product's resource bundle loaded from a folder of its own, and
// the golden scenes (no GoogleTest: the X11 child program uses it too).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "customerui/launcher/AboutDialog.h"
#include "customerui/launcher/AuthenticationDialog.h"
#include "customerui/launcher/LauncherDialogs.h"
#include "customerui/launcher/LauncherMessages.h"
#include "customerui/launcher/LauncherMenu.h"
#include "customerui/launcher/TrayUI.h"
#include "pal/gui/PalGuiClassStyle.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "customerui/launcher/RenameComputerDialog.h"
#include "customerui/launcher/UnattendedDialogs.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiEditCommands.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "pal/window/PalWindow.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/window/WindowHelpers.h"

namespace UICustomerLauncher::test {

class LauncherStage {
 public:
  bool open() {
    std::error_code error;
    std::filesystem::copy_file(TVQ_APP_STRINGS, folder_.file("ui.strings"), error);
    std::filesystem::copy(std::filesystem::path(TVQ_APP_STRINGS).parent_path() / "res.dialogs",
                          folder_.file("ui.dialogs"), error);
    std::filesystem::copy(std::filesystem::path(TVQ_APP_STRINGS).parent_path() / "res.menus", folder_.file("ui.menus"),
                          error);
    std::filesystem::copy(std::filesystem::path(TVQ_APP_STRINGS).parent_path() / "res.bitmaps",
                          folder_.file("ui.bitmaps"), error);
    if (ZTResourceLibrary::load(pal::utf8ToUtf16(strings()).c_str()).isError()) return false;
    ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
    uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(ZTResourceLibrary::getModuleHandle()));
    return true;
  }
  void close() {
    pump();
    uilib::CDialog::setDialogFactory(nullptr);
    ZTString::setInstance(nullptr);
    ZTResourceLibrary::unloadForTesting();
  }
  static void pump() {
    pal::Message m;
    while (pal::peekMessage(m)) pal::dispatchMessage(m);
  }
  std::string strings() const { return folder_.file("ui.strings"); }

 private:
  tvqtest::TempFolder folder_;
};

inline std::string utf8(const ZTString& text) { return pal::utf16ToUtf8(text.c_str()); }

using Look = std::function<void(const std::vector<pal::WindowHandle>& windows)>;

// The join dialog with the customer's name and a support key typed in full.
inline bool showMeetingIdScene(const Look& look) {
  UIGetMeetingID dialog(true, nullptr, u"Carla");
  if (!dialog.createModeless(0, 0)) return false;
  const pal::WindowHandle box = pal::getDlgItem(dialog.getHandle(), UIGetMeetingID::kMeetingIdControl);
  pal::setWindowText(box, u"123456789");
  pal::sendMessage(dialog.getHandle(), pal::win32::WM_COMMAND_,
                   (uint64_t(pal::win32::EN_CHANGE_) << 16) | uint64_t(UIGetMeetingID::kMeetingIdControl), int64_t(box));
  LauncherStage::pump();
  uilib::redrawWindow(dialog.getHandle(), pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
  look({dialog.getHandle()});
  dialog.closeWithResult(1);
  return true;
}

// The register dialog after OK with a code too short: the code refused, its frame red and the tip
// beside it (where an edit box shows no balloon, the toolkit's tip is a small message window).
inline bool showRegisterScene(const Look& look) {
  std::unique_ptr<uilib::CMessageDialogEx> tip;
  setEditTipShower([&](pal::WindowHandle dialog, pal::WindowHandle, const ZTString& title, const ZTString& text) {
    tip = std::make_unique<uilib::CMessageDialogEx>(10004, true, 4);
    tip->setTitle(title);
    if (!tip->createModeless(dialog, 0)) return;
    tip->setMessage(text);
    pal::Rect r;
    pal::getWindowRect(dialog, r);
    pal::setWindowPos(tip->getHandle(), 0, r.right + 8, r.top, 0, 0,
                      pal::win32::SWP_NOSIZE_ | pal::win32::SWP_NOZORDER_ | pal::win32::SWP_NOACTIVATE_);
  });
  CRegisterDialog dialog(nullptr);
  dialog.setNickname(u"Front desk");
  const bool made = dialog.createModeless(0, 0) != 0;
  if (made) {
    const pal::WindowHandle box = pal::getDlgItem(dialog.getHandle(), CRegisterDialog::kCode);
    pal::setWindowText(box, u"abc12");
    pal::sendMessage(dialog.getHandle(), pal::win32::WM_COMMAND_,
                     (uint64_t(pal::win32::EN_CHANGE_) << 16) | uint64_t(CRegisterDialog::kCode), int64_t(box));
    pal::sendMessage(dialog.getHandle(), pal::win32::WM_COMMAND_, uint64_t(pal::win32::IDOK_), 0);
  }
  setEditTipShower(nullptr);
  if (!made || !tip) return false;
  LauncherStage::pump();
  for (const pal::WindowHandle w : {dialog.getHandle(), tip->getHandle()})
    uilib::redrawWindow(w, pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
  look({dialog.getHandle(), tip->getHandle()});
  tip->closeWithResult(1);
  dialog.closeWithResult(2);
  return true;
}

// The rename dialog after the launcher answered that another computer has the name.
inline bool showRenameDuplicateScene(const Look& look) {
  RenameComputerDialog dialog(nullptr);
  ZTContainer payload;
  payload.setString(u"Nickname", u"Front desk");
  dialog.setPayload(payload);
  if (!dialog.createModeless(0, 0)) return false;
  ZTContainer taken;
  taken.setResult(u"Result", ZTResult(RenameComputerDialog::kNameTaken));
  dialog.computerRenamed(taken);
  pal::setWindowText(pal::getDlgItem(dialog.getHandle(), RenameComputerDialog::kName), u"Reception");
  LauncherStage::pump();
  uilib::redrawWindow(dialog.getHandle(), pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
  look({dialog.getHandle()});
  dialog.closeWithResult(2);
  return true;
}

// The about dialog of a connected launcher with two gateways.
inline bool showAboutScene(const Look& look) {
  CAboutDialog dialog(u"Connected", u"gw1.example.org,gw2.example.org", u"Online");
  if (!dialog.createModeless(0, 0)) return false;
  LauncherStage::pump();
  uilib::redrawWindow(dialog.getHandle(), pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
  look({dialog.getHandle()});
  dialog.closeWithResult(1);
  return true;
}

// A dialog made modeless over nothing, looked at once painted, then closed with `result`.
inline bool lookAtModeless(uilib::CDialog& dialog, const Look& look, int32_t result,
                           const std::function<void()>& fill = nullptr) {
  if (!dialog.createModeless(0, 0)) return false;
  if (fill) fill();
  LauncherStage::pump();
  uilib::redrawWindow(dialog.getHandle(), pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
  look({dialog.getHandle()});
  dialog.closeWithResult(result);
  return true;
}

// The notice the base UI shows when the service's certificate has expired (its own texts).
inline bool showCertificateExpiredScene(const Look& look) {
  uilib::CMessageDialog dialog(261, true, 4);
  return lookAtModeless(dialog, look, 1);
}

// An error message in the launcher's error template: the connection failure of kind 0.
inline bool showErrorMessageScene(const Look& look) {
  uilib::CMessageDialogEx dialog(16071, true, 4);
  dialog.setTitle(resourceText(16038));
  return lookAtModeless(dialog, look, 1, [&] { dialog.setMessage(resourceText(16039)); });
}

// The one-button message with a title and a text of its own.
inline bool showOneButtonScene(const Look& look) {
  OneButtonMessage dialog(true, u"Front desk", u"This computer is ready for your support technician.", false);
  return lookAtModeless(dialog, look, 1);
}

// The ids the launcher's base UI gives the proxy dialog.
inline void setLauncherIds(CAuthenticationDialog& dialog) {
  using Dlg = CAuthenticationDialog;
  const std::pair<Dlg::Id, int32_t> ids[] = {{Dlg::kBasicTemplate, 230}, {Dlg::kNtlmTemplate, 231},
                                             {Dlg::kUserName, 2002},     {Dlg::kPassword, 2001},
                                             {Dlg::kDomain, 2005},       {Dlg::kSave, 2003},
                                             {Dlg::kSecond, 2004},       {Dlg::kMessage, 2000},
                                             {Dlg::kIcon, 101}};
  for (const auto& [which, value] : ids) dialog.setId(which, value);
}

// The proxy's request for credentials of `scheme` ("Basic" or "NTLM") as the customer first sees it.
inline bool showProxyScene(const char16_t* scheme, const Look& look) {
  CAuthenticationServiceAdapter adapter;
  CAuthenticationDialog& dialog = adapter.dialog();
  setLauncherIds(dialog);
  dialog.setTitleSuffix(u"Carla's Help");
  dialog.setAccountReader([] { return CAuthenticationDialog::Account{u"carla", u"OFFICE"}; });
  dialog.setTimer([](pal::WindowHandle, uint64_t, uint32_t) {}, [](pal::WindowHandle, uint64_t) {});
  bool shown = false;
  dialog.setRunner([&](uilib::CDialog& prompt, pal::WindowHandle parent) {
    if (!prompt.createModeless(parent, 0)) return 0;
    shown = true;
    LauncherStage::pump();
    uilib::redrawWindow(prompt.getHandle(), pal::win32::RDW_UPDATENOW_ | pal::win32::RDW_ALLCHILDREN_);
    look({prompt.getHandle()});
    pal::sendMessage(prompt.getHandle(), pal::win32::WM_COMMAND_, uint64_t(pal::win32::IDCANCEL_), 0);
    LauncherStage::pump();
    return prompt.getResult();
  });
  ZTString user, password, domain;
  bool save = false;
  adapter.acquireCredentials(scheme, u"proxy.example:3128", user, password, domain, save);
  return shown;
}

// The tray's menu as it opens for the tray that `configure` sets up: looked at once its window
// shows, then dismissed with Escape.
// The three tray menus of the golden images: closing, online with unattended support, in a session.
inline const std::vector<std::pair<const char*, std::function<void(TrayUI&)>>>& trayMenuConfigurations() {
  static const std::vector<std::pair<const char*, std::function<void(TrayUI&)>>> all = {
      {"launcher-tray-closing", [](TrayUI& tray) { tray.setState(BaseUI::kClosing, true); }},
      {"launcher-tray-online-unattended",
       [](TrayUI& tray) {
         tray.usEnabled = true;
         tray.setState(BaseUI::kOnline, true);
       }},
      {"launcher-tray-in-session",
       [](TrayUI& tray) {
         tray.usEnabled = true;
         tray.setInSession(true);
       }},
  };
  return all;
}

inline bool showTrayMenuScene(const std::function<void(TrayUI&)>& configure, const Look& look) {
  static std::function<void(pal::WindowHandle)> onTick;
  TrayUI tray(nullptr, false);
  if (!tray.create()) return false;
  configure(tray);
  bool seen = false;
  int ticks = 0;
  onTick = [&](pal::WindowHandle window) {
    std::vector<pal::WindowHandle> menus;
    for (const pal::WindowHandle w : pal::topLevelWindows())
      if (pal::isWindowVisible(w) && pal::getClassName(w) == u"#32768") menus.push_back(w);
    if (menus.empty() && ++ticks < 250) return;
    pal::killTimer(window, 4790);
    for (const pal::WindowHandle menu : menus) uilib::redrawWindow(menu, pal::win32::RDW_UPDATENOW_);
    if (!menus.empty()) {
      look(menus);
      seen = true;
    }
    pal::postWindowMessage(window, pal::win32::WM_KEYDOWN_, pal::win32::VK_ESCAPE_, 0);
  };
  pal::setTimer(tray.window(), 4790, 20, [](pal::WindowHandle window, uint32_t, uint64_t, uint32_t) { onTick(window); });
  LauncherMenu::show(tray.window(), tray, 200, 400);
  LauncherStage::pump();
  onTick = nullptr;
  (void)tray.messageWindow().destroy();
  LauncherStage::pump();  // the quit that the tray window's end posts, before the next menu
  return seen;
}

}  // namespace UICustomerLauncher::test
