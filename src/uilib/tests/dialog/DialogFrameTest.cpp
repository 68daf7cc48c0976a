#include "uilib/dialog/DialogFrame.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiSystem.h"
#include "uilib/tests/dialog/DialogTestSupport.h"

namespace {

using namespace pal::win32;
using uilibtest::ProbeDialog;

class DialogFrameTest : public uilibtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    useFrames();
  }
  static uilib::DialogFrame* frameOf(uilib::CDialog& dialog) {
    return dynamic_cast<uilib::DialogFrame*>(dialog.getDialogWindow().get());
  }
  // The WM_SYSCOMMAND the dialog posted to itself; 0 for none.
  static uint64_t postedSystemCommand(pal::WindowHandle window) {
    pal::Message m;
    pal::MessageFilter filter{window, WM_SYSCOMMAND_, WM_SYSCOMMAND_};
    return pal::peekMessage(m, filter) ? m.wParam : 0;
  }
};

TEST_F(DialogFrameTest, TheModalLoopDisablesTheOtherWindowsAndEnablesThemAgain) {
  uilibtest::TopWindow other;
  ASSERT_TRUE(other.make(600, 100, 100, 80));
  pal::setForegroundWindow(other.getHwnd());
  ProbeDialog dialog(uilibtest::kFramedDialog);
  bool otherEnabledMeanwhile = true;
  dialog.init = [](ProbeDialog& d) { pal::postWindowMessage(d.item(7), BM_CLICK_, 0, 0); };
  dialog.command = [&](uint32_t code, int32_t id) {
    if (code != BN_CLICKED_ || id != 7) return false;
    otherEnabledMeanwhile = pal::isWindowEnabled(other.getHwnd());
    dialog.closeWithResult(7);
    return true;
  };
  EXPECT_EQ(dialog.runModal(0), 7);
  EXPECT_FALSE(otherEnabledMeanwhile);
  EXPECT_TRUE(pal::isWindowEnabled(other.getHwnd()));
  EXPECT_EQ(pal::foregroundWindow(), other.getHwnd()) << "the previous active window is active again";
  EXPECT_EQ(dialog.getHandle(), 0u) << "the loop destroyed its window";
}

TEST_F(DialogFrameTest, AQuitEndsTheLoopWithNoResultAndReachesTheCallersLoop) {
  ProbeDialog dialog(uilibtest::kFramedDialog);
  dialog.init = [](ProbeDialog&) { pal::postQuit(3); };
  EXPECT_EQ(dialog.runModal(0), -1);
  pal::Message m;
  EXPECT_FALSE(pal::getMessage(m));
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(DialogFrameTest, DestroyingTheWindowFromInsideEndsTheLoop) {
  ProbeDialog dialog(uilibtest::kFramedDialog);
  dialog.init = [](ProbeDialog& d) { pal::postWindowMessage(d.item(6), BM_CLICK_, 0, 0); };
  dialog.command = [&](uint32_t, int32_t id) {
    if (id == 6) pal::destroyWindow(dialog.getHandle());
    return id == 6;
  };
  EXPECT_EQ(dialog.runModal(0), -1);
}

TEST_F(DialogFrameTest, CaptionCommandsBecomeSystemCommands) {
  ProbeDialog dialog(uilibtest::kSizableDialog);
  const pal::WindowHandle window = dialog.createModeless(0, 0);
  ASSERT_NE(window, 0u);
  const struct {
    uint64_t command;
    uint64_t system;
  } table[] = {{36107, SC_MINIMIZE_}, {36231, SC_MAXIMIZE_}, {36232, SC_RESTORE_}, {37699, SC_CLOSE_}};
  for (const auto& row : table) {
    pal::sendMessage(window, WM_COMMAND_, row.command, 0);
    EXPECT_EQ(postedSystemCommand(window), row.system) << row.command;
  }
  // The maximise button toggles: a first click maximises, a second restores.
  for (const uint64_t expected : {uint64_t{SC_MAXIMIZE_}, uint64_t{SC_RESTORE_}}) {
    pal::sendMessage(window, WM_COMMAND_, 36214, 0);
    pal::Message relayed;  // the caption bar's command back to the dialog
    ASSERT_TRUE(pal::peekMessage(relayed, pal::MessageFilter{window, WM_COMMAND_, WM_COMMAND_}));
    pal::dispatchMessage(relayed);
    EXPECT_EQ(postedSystemCommand(window), expected);
  }
  EXPECT_FALSE(frameOf(dialog)->captionBar().maximizeButton().isToggled());
}

TEST_F(DialogFrameTest, OnlyASizableFrameHasResizeZones) {
  ProbeDialog sizable(uilibtest::kSizableDialog), fixed(uilibtest::kFramedDialog);
  const pal::WindowHandle s = sizable.createModeless(0, 0), f = fixed.createModeless(0, 0);
  ASSERT_NE(s, 0u);
  ASSERT_NE(f, 0u);
  pal::Rect r, bar;
  pal::getWindowRect(s, r);
  ASSERT_EQ(frameOf(sizable)->frameBorderWidth(), 8);
  const auto hit = [](pal::WindowHandle w, int32_t x, int32_t y) {
    return pal::sendMessage(w, WM_NCHITTEST_, 0, uilibtest::packPoint(x, y));
  };
  const int32_t midY = (r.top + r.bottom) / 2;
  EXPECT_EQ(hit(s, r.left + 2, midY), HTLEFT_);
  EXPECT_EQ(hit(s, r.left + 6, r.top + 6), HTTOPLEFT_) << "corner zones are border + 4 = 12 pixels";
  EXPECT_EQ(hit(s, r.right - 3, r.bottom - 3), HTBOTTOMRIGHT_);
  pal::getWindowRect(frameOf(fixed)->captionBar().getHwnd(), bar);
  EXPECT_EQ(hit(f, (bar.left + bar.right) / 2, bar.bottom - 2), HTCAPTION_);
  pal::getWindowRect(f, r);
  EXPECT_EQ(hit(f, r.left + 2, midY), HTCLIENT_) << "without a thick frame: the default answer";
}

TEST_F(DialogFrameTest, TheCaptionBarSitsOnTopAndTheControlsMoveBelowIt) {
  ProbeDialog dialog(uilibtest::kFramedDialog);
  const pal::WindowHandle window = dialog.createModeless(0, 0);
  uilib::DialogFrame* frame = frameOf(dialog);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->getCaptionHeight(), 26);
  pal::Rect outer, yes;
  pal::getWindowRect(window, outer);
  EXPECT_EQ(outer.height(), 150 + 26 + 2 * 1) << "the template, the caption bar and the borders";
  EXPECT_EQ(outer.width(), 260 + 2 * 1);
  pal::getWindowRect(dialog.item(6), yes);
  EXPECT_EQ(yes.left - outer.left, 20 + 1) << "moved right by the border";
  EXPECT_EQ(yes.top - outer.top, 90 + 26 + 1) << "moved down by the caption and the border";
  EXPECT_FALSE(frame->captionBar().minimizeButton().getHwnd()) << "no minimise box in the style";
  EXPECT_FALSE(pal::getWindowLongPtr(window, GWL_STYLE_) & WS_CAPTION_);
  uilibtest::pump();
  EXPECT_EQ(pal::getFocus(), dialog.item(100)) << "the initial focus: the first tab stop below the caption";
}

}  // namespace
