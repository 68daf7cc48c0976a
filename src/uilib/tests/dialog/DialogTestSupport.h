// What the dialog tests share: dialog templates of a test resource library and a dialog whose
// initialisation and commands the test writes.
#pragma once

#include <functional>
#include <string>

#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/tests/UilibTestSupport.h"
#include "uilib/window/WindowHelpers.h"

namespace uilibtest {

inline constexpr int32_t kFramedDialog = 9001;
inline constexpr int32_t kSizableDialog = 9002;
inline constexpr int32_t kPlainDialog = 9003;
inline constexpr int32_t kHtmlDialog = 9004;  // the message text 2009 owner-drawn
inline constexpr const char* kDialogControls = R"(
control "Static" 2009 style 0x50000000 exstyle 0 at 10 10 240 30 "Hello %s, 100% sure"
control "Static" 1214 style 0x50000003 exstyle 0 at 10 44 32 32
control "Edit" 100 style 0x50010000 exstyle 0 at 50 48 150 24 ""
control "Button" 6 style 0x50010001 exstyle 0 at 20 90 80 26 "Yes"
control "Button" 7 style 0x50010000 exstyle 0 at 120 90 80 26 "No"
)";

inline std::string dialogTemplate(const char* style, bool framed) {
  return std::string("dialog style ") + style + " exstyle 0 at 100 100 260 150 title \"Question\"" +
         (framed ? " class \"QEL.PQT.DialogFrame\"" : "") + kDialogControls;
}

// The message dialog whose text 2009 its controller draws (SS_OWNERDRAW).
inline std::string htmlDialogTemplate() {
  std::string text = dialogTemplate("0x90C80000", true);
  const std::string plain = "control \"Static\" 2009 style 0x50000000";
  text.replace(text.find(plain), plain.size(), "control \"Static\" 2009 style 0x5000000D");
  return text;
}

// The resource library with the four templates and string 193.
class DialogTest : public ResourceTest {
 protected:
  void SetUp() override {
    folder.writeText("ui.dialogs/9001.dialog", dialogTemplate("0x90C80000", true));
    folder.writeText("ui.dialogs/9002.dialog", dialogTemplate("0x90CF0000", true));
    folder.writeText("ui.dialogs/9003.dialog", dialogTemplate("0x90C80000", false));
    folder.writeText("ui.dialogs/9004.dialog", htmlDialogTemplate());
    loadResources("193=Remote Help\n");
  }
  void useFrames() { uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(module())); }
  void TearDown() override {
    uilib::CDialog::setDialogFactory(nullptr);
    ResourceTest::TearDown();
  }
};

// A dialog whose initialisation and commands the test supplies.
class ProbeDialog : public uilib::CDialog {
 public:
  explicit ProbeDialog(int32_t templateId, bool titleOption = false, int32_t iconType = 0)
      : CDialog(templateId, titleOption, iconType) {}
  bool onInitialize() override {
    if (init) init(*this);
    return true;
  }
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override {
    (void)control;
    return command && command(code, id);
  }
  pal::WindowHandle item(int32_t id) const { return uilib::findChildById(getHandle(), id); }
  std::function<void(ProbeDialog&)> init;
  std::function<bool(uint32_t code, int32_t id)> command;
};

}  // namespace uilibtest
