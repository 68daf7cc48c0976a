// The X11 half of the launcher dialogs' tests, on the X display named in argv[1]. With "scenes"
// in argv[2]: each scene as the X server shows it (kept as <golden>-x11.png in argv[3]) against
// the golden image of its headless run (the tray's menus among them). With "proxy": a user
// types a proxy's credentials into the proxy dialog with xdotool (argv[3]) and presses OK, and
// the network layer's request gets them. With "close": a user clicks the about dialog's close
// button where its caption bar shows it (xdotool in argv[3]) and the dialog ends. 0: all well;
// 2: no display, 3: xdotool failed, 4: a scene not shown, 5: a screenshot unlike its golden
// image, 6: the typed credentials did not arrive or the dialog stayed, 7: no close button
// (standard error says more).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "customerui/launcher/tests/LauncherStage.h"
#include "customerui/launcher/tests/LauncherXdotool.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/tests/UilibGolden.h"

namespace {

namespace t = UICustomerLauncher::test;

using uilibtest::golden::Image;
using UICustomerLauncher::test::LauncherStage;
using UICustomerLauncher::test::Look;

struct Scene {
  const char* golden;
  std::function<bool(const Look&)> show;
};

// What the X server shows where the scene's windows are, once it shows what they drew.
Image readBack(const std::vector<pal::WindowHandle>& windows) {
  Image shot;
  const pal::Rect area = uilibtest::golden::coveredRect(windows);
  shot.size = pal::Size{area.width(), area.height()};
  for (int i = 0; i < 400; ++i) {
    LauncherStage::pump();
    if (pal::readBackDisplayScreen(area, shot.pixels) &&
        uilibtest::golden::alike(shot, uilibtest::golden::composed(windows)))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return shot;
}

// The network layer asks for Basic credentials; the user types them and presses OK.
int typeIntoProxyDialog(const std::string& xdotool, const std::string& display) {
  LauncherStage stage;
  if (!stage.open()) return 4;
  UICustomerLauncher::CAuthenticationServiceAdapter adapter;
  UICustomerLauncher::CAuthenticationDialog& dialog = adapter.dialog();
  UICustomerLauncher::test::setLauncherIds(dialog);
  dialog.setAccountReader([] { return UICustomerLauncher::CAuthenticationDialog::Account{}; });
  std::atomic<int> code{0};
  std::thread user([&] {
    const pal::WindowHandle shown = t::shownProxyDialog(10);
    if (!shown) {
      code = 4;
      return;
    }
    const bool typed = t::typeCredentials(xdotool, display, shown, "alice", "s3cret");
    if (!typed) code = 3;
  });
  ZTString name, password, domain;
  bool save = false;
  const ZTResult answered = adapter.acquireCredentials(u"Basic", u"127.0.0.1:3128", name, password, domain, save);
  user.join();
  stage.close();
  if (code) return code;
  const std::string got = UICustomerLauncher::test::utf8(name) + ":" + UICustomerLauncher::test::utf8(password);
  if (answered.getCode() != ZTError::eNoError || got != "alice:s3cret") {
    std::fprintf(stderr, "answered %d with %s\n", answered.getCode(), got.c_str());
    return 6;
  }
  return 0;
}


// The about dialog once the X server shows it, else 0 after ten seconds.
pal::WindowHandle shownAboutDialog() {
  for (int i = 0; i < 500; ++i) {
    for (pal::WindowHandle w : pal::topLevelWindows())
      if (pal::isWindowVisible(w) && pal::getDlgItem(w, UICustomerLauncher::CAboutDialog::kDetails)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // mapped and painted
        return w;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// The user clicks the middle of the caption bar's close button; the dialog's modal run ends. A
// dialog that stays is ended by hand after five seconds, so the run always returns.
int clickCloseButton(const std::string& xdotool, const std::string& display) {
  LauncherStage stage;
  if (!stage.open()) return 4;
  UICustomerLauncher::CAboutDialog dialog(u"Connected", u"gw1.example.org", u"Online");
  std::atomic<int> code{0};
  std::thread user([&] {
    const pal::WindowHandle shown = shownAboutDialog();
    if (!shown) {
      code = 4;
      return;
    }
    const pal::WindowHandle bar = pal::getDlgItem(shown, uilib::VistaStyleCaptionBar::kPanelId);
    pal::Rect r;
    if (!pal::getWindowRect(pal::getDlgItem(bar, uilib::VistaStyleCaptionBar::kCloseId), r) || r.width() <= 0) {
      code = 7;
    } else if (!t::runXdotool(xdotool, display,
                              {"mousemove", std::to_string((r.left + r.right) / 2),
                               std::to_string((r.top + r.bottom) / 2), "click", "1"})) {
      code = 3;
    }
    for (int i = 0; i < 250 && pal::isWindow(shown); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!pal::isWindow(shown)) return;
    if (code == 0) code = 6;
    pal::postWindowMessage(shown, pal::win32::WM_COMMAND_, pal::win32::IDCANCEL_, 0);
  });
  dialog.runModal(0);
  user.join();
  stage.close();
  if (code) std::fprintf(stderr, "the close click: %d\n", code.load());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  if (std::string(argv[2]) == "proxy") return typeIntoProxyDialog(argv[3], argv[1]);
  if (std::string(argv[2]) == "close") return clickCloseButton(argv[3], argv[1]);
  LauncherStage stage;
  if (!stage.open()) return 4;
  std::vector<Scene> scenes = {
      {"launcher-meeting-id", t::showMeetingIdScene},
      {"launcher-proxy-basic", [](const Look& look) { return t::showProxyScene(u"Basic", look); }},
      {"launcher-proxy-ntlm", [](const Look& look) { return t::showProxyScene(u"NTLM", look); }},
      {"launcher-register-invalid", t::showRegisterScene},
      {"launcher-rename-duplicate", t::showRenameDuplicateScene},
      {"launcher-about", t::showAboutScene},
      {"launcher-certificate-expired", t::showCertificateExpiredScene},
      {"launcher-error-message", t::showErrorMessageScene},
      {"launcher-one-button", t::showOneButtonScene},
  };
  for (const auto& [golden, configure] : t::trayMenuConfigurations())
    scenes.push_back({golden, [configure = configure](const Look& look) { return t::showTrayMenuScene(configure, look); }});
  int code = 0;
  for (const Scene& scene : scenes) {
    Image shot;
    if (!scene.show([&](const std::vector<pal::WindowHandle>& windows) { shot = readBack(windows); })) {
      std::fprintf(stderr, "%s: not shown\n", scene.golden);
      code = 4;
      continue;
    }
    uilibtest::golden::savePng(shot, std::string(argv[3]) + "/" + scene.golden + "-x11.png");
    const std::string verdict =
        uilibtest::golden::checkGolden(shot, scene.golden, TVQ_CUSTOMERUI_LAUNCHER_DATA, stage.strings(), false);
    if (!verdict.empty()) {
      std::fprintf(stderr, "%s\n", verdict.c_str());
      if (code == 0) code = 5;
    }
  }
  stage.close();
  return code;
}
