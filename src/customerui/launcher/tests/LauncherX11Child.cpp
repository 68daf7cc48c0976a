// The X11 half of the launcher dialogs' golden test, on the X display named in argv[1]: each
// scene as the X server shows it (kept as <golden>-x11.png in argv[2]) against the golden image
// of its headless run (the tray's menus among them). 0: all well; 2: no display, 4: a scene not shown, 5: a screenshot unlike
// its golden image (each named on stderr).
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "customerui/launcher/tests/LauncherStage.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "uilib/tests/UilibGolden.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  namespace t = UICustomerLauncher::test;
  if (argc < 3) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  LauncherStage stage;
  if (!stage.open()) return 4;
  std::vector<Scene> scenes = {
      {"launcher-meeting-id", t::showMeetingIdScene},
      {"launcher-proxy-basic", [](const Look& look) { return t::showProxyScene(u"Basic", look); }},
      {"launcher-proxy-ntlm", [](const Look& look) { return t::showProxyScene(u"NTLM", look); }},
      {"launcher-register-invalid", t::showRegisterScene},
      {"launcher-rename-duplicate", t::showRenameDuplicateScene},
      {"launcher-about", t::showAboutScene},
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
    uilibtest::golden::savePng(shot, std::string(argv[2]) + "/" + scene.golden + "-x11.png");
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
