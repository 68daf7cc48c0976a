// The file-transfer window: the rows' units and states as the model's events drive them, the
// list's scrolling, the questions (cancel, overwrite) and their automation answers, and what a
// received row opens.
#include <gtest/gtest.h>

#include "customerui/transfer/tests/TransferStage.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiMenuResource.h"

namespace customerui::transfertest {
namespace {

namespace kind = FileTransferUIEventKind;

TEST(FTTransferItemUnitsTest, SizesAndRatesTakeTheirUnitFromTheTotal) {
  struct Case {
    int64_t total, sent, shownTotal, shownSent;
    uint32_t unit;
  };
  // The values sit around the unit boundaries. The total picks the unit and both numbers are cut
  // to whole units: 1048575 / 1024 is 1023.99 and shows 1023, and 524288 of 1048576 is half a
  // megabyte and shows 0.
  const Case cases[] = {{1023, 1000, 1023, 1000, FTTransferItem::kBytesUnit},
                        {1024, 512, 1, 0, FTTransferItem::kKilobytesUnit},
                        {1048575, 1048575, 1023, 1023, FTTransferItem::kKilobytesUnit},
                        {1048576, 524288, 1, 0, FTTransferItem::kMegabytesUnit},
                        {0, 0, 0, 0, FTTransferItem::kBytesUnit}};
  for (const Case& c : cases) {
    const FTTransferItem::Sized s = FTTransferItem::sizeUnits(c.total, c.sent);
    EXPECT_EQ(s.total, c.shownTotal) << c.total;
    EXPECT_EQ(s.sent, c.shownSent) << c.total;
    EXPECT_EQ(s.unit, c.unit) << c.total;
  }
  // Rates are in bytes per millisecond, so 0.5 becomes 500 bytes per second. From 1.0 on the whole
  // part is shown as kilobytes: 2.7 gives 2.
  const std::pair<double, std::pair<int64_t, uint32_t>> rates[] = {
      {0.5, {500, FTTransferItem::kBytesUnit}}, {2.7, {2, FTTransferItem::kKilobytesUnit}},
      {1.0, {1, FTTransferItem::kKilobytesUnit}}, {0.0, {0, FTTransferItem::kBytesUnit}}};
  for (const auto& [rate, expected] : rates) {
    int64_t value = -1;
    uint32_t unit = 0;
    FTTransferItem::rateUnits(rate, value, unit);
    EXPECT_EQ(value, expected.first) << rate;
    EXPECT_EQ(unit, expected.second) << rate;
  }
}

TEST(FTTransferItemUnitsTest, OnlyAnEntryWrittenInsideTheTargetFolderIsOpened) {
  // Each pair is the written path and the entry to open: the path is resolved, then cut to the
  // first element below the target folder, so Photos/2026/a.jpg gives Photos. A path outside the
  // folder, the folder itself, or DocumentsX, which merely begins with the same letters, gives
  // nothing. A relative path is taken from the target folder.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"/home/c/Documents/report.txt", u"/home/c/Documents/report.txt"},
      {u"/home/c/Documents/Photos/2026/a.jpg", u"/home/c/Documents/Photos"},
      {u"/home/c/Documents/./x/../report.txt", u"/home/c/Documents/report.txt"},
      {u"/home/c/Documents/../.ssh/id_rsa", u""},
      {u"/home/c/Documents", u""},
      {u"/home/c/DocumentsX/report.txt", u""},
      {u"/etc/passwd", u""},
      {u"Photos/a.jpg", u"/home/c/Documents/Photos"},
      {u"../../etc/passwd", u""},
      {u"", u""}};
  for (const auto& [written, entry] : cases)
    EXPECT_EQ(std::u16string(FTTransferItem::entryInside(ZTString(u"/home/c/Documents/"), ZTString(written)).c_str()),
              std::u16string(entry))
        << pal::utf16ToUtf8(written);
  // A relative target folder gives nothing, even for a path that lies below it by its text.
  EXPECT_TRUE(FTTransferItem::entryInside(ZTString(u"relative/folder"), ZTString(u"relative/folder/a")).empty());
}

class FileTransferWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stage.open()); }
  // Each test gets its own stage. Its adapter holds queued events until drain and records the
  // calls made to it, asked collects the questions shown, and answer is the button that replies to
  // them.
  TransferStage stage;
};

TEST_F(FileTransferWindowTest, ARowFollowsItsTransferFromWaitingToItsOutcome) {
  stage.adapter_->queue(kind::ePrepare, prepare(4, false, u"/home/c/Documents/"));
  stage.drain();
  ASSERT_EQ(stage.rows().size(), 1u);
  FTTransferItem& row = *stage.rows().row(0);
  EXPECT_TRUE(pal::isWindowVisible(stage.hwnd())) << "a starting transfer shows the window";
  EXPECT_EQ(row.state(), FTTransferItem::eWaiting);
  EXPECT_EQ(std::u16string(row.caption().c_str()), u"Waiting to send:");
  EXPECT_EQ(row.percent(), -1) << "without a total there is no bar";
  // 440402 is the smallest count that reaches 42 percent of 1048576, as 0.42 of it is 440401.92.
  // The detail is cut to whole megabytes and therefore shows 0 of 1.
  stage.adapter_->queue(kind::eStatus, status(4, false, 440402, 1048576, u"/home/c/Documents/a.bin"));
  stage.drain();
  EXPECT_EQ(row.state(), FTTransferItem::eSending);
  EXPECT_EQ(row.percent(), 42);
  EXPECT_EQ(std::u16string(row.detail().c_str()), u"0 of 1 MB at 0 B/s");
  stage.adapter_->queue(kind::eDone, identity(4, false));
  stage.drain();
  EXPECT_EQ(row.state(), FTTransferItem::eSent);
  EXPECT_EQ(std::u16string(row.detail().c_str()), u"1 MB");
  // Both events reach a row that is already sent. The error replaces that outcome; the status of
  // 10 of 20 must not, so the total stays 1048576.
  stage.adapter_->queue(kind::eError, failure(4, false, 3));
  stage.adapter_->queue(kind::eStatus, status(4, false, 10, 20));
  stage.drain();
  EXPECT_EQ(row.state(), FTTransferItem::eFailed) << "an error after done still fails the row";
  EXPECT_EQ(std::u16string(row.detail().c_str()), u"The disk is full.");
  EXPECT_EQ(row.totalBytes(), 1048576) << "a finished row takes no more progress";
  // Cookie 99 has no row, and its event must not stop the reset queued behind it. The reset clears
  // the list, so the reference row must not be used after this drain.
  stage.adapter_->queue(kind::eStatus, status(99, false, 1, 2));
  stage.adapter_->queue(kind::eReset, ZTContainer());
  stage.drain();
  EXPECT_TRUE(stage.rows().empty()) << "the model's reset clears the list";
}

TEST_F(FileTransferWindowTest, TheRateIsSampledOncePerSecond) {
  FTTransferItem row(prepare(1, true, u"/tmp/"), 1000);
  // The last argument is the time in milliseconds. The first status, 1000 bytes at 1000, is the
  // base; at 1500 less than a second has gone by, so no new rate is taken.
  row.update(status(1, true, 1000, 100000), 1000);
  row.update(status(1, true, 2000, 100000), 1500);
  EXPECT_EQ(row.rate(), 0.0) << "half a second keeps the rate";
  row.update(status(1, true, 4000, 100000), 2500);
  // 4000 - 1000 = 3000 bytes over 2500 - 1000 = 1500 ms gives 2.0 bytes per millisecond, which
  // rateUnits turns into 2 KB per second.
  EXPECT_DOUBLE_EQ(row.rate(), 3000.0 / 1500.0);
  EXPECT_EQ(row.state(), FTTransferItem::eReceiving);
}

TEST_F(FileTransferWindowTest, TenRowsWithAPageOfFourScrollToRowSeven) {
  for (int32_t cookie = 1; cookie <= 10; ++cookie) stage.adapter_->queue(kind::ePrepare, prepare(cookie, false, u"/tmp/"));
  stage.drain();
  ASSERT_EQ(stage.rows().size(), 10u);
  FTListPanel& panel = stage.controls_->listPanel();
  // Room for four rows and 10 pixels more: the page counts only whole rows, so it is 4.
  panel.setBounds(pal::Rect{0, 0, 400, 4 * FTTransferItem::kHeight + 10});
  EXPECT_TRUE(panel.isScrollBarShown());
  EXPECT_EQ(panel.scrollBar().state().page, 4);
  panel.onScroll(7, 0);  // to the bottom
  // Positions are row indexes: at 7 the rows 0 to 6 are scrolled away and row 7 is at the top.
  EXPECT_EQ(panel.scrollBar().state().position, 7);
  EXPECT_EQ(stage.rows().firstVisible(), 7u);
  EXPECT_FALSE(pal::isWindowVisible(stage.rows().row(6)->getHwnd()));
  // 100 percent of ten rows is index 10, one past the last row, so the request is ignored rather
  // than cut to the nearest valid row.
  stage.rows().setScrollPercent(100);
  EXPECT_EQ(stage.rows().firstVisible(), 7u) << "a percentage past the last row changes nothing";
  panel.setBounds(pal::Rect{0, 0, 400, stage.rows().totalHeight()});
  EXPECT_FALSE(panel.isScrollBarShown()) << "rows exactly as high as the panel need no scroll bar";
  // Without a scroll bar the user could not get back to the rows above, so the list has to return
  // to the first one.
  EXPECT_EQ(stage.rows().firstVisible(), 0u);
}

TEST_F(FileTransferWindowTest, CancellingAsksForARunningRowAndRemovesAFinishedOneWithout) {
  stage.adapter_->queue(kind::ePrepare, prepare(1, true, u"/tmp/"));
  stage.adapter_->queue(kind::ePrepare, prepare(2, false, u"/tmp/"));
  stage.drain();
  stage.answer = pal::win32::IDNO_;
  // wParam 1 means a received transfer and lParam is the cookie. sendMessage returns after the
  // request is handled, so the checks need no drain.
  pal::sendMessage(stage.hwnd(), FileTransferControls::kCancelRequest, 1, 1);
  EXPECT_EQ(stage.asked.size(), 1u);
  EXPECT_FALSE(stage.rows().isFinished(1, true)) << "no keeps the transfer";
  stage.answer = pal::win32::IDYES_;
  pal::sendMessage(stage.hwnd(), FileTransferControls::kCancelRequest, 1, 1);
  // Yes cancels the transfer but keeps its row, now finished; the next request for the same cookie
  // removes the row.
  EXPECT_EQ(stage.adapter_->cancelledReceives, std::vector<int32_t>{1});
  EXPECT_EQ(stage.rows().find(1, true)->state(), FTTransferItem::eCancelled);
  const size_t questions = stage.asked.size();
  pal::sendMessage(stage.hwnd(), FileTransferControls::kCancelRequest, 1, 1);
  EXPECT_EQ(stage.asked.size(), questions) << "a finished row goes without a question";
  EXPECT_EQ(stage.rows().size(), 1u);
  // Under automation a finished row goes too, whatever the answer says.
  auto automation = std::make_shared<FakeAutomation>(FileTransferDialogResponse{-1, -1, FileTransferDialogResponse::QBN_NO});
  stage.controls_->setAutomation(automation);
  pal::sendMessage(stage.hwnd(), FileTransferControls::kCancelRequest, 0, 2);
  EXPECT_TRUE(stage.adapter_->cancelledSends.empty()) << "the automation's no keeps a running row";
  // Marks row 2 finished directly, without an event, so the same request under the same automated
  // no now removes it.
  stage.rows().rowDone(identity(2, false));
  pal::sendMessage(stage.hwnd(), FileTransferControls::kCancelRequest, 0, 2);
  EXPECT_TRUE(stage.rows().empty());
  EXPECT_EQ(stage.asked.size(), questions);
}

TEST_F(FileTransferWindowTest, CancelAllAsksOnceAndCancelsEachRunningRowInItsDirection) {
  stage.adapter_->queue(kind::ePrepare, prepare(1, true, u"/tmp/"));
  stage.adapter_->queue(kind::ePrepare, prepare(2, false, u"/tmp/"));
  stage.adapter_->queue(kind::ePrepare, prepare(3, false, u"/tmp/"));
  // Row 3 is finished before cancel-all, so its cookie must not appear among the cancelled sends.
  stage.adapter_->queue(kind::eDone, identity(3, false));
  stage.drain();
  stage.answer = pal::win32::IDNO_;
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, FTStatusPanel::kCancelAll, 0);
  EXPECT_TRUE(stage.adapter_->cancelledSends.empty());
  stage.answer = pal::win32::IDYES_;
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, FTStatusPanel::kCancelAll, 0);
  EXPECT_EQ(stage.asked.size(), 2u);
  EXPECT_EQ(stage.adapter_->cancelledReceives, std::vector<int32_t>{1});
  EXPECT_EQ(stage.adapter_->cancelledSends, std::vector<int32_t>{2});
  EXPECT_FALSE(stage.rows().hasUnfinished());
  pal::sendMessage(stage.hwnd(), pal::win32::WM_COMMAND_, FTStatusPanel::kClear, 0);
  EXPECT_TRUE(stage.rows().empty());
}

TEST_F(FileTransferWindowTest, TheOverwriteAnswerKeepsReplacesOrReplacesAll) {
  // Each pair is the button pressed and the answer passed on: 1 keeps the file, 2 replaces it, 3
  // replaces all. Leaving the dialog with cancel counts as keeping the file.
  const std::pair<int32_t, int32_t> dialog[] = {{pal::win32::IDCANCEL_, 1}, {pal::win32::IDNO_, 1},
                                                {pal::win32::IDYES_, 2}, {4, 3}};
  for (const auto& [button, answer] : dialog) {
    stage.answer = button;
    ZTContainer exists;
    ftn::setSendCookie(exists, 7);
    exists.setString(u"FileName", u"/tmp/a.txt");
    stage.controls_->preExistingFileEventHandler(exists);
    EXPECT_EQ(stage.adapter_->overwrites.back(), (FakeFileTransferUI::Answer{answer, 7})) << button;
  }
  EXPECT_EQ(std::u16string(stage.asked.back().second.c_str()),
            u"The file /tmp/a.txt exists already. Do you want to replace it?");
  EXPECT_EQ(stage.asked.back().first, FileTransferControls::kOverwriteTemplate);
  const std::pair<int32_t, int32_t> automated[] = {{FileTransferDialogResponse::FT_OVERWRITE_YES, 2},
                                                   {FileTransferDialogResponse::FT_OVERWRITE_YESTOALL, 3},
                                                   {FileTransferDialogResponse::FT_OVERWRITE_NO, 1}};
  // Counted after the dialog cases, so a question from the automated ones shows up as a
  // difference.
  const size_t questions = stage.asked.size();
  for (const auto& [response, answer] : automated) {
    stage.controls_->setAutomation(std::make_shared<FakeAutomation>(FileTransferDialogResponse{-1, response, -1}));
    stage.controls_->preExistingFileEventHandler(identity(8, true));
    EXPECT_EQ(stage.adapter_->overwrites.back(), (FakeFileTransferUI::Answer{answer, 8})) << response;
  }
  EXPECT_EQ(stage.asked.size(), questions) << "an automation answer shows no dialog";
}

TEST_F(FileTransferWindowTest, AReceivedSingleEntryOpensWhatWasWrittenNotTheSendersFolderName) {
  const std::u16string folder = u"/home/c/Documents/";
  // Row 5's sender names a folder that climbs out of the target; what opens is Photos, the entry
  // its status reported as written. Row 6 reverses this: a plain name but a written path that
  // leaves the target through "..", so the target folder opens instead. Row 7 is not a single
  // entry and opens the target folder too.
  stage.adapter_->queue(kind::ePrepare, prepare(5, true, folder.c_str(), true, u"../../../etc/"));
  stage.adapter_->queue(kind::eStatus, status(5, true, 10, 10, u"/home/c/Documents/Photos/a.jpg"));
  stage.adapter_->queue(kind::eDone, identity(5, true));
  stage.adapter_->queue(kind::ePrepare, prepare(6, true, folder.c_str(), true, u"Photos"));
  stage.adapter_->queue(kind::eStatus, status(6, true, 10, 10, u"/home/c/Documents/../.bashrc"));
  stage.adapter_->queue(kind::eDone, identity(6, true));
  stage.adapter_->queue(kind::ePrepare, prepare(7, true, folder.c_str(), false));
  stage.adapter_->queue(kind::eDone, identity(7, true));
  stage.drain();
  ASSERT_EQ(stage.rows().size(), 3u);
  for (int32_t cookie : {5, 6, 7}) {
    FTTransferItem* row = stage.rows().find(cookie, true);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->state(), FTTransferItem::eReceived);
    // Sent to the row's own window, as a click on its link would be. The order of the loop fixes
    // the order expected in opened.
    pal::sendMessage(row->getHwnd(), pal::win32::WM_COMMAND_, FTTransferItem::kOpenLink, 0);
  }
  EXPECT_EQ(stage.shell_.opened, (std::vector<std::string>{"/home/c/Documents/Photos", "/home/c/Documents",
                                                           "/home/c/Documents"}));
}

TEST_F(FileTransferWindowTest, TheMenuShowsTheWindowAndStartsTheSendDialog) {
  const pal::MenuHandle menu = pal::loadMenuResource(ZTResourceLibrary::getModuleHandle(), FileTransferControls::kMenu);
  ASSERT_NE(menu, 0u);
  // The popup belongs to menu and goes with it in destroyMenu, so it is not destroyed separately.
  const pal::MenuHandle popup = pal::getSubMenu(menu, 0);
  EXPECT_TRUE(stage.controls_->onMenuInit(popup));
  EXPECT_EQ(pal::getMenuState(popup, FileTransferControls::kSendItem, 0) & pal::win32::MF_GRAYED_, 0u);
  pal::destroyMenu(menu);
  // An automation answer skips the dialog and sends what the dialog object holds: nothing here.
  stage.controls_->setAutomation(std::make_shared<FakeAutomation>(FileTransferDialogResponse{}));
  stage.controls_->showOpenFileDialog();
  EXPECT_TRUE(stage.adapter_->sent.empty());
  EXPECT_TRUE(stage.controls_->lastSendFolder().empty());
}

TEST_F(FileTransferWindowTest, TheCloseBoxHidesTheWindowAndANewTransferShowsItAgain) {
  // Shown first, because the window starts hidden and the check after the close command would
  // otherwise pass by itself.
  stage.window_->showWindow();
  pal::sendMessage(stage.hwnd(), pal::win32::WM_SYSCOMMAND_, pal::win32::SC_CLOSE_, 0);
  // The native window must survive the close command, since the next transfer shows this same
  // window again.
  EXPECT_TRUE(pal::isWindow(stage.hwnd()));
  EXPECT_FALSE(pal::isWindowVisible(stage.hwnd()));
  stage.adapter_->queue(kind::ePrepare, prepare(1, false, u"/tmp/"));
  stage.drain();
  EXPECT_TRUE(pal::isWindowVisible(stage.hwnd()));
}

}  // namespace
}  // namespace customerui::transfertest
