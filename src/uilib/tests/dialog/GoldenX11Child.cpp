// The X11 half of the golden test: shows every dialog scene of UilibGolden.h on the X display
// named in argv[1], takes each screenshot from the X server once the server shows the dialogs,
// keeps it as <name>-x11.png in argv[3] and compares it with the golden image of argv[2]
// (tests/data) within the golden tolerance. 0: all alike; 2: no display, 4: no resources or a
// scene not shown, 5: a screenshot unlike its golden image (standard error says which).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/tests/UilibGolden.h"

namespace {

using namespace uilibtest::golden;

constexpr int kTries = 400;  // 20 ms apart

// What the X server shows where the windows are, once it shows what they drew (or after the
// last try, as it is then).
Image screenshot(const std::vector<pal::WindowHandle>& windows) {
  Image shot;
  const pal::Rect area = coveredRect(windows);
  shot.size = pal::Size{area.width(), area.height()};
  for (int i = 0; i < kTries; ++i) {
    pal::Message m;
    while (pal::peekMessage(m)) pal::dispatchMessage(m);
    if (pal::readBackDisplayScreen(area, shot.pixels) && alike(shot, composed(windows))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return shot;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  const std::string data = argv[2], artefacts = argv[3];
  tvqtest::TempFolder folder;
  folder.write("ui.strings", std::vector<uint8_t>(kSceneStrings, kSceneStrings + std::strlen(kSceneStrings)));
  const std::string strings = folder.file("ui.strings");
  if (!writeSceneResources(strings, data)) return 4;
  if (ZTResourceLibrary::load(pal::utf8ToUtf16(strings).c_str()).isError()) return 4;
  ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
  uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(ZTResourceLibrary::getModuleHandle()));
  int code = 0;
  for (const Scene& scene : scenes()) {
    Image shot;
    if (!showScene(scene, [&](const std::vector<pal::WindowHandle>& windows) { shot = screenshot(windows); })) {
      std::fprintf(stderr, "%s: not shown\n", scene.name);
      return 4;
    }
    savePng(shot, artefacts + "/" + scene.name + "-x11.png");
    const std::string verdict = checkGolden(shot, scene.name, data, strings, false);
    if (!verdict.empty()) {
      std::fprintf(stderr, "%s\n", verdict.c_str());
      code = 5;
    }
  }
  uilib::CDialog::setDialogFactory(nullptr);
  return code;
}
