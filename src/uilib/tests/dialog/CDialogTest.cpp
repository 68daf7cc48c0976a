#include "uilib/dialog/CDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "uilib/tests/dialog/DialogTestSupport.h"

namespace {

using namespace pal::win32;

class CDialogTest : public uilibtest::DialogTest {};

TEST_F(CDialogTest, ADialogWhoseWindowCannotBeMadeEndsAtOnce) {
  const struct {
    bool frames;
    int32_t result;  // a frame answers 0, the dialog manager -1 as DialogBoxParam does
  } table[] = {{false, -1}, {true, 0}};
  for (const auto& row : table) {
    if (row.frames) useFrames();
    uilibtest::ProbeDialog dialog(9999);
    EXPECT_EQ(dialog.runModal(0), row.result) << "frames " << row.frames;
    EXPECT_EQ(dialog.getHandle(), 0u);
  }
}

TEST_F(CDialogTest, CloseAndWaitGivesUpAfterItsLimit) {
  uilibtest::ProbeDialog dialog(uilibtest::kFramedDialog);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(dialog.closeAndWait(50)) << "nothing destroys the controller";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The owner destroys the controller as soon as it is closed, while closeAndWait still waits.
TEST_F(CDialogTest, CloseAndWaitReturnsOnceTheControllerIsDestroyedOnItsThread) {
  struct Closing : uilibtest::ProbeDialog {
    Closing() : ProbeDialog(uilibtest::kFramedDialog) {}
    bool close() override {
      const bool done = ProbeDialog::close();
      closed.set_value();
      return done;
    }
    std::promise<void> closed;
  };
  auto* dialog = new Closing();
  std::future<void> closed = dialog->closed.get_future();
  std::thread owner([dialog, &closed] {
    closed.wait();
    delete dialog;
  });
  EXPECT_TRUE(dialog->closeAndWait(10000));
  owner.join();
}

TEST_F(CDialogTest, TheFilterTakesModelessDialogsOfThisThreadAndModalOnesOnlyWithAll) {
  useFrames();
  uilibtest::ProbeDialog modeless(uilibtest::kFramedDialog);
  ASSERT_NE(modeless.createModeless(0, 0), 0u);
  EXPECT_TRUE(uilib::CDialog::isModelessDialog(modeless.getHandle()));
  pal::Message tab;
  tab.target = modeless.item(100);
  tab.message = WM_KEYDOWN_;
  tab.wParam = VK_TAB_;
  EXPECT_TRUE(uilib::CDialog::isDialogMessage(tab, false));
  bool seenElsewhere = true;
  std::thread other([&] { seenElsewhere = uilib::CDialog::isDialogMessage(tab, true); });
  other.join();
  EXPECT_FALSE(seenElsewhere) << "another thread's dialogs are not its";
  EXPECT_TRUE(uilib::CDialog::hasDialogs());
}

}  // namespace
