// The X11 half of the dialog test: runs a framed dialog modally on the X display named in
// argv[1] while a user (XTest) clicks its edit field, types "hi" and clicks its "No" button. The
// X window's pixels, once typed into, are saved as a PNG at argv[2] and must equal the dialog's
// own (headless) image. 0: all as expected; 2: no display, 3: no XTest, 4: no dialog, 5: wrong
// result, 6: wrong text, 7: the X window's pixels differ from the image, 8: no screenshot, 9: a
// step timed out.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "pal/tests/gui/PalGuiXTest.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

constexpr uint32_t kCheckShown = WM_APP_ + 1;  // the dialog is on the X display: let the user start
constexpr uint32_t kCheckTyped = WM_APP_ + 2;  // the user typed: take the screenshot
constexpr int kTries = 400;                    // 20 ms apart

constexpr const char* kTemplate =
    R"(dialog style 0x90C80000 exstyle 0 at 40 40 260 150 title "Question" class "QEL.PQT.DialogFrame"
control "Static" 2009 style 0x50000000 exstyle 0 at 10 10 240 30 "Type, then No"
control "Edit" 100 style 0x50010000 exstyle 0 at 10 48 200 24 ""
control "Button" 6 style 0x50010001 exstyle 0 at 20 90 80 26 "Yes"
control "Button" 7 style 0x50010000 exstyle 0 at 120 90 80 26 "No"
)";

std::atomic<int> gStep{0};  // 1: click the field and type; 2: click "No"; -1: give up

std::u16string textOf(pal::WindowHandle w) {
  char16_t buffer[64] = {};
  pal::getWindowText(w, buffer, 64);
  return buffer;
}

class X11Dialog : public uilib::CDialog {
 public:
  explicit X11Dialog(std::string png) : CDialog(9001, false, 0), png_(std::move(png)) {}
  bool onInitialize() override {
    setTitle(u"Question");
    pal::postWindowMessage(getHandle(), kCheckShown, 0, 0);
    return true;
  }
  bool onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                 int64_t& result) override {
    if (message != kCheckShown && message != kCheckTyped)
      return CDialog::onMessage(window, message, wParam, lParam, result);
    uilib::redrawWindow(window, RDW_UPDATENOW_ | RDW_ALLCHILDREN_);  // what is due is painted first
    const bool ready = message == kCheckShown ? pal::x11test::compareShown(window) == 0
                                              : textOf(field()) == u"hi" && pal::x11test::compareShown(window) == 0;
    if (!ready && static_cast<int>(wParam) < kTries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pal::postWindowMessage(window, message, wParam + 1, 0);
    } else if (!ready) {
      code = 9;
      gStep = -1;
      closeWithResult(0);
    } else if (message == kCheckShown) {
      gStep = 1;
    } else {
      if (!pal::x11test::saveShownPng(window, png_)) code = 8;
      gStep = 2;
    }
    return true;
  }
  bool onCommand(uint32_t notification, int32_t id, pal::WindowHandle) override {
    if (notification != BN_CLICKED_ || (id != 6 && id != 7)) return false;
    typed = textOf(field());
    closeWithResult(id);
    return true;
  }
  pal::WindowHandle field() const { return uilib::findChildById(getHandle(), 100); }

  std::u16string typed;
  int code = 0;

 private:
  std::string png_;
};

pal::Point centreOf(pal::WindowHandle w) {
  pal::Rect r;
  pal::getWindowRect(w, r);
  return pal::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool waitForStep(int step) {
  for (int i = 0; i < 1000 && gStep != step; ++i) {
    if (gStep < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return gStep == step;
}

// The user: clicks the field, types, clicks "No".
void actAsUser(pal::x11test::XTestUser* user, X11Dialog* dialog) {
  if (!waitForStep(1)) return;
  const pal::WindowHandle window = dialog->getHandle();
  user->focus(pal::displayWindowId(window));
  const pal::Point field = centreOf(dialog->field());
  user->click(field.x, field.y);
  user->type("hi");
  pal::postWindowMessage(window, kCheckTyped, 0, 0);
  if (!waitForStep(2)) return;
  const pal::Point no = centreOf(uilib::findChildById(window, 7));
  user->click(no.x, no.y);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  if (!pal::x11test::selectX11(argv[1])) return 2;
  pal::x11test::XTestUser user(argv[1]);
  if (!user.usable()) return 3;
  tvqtest::TempFolder folder;
  folder.write("ui.strings", {'1', '9', '3', '=', 'x', '\n'});
  folder.write("ui.dialogs/9001.dialog",
               std::vector<uint8_t>(kTemplate, kTemplate + std::char_traits<char>::length(kTemplate)));
  if (ZTResourceLibrary::load(pal::utf8ToUtf16(folder.file("ui.strings")).c_str()).isError()) return 4;
  ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
  uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(ZTResourceLibrary::getModuleHandle()));
  X11Dialog dialog(argv[2]);
  std::thread userThread(actAsUser, &user, &dialog);
  const int32_t result = dialog.runModal(0);
  gStep = gStep == 2 ? 2 : -1;
  userThread.join();
  if (dialog.code) return dialog.code;
  if (result != 7) {
    std::fprintf(stderr, "result %d\n", result);
    return result == 0 ? 4 : 5;
  }
  if (dialog.typed != u"hi") {
    std::fprintf(stderr, "typed \"%s\"\n", pal::utf16ToUtf8(dialog.typed).c_str());
    return 6;
  }
  return 0;
}
