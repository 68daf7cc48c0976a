// The window form of the installer's dialogs on the headless window system.
#include "processes/installer/ProgressDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiHook.h"
#include "pal/gui/PalGuiProgress.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/IInstallerUi.h"
#include "runtime/core/ZTString.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using namespace pal::win32;

// The templates the product ships beside its resource library.
std::vector<uint8_t> shippedDialog(const char* id) {
  std::ifstream file(std::string(TVQ_APP_DIALOGS_DIR) + "/" + id + ".dialog", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::u16string textOf(pal::WindowHandle window) {
  char16_t buffer[256] = {};
  pal::getWindowText(window, buffer, 256);
  return buffer;
}

// Polls `done` for at most five seconds.
bool within5s(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits until the bar's thread has run what was posted to the bar before: a posted step value,
// new each time, comes after them.
bool drained(pal::WindowHandle bar) {
  static uint64_t marker = 100;
  const uint64_t mine = ++marker;
  pal::postWindowMessage(bar, PBM_SETSTEP_, mine, 0);
  // The probe sets another step, so only the posted marker, handled after it, answers `mine`.
  return within5s([&] { return pal::sendMessage(bar, PBM_SETSTEP_, 0, 0) == static_cast<int64_t>(mine); });
}

class ProgressDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("ui.strings", bytesOf("193=Remote Help\n"));
    for (const char* id : {"417", "307", "304"}) {
      const std::vector<uint8_t> text = shippedDialog(id);
      ASSERT_FALSE(text.empty()) << "no shipped template " << id;
      folder_.write(std::string("ui.dialogs/") + id + ".dialog", text);
    }
    ZTResourceLibrary::unloadForTesting();  // an installer run before keeps its library
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder_.file("ui.strings")).c_str()).isError());
    ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
  }
  void TearDown() override {
    ZTString::setInstance(nullptr);
    ZTResourceLibrary::unloadForTesting();
  }
  tvqtest::TempFolder folder_{"tvq-progress"};
  std::shared_ptr<IInstallerUi> ui_ = windowInstallerUi();
};

TEST_F(ProgressDialogTest, TheInstallDialogShowsItsTextsAndMovesItsBar) {
  ProgressDialog dialog(417, 1102, 1103, 1104, 103, 0, nullptr, 0);
  dialog.setHeading(u"Installing");
  dialog.setProgress(0.2);
  ASSERT_TRUE(dialog.start());
  const pal::WindowHandle window = dialog.window();
  ASSERT_NE(window, 0u);
  EXPECT_NE(pal::windowThreadId(window), pal::currentThreadId()) << "the dialog runs on a thread of its own";
  EXPECT_TRUE(pal::isWindowVisible(window));
  EXPECT_EQ(textOf(window), u"Setup - Remote Help");
  EXPECT_EQ(textOf(pal::getDlgItem(window, 1102)), u"Installing") << "a heading set before the start";
  dialog.setText(u"Copying files");
  EXPECT_EQ(textOf(pal::getDlgItem(window, 1103)), u"Copying files") << "a text set while it runs, at once";
  EXPECT_FALSE(pal::isWindowEnabled(pal::getDlgItem(window, 2))) << "no notifier: Cancel is disabled";

  const pal::WindowHandle bar = pal::getDlgItem(window, 1104);
  ASSERT_NE(bar, 0u);
  ASSERT_TRUE(drained(bar));
  EXPECT_EQ(pal::sendMessage(bar, PBM_GETRANGE_, 0, 0), 1000);
  EXPECT_EQ(pal::sendMessage(bar, PBM_GETPOS_, 0, 0), 200) << "the position stored before the start";
  dialog.setProgress(0.95);
  ASSERT_TRUE(drained(bar));
  EXPECT_EQ(pal::sendMessage(bar, PBM_GETPOS_, 0, 0), 950);

  pal::sendMessage(bar, PBM_SETPOS_, 10, 0);
  dialog.setProgress(0.9509);
  ASSERT_TRUE(drained(bar));
  EXPECT_EQ(pal::sendMessage(bar, PBM_GETPOS_, 0, 0), 10) << "the same truncated position is not posted again";
  EXPECT_EQ(dialog.position(), 950);

  dialog.stop();
  EXPECT_FALSE(pal::isWindow(window)) << "closing destroys the window and ends the thread";
  EXPECT_EQ(dialog.window(), 0u);
  EXPECT_EQ(dialog.getResult(), 2);
}

TEST_F(ProgressDialogTest, AStopWithinTheGraceTimeShowsNothing) {
  ProgressDialog dialog(417, 1102, 1103, 1104, 103, 60000, nullptr, 0);
  ASSERT_TRUE(dialog.start());
  const auto before = std::chrono::steady_clock::now();
  dialog.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30)) << "the close event ends the wait";
  EXPECT_EQ(dialog.window(), 0u);
}

TEST_F(ProgressDialogTest, AShowDelayKeepsTheDialogHiddenUntilItsTimer) {
  ProgressDialog dialog(417, 1102, 1103, 1104, 103, 0, nullptr, 300);
  ASSERT_TRUE(dialog.start());
  const pal::WindowHandle window = dialog.window();
  ASSERT_NE(window, 0u);
  EXPECT_FALSE(pal::isWindowVisible(window));
  EXPECT_TRUE(within5s([&] { return pal::isWindowVisible(window); }));
  dialog.stop();
}

TEST_F(ProgressDialogTest, AMissingTemplateDoesNotStart) {
  ProgressDialog dialog(999, 0, 0, 0, 103, 0, nullptr, 0);
  EXPECT_FALSE(dialog.start());
  dialog.stop();
}

TEST_F(ProgressDialogTest, CancelOnTheWaitDialogSetsTheEventUnlessDisabled) {
  const struct {
    bool disabled;
    bool set;
  } table[] = {{false, true}, {true, false}};
  for (const auto& row : table) {
    const pal::Handle canceled = pal::makeEvent(pal::EventReset::Manual, false);
    CancelNotifier notifier(canceled);
    ProgressDialog wait(307, 0, 0, 0, 103, 0, &notifier, 0);
    ASSERT_TRUE(wait.start());
    const pal::WindowHandle window = wait.window();
    const pal::WindowHandle cancel = pal::getDlgItem(window, 2);
    EXPECT_TRUE(pal::isWindowEnabled(cancel));
    if (row.disabled) {
      wait.disableCancel();
      EXPECT_FALSE(pal::isWindowEnabled(cancel));
      // What Escape would send; the dialog ends, nobody is told.
      pal::postWindowMessage(window, WM_COMMAND_, 2, 0);
    } else {
      pal::postWindowMessage(cancel, BM_CLICK_, 0, 0);
    }
    EXPECT_TRUE(within5s([&] { return !pal::isWindow(window); })) << "disabled " << row.disabled;
    wait.stop();
    EXPECT_EQ(wait.getResult(), 3);
    EXPECT_EQ(pal::waitOne(canceled, 0) == WAIT_OBJECT_0_, row.set) << "disabled " << row.disabled;
    pal::closeHandle(canceled);
  }
}

TEST_F(ProgressDialogTest, TheWindowFormMakesBothProgressDialogs) {
  for (const int32_t templateId : {417, 307}) {
    std::unique_ptr<IProgressDialog> dialog = ui_->makeProgress(templateId, pal::Handle());
    ASSERT_TRUE(dialog && dialog->start()) << templateId;
    dialog->setProgress(0.5);
    EXPECT_EQ(dialog->position(), 500);
    dialog->close();
  }
}

// The uninstall question, answered by a click posted to one of its buttons as soon as it is made.
int32_t questionAnswerId = 0;
std::u16string questionSeen;
std::u16string questionTitle;
pal::HookHandle questionHook = 0;

int64_t answerQuestion(int32_t code, uint64_t wParam, int64_t lParam) {
  const auto* call = reinterpret_cast<const pal::CallWndProcRecord*>(lParam);
  if (call->message == WM_INITDIALOG_)
    pal::postWindowMessage(pal::getDlgItem(call->window, questionAnswerId), BM_CLICK_, 0, 0);
  if (call->message == WM_COMMAND_ && pal::getDlgItem(call->window, 2009)) {
    questionSeen = textOf(pal::getDlgItem(call->window, 2009));
    questionTitle = textOf(call->window);
  }
  return pal::callNextHookEx(questionHook, code, wParam, lParam);
}

TEST_F(ProgressDialogTest, TheUninstallQuestionIsAnsweredThroughTheMessageDialog) {
  const struct {
    int32_t button;
    int32_t answer;
  } table[] = {{6, kDialogYes}, {7, 7}};
  for (const auto& row : table) {
    questionAnswerId = row.button;
    questionSeen.clear();
    questionHook = pal::setWindowsHookEx(WH_CALLWNDPROC_, &answerQuestion, 0);
    ASSERT_NE(questionHook, 0u);
    EXPECT_EQ(ui_->showMessage(304, ZTString(u"Product"), ZTString(u"Remove it? 100% sure")), row.answer);
    pal::unhookWindowsHookEx(questionHook);
    EXPECT_EQ(questionSeen, u"Remove it? 100% sure") << "the text is shown as it is";
    EXPECT_EQ(questionTitle, u"Product - Remote Help");
  }
}

}  // namespace
