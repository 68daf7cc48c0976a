#include "uilib/wait/WaitDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/tests/TestSupport.h"
#include "uilib/tests/UilibDialogTemplates.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using uilib::WaitDialog;

// Work that looks at the dialog while it runs, then ends it with `result`.
struct WaitProbeWork : uilib::IWaitWork {
  WaitProbeWork(WaitDialog& d, int32_t r, ZTResult a) : dialog(d), result(r), answer(a) {}
  ZTResult run() override {
    const pal::WindowHandle window = dialog.getHandle();
    visible = pal::isWindowVisible(window);
    char16_t text[64] = {};
    pal::getWindowText(pal::getDlgItem(window, WaitDialog::kMessageControl), text, 64);
    message = text;
    pal::getWindowText(window, text, 64);
    title = text;
    dialog.closeWithResult(result);
    return answer;
  }
  WaitDialog& dialog;
  int32_t result;
  ZTResult answer;
  bool visible = false;
  std::u16string message, title;
};

class WaitDialogTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    folder.writeText("ui.dialogs/13026.dialog", uilibtest::kWaitDialogTemplate);
    loadResources("193=Remote Help\n");
  }
};

TEST_F(WaitDialogTest, TheDialogShowsItsMessageBeforeTheWorkAndAnswersTheResultItIsGiven) {
  WaitDialog dialog;
  auto work = std::make_shared<WaitProbeWork>(dialog, 1, ZTResultCode(ZTError::eNoError));
  const ZTResult r = dialog.run(0, work, u"Setting up", u"Please wait...", 0);
  EXPECT_EQ(r.getCode(), 1);
  EXPECT_TRUE(work->visible);
  EXPECT_EQ(work->message, u"Please wait...");
  EXPECT_EQ(work->title, u"Setting up - Remote Help");
}

TEST_F(WaitDialogTest, AFailingWorkIsOnlyLogged) {
  zttest::LogCaptureScope log;
  WaitDialog dialog;
  auto work = std::make_shared<WaitProbeWork>(dialog, 6, ZTResultCode(ZTError::eTimeout));
  EXPECT_EQ(dialog.run(0, work, u"Setting up", u"Please wait...", 0).getCode(), 6);
  EXPECT_TRUE(log.capture->contains(u"2024"));
}

}  // namespace
