// The X11 half of the launcher dialogs' golden test, on the X display named in argv[1]: the
// meeting-id dialog as the X server shows it (kept as launcher-meeting-id-x11.png in argv[2])
// against its golden image. 0: all well; 2: no display, 4: not shown, 5: unlike its golden image.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "customerui/launcher/tests/LauncherStage.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "uilib/tests/UilibGolden.h"

int main(int argc, char** argv) {
  using uilibtest::golden::Image;
  using UICustomerLauncher::test::LauncherStage;
  if (argc < 3) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  LauncherStage stage;
  if (!stage.open()) return 4;
  Image shot;
  const bool shown = UICustomerLauncher::test::showMeetingIdScene([&](const std::vector<pal::WindowHandle>& windows) {
    const pal::Rect area = uilibtest::golden::coveredRect(windows);
    shot.size = pal::Size{area.width(), area.height()};
    // What the X server shows where the dialog is, once it shows what the dialog drew.
    for (int i = 0; i < 400; ++i) {
      LauncherStage::pump();
      if (pal::readBackDisplayScreen(area, shot.pixels) &&
          uilibtest::golden::alike(shot, uilibtest::golden::composed(windows)))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  if (!shown) return 4;
  uilibtest::golden::savePng(shot, std::string(argv[2]) + "/launcher-meeting-id-x11.png");
  const std::string verdict =
      uilibtest::golden::checkGolden(shot, "launcher-meeting-id", TVQ_CUSTOMERUI_LAUNCHER_DATA, stage.strings(), false);
  stage.close();
  if (!verdict.empty()) {
    std::fprintf(stderr, "%s\n", verdict.c_str());
    return 5;
  }
  return 0;
}
