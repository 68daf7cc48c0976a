/*
 * Runs message dialogs modally without a user: the dialog posts a click to its own "No" button
 * while it initialises, and the tests then look at the result, the text shown and the caption's
 * close item. The dialog factory, the automation query and the auto-answer flag are set through
 * static calls and outlive a dialog, so the fixtures reset them after each test. The HTML message
 * is checked by its pixels, against reference drawings made with the same background.
 */
#include "uilib/dialog/CMessageDialog.h"

#include <gtest/gtest.h>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiText.h"
#include "uilib/dialog/DialogFrame.h"
#include "uilib/html/CDrawHtml.h"
#include "uilib/tests/dialog/DialogTestSupport.h"

namespace {

using namespace pal::win32;

// Reads at most 511 characters; the zeroed buffer gives an empty string when nothing is written to
// it.
std::u16string windowTextOf(pal::WindowHandle window) {
  char16_t buffer[512] = {};
  pal::getWindowText(window, buffer, 512);
  return buffer;
}

// A message dialog that, once initialised, clicks its "No" button as the user would.
class ClickingMessageDialog : public uilib::CMessageDialogEx {
 public:
  using CMessageDialogEx::CMessageDialogEx;
  // The base class goes first, so the text is read with its placeholder already filled in. The
  // click is posted, not sent, and is therefore handled only once the message loop runs, after the
  // initialisation has returned.
  bool onInitialize() override {
    CMessageDialogEx::onInitialize();
    shownText = windowTextOf(uilib::findChildById(getHandle(), kMessageControl));
    pal::postWindowMessage(uilib::findChildById(getHandle(), 7), BM_CLICK_, 0, 0);
    return true;
  }
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override {
    // Read before the base class handles the command, which may close the dialog. Without a frame
    // the cast gives null and closeDisabled stays false.
    if (auto* frame = dynamic_cast<uilib::DialogFrame*>(getDialogWindow().get()))
      closeDisabled = frame->captionBar().closeButton().isDisabled();
    return CMessageDialogEx::onCommand(code, id, control);
  }
  std::u16string shownText;
  bool closeDisabled = false;
};

class MessageDialogTest : public uilibtest::DialogTest {
 protected:
  void TearDown() override {
    // The query set by a test refers to a local variable of that test, so it must not stay in
    // place after it.
    uilib::CMessageDialogEx::setAutomationQuery(nullptr);
    uilib::CMessageDialogEx::enableAutoAnswerForTests(false);
    DialogTest::TearDown();
  }
};

TEST_F(MessageDialogTest, TheAutomationAnswerNeedsTheTestFlag) {
  useFrames();
  int queries = 0;
  uilib::CMessageDialogEx::setAutomationQuery([&](uint32_t application, uint32_t module) {
    ++queries;
    EXPECT_EQ(application, 202u);
    EXPECT_EQ(module, 21u);
    return 2000;
  });
  // The query and the creation parameter are the same in both rows. Without the flag the posted
  // click ends the dialog with 7; with it the creation parameter comes back as the result.
  const struct {
    bool flag;
    int32_t result;
  } table[] = {{false, 7}, {true, IDYES_}};
  for (const auto& row : table) {
    uilib::CMessageDialogEx::enableAutoAnswerForTests(row.flag);
    ClickingMessageDialog dialog(uilibtest::kFramedDialog, false, 0);
    dialog.setCreationParameter(IDYES_);
    EXPECT_EQ(dialog.runModal(0), row.result) << "flag " << row.flag;
  }
  EXPECT_EQ(queries, 1) << "without the flag the agent is not even asked";
}

TEST_F(MessageDialogTest, TheMessageShowsResource193ForItsPlaceholderWithoutFormatting) {
  useFrames();
  ClickingMessageDialog dialog(uilibtest::kFramedDialog, true, 0);
  EXPECT_EQ(dialog.runModal(0), 7);
  // The "% s" in "100% sure" would be read as a conversion if the message went through
  // printf-style formatting.
  EXPECT_EQ(dialog.shownText, u"Hello Remote Help, 100% sure");
  EXPECT_TRUE(dialog.closeDisabled) << "the message dialog grays its close item before the caption follows it";
}

TEST_F(MessageDialogTest, WithoutAFactoryTheDialogIsAPlainSystemDialog) {
  // useFrames is not called, so no factory is set.
  ClickingMessageDialog dialog(uilibtest::kPlainDialog, false, 0);
  EXPECT_EQ(dialog.runModal(0), 7);
  EXPECT_EQ(dialog.shownText, u"Hello Remote Help, 100% sure");
  EXPECT_EQ(dynamic_cast<uilib::DialogFrame*>(dialog.getDialogWindow().get()), nullptr);
}

TEST_F(MessageDialogTest, TheTitleOptionAppendsResource193) {
  useFrames();
  uilibtest::ProbeDialog dialog(uilibtest::kFramedDialog, true, 0);
  std::u16string title;
  // The title is read during initialisation, because the window is gone once runModal returns.
  // Closing from here ends the modal run with 1.
  dialog.init = [&](uilibtest::ProbeDialog& d) {
    title = windowTextOf(d.getHandle());
    d.closeWithResult(1);
  };
  EXPECT_EQ(dialog.runModal(0), 1);
  EXPECT_EQ(title, u"Question - Remote Help");
}

TEST_F(MessageDialogTest, TheHtmlMessageIsDrawnOnTheScreenNotItsTags) {
  useFrames();
  const ZTString message(u"<b>Bold</b> and plain");
  uilib::CMessageDialogEx dialog(uilibtest::kHtmlDialog, false, 0);
  dialog.setMessage(message);
  // Modeless, so that the window is still there when its pixels are read.
  const pal::WindowHandle window = dialog.createModeless(0, 0);
  ASSERT_NE(window, 0u);
  const pal::WindowHandle text = uilib::findChildById(window, uilib::CMessageDialog::kMessageControl);
  pal::Size size;
  const std::vector<uint32_t> shown = uilibtest::shownPixels(window, text, size);
  ASSERT_EQ(size, (pal::Size{240, 30}));
  // The dialog face is drawn first in both references, since the pixels of the control include the
  // background behind its text.
  const auto html = uilibtest::drawnPixels(size, [&](pal::DcHandle dc, pal::Rect r) {
    uilib::FrameWindow::drawDialogFace(r, dc, window, u"test");
    uilib::CDrawHtml::drawHtml(message, &r, DT_WORDBREAK_ | DT_NOPREFIX_, dc);
  });
  const auto raw = uilibtest::drawnPixels(size, [&](pal::DcHandle dc, pal::Rect r) {
    uilib::FrameWindow::drawDialogFace(r, dc, window, u"test");
    pal::drawText(dc, message.c_str(), -1, r, DT_WORDBREAK_ | DT_NOPREFIX_);
  });
  // If both drawings came out the same, the comparison below could not tell drawn HTML from plain
  // tags.
  ASSERT_NE(html, raw);
  EXPECT_TRUE(shown == html) << "the dialog shows the message as the HTML drawing draws it";
  pal::DrawItemStruct item;
  item.controlId = uilib::CMessageDialog::kMessageControl;
  // The item names the message control, so it is the first argument, 1216, that makes the dialog
  // refuse. A null item is refused even with the right id.
  EXPECT_FALSE(dialog.onDrawItem(1216, &item)) << "only the message text is drawn by the dialog";
  EXPECT_FALSE(dialog.onDrawItem(uilib::CMessageDialog::kMessageControl, nullptr));
}

}  // namespace
