/*
 * Covers the rule for text that needs letters and digits, the choice of balloon icons and the two
 * ways of showing a tip on an edit box. A tip is first offered to the edit as a balloon message,
 * and a modal dialog takes its place when the edit does not accept it. One test replaces the
 * edit's window procedure to catch the balloon, while another leaves it alone to force the dialog.
 */
#include "uilib/validate/ValidationUtil.h"

#include <gtest/gtest.h>

#include <string>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/tests/TestSupport.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/tests/dialog/DialogTestSupport.h"

namespace {

using uilib::ValidationUtil;

TEST(ValidationUtilTest, LetterAndDigitRule) {
  // Passing takes at least six characters with a letter and a digit among them. "a1b2c" fails with
  // five, the accented letters do not count as letters, and "Zz   9" passes because its three
  // spaces count towards the length.
  const struct {
    const char16_t* text;
    bool passes;
  } table[] = {{u"abc123", true}, {u"abcdef", false}, {u"123456", false},
               {u"ab12", false},  {u"a1b2c", false},  {u"\u00e9\u00e9\u00e9123", false},
               {u"Zz   9", true}};
  for (const auto& row : table)
    EXPECT_EQ(ValidationUtil::hasLetterAndDigit(row.text), row.passes) << zttest::narrow(row.text);
}

TEST(ValidationUtilTest, TipTypesSelectTheirBalloonIcons) {
  // Indexed by tip type: 2, 3 and 4 give icons 1, 2 and 3, and the remaining types give 0, meaning
  // no icon.
  const int32_t icons[] = {0, 0, 1, 2, 3, 0};
  for (int32_t type = 0; type < 6; ++type) EXPECT_EQ(ValidationUtil::balloonIcon(type), icons[type]) << type;
}

// An edit box that shows balloons records the record it was given.
struct TipBalloonEdit {
  // Static because a window procedure is a plain function without an object. The values therefore
  // survive from one test to the next.
  static inline pal::WindowProc previous = nullptr;
  static inline std::u16string title, text;
  static inline int32_t icon = -1;
  static int64_t proc(pal::WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
    // Everything but the balloon message goes on to the edit's former procedure, so the control
    // keeps working normally.
    if (m != ValidationUtil::EM_SHOWBALLOONTIP_) return pal::callWindowProc(previous, w, m, wp, lp);
    const auto* tip = reinterpret_cast<const uilib::EditBalloonTip*>(lp);
    // The strings are copied since the pointers in the record need only be valid during the call.
    title = tip->title;
    text = tip->text;
    icon = tip->icon;
    // A non-zero answer says that the balloon was shown, so no dialog follows.
    return 1;
  }
};

class EditTipTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    folder.writeText("ui.dialogs/10004.dialog", uilibtest::dialogTemplate("0x90C80000", false));
    loadResources("193=Remote Help\n33000=Letters and digits, please.\n4711=Too short.\n");
    pal::CreateWindowArgs args;
    args.className = pal::kEditClass;
    args.width = 100;
    args.height = 20;
    edit = pal::createWindowEx(args);
    ASSERT_NE(edit, 0u);
  }
  void TearDown() override {
    // The edit is destroyed before the base class takes down the resources.
    pal::destroyWindow(edit);
    ResourceTest::TearDown();
  }
  pal::WindowHandle edit = 0;
};

TEST_F(EditTipTest, ABalloonCarriesTitleMessageAndIcon) {
  TipBalloonEdit::previous = pal::setWindowProcedure(edit, &TipBalloonEdit::proc);
  ValidationUtil::showEditTip(0, edit, u"Use six characters", u"Password", 4);
  EXPECT_EQ(TipBalloonEdit::title, u"Password");
  EXPECT_EQ(TipBalloonEdit::text, u"Use six characters");
  EXPECT_EQ(TipBalloonEdit::icon, ValidationUtil::TTI_ERROR_);
  EXPECT_FALSE(ValidationUtil::isShowingTipDialog());
}

TEST_F(EditTipTest, AMissingTitleOrMessageShowsNothing) {
  TipBalloonEdit::previous = pal::setWindowProcedure(edit, &TipBalloonEdit::proc);
  // Cleared because an earlier test may have left an icon here, which would look like a balloon.
  TipBalloonEdit::icon = -1;
  zttest::LogCaptureScope log;
  ValidationUtil::showEditTip(0, edit, u"", u"Password", 3);
  ValidationUtil::showEditTip(0, edit, u"text", u"", 3);
  EXPECT_EQ(TipBalloonEdit::icon, -1) << "no balloon";
  EXPECT_TRUE(log.capture->contains(u"ValidationUtil::showEditTip() - missing mesage or title"));
}

TEST_F(EditTipTest, AnEditWithoutBalloonsGetsTheMessageDialog) {
  // Static, like the handle below, because the timer takes a plain function pointer and the lambda
  // may not capture anything.
  static bool flagWhileShown = false;
  static pal::WindowHandle edit_;
  edit_ = edit;
  // Started beforehand because showEditTip does not return while its dialog is open. The timer
  // fires inside the dialog's message loop, notes the flag and closes the dialog; until one exists
  // it simply fires again every 10 ms.
  pal::setTimer(edit, 77, 10, [](pal::WindowHandle, uint32_t, uint64_t id, uint32_t) {
    flagWhileShown = ValidationUtil::isShowingTipDialog();
    if (uilib::CDialog::hasDialogs()) {
      pal::killTimer(edit_, id);
      uilib::CDialog::closeAllOfThread();
    }
  });
  ValidationUtil::showEditTip(0, edit, u"Use six characters", u"Password", 3);
  // Only matters when no dialog appeared, as the callback otherwise stops the timer itself.
  pal::killTimer(edit, 77);
  EXPECT_TRUE(flagWhileShown);
  EXPECT_FALSE(ValidationUtil::isShowingTipDialog());
}

TEST_F(EditTipTest, TipTextEndsWithTheCommonTrailer) {
  // The text of the given id comes first, then a line break and string 33000, which serves as the
  // trailer.
  EXPECT_EQ(std::u16string(ValidationUtil::buildTipText(4711).c_str()), u"Too short.\nLetters and digits, please.");
}

}  // namespace
