// The plug-in with its real customer UI object: the "Main UI Thread" makes the main window on the
// headless display, the plug-in's requests reach it as messages, and close and reset end it.
// Without a resource library the thread cannot make its window; show then ends all the same.
#include <gtest/gtest.h>

#include <filesystem>

#include "customerui/session/CSessionUI.h"
#include "customerui/session/CUICustomer.h"
#include "customerui/session/tests/MainWindowFixture.h"
#include "customerui/session/CUICustomerPlugin.h"
#include "customerui/session/MainWindow.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "sessioncontrol/records/SessionRecords.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/dialog/CDialog.h"

namespace {

class AnnotationListener : public CRemotableObject<IUICustomerListener> {
 public:
  std::atomic<int32_t> window{0};
  std::atomic<int> closes{0};
  ZTResult screenSharingRequestResponseEvent(bool) override { return ZTError::eNoError; }
  ZTResult rebootRequestResponseEvent(bool) override { return ZTError::eNoError; }
  ZTResult initAnnotationEvent(const ZTContainer& info) override {
    window = AnnotationInfo::getWindow(info);
    return ZTError::eNoError;
  }
  ZTResult closeEvent() override {
    ++closes;
    return ZTError::eNoError;
  }
  ZTResult stopScreenSharingEvent() override { return ZTError::eNoError; }
  ZTResult pauseScreenSharingEvent() override { return ZTError::eNoError; }
  ZTResult resumeScreenSharingEvent() override { return ZTError::eNoError; }
  ZTResult startAnnotatingEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult stopAnnotatingEvent() override { return ZTError::eNoError; }
  ZTResult clearAnnotationsEvent() override { return ZTError::eNoError; }
  ZTResult requestChatEvent() override { return ZTError::eNoError; }
  ZTResult typeStatusChangedEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult requestFileTransferEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult appleQuitEvent() override { return ZTError::eNoError; }
};

class UICustomerThreadTest : public ::testing::Test {
 protected:
  void loadBundle() {
    std::filesystem::copy_file(TVQ_APP_STRINGS, folder_.file("ui.strings"));
    std::filesystem::copy(std::filesystem::path(TVQ_APP_STRINGS).parent_path() / "res.dialogs",
                          folder_.file("ui.dialogs"));
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder_.file("ui.strings")).c_str()).isError());
    ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
  }
  void makePlugin() {
    CUICustomerPluginOptions options;
    options.executor = pool_;
    plugin_ = std::make_shared<CUICustomerPlugin>(options);
    plugin_->registerListener(listener_);
  }
  void TearDown() override {
    plugin_.reset();
    uilib::CDialog::setDialogFactory(nullptr);
    ZTString::setInstance(nullptr);
    ZTResourceLibrary::unloadForTesting();
  }
  pal::WindowHandle window() const { return static_cast<pal::WindowHandle>(listener_->window.load()); }

  tvqtest::TempFolder folder_;
  std::shared_ptr<ZTDynamicThreadPool> pool_ = std::make_shared<ZTDynamicThreadPool>(u"UICustomerThread", 2, 8, 30);
  std::shared_ptr<AnnotationListener> listener_ = std::make_shared<AnnotationListener>();
  std::shared_ptr<CUICustomerPlugin> plugin_;
};

TEST_F(UICustomerThreadTest, ShowMakesTheMainWindowAndCloseEndsTheThread) {
  loadBundle();
  makePlugin();
  IUICustomer& ui = plugin_->uiCustomer();
  ASSERT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return window() != 0; })) << "initAnnotationEvent names the window";
  EXPECT_TRUE(pal::isWindow(window()));
  char16_t title[64] = {};
  pal::getWindowText(window(), title, 64);
  EXPECT_EQ(std::u16string(title), u"Remote Support");
  EXPECT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError) << "a second show only brings it forward";
  // The customer UI object's context lets the customer's typing be sent.
  pal::sendMessage(pal::getDlgItem(window(), MainWindow::kInputId), pal::win32::WM_CHAR_, u'a', 1);
  EXPECT_TRUE(tvqtest::eventually([&] { return pal::isWindowEnabled(pal::getDlgItem(window(), MainWindow::kSendId)); }));
  ui.dispatchCommand(7, int32_t{0});
  EXPECT_EQ(ui.dispatchCommand(1).getCode(), ZTError::eNoError);
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_->closes.load() == 1; }));
  EXPECT_FALSE(pal::isWindow(window()));
  EXPECT_FALSE(plugin_->getSessionUI());
}

TEST_F(UICustomerThreadTest, AResetEndsTheWindowAndTheNextShowMakesANewOne) {
  loadBundle();
  makePlugin();
  IUICustomer& ui = plugin_->uiCustomer();
  ASSERT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return window() != 0; }));
  const pal::WindowHandle first = window();
  EXPECT_EQ(ui.dispatchCommand(30).getCode(), ZTError::eNoError);
  EXPECT_TRUE(tvqtest::eventually([&] { return !pal::isWindow(first); }));
  listener_->window = 0;
  ASSERT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return window() != 0; }));
  EXPECT_NE(window(), first);
}

// A UI thread whose start-up fails (here: the plug-in has no session UI) ends showEvent's wait
// and releases the plug-in through its reset path.
TEST_F(UICustomerThreadTest, ShowEventEndsWhenTheUIThreadFails) {
  loadBundle();
  customerui::test::RecordingHost host;
  auto ui = std::make_shared<CUICustomer>();
  ASSERT_EQ(ui->bind(&host).getCode(), ZTError::eNoError);
  EXPECT_EQ(ui->bind(&host).getCode(), ZTError::ePreconditionFailed) << "bound once";
  EXPECT_EQ(ui->showEvent().getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(host.resets, 1);
  EXPECT_FALSE(ui->mainWindowHandle());
  EXPECT_EQ(ui->closeEvent().getCode(), ZTError::eNoError) << "nothing to close";
}

}  // namespace
