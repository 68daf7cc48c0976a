// The launcher's message dialogs as the customer meets them, over the product's own bundle: each
// template the launcher names shows its text and ends with its buttons, the base UI's certificate
// notice before its loop ends, the one-button message, and their golden images.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "customerui/launcher/LauncherMessages.h"
#include "customerui/launcher/MainUI.h"
#include "customerui/launcher/tests/LauncherStage.h"
#include "customerui/session/tests/ModalAnswer.h"
#include "pal/gui/PalGuiClassStyle.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTResultCodes.h"
#include "testsupport/TvqEventually.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/tests/UilibGolden.h"

namespace UICustomerLauncher {
namespace {

namespace w = pal::win32;
using customerui::test::ModalAnswer;

std::string windowText(pal::WindowHandle window) {
  char16_t buffer[512] = {};
  const int32_t n = pal::getWindowText(window, buffer, 512);
  return pal::utf16ToUtf8(std::u16string(buffer, static_cast<size_t>(std::max(n, 0))).c_str());
}

// What a dialog shows: its title, its message's text and the ids of its visible buttons.
struct Shown {
  std::string title;
  std::string text;
  std::vector<int32_t> buttons;
};

Shown shownBy(pal::WindowHandle dialog, int32_t textControl) {
  Shown s;
  s.title = windowText(dialog);
  s.text = windowText(pal::getDlgItem(dialog, textControl));
  for (const pal::WindowHandle child : pal::childWindows(dialog))
    if (pal::isWindowVisible(child) && pal::getClassName(child) == u"Button")
      s.buttons.push_back(static_cast<int32_t>(pal::getWindowLongPtr(child, w::GWLP_ID_)));
  std::sort(s.buttons.begin(), s.buttons.end());
  return s;
}

class LauncherMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage_.open());
    ASSERT_TRUE(owner_.create());
  }
  void TearDown() override {
    (void)owner_.messageWindow().destroy();
    stage_.close();
  }

  test::LauncherStage stage_;
  TrayUI owner_{nullptr, false};
};

// The message dialogs with texts of their own, run as the tray, the base UI and the main UI run
// them; the questions end with the button that was pressed.
TEST_F(LauncherMessagesTest, EachNamedMessageDialogShowsItsOwnText) {
  struct Case {
    int32_t templateId;
    bool extended;  // through the extended message dialog, as the tray asks
    std::vector<int32_t> buttons;
    int32_t press;
    const char* words;
  };
  const Case cases[] = {
      {106, true, {6, 7}, 7, "restart"},           {107, false, {6, 7}, 6, "update now"},
      {239, true, {1}, 1, "could not start"},      {241, true, {1}, 1, "already running"},
      {242, false, {1}, 1, "could not be downloaded"}, {243, true, {1}, 1, "closes now"},
      {245, false, {1}, 1, "could not be installed"},  {246, false, {1}, 1, "is set up"},
      {247, false, {1}, 1, "was removed"},         {258, false, {1}, 1, "could not be verified"},
      {261, false, {1}, 1, "has expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templateId);
    Shown shown;
    ModalAnswer answer(owner_.window(), c.press,
                       [&](pal::WindowHandle dialog) { shown = shownBy(dialog, uilib::CMessageDialog::kMessageControl); });
    const int32_t result = c.extended ? uilib::showMessageEx(owner_.window(), c.templateId, ZTString(), ZTString(), 0, true, 4)
                                      : uilib::CMessageDialog::show(owner_.window(), c.templateId, 0, true, 4);
    ASSERT_TRUE(answer.answered) << "no dialog came up";
    EXPECT_EQ(result, c.press);
    EXPECT_NE(shown.text.find(c.words), std::string::npos) << shown.text;
    EXPECT_EQ(shown.text.find('%'), std::string::npos) << "the product's name is filled in: " << shown.text;
    EXPECT_NE(shown.title.find(" - Remote Support"), std::string::npos) << shown.title;
    EXPECT_GT(shown.title.size(), std::string(" - Remote Support").size()) << "a title of its own";
    EXPECT_EQ(shown.buttons, c.buttons);
  }
}

// The error messages' two templates show the title and text the main UI gives them.
TEST_F(LauncherMessagesTest, TheErrorTemplatesShowTheGivenTitleAndText) {
  for (const int32_t kind : {0, 15}) {
    const LauncherErrorMessage m = launcherErrorMessage(kind, false);
    SCOPED_TRACE(m.templateId);
    Shown shown;
    ModalAnswer answer(owner_.window(), w::IDOK_,
                       [&](pal::WindowHandle dialog) { shown = shownBy(dialog, uilib::CMessageDialog::kMessageControl); });
    const ZTString text = resourceText(m.textId);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(uilib::showMessageEx(owner_.window(), m.templateId, resourceText(m.titleId), text, 0, true, m.icon), 1);
    ASSERT_TRUE(answer.answered) << "no dialog came up";
    EXPECT_EQ(shown.text, test::utf8(text));
    EXPECT_EQ(shown.title, test::utf8(resourceText(m.titleId)) + " - Remote Support");
    EXPECT_EQ(shown.buttons, std::vector<int32_t>{1});
  }
}

// An expired certificate at the connection's end is told in dialog 261, and the loop then ends.
TEST_F(LauncherMessagesTest, AnExpiredCertificateIsToldBeforeTheLauncherQuits) {
  TrayUI tray(nullptr, false);
  ASSERT_TRUE(tray.create());
  std::string text;
  ModalAnswer answer(tray.window(), w::IDOK_, [&](pal::WindowHandle dialog) {
    text = windowText(pal::getDlgItem(dialog, uilib::CMessageDialog::kMessageControl));
  });
  ASSERT_FALSE(tray.handleUICommand(31, uint64_t(ZTSecurityError::eCertificateExpired), 0).isError());
  EXPECT_TRUE(tray.run());
  EXPECT_TRUE(answer.answered);
  EXPECT_NE(text.find("has expired"), std::string::npos) << text;
  EXPECT_FALSE(pal::isWindow(tray.window())) << "quit after the notice";
}

TEST_F(LauncherMessagesTest, TheOneButtonMessageShowsOkWhereCancelWas) {
  for (const bool focus : {false, true}) {
    SCOPED_TRACE(focus);
    OneButtonMessage message(true, u"Front desk", u"Ready for your technician.", focus);
    ASSERT_NE(message.createModeless(owner_.window(), 0), 0u);
    const pal::WindowHandle dialog = message.getHandle();
    const Shown shown = shownBy(dialog, OneButtonMessage::kTextControl);
    EXPECT_EQ(shown.title, "Front desk - Remote Support");
    EXPECT_EQ(shown.text, "Ready for your technician.");
    EXPECT_EQ(shown.buttons, std::vector<int32_t>{1}) << "Cancel hidden";
    pal::Rect ok, cancel;
    ASSERT_TRUE(pal::getWindowRect(pal::getDlgItem(dialog, w::IDOK_), ok));
    ASSERT_TRUE(pal::getWindowRect(pal::getDlgItem(dialog, w::IDCANCEL_), cancel));
    EXPECT_EQ(ok, cancel) << "OK in Cancel's place";
    if (focus) {
      ASSERT_TRUE(tvqtest::eventually([&] {
        test::LauncherStage::pump();
        return pal::getFocus() == pal::getDlgItem(dialog, w::IDCANCEL_);
      })) << "the focus timer moves the focus to control 2";
    }
    pal::sendMessage(dialog, w::WM_COMMAND_, uint64_t(w::IDOK_), 0);
    EXPECT_EQ(message.getResult(), 1);
  }
}

// Information kinds without a balloon show resource 0's texts in the one-button message, and
// nothing while that text is empty.
TEST_F(LauncherMessagesTest, InformationWithoutABalloonTakesTheOneButtonMessage) {
  for (const bool withText : {false, true}) {
    SCOPED_TRACE(withText);
    if (withText) {
      std::ofstream(stage_.strings(), std::ios::app) << "0=Your computer is ready.\n";
      ZTResourceLibrary::unloadForTesting();
      ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(stage_.strings()).c_str()).isError());
      ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
    }
    auto ui = std::make_shared<MainUI>(std::make_shared<ZTDynamicThreadPool>(u"MessagesTest", 1, 2, 30));
    std::mutex mutex;
    std::vector<std::string> shown;
    ui->setModalRunner([&](uilib::CDialog& dialog, pal::WindowHandle) {
      const pal::WindowHandle made = dialog.createModeless(0, 0);
      std::lock_guard<std::mutex> guard(mutex);
      shown.push_back(std::to_string(dialog.getTemplateId()) + " " +
                      windowText(pal::getDlgItem(made, OneButtonMessage::kTextControl)));
      dialog.closeWithResult(1);
      return 1;
    });
    ASSERT_FALSE(ui->start(ZTString()).isError());
    ASSERT_FALSE(ui->dispatchCommand(41, int32_t(3)).isError());
    ASSERT_FALSE(ui->dispatchCommand(41, int32_t(9)).isError());
    ASSERT_FALSE(ui->stop().isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return ui->trayWindow() == 0; }));
    ui.reset();
    std::lock_guard<std::mutex> guard(mutex);
    const std::vector<std::string> expected =
        withText ? std::vector<std::string>{"426 Your computer is ready.", "426 Your computer is ready."}
                 : std::vector<std::string>{};
    EXPECT_EQ(shown, expected);
  }
}

TEST(LauncherMessagesGoldenTest, TheMessagesLookAsTheirGoldenImages) {
  test::LauncherStage stage;
  ASSERT_TRUE(stage.open());
  const std::pair<const char*, bool (*)(const test::Look&)> scenes[] = {
      {"launcher-certificate-expired", test::showCertificateExpiredScene},
      {"launcher-error-message", test::showErrorMessageScene},
      {"launcher-one-button", test::showOneButtonScene},
  };
  for (const auto& [golden, show] : scenes) {
    std::string verdict = "not shown";
    EXPECT_TRUE(show([&, name = golden](const std::vector<pal::WindowHandle>& windows) {
      verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), name,
                                               TVQ_CUSTOMERUI_LAUNCHER_DATA, stage.strings(), true);
    })) << golden;
    EXPECT_EQ(verdict, "") << golden;
  }
  stage.close();
}

}  // namespace
}  // namespace UICustomerLauncher
