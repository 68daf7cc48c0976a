// What the dialog tests share: dialog templates of a test resource library and a dialog whose
// initialisation and commands the test writes.
#pragma once

#include <functional>
#include <string>

#include "uilib/dialog/CDialog.h"
#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/tests/UilibDialogTemplates.h"
#include "uilib/tests/UilibTestSupport.h"
#include "uilib/window/WindowHelpers.h"

namespace uilibtest {

inline constexpr int32_t kFramedDialog = 9001;
inline constexpr int32_t kSizableDialog = 9002;
inline constexpr int32_t kPlainDialog = 9003;
inline constexpr int32_t kHtmlDialog = 9004;  // the message text 2009 owner-drawn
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
