// The X11 half of the session window's tests, on the X display named in argv[1]: every golden
// scene as the X server shows it (kept as <name>-x11.png in argv[3]) against its golden image,
// then a user clicks the approve question's Yes through xdotool (argv[2]) and the session is
// approved. 0: all well; 2: no display, 3: xdotool failed, 4: a scene not shown, 5: a screenshot
// unlike its golden image, 6: the click did not approve (standard error says more).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "customerui/session/tests/MainWindowScenes.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "testsupport/TvqChild.h"
#include "uilib/tests/UilibGolden.h"

namespace {

using namespace customerui::test;
using uilibtest::golden::Image;

constexpr int kTries = 400;  // 20 ms apart

// What the X server shows where the windows are, once it shows what they drew.
Image screenshot(const std::vector<pal::WindowHandle>& windows) {
  Image shot;
  const pal::Rect area = uilibtest::golden::coveredRect(windows);
  shot.size = pal::Size{area.width(), area.height()};
  for (int i = 0; i < kTries; ++i) {
    MainWindowStage::pump();
    if (pal::readBackDisplayScreen(area, shot.pixels) && uilibtest::golden::alike(shot, uilibtest::golden::composed(windows)))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return shot;
}

int checkScenes(const std::string& artefacts) {
  int code = 0;
  for (const SessionScene& scene : sessionScenes()) {
    MainWindowStage stage;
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
    const std::string verdict =
        uilibtest::golden::checkGolden(shot, scene.name, TVQ_CUSTOMERUI_DATA, stage.strings(), false);
    stage.close();
    if (!verdict.empty()) {
      std::fprintf(stderr, "%s\n", verdict.c_str());
      code = 5;
    }
  }
  return code;
}

// The question's window once the X server shows it, else 0 after ten seconds.
pal::WindowHandle shownQuestion(pal::WindowHandle main) {
  for (int i = 0; i < 500; ++i) {
    for (pal::WindowHandle w : pal::topLevelWindows())
      if (w != main && pal::isWindowVisible(w) && pal::getDlgItem(w, pal::win32::IDYES_)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // mapped and painted
        return w;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

int clickApproves(const std::string& xdotool, const std::string& display) {
  MainWindowStage stage;
  if (!stage.open()) return 4;
  stage.attended();
  stage.expertJoins();
  MainWindowStage::pump();
  std::atomic<int> code{0};
  const pal::WindowHandle main = stage.hwnd();
  std::thread user([&] {
    const pal::WindowHandle question = shownQuestion(main);
    if (!question) {
      code = 4;
      return;
    }
    pal::Rect r;
    pal::getWindowRect(pal::getDlgItem(question, pal::win32::IDYES_), r);
    const tvqtest::Child child = tvqtest::spawnProgram(
        xdotool, {"mousemove", std::to_string((r.left + r.right) / 2), std::to_string((r.top + r.bottom) / 2), "click", "1"},
        {"DISPLAY=" + display});
    if (child.pid <= 0 || tvqtest::reapChild(child.pid) != 0) code = 3;
  });
  pal::sendMessage(main, 40960, 0, 0);
  user.join();
  const std::vector<bool> answers = stage.host_.screenSharingAnswers;
  stage.close();
  if (code) return code;
  if (answers != std::vector<bool>{true}) {
    std::fprintf(stderr, "%zu answers, first %d\n", answers.size(), answers.empty() ? -1 : int(answers[0]));
    return 6;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  const int scenes = checkScenes(argv[3]);
  const int click = clickApproves(argv[2], argv[1]);
  return scenes ? scenes : click;
}
