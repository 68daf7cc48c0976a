#include "uilib/wait/WaitDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/tests/TestSupport.h"
#include "uilib/dialog/DialogFrameFactory.h"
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

// Ends a dialog whose close was lost with result -2 (after half a minute), so that the test fails
// instead of hanging.
class StuckGuard {
 public:
  explicit StuckGuard(uilib::CDialog& dialog) {
    pal::CreateWindowArgs args;
    args.className = pal::kEditClass;
    timerWindow_ = pal::createWindowEx(args);
    stuck_ = &dialog;
    pal::setTimer(timerWindow_, 1, 30000, [](pal::WindowHandle window, uint32_t, uint64_t id, uint32_t) {
      pal::killTimer(window, id);
      if (const auto frame = stuck_->getDialogWindow()) frame->endDialog(-2);
    });
  }
  ~StuckGuard() {
    pal::killTimer(timerWindow_, 1);
    pal::destroyWindow(timerWindow_);
  }
  StuckGuard(const StuckGuard&) = delete;
  StuckGuard& operator=(const StuckGuard&) = delete;

 private:
  static inline uilib::CDialog* stuck_ = nullptr;
  pal::WindowHandle timerWindow_ = 0;
};

class WaitDialogTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    folder.writeText("ui.dialogs/13026.dialog", uilibtest::kWaitDialogTemplate);
    loadResources("193=Remote Help\n");
  }
  void TearDown() override {
    uilib::CDialog::setDialogFactory(nullptr);
    ResourceTest::TearDown();
  }
};

TEST_F(WaitDialogTest, TheDialogShowsItsMessageBeforeTheWorkAndAnswersTheResultItIsGiven) {
  // The template names no window class: the frame factory still makes it a dialog frame, whose
  // modal loop the work's close must end.
  for (const bool frames : {false, true}) {
    SCOPED_TRACE(frames ? "dialog frame" : "plain dialog");
    if (frames) uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(uilibtest::module()));
    WaitDialog dialog;
    auto work = std::make_shared<WaitProbeWork>(dialog, 1, ZTResultCode(ZTError::eNoError));
    const StuckGuard guard(dialog);
    const ZTResult r = dialog.run(0, work, u"Setting up", u"Please wait...", 0);
    EXPECT_EQ(r.getCode(), 1);
    EXPECT_TRUE(work->visible);
    EXPECT_EQ(work->message, u"Please wait...");
    EXPECT_EQ(work->title, u"Setting up - Remote Help");
    EXPECT_EQ(dynamic_cast<uilib::DialogFrame*>(dialog.getDialogWindow().get()) != nullptr, frames);
  }
}

TEST_F(WaitDialogTest, AFailingWorkIsOnlyLogged) {
  zttest::LogCaptureScope log;
  WaitDialog dialog;
  auto work = std::make_shared<WaitProbeWork>(dialog, 6, ZTResultCode(ZTError::eTimeout));
  EXPECT_EQ(dialog.run(0, work, u"Setting up", u"Please wait...", 0).getCode(), 6);
  EXPECT_TRUE(log.capture->contains(u"2024"));
}

}  // namespace
