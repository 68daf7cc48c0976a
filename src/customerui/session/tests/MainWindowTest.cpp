// The session window on the headless display: its placement and width, its modes, the chat
// lines and their attention, the input limit and the approve question.
#include "customerui/session/tests/MainWindowFixture.h"

#include "customerui/session/CFileTransferUI.h"
#include "customerui/session/ChatStatusPanel.h"
#include "customerui/session/CustomerPresets.h"
#include "customerui/transfer/tests/TransferStage.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/dialog/SessionContextBase.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiDrop.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiRegion.h"
#include "uilib/window/WindowHelpers.h"

namespace customerui::test {
namespace {

// `avoidTaskbar` takes x and y by reference and moves the one that collides, leaving 16 pixels
// between window and taskbar. At the bottom, 600 + 150 = 750 reaches past 728, so y becomes 728 -
// 150 - 16 = 562. At 500 the lower edge is 650 and nothing moves. On the right, 700 + 300 = 1000
// passes 964, so x becomes 648.
TEST(MainWindowPlacementTest, TheWindowAvoidsTheTaskbarOnEveryEdge) {
  constexpr int32_t w = 300, h = 150;
  struct Case {
    // Names the taskbar's edge and the situation. It is printed with a failing expectation,
    // because the loop sets no trace.
    const char* edge;
    pal::Rect taskbar;
    int32_t x, y, expectedX, expectedY;
  } cases[] = {
      {"bottom, overlapping", {0, 728, 1024, 768}, 660, 600, 660, 728 - h - 16},
      {"bottom, clear of it", {0, 728, 1024, 768}, 660, 500, 660, 500},
      {"top", {0, 0, 1024, 40}, 660, 20, 660, 56},
      {"left", {0, 0, 60, 768}, 30, 300, 76, 300},
      {"right", {964, 0, 1024, 768}, 700, 300, 964 - w - 16, 300},
      {"right, clear of it", {964, 0, 1024, 768}, 600, 300, 600, 300},
  };
  for (const Case& c : cases) {
    // Copies, since the call changes its last two arguments in place and the table is const here.
    int32_t x = c.x, y = c.y;
    MainWindow::avoidTaskbar(c.taskbar, w, h, x, y);
    EXPECT_EQ(x, c.expectedX) << c.edge;
    EXPECT_EQ(y, c.expectedY) << c.edge;
  }
}

// The frame width is passed for one side and counted twice. The four columns add up to 240 and
// have three one-pixel gaps between them, so a frame of 8 gives 240 + 3 + 16 + 65 = 324 and a
// frame of 4 gives 316.
TEST(MainWindowPlacementTest, PreferredWidthIsTheColumnsGapsFramesAnd65) {
  const int32_t columns[4] = {55, 70, 55, 60};
  EXPECT_EQ(MainWindow::widthFromColumns(columns, 8), 55 + 70 + 55 + 60 + 3 + 16 + 65);
  EXPECT_EQ(MainWindow::widthFromColumns(columns, 4), 55 + 70 + 55 + 60 + 3 + 8 + 65);
}

TEST(ChatStatusPanelTest, TheRegionHasSquareUpperAndRoundLowerCorners) {
  // The caller owns the region that comes back and has to delete it, as done below. Points at x =
  // 99 and y = 24 are still probed as part of the shape, so the given width and height are its
  // last coordinates, not one past them.
  const pal::RegionHandle region = ChatStatusPanel::makeRegion(99, 24);
  EXPECT_TRUE(pal::ptInRegion(region, 0, 0)) << "square upper left";
  EXPECT_TRUE(pal::ptInRegion(region, 99, 0)) << "square upper right";
  EXPECT_FALSE(pal::ptInRegion(region, 0, 24)) << "round lower left";
  EXPECT_FALSE(pal::ptInRegion(region, 99, 24)) << "round lower right";
  // The middle of the lowest row is inside, so the two misses above come from the rounding and not
  // from a region that ends a row early.
  EXPECT_TRUE(pal::ptInRegion(region, 50, 24));
  pal::deleteObject(region);
  // With a height of 10 the rounding takes up the whole shape, so even the upper left corner,
  // square at a height of 24, falls outside.
  const pal::RegionHandle flat = ChatStatusPanel::makeRegion(99, 10);
  EXPECT_FALSE(pal::ptInRegion(flat, 0, 0)) << "under 14 pixels high no square part is left";
  pal::deleteObject(flat);
}

TEST_F(MainWindowTest, TheTitleFollowsTheSession) {
  // Checked before any session info is set: the stage has only attached an empty session model,
  // and that already gives the connecting title.
  EXPECT_EQ(window_->title(), ZTString(u"Connecting to the expert..."));
  attended();
  expertJoins();
  pump();
  EXPECT_EQ(window_->title(), ZTString(u"Connected"));
  EXPECT_TRUE(pal::isWindowVisible(child(MainWindow::kButtonIds[0]))) << "the main buttons once connected";
}

TEST_F(MainWindowTest, TheInputTakesAtMost512Characters) {
  window_->onCommand(36234, 0);
  // One character over the limit, so that a limit off by one in either direction shows up.
  const std::u16string typed(513, u'a');
  pal::setWindowText(child(MainWindow::kInputId), typed.c_str());
  // The window hears of the new text through this notification, with the code in the upper 16 bits
  // of the first parameter and the control's id in the lower 16.
  pal::sendMessage(hwnd(), pal::win32::WM_COMMAND_,
                   (static_cast<uint64_t>(pal::win32::EN_CHANGE_) << 16) | MainWindow::kInputId, 0);
  // Larger than the typed text, so a result of 512 comes from the window's trimming and not from a
  // short buffer.
  char16_t buffer[600] = {};
  EXPECT_EQ(pal::getWindowText(child(MainWindow::kInputId), buffer, 600), 512);
  // Send is enabled here because the stage gave the window a context that allows chat input. With
  // another context the button stays disabled, see AContextThatIsNotReadyStopsTheSend.
  EXPECT_TRUE(pal::isWindowEnabled(child(MainWindow::kSendId)));
}

TEST_F(MainWindowTest, CompactAndFullModes) {
  // Taken before the first mode change, as the reference that the return to compact mode has to
  // meet exactly.
  const int32_t compactHeight = rect().height();
  window_->onCommand(12680, 0);
  EXPECT_FALSE(window_->isCompact());
  EXPECT_GE(rect().height(), 280);
  EXPECT_TRUE(pal::isWindowVisible(child(MainWindow::kInputId)));
  EXPECT_EQ(rect().width(), MainWindow::preferredWidth()) << "the width never changes";
  // The expert's chat capability goes away: back to compact.
  ZTContainer caps = ProductCapabilities::make(true);
  // Starts from a set of capabilities and takes one away, so the change of mode below follows from
  // that one and not from an empty set.
  ProductCapabilities::disable(caps, 4, 1);
  session_->setCapabilities(caps);
  pump();
  EXPECT_TRUE(window_->isCompact());
  EXPECT_EQ(rect().height(), compactHeight);
  EXPECT_FALSE(pal::isWindowVisible(child(MainWindow::kInputId)));
  // This message shows the banner. The window grows by the banner's height and does not squeeze
  // its contents into the old height.
  pal::sendMessage(hwnd(), 40985, 0, 0);
  EXPECT_EQ(rect().height(), compactHeight + MainWindow::kBannerHeight) << "the banner adds 35 pixels";
}

// Sizing by the frame keeps each mode's heights: compact has one height (the banner raises the
// maximum), full mode runs from 280 to 9999.
TEST_F(MainWindowTest, EachModeSetsTheHeightsTheFrameSizesBetween) {
  // Plays one step of dragging the bottom edge. The second parameter carries the address of the
  // proposed rectangle, which the window corrects in place; the message is sent and not posted, so
  // the local is still alive while it is handled. The result is the height the window allows.
  const auto sizedTo = [&](int32_t height) {
    const pal::Rect r = rect();
    pal::Rect proposed{r.left, r.top, r.right, r.top + height};
    pal::sendMessage(hwnd(), pal::win32::WM_SIZING_, pal::win32::WMSZ_BOTTOM_, reinterpret_cast<int64_t>(&proposed));
    return proposed.height();
  };
  const int32_t width = rect().width();
  window_->onCommand(36234, 0);
  EXPECT_EQ(window_->getMinTrackSize().cy, MainWindow::kFullMinHeight);
  EXPECT_EQ(window_->getMaxTrackSize().cy, MainWindow::kFullMaxHeight);
  // Minimum and maximum width are both the current width, which is what keeps the frame from being
  // sized sideways.
  EXPECT_EQ(window_->getMinTrackSize().cx, width);
  EXPECT_EQ(window_->getMaxTrackSize().cx, width);
  // Full mode lifts 100 to its minimum of 280 and leaves 600, which lies between its limits,
  // alone.
  EXPECT_EQ(sizedTo(100), MainWindow::kFullMinHeight);
  EXPECT_EQ(sizedTo(600), 600);
  window_->onCommand(36233, 0);
  const int32_t compact = rect().height();
  EXPECT_EQ(window_->getMinTrackSize().cy, compact);
  EXPECT_EQ(window_->getMaxTrackSize().cy, compact);
  // In compact mode without the banner the two limits are equal, so a proposal above and one below
  // both end at the same height.
  EXPECT_EQ(sizedTo(600), compact);
  EXPECT_EQ(sizedTo(50), compact);
  pal::sendMessage(hwnd(), 40985, 0, 0);
  EXPECT_EQ(window_->getMaxTrackSize().cy, compact + MainWindow::kBannerHeight) << "the banner raises the maximum";
  EXPECT_EQ(window_->getMinTrackSize().cy, compact);
  // Full mode brings its own limits. The banner is still up but is not added to the maximum here.
  window_->onCommand(36234, 0);
  EXPECT_EQ(window_->getMaxTrackSize().cy, MainWindow::kFullMaxHeight);
  // Compact again with the banner, which then goes: the minimum never passes the maximum.
  window_->onCommand(36233, 0);
  // Takes the banner away again. The maximum has to drop by the same amount it was raised, back to
  // the height measured before the banner came.
  pal::sendMessage(hwnd(), 40986, 0, 0);
  EXPECT_EQ(window_->getMaxTrackSize().cy, compact);
  EXPECT_EQ(window_->getMinTrackSize().cy, compact);
}

// Records the file lists the window sends; the rest is not used by the window's drops.
class SendingFileTransfer : public IFileTransferUI {
 public:
  // One entry per call, so a count of one also shows that files dropped together went out in a
  // single call.
  std::vector<std::list<ZTString>> sent;
  ZTResult sendFiles(const std::list<ZTString>& files) override {
    sent.push_back(files);
    return ZTError::eNoError;
  }
  ZTResult addListener(Listener) override { return ZTError::eNoError; }
  ZTResult removeListener(Listener) override { return ZTError::eNoError; }
  ZTResult initialize() override { return ZTError::eNoError; }
  ZTResult addConnectObserver(Listener) override { return ZTError::eNoError; }
  ZTResult removeConnectObserver(Listener) override { return ZTError::eNoError; }
  ZTResult takeEvents(FileTransferUIEvents&) override { return ZTError::eNoError; }
  ZTResult addEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>&) override { return ZTError::eNoError; }
  ZTResult removeEventObserver(const std::shared_ptr<IFileTransferUIEventObserver>&) override {
    return ZTError::eNoError;
  }
  ZTResult takeLatestEvents(FileTransferUILatestEvents&) override { return ZTError::eNoError; }
  int32_t getPeerId() override { return 0; }
  int32_t getSessionIndex() override { return 0; }
  ZTResult setTargetDirectory(const ZTString&, int32_t) override { return ZTError::eNoError; }
  ZTResult setOverWrite(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult cancelSend(int32_t) override { return ZTError::eNoError; }
  ZTResult cancelReceive(int32_t) override { return ZTError::eNoError; }
  ZTResult addUIListener(const std::shared_ptr<IFileTransferUIListener>&) override { return ZTError::eNoError; }
  ZTResult removeUIListener(const std::shared_ptr<IFileTransferUIListener>&) override { return ZTError::eNoError; }
};

// Files dropped on the window, its buttons included, go to the file transfer whole and in order.
TEST_F(MainWindowTest, DroppedFilesAreSentWithTheirWholePaths) {
  const auto transfer = std::make_shared<SendingFileTransfer>();
  window_->setFileTransfer(transfer);
  attended();
  expertJoins();
  pump();
  pal::Rect button;
  pal::getWindowRect(child(MainWindow::kButtonIds[2]), button);
  // The point lies over a button, yet the drop target found there has to be the main window. If
  // the button took the drop itself, the files would not reach the file transfer.
  EXPECT_EQ(pal::dropTargetAt(pal::Point{button.left + 2, button.top + 2}), hwnd()) << "the strip passes drops on";
  // 12 + 300 + 11 = 323 characters, well over the 260 checked at the end, so a path cut at that
  // length would be noticed. The second file has a space in its name, which must not split it in
  // two.
  const std::u16string deep = u"/home/carla/" + std::u16string(300, u'd') + u"/report.pdf";
  ASSERT_TRUE(pal::postDrop(hwnd(), {deep, u"/home/carla/b c.txt"}, pal::Point{5, 5}));
  // The drop is posted, so nothing is sent until the queue has been worked off.
  pump();
  ASSERT_EQ(transfer->sent.size(), 1u);
  EXPECT_EQ(transfer->sent[0], (std::list<ZTString>{ZTString(deep.c_str()), ZTString(u"/home/carla/b c.txt")}));
  EXPECT_GT(transfer->sent[0].front().length(), 260);
}

TEST_F(MainWindowTest, ALineWhileMinimisedFlashesAndTheRestoreOpensTheChat) {
  attended();
  expertJoins();
  // Must come before the chat line: the flash and the pending restore checked below belong to a
  // line that arrives while the window is minimised.
  pal::showWindow(hwnd(), pal::win32::SW_MINIMIZE_);
  chat_->messageReceivedEvent(chatMessage(9, u"Hello"));
  pump();
  // The transcript's own first line plus the one received.
  ASSERT_EQ(window_->transcript().size(), 2u);
  EXPECT_EQ(window_->transcript().back().name, ZTString(u"Ann Berg"));
  EXPECT_EQ(shell_.flashed, std::vector<pal::WindowHandle>{hwnd()});
  EXPECT_TRUE(window_->isRestorePending());
  EXPECT_TRUE(window_->isCompact()) << "still minimised";
  // The restore goes through the system command, as from the title bar or taskbar. Handling it
  // uses up the pending mark and switches to full mode.
  pal::sendMessage(hwnd(), pal::win32::WM_SYSCOMMAND_, pal::win32::SC_RESTORE_, 0);
  EXPECT_FALSE(window_->isRestorePending());
  EXPECT_FALSE(window_->isCompact()) << "the restore switches to the chat";
}

TEST_F(MainWindowTest, OwnLinesAndTheExpertsHaveTheirNamesAndTheTypingLine) {
  attended();
  expertJoins();
  // Author 5 is the participant id that attended() gives to Carla, and 9 is the expert's from
  // expertJoins(). The window picks the name and its colour by comparing these ids.
  chat_->messageReceivedEvent(chatMessage(5, u"Hi"));
  chat_->setRemoteTypingStatus(1);
  pump();
  EXPECT_EQ(window_->transcript().back().name, ZTString(u"Carla"));
  EXPECT_EQ(window_->transcript().back().nameColor, 0x239EF6u);
  EXPECT_EQ(window_->typingLine(), ZTString(u"Ann Berg is typing..."));
  // Status 1 puts up the typing line and 2 takes it away, leaving an empty string and not the bare
  // name.
  chat_->setRemoteTypingStatus(2);
  pump();
  EXPECT_TRUE(window_->typingLine().empty());
}

TEST_F(MainWindowTest, ADeclinedApproveAnswersFalseAndClosesWithoutAsking) {
  expertJoins();
  {
    // The helper has to exist before the message that opens the question. The send below does not
    // return until the modal dialog has ended, so nothing after it could give the answer.
    ModalAnswer no(hwnd(), pal::win32::IDNO_);
    pal::sendMessage(hwnd(), 40960, 0, 0);
    EXPECT_TRUE(no.answered);
  }
  EXPECT_EQ(host_.screenSharingAnswers, std::vector<bool>{false});
  // WM_CLOSE(1) is posted: it closes at once, no question asked.
  pump();
  EXPECT_FALSE(pal::isWindow(hwnd()));
}

// The end-of-session question names a transfer still running; no keeps the window, yes ends it.
TEST_F(MainWindowTest, TheEndQuestionNamesARunningTransfer) {
  namespace tt = customerui::transfertest;
  auto adapter = std::make_shared<tt::FakeFileTransferUI>();
  auto controls = std::make_shared<FileTransferControls>();
  FileTransferWindow transfers;
  ASSERT_TRUE(transfers.createWindow(ZTResourceLibrary::getModuleHandle(), controls));
  controls->setFileTransferUI(adapter);
  window_->setFeatureWindows(controls, &transfers, nullptr);
  // Sends a close that asks first (first parameter 0), copies the question's text while the dialog
  // is up, then answers it. If no dialog appears, the result is an empty string.
  const auto askedText = [this](int64_t answer) {
    std::u16string shown;
    ModalAnswer reply(hwnd(), answer, [&shown](pal::WindowHandle dialog) {
      char16_t buffer[256] = {};
      pal::getWindowText(uilib::findChildById(dialog, uilib::CMessageDialogEx::kMessageControl), buffer, 256);
      shown = buffer;
    });
    pal::sendMessage(hwnd(), pal::win32::WM_CLOSE_, 0, 0);
    return shown;
  };
  ZTString idleText, busyText;
  idleText.fromRes(38020, u"");
  busyText.fromRes(38021, u"");
  const std::u16string idle(idleText.c_str()), busy(busyText.c_str());
  // The fallback text is empty, and so is what askedText returns when no question was shown.
  // Without this check a missing resource could match a missing dialog.
  ASSERT_FALSE(busy.empty());
  EXPECT_EQ(askedText(pal::win32::IDNO_), idle) << "no transfer";
  // A transfer gets its row in two steps: the adapter queues the event, and the controls fetch it
  // when they drain. The false in prepare stands for sending, the true further down for receiving.
  adapter->queue(FileTransferUIEventKind::ePrepare, tt::prepare(1, false, u"/tmp/"));
  controls->drainEvents();
  pump();
  EXPECT_EQ(askedText(pal::win32::IDNO_), busy) << "a row still sending";
  EXPECT_TRUE(pal::isWindow(hwnd())) << "no keeps the session";
  // Uses the same number and direction as the prepared transfer, so it finds that row. The
  // finished row no longer counts as running, and the question goes back to its idle wording.
  controls->listPanel().list().rowDone(tt::identity(1, false));
  EXPECT_EQ(askedText(pal::win32::IDNO_), idle) << "only finished rows";
  adapter->queue(FileTransferUIEventKind::ePrepare, tt::prepare(2, true, u"/tmp/"));
  controls->drainEvents();
  pump();
  // The yes comes last because it destroys the window that the earlier questions need.
  EXPECT_EQ(askedText(pal::win32::IDYES_), busy) << "a row still receiving";
  EXPECT_FALSE(pal::isWindow(hwnd())) << "yes ends the session";
  // The window was given the address of `transfers`, a local that is gone before TearDown destroys
  // the window, so it is detached here first.
  window_->setFeatureWindows(nullptr, nullptr, nullptr);
}

// Closing without asking (the declined approve's WM_CLOSE(1)) also closes an incoming-files
// window that is still waiting for the customer.
TEST_F(MainWindowTest, ClosingWithoutAskingClosesTheIncomingFileWindows) {
  namespace tt = customerui::transfertest;
  auto adapter = std::make_shared<tt::FakeFileTransferUI>();
  auto controls = std::make_shared<FileTransferControls>();
  FileTransferWindow transfers;
  ASSERT_TRUE(transfers.createWindow(ZTResourceLibrary::getModuleHandle(), controls));
  controls->setFileTransferUI(adapter);
  window_->setFeatureWindows(controls, &transfers, nullptr);
  bool sawIncoming = false;
  {
    // The callback runs while the incoming-files window waits. Instead of leaving the customer to
    // answer, it closes the session window underneath with the parameter 1 that skips the end
    // question.
    ModalAnswer closing(hwnd(), 0, [&](pal::WindowHandle incoming) {
      // Noted while the window is up. Without it, the count of zero at the end would also hold if
      // no incoming window had ever opened.
      sawIncoming = controls->incomingWindowCount() == 1 && pal::isWindowVisible(incoming);
      pal::sendMessage(hwnd(), pal::win32::WM_CLOSE_, 1, 0);
    });
    controls->requestTargetDirectoryEventHandler(tt::offer(3, {{u"/srv/a.txt", false}}));
  }
  pump();
  EXPECT_TRUE(sawIncoming);
  EXPECT_EQ(controls->incomingWindowCount(), 0u) << "closed with the session";
  EXPECT_FALSE(pal::isWindow(hwnd()));
  window_->setFeatureWindows(nullptr, nullptr, nullptr);
}

TEST_F(MainWindowTest, AnApprovedSessionStays) {
  {
    ModalAnswer yes(hwnd(), pal::win32::IDYES_);
    pal::sendMessage(hwnd(), 40960, 0, 0);
  }
  // A declined question posts its close, so the queue is emptied before looking: a close posted
  // here by mistake would have taken effect by then.
  pump();
  EXPECT_EQ(host_.screenSharingAnswers, std::vector<bool>{true});
  EXPECT_TRUE(pal::isWindow(hwnd()));
}

// An agent's preset answers the approve question in the customer's place; none left, the
// customer is asked again.
TEST_F(MainWindowTest, APresetAnswersTheApproveQuestionWithoutTheDialog) {
  // The source is a process-wide setting. The callback fills in the answer and returns true to say
  // that it has presets.
  customerui::setCustomerPresetSource([](customerui::CustomerPresets& presets) {
    presets.approveSessionResponse = pal::win32::IDYES_;
    return true;
  });
  // No helper stands ready here, so the answer can only come from the preset.
  pal::sendMessage(hwnd(), 40960, 0, 0);
  // Removed before the next question, which must reach the dialog again, and so that later tests
  // do not inherit it.
  customerui::setCustomerPresetSource(nullptr);
  EXPECT_EQ(host_.screenSharingAnswers, std::vector<bool>{true});
  {
    ModalAnswer no(hwnd(), pal::win32::IDNO_);
    pal::sendMessage(hwnd(), 40960, 0, 0);
    EXPECT_TRUE(no.answered);
  }
  // The host's list keeps the earlier answer, so it holds the preset's yes followed by the
  // customer's no.
  EXPECT_EQ(host_.screenSharingAnswers, (std::vector<bool>{true, false}));
}

TEST(CustomerPresetsTest, OnlyAnExplicitAllowAllowsUnattendedSupport) {
  struct Case {
    std::optional<bool> allow;
    int32_t answer;
  };
  // An unset value counts as a refusal: nullopt and false both give 2, and an explicit true gives
  // 6.
  for (const Case& c : {Case{std::nullopt, 2}, Case{false, 2}, Case{true, 6}}) {
    customerui::CustomerPresets presets;
    presets.allowUnattendedSupport = c.allow;
    EXPECT_EQ(customerui::unattendedSupportAnswer(presets), c.answer);
  }
}

TEST_F(MainWindowTest, TheDiagnosticsRequestAsksTheCustomer) {
  ModalAnswer no(hwnd(), pal::win32::IDNO_);
  // The answer comes back as the return value and is not reported to the host, unlike the approve
  // question. The helper for the second question is made after the first has been answered.
  EXPECT_FALSE(window_->askDiagnosticsConsent());
  ModalAnswer yes(hwnd(), pal::win32::IDYES_);
  EXPECT_TRUE(window_->askDiagnosticsConsent());
}

TEST_F(MainWindowTest, OnlyWebAddressesAreOpened) {
  EXPECT_TRUE(pal::isWebAddress(u"https://example.org/help"));
  EXPECT_TRUE(pal::isWebAddress(u"HTTP://example.org"));
  // Covers other schemes, a space inside the address, text in front of the scheme and a scheme
  // with nothing after it.
  for (const char16_t* refused : {u"file:///etc/passwd", u"javascript:alert(1)", u"https://a b", u"-x https://a",
                                  u"ftp://example.org", u"https://"}) {
    EXPECT_FALSE(pal::openWebAddress(refused)) << pal::utf16ToUtf8(refused);
  }
  EXPECT_TRUE(pal::openWebAddress(u"https://example.org/help"));
  // The list holds the one accepted address, which also shows that the refused ones did not get as
  // far as the shell.
  EXPECT_EQ(shell_.opened, std::vector<std::string>{"https://example.org/help"}) << "through the shell, as one argument";
}

TEST_F(MainWindowTest, AClickOnATranscriptLinkOpensItsWebAddressOnly) {
  attended();
  expertJoins();
  window_->onCommand(36234, 0);
  chat_->messageReceivedEvent(chatMessage(9, u"open file:///etc/passwd please"));
  chat_->messageReceivedEvent(chatMessage(9, u"see https://example.org/help now"));
  pump();
  const pal::WindowHandle transcript = child(MainWindow::kTranscriptId);
  char16_t buffer[512] = {};
  pal::getWindowText(transcript, buffer, 512);
  const std::u16string shown(buffer);
  // Finds the word in the box's text, asks the box where its third character is drawn and sends a
  // mouse message just inside that character. A character at (10, 20) gives x = 11 in the lower 16
  // bits and y = 23 above them. The ASSERT ends this lambda and not the whole test.
  const auto click = [&](const char16_t* word, uint32_t message) {
    pal::Point at;
    pal::sendMessage(transcript, pal::win32::EM_POSFROMCHAR_, reinterpret_cast<uint64_t>(&at),
                     static_cast<int64_t>(shown.find(word)) + 2);
    ASSERT_GE(at.x, 0) << "shown";
    pal::sendMessage(transcript, message, 0, (int64_t{at.y + 3} << 16) | (at.x + 1));
  };
  // The clicks that must open nothing come first, while the shell's list is still empty; the one
  // that opens the link is last, so its entry cannot hide an earlier mistake.
  click(u"file://", pal::win32::WM_LBUTTONUP_);
  EXPECT_TRUE(shell_.opened.empty()) << "a file address is not opened";
  click(u"https://", pal::win32::WM_LBUTTONDOWN_);
  EXPECT_TRUE(shell_.opened.empty()) << "only the release opens";
  click(u"see", pal::win32::WM_LBUTTONUP_);
  EXPECT_TRUE(shell_.opened.empty()) << "not on the link";
  click(u"https://", pal::win32::WM_LBUTTONUP_);
  // Just the address, without the words around it in the chat line.
  EXPECT_EQ(shell_.opened, std::vector<std::string>{"https://example.org/help"});
  EXPECT_EQ(MainWindow::findWebAddress(ZTString(u"no address here")), ZTString(u""));
}

// The transcript box holds its first line and each chat line as "name: text", the name in the
// author's name colour and the text in the author's text colour.
TEST_F(MainWindowTest, TheTranscriptShowsEachLineInItsAuthorsColours) {
  attended();
  expertJoins();
  window_->onCommand(36234, 0);
  chat_->messageReceivedEvent(chatMessage(9, u"Hello"));
  chat_->messageReceivedEvent(chatMessage(5, u"Hi"));
  pump();
  const pal::WindowHandle transcript = child(MainWindow::kTranscriptId);
  EXPECT_TRUE(pal::isWindowVisible(transcript));
  char16_t buffer[512] = {};
  pal::getWindowText(transcript, buffer, 512);
  ZTString header;
  header.fromRes(36505, u"");
  // An empty line separates the header from the chat; after that a single return stands between
  // lines, and none follows the last.
  const std::u16string shown(buffer), expected = std::u16string(header.c_str()) + u"\r\rAnn Berg: Hello\rCarla: Hi";
  EXPECT_EQ(shown, expected);
  // Selects exactly one character and asks for the format of the selection, so the colour belongs
  // to that character and is not a mix of neighbours.
  const auto colourAt = [&](const char16_t* text, size_t offset) {
    const int64_t at = static_cast<int64_t>(shown.find(text) + offset);
    pal::sendMessage(transcript, pal::win32::EM_SETSEL_, static_cast<uint64_t>(at), at + 1);
    pal::CharFormat format;
    pal::sendMessage(transcript, pal::win32::EM_GETCHARFORMAT_, pal::win32::SCF_SELECTION_,
                     reinterpret_cast<int64_t>(&format));
    return format.textColor;
  };
  EXPECT_EQ(colourAt(header.c_str(), 0), 0x808080u);
  EXPECT_EQ(colourAt(u"Ann Berg: ", 0), 0xF8AD2Du);
  // "Ann Berg" fills offsets 0 to 7 and the colon is at 8, so 9 is the space just before the text,
  // where the name's colour has to end.
  EXPECT_EQ(colourAt(u"Ann Berg: ", 9), 0xF8AD2Du) << "the name's colon and space";
  EXPECT_EQ(colourAt(u"Hello", 0), 0xF9E4B6u);
  EXPECT_EQ(colourAt(u"Carla: ", 0), 0x239EF6u);
  EXPECT_EQ(colourAt(u"Hi", 1), 0xD3E8FEu);
  window_->onCommand(36233, 0);
  EXPECT_FALSE(pal::isWindowVisible(transcript)) << "compact mode hides the chat";
}

// The owner's context gates sending: with one that does not allow chat input neither the Send
// button nor Enter sends, and the text stays; the customer's context sends.
TEST_F(MainWindowTest, AContextThatIsNotReadyStopsTheSend) {
  // Adds nothing to the base context, whose isReady() is false, as SessionContextTest checks.
  struct NotReady : uilib::SessionContextBase {};
  NotReady notReady;
  window_->setOwnerContext(&notReady);
  window_->onCommand(36234, 0);
  const pal::WindowHandle input = child(MainWindow::kInputId);
  // Setting the text and then sending the change notification makes the window decide anew whether
  // Send is enabled.
  const auto type = [&](const char16_t* text) {
    pal::setWindowText(input, text);
    pal::sendMessage(hwnd(), pal::win32::WM_COMMAND_,
                     (static_cast<uint64_t>(pal::win32::EN_CHANGE_) << 16) | MainWindow::kInputId, 0);
  };
  type(u"hello");
  EXPECT_FALSE(pal::isWindowEnabled(child(MainWindow::kSendId))) << "no Send while not allowed";
  // Called directly, since a disabled button cannot be clicked. Together with the Enter message
  // below it shows that both ways of sending check the context themselves and do not rely on the
  // button's state.
  window_->onCommand(MainWindow::kSendId, 0);
  pal::sendMessage(hwnd(), uilib::XRichEdit::kEnterReleased, 0, 0);
  EXPECT_EQ(chat_->getPendingCount(), 0u) << "nothing sent";
  char16_t buffer[16] = {};
  pal::getWindowText(input, buffer, 16);
  EXPECT_EQ(std::u16string(buffer), u"hello") << "the text stays";
  // Also makes the window let go of `notReady`, which ends with this test.
  window_->setOwnerContext(&ownerContext_);
  // Typed again so that the change is handled under the new context.
  type(u"hello");
  EXPECT_TRUE(pal::isWindowEnabled(child(MainWindow::kSendId)));
  // Enter released in the input box.
  pal::sendMessage(input, pal::win32::WM_KEYUP_, pal::win32::VK_RETURN_, 1);
  pump();
  // The stage's plug-in lookup answers eNotFound, so the line stays pending, where it can be
  // counted.
  EXPECT_EQ(chat_->getPendingCount(), 1u) << "sent (waiting for the chat channel)";
  pal::getWindowText(input, buffer, 16);
  EXPECT_EQ(std::u16string(buffer), u"");
}

// Pins the default that the window's send check builds on: a context has to allow chat input
// explicitly, and the base class does not.
TEST(SessionContextTest, OnlyTheCustomersContextAllowsChatInput) {
  const uilib::SessionContextBase base;
  const FileTransferContext customers;
  EXPECT_FALSE(base.isReady());
  EXPECT_TRUE(customers.isReady());
}

}  // namespace
}  // namespace customerui::test
