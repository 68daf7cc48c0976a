// The session window's commands from elsewhere: showing the chat (the viewer's chat button, the
// automation's chat launch), the focus from the front that follows it, and the file-transfer
// menu's items that come back as commands.
#include "customerui/session/tests/MainWindowFixture.h"

#include "customerui/transfer/tests/TransferStage.h"
#include "uilib/tests/UilibTestSupport.h"

namespace customerui::test {
namespace {

namespace w = pal::win32;

constexpr uint64_t kForegroundTimer = 17193;

// Compact or full, shown or minimised: the command brings the window back and opens the chat,
// in compact mode at once (full mode), in full mode by the timer that focuses the input box.
TEST_F(MainWindowTest, TheShowChatCommandRestoresTheWindowAndOpensTheChat) {
  attended();
  expertJoins();
  pump();
  struct Case {
    const char* name;
    bool full, minimised;
  };
  const Case cases[] = {
      {"compact", false, false},
      {"compact, minimised", false, true},
      {"full", true, false},
      {"full, minimised", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_->onCommand(c.full ? 36234 : 36233, 0);
    pump();
    pal::killTimer(hwnd(), kForegroundTimer);
    if (c.minimised) pal::showWindow(hwnd(), w::SW_MINIMIZE_);
    ASSERT_EQ(pal::isIconic(hwnd()), c.minimised);
    pal::sendMessage(hwnd(), w::WM_COMMAND_, MainWindow::kShowChatCommand, 0);
    EXPECT_FALSE(pal::isIconic(hwnd())) << "restored";
    EXPECT_FALSE(window_->isCompact()) << "the chat is open";
    // Compact mode switched to full mode itself; full mode leaves the focus to the timer.
    EXPECT_EQ(pal::killTimer(hwnd(), kForegroundTimer), c.full);
  }
}

// The timer's one tick brings the window to the front over another one and focuses its input box.
TEST_F(MainWindowTest, TheChatTimerBringsTheWindowToTheFrontAndFocusesTheInput) {
  attended();
  expertJoins();
  window_->onCommand(36234, 0);
  pump();
  uilibtest::TopWindow other;
  ASSERT_TRUE(other.make(600, 100, 100, 80));
  pal::setForegroundWindow(other.getHwnd());
  pal::setFocus(other.getHwnd());
  pump();
  ASSERT_NE(pal::foregroundWindow(), hwnd());
  pal::sendMessage(hwnd(), w::WM_COMMAND_, MainWindow::kShowChatCommand, 0);
  pal::sendMessage(hwnd(), w::WM_TIMER_, kForegroundTimer, 0);
  EXPECT_EQ(pal::foregroundWindow(), hwnd());
  EXPECT_EQ(pal::getFocus(), child(MainWindow::kInputId));
  EXPECT_FALSE(pal::killTimer(hwnd(), kForegroundTimer)) << "killed on its first tick";
}

// A command the window has no case for goes to the file-transfer controls: the menu's send item
// (7002) opens the send flow; other ids do nothing there, and without the controls nothing at all.
TEST_F(MainWindowTest, OtherCommandsGoToTheFileTransferControls) {
  namespace tt = customerui::transfertest;
  pal::postWindowMessage(hwnd(), w::WM_COMMAND_, 4242, 0);
  pump();
  auto controls = std::make_shared<FileTransferControls>();
  FileTransferWindow transfers;
  ASSERT_TRUE(transfers.createWindow(ZTResourceLibrary::getModuleHandle(), controls));
  auto automation = std::make_shared<tt::FakeAutomation>(FileTransferDialogResponse{});
  controls->setAutomation(automation);
  window_->setFeatureWindows(controls, &transfers, nullptr);
  for (const uint64_t other : {uint64_t{4242}, uint64_t{7000}}) {
    pal::postWindowMessage(hwnd(), w::WM_COMMAND_, other, 0);
    pump();
  }
  EXPECT_EQ(automation->asked, 0) << "not the send item";
  pal::postWindowMessage(hwnd(), w::WM_COMMAND_, 7002, 0);
  pump();
  EXPECT_EQ(automation->asked, 1) << "the send flow asked for its files";
  window_->setFeatureWindows(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace customerui::test
