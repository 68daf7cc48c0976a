// The X11 half of the file-transfer and viewer windows' golden tests, on the X display named in
// argv[1]: every scene as the X server shows it (kept as <name>-x11.png in argv[2]) against its
// golden image. 0: all well; 2: no display, 4: a scene not shown, 5: a screenshot unlike its
// golden image (standard error says more).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "customerui/transfer/tests/TransferScenes.h"
#include "customerui/viewer/tests/ViewerScenes.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "uilib/tests/UilibGolden.h"

namespace {

using uilibtest::golden::Image;

// What the X server shows where the windows are, once it shows what they drew.
Image screenshot(const std::vector<pal::WindowHandle>& windows) {
  Image shot;
  const pal::Rect area = uilibtest::golden::coveredRect(windows);
  shot.size = pal::Size{area.width(), area.height()};
  for (int i = 0; i < 400; ++i) {
    customerui::transfertest::pump();
    if (pal::readBackDisplayScreen(area, shot.pixels) && uilibtest::golden::alike(shot, uilibtest::golden::composed(windows)))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return shot;
}

template <class Stage, class Scenes>
int checkScenes(const Scenes& scenes, const char* dataFolder, const std::string& artefacts) {
  int code = 0;
  for (const auto& scene : scenes) {
    Stage stage;
    if (!stage.open()) return 4;
    Image shot;
    bool looked = false;
    scene.show(stage, [&](const std::vector<pal::WindowHandle>& windows) {
      looked = true;
      shot = screenshot(windows);
    });
    if (!looked) {
      std::fprintf(stderr, "%s: not shown\n", scene.name);
      return 4;
    }
    uilibtest::golden::savePng(shot, artefacts + "/" + scene.name + "-x11.png");
    const std::string verdict = uilibtest::golden::checkGolden(shot, scene.name, dataFolder, stage.strings(), false);
    if (!verdict.empty()) {
      std::fprintf(stderr, "%s\n", verdict.c_str());
      code = 5;
    }
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  const int transfer = checkScenes<customerui::transfertest::TransferStage>(customerui::transfertest::transferScenes(),
                                                                           TVQ_CUSTOMERUI_TRANSFER_DATA, argv[2]);
  const int viewer = checkScenes<customerui::viewertest::ViewerStage>(customerui::viewertest::viewerScenes(),
                                                                     TVQ_CUSTOMERUI_VIEWER_DATA, argv[2]);
  return transfer ? transfer : viewer;
}
