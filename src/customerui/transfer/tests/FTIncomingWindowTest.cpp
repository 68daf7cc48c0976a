// The incoming-files window: what an offer shows, what save, decline and the automation answers
// tell FILETRANSFER, and the UI thread that keeps serving its messages while the folder picker is
// open.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "customerui/transfer/FTIncomingWindow.h"
#include "customerui/transfer/tests/TransferStage.h"
#include "pal/gui/PalGuiFileIcons.h"
#include "uilib/browse/CDirectoryBrowse.h"

namespace customerui::transfertest {
namespace {

class FTIncomingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stage.open()); }
  void automate(int32_t incoming) {
    // Only the first answer is set; -1 leaves the overwrite and yes/no questions without one.
    stage.controls_->setAutomation(std::make_shared<FakeAutomation>(FileTransferDialogResponse{incoming, -1, -1}));
  }
  // The offer as FILETRANSFER raises it: on another thread, then through the window's queue.
  void offered(const ZTContainer& offer) {
    // The listener must post the offer and not wait for this thread, which is held in join until
    // the event has been raised. The join also keeps the captured offer valid; pump then handles
    // the posted message.
    std::thread([&] { stage.adapter_->uiListeners.at(0)->requestTargetDirectoryEvent(offer); }).join();
    pump();
  }
  TransferStage stage;
};

TEST_F(FTIncomingWindowTest, AnOfferOfAFolderAndTwoFilesShowsThreeItemsWithTheirIcons) {
  FTIncomingWindow window;
  ASSERT_TRUE(window.createWindow(ZTResourceLibrary::getModuleHandle(), stage.hwnd(), false));
  ASSERT_TRUE(window.fill(stage.controls_.get(),
                          offer(3, {{u"/srv/Photos", true}, {u"/srv/report.pdf", false}, {u"/srv/README", false}}),
                          ZTString(u"/home/c/Documents")));
  const std::vector<FTIncomingWindow::Item> items = window.items();
  ASSERT_EQ(items.size(), 3u);
  // Items keep the order of the offer and show the last part of the path: /srv/Photos becomes
  // Photos.
  EXPECT_EQ(items[0].text, u"Photos");
  EXPECT_EQ(items[0].icon, static_cast<int32_t>(pal::FileIcon::eFolder));
  EXPECT_EQ(items[1].text, u"report.pdf");
  EXPECT_EQ(items[2].text, u"README");
  EXPECT_EQ(items[2].icon, static_cast<int32_t>(pal::fileIconFor(u"README", false)))
      << "a name without extension gets the icon of such names";
  EXPECT_EQ(window.sendCookie(), 3);
  EXPECT_EQ(std::u16string(window.targetFolder().c_str()), u"/home/c/Documents");
}

TEST_F(FTIncomingWindowTest, SaveAnswersWithTheFolderAndDeclineOrCloseAnswerNothing) {
  automate(FileTransferDialogResponse::FT_DECLINE);
  offered(offer(3, {{u"/srv/a.txt", false}}));
  EXPECT_TRUE(stage.adapter_->targets.empty()) << "a declined offer leaves FILETRANSFER waiting";
  EXPECT_EQ(stage.controls_->incomingWindowCount(), 0u) << "the closed window left the list";
  EXPECT_TRUE(stage.rows().empty()) << "no row before FILETRANSFER reports the transfer";
  automate(FileTransferDialogResponse::FT_CLOSE);
  offered(offer(4, {{u"/srv/a.txt", false}}));
  EXPECT_TRUE(stage.adapter_->targets.empty());
  automate(FileTransferDialogResponse::FT_SAVE);
  offered(offer(5, {{u"/srv/a.txt", false}}));
  ASSERT_EQ(stage.adapter_->targets.size(), 1u);
  // Each entry of targets pairs the chosen folder with the offer's cookie, 5 here.
  EXPECT_EQ(stage.adapter_->targets[0].second, 5);
  EXPECT_EQ(stage.adapter_->targets[0].first, stage.controls_->lastSaveFolder());
  const ZTString chosen = stage.controls_->lastSaveFolder();
  // The save automation set for the previous offer still applies and no folder is picked, so the
  // default must be the folder just saved to.
  offered(offer(6, {{u"/srv/b.txt", false}}));
  EXPECT_EQ(std::u16string(stage.adapter_->targets.back().first.c_str()), std::u16string(chosen.c_str()))
      << "the last folder saved to is the next default";
}

TEST_F(FTIncomingWindowTest, SaveWithoutACookieOnlyCloses) {
  FTIncomingWindow window;
  ASSERT_TRUE(window.createWindow(ZTResourceLibrary::getModuleHandle(), stage.hwnd(), false));
  // A cookie of -1 stands for an offer without one: fill still accepts it, but Save has no
  // transfer to answer for.
  ZTContainer offerWithoutCookie = offer(-1, {{u"/srv/a.txt", false}});
  ASSERT_TRUE(window.fill(stage.controls_.get(), offerWithoutCookie, ZTString(u"/tmp")));
  window.onCommand(FTIncomingWindow::kSaveButton, 0);
  pump();
  EXPECT_TRUE(window.isClosed());
  EXPECT_TRUE(stage.adapter_->targets.empty());
}

// A window of the UI thread that notes a message and then closes the open incoming windows.
class MarkerWindow : public uilib::BaseWindow {
 public:
  static constexpr uint32_t kMarker = 0x8400;
  explicit MarkerWindow(FileTransferControls& controls) : controls_(controls) {}
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    // Other messages keep the base class's handling; only the marker closes the windows, from
    // within whichever message loop is running at the time.
    if (message != kMarker) return BaseWindow::onMessage(message, wParam, lParam, handled);
    served = true;
    controls_.closeIncomingWindows();
    handled = true;
    return 0;
  }
  // Atomic because the UI thread sets it while the test's user thread polls it.
  std::atomic<bool> served{false};

 private:
  FileTransferControls& controls_;
};

TEST_F(FTIncomingWindowTest, ChangingTheFolderKeepsTheUIThreadServingItsMessages) {
  MarkerWindow marker(*stage.controls_);
  uilib::WindowCreateParams params;
  params.style = pal::win32::WS_POPUP_;
  params.module = ZTResourceLibrary::getModuleHandle();
  params.width = params.height = 10;
  params.className = u"QEL.PQT.TestMarker";
  params.showCommand = pal::win32::SW_HIDE_;
  ASSERT_TRUE(marker.create(params));
  const pal::WindowHandle markerWindow = marker.getHwnd();
  std::atomic<bool> servedWhilePicking{false}, pickerSeen{false};
  // Plays the user: waits about 10 seconds at most (1000 tries of 10 ms) for the picker, posts the
  // marker, and closes the picker only after the marker was served or a second such wait ran out.
  // With a picker seen, a served marker therefore shows that the UI thread worked while it was
  // open.
  std::thread user([&] {
    pal::WindowHandle picker = 0;
    for (int i = 0; i < 1000 && !picker; ++i) {
      picker = uilib::CDirectoryBrowse::openPicker();
      if (!picker) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pickerSeen = picker != 0;
    // Posted even when no picker was found, so that the incoming windows are still told to close
    // and the test can fail on its checks.
    pal::postWindowMessage(markerWindow, MarkerWindow::kMarker, 0, 0);
    for (int i = 0; i < 1000 && !marker.served; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    servedWhilePicking = marker.served.load();
    if (picker) pal::postWindowMessage(picker, pal::win32::WM_CLOSE_, 0, 0);
  });
  automate(FileTransferDialogResponse::FT_CHANGE);
  // Called directly on this thread, the UI thread, and after the user thread has started. The join
  // that follows serves no messages, so the marker has to be served inside this call.
  stage.controls_->requestTargetDirectoryEventHandler(offer(8, {{u"/srv/a.txt", false}}));
  user.join();
  // Handles what closing the windows left in the queue before the count is checked.
  pump();
  EXPECT_TRUE(pickerSeen) << "the folder picker never opened";
  EXPECT_TRUE(servedWhilePicking) << "the UI thread served nothing while the picker was open";
  EXPECT_TRUE(stage.adapter_->targets.empty()) << "a cancelled picker changes and answers nothing";
  EXPECT_EQ(stage.controls_->incomingWindowCount(), 0u);
}

}  // namespace
}  // namespace customerui::transfertest
