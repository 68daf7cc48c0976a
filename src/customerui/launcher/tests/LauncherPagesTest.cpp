// What the launcher UI opens in the browser and the messages that lead there: the forgotten
// password, the help page, the connection error (retry, exit, help) and the account message, in
// the dialogs and through the main UI on its own thread. The browser is a recorder of the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "customerui/launcher/AccountDialogs.h"
#include "customerui/launcher/MainUI.h"
#include "customerui/launcher/TrayUI.h"
#include "customerui/launcher/tests/LauncherStage.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiCursor.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"
#include "testsupport/TvqEventually.h"

namespace UICustomerLauncher {
namespace {

namespace w = pal::win32;

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The launcher's side: events by id, in arrival order.
class HeardEvents : public IUICustomerLauncherEventSink {
 public:
  bool heard(const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::find(events_.begin(), events_.end(), what) != events_.end();
  }
  ZTResult dispatchEvent(int32_t id, const ZTContainer&) override { return add(std::to_string(id) + ":container"); }
  ZTResult dispatchEvent(int32_t id, const std::set<int32_t>&) override { return add(std::to_string(id)); }
  ZTResult dispatchEvent(int32_t id, const ZTString&) override { return add(std::to_string(id)); }
  ZTResult dispatchEvent(int32_t id, bool v) override { return add(std::to_string(id) + (v ? ":true" : ":false")); }
  ZTResult dispatchEvent(int32_t id, int64_t) override { return add(std::to_string(id)); }
  ZTResult dispatchEvent(int32_t id, int32_t v) override { return add(std::to_string(id) + ":" + std::to_string(v)); }
  ZTResult dispatchEvent(int32_t id) override { return add(std::to_string(id)); }

 private:
  ZTResult add(const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(what);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class LauncherPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage_.open());
    setPageOpener([this](const ZTString& url) {
      std::lock_guard<std::mutex> guard(mutex_);
      pages_.push_back(test::utf8(url));
    });
  }
  void TearDown() override {
    ui_.reset();
    setPageOpener(nullptr);
    stage_.close();
  }
  std::vector<std::string> pages() {
    std::lock_guard<std::mutex> guard(mutex_);
    return pages_;
  }
  static void click(uilib::CDialog& dialog, int32_t id) {
    pal::sendMessage(dialog.getHandle(), w::WM_COMMAND_, static_cast<uint64_t>(id), 0);
  }
  // Clicks a link control as the user would: the pointer over the start of its text shows the
  // hand, and the press and release there follow it.
  static void clickLink(uilib::CDialog& dialog, int32_t id) {
    const pal::WindowHandle control = pal::getDlgItem(dialog.getHandle(), id);
    pal::invalidateRect(control, nullptr, true);
    pal::updateWindow(control);
    pal::Rect r;
    pal::getWindowRect(control, r);
    pal::setCursorPos(r.left + 4, r.top + 4);
    pal::sendMessage(control, w::WM_SETCURSOR_, static_cast<uint64_t>(control), w::HTCLIENT_);
    EXPECT_EQ(pal::getCursor(), pal::loadSystemCursor(w::IDC_HAND_)) << "control " << id << " is a link";
    pal::sendMessage(control, w::WM_LBUTTONDOWN_, w::MK_LBUTTON_, 0);
    pal::sendMessage(control, w::WM_LBUTTONUP_, 0, 0);
  }
  // The main UI whose own dialogs run modeless under `script`, which answers their result.
  void startUI(std::function<int32_t(uilib::CDialog&)> script) {
    ui_ = std::make_shared<MainUI>(pool_);
    int32_t id = 0;
    ASSERT_FALSE(ui_->registerListener(events_, id).isError());
    ui_->setModalRunner([script](uilib::CDialog& dialog, pal::WindowHandle owner) {
      if (!dialog.createModeless(owner, 0)) return -1;
      const int32_t result = script(dialog);
      test::LauncherStage::pump();
      if (dialog.getHandle()) dialog.closeWithResult(result);
      test::LauncherStage::pump();
      return dialog.getResult();
    });
    ASSERT_FALSE(ui_->start(ZTString()).isError());
  }

  test::LauncherStage stage_;
  std::mutex mutex_;
  std::vector<std::string> pages_;
  std::shared_ptr<ZTDynamicThreadPool> pool_ = std::make_shared<ZTDynamicThreadPool>(u"PagesTest", 1, 2, 30);
  std::shared_ptr<HeardEvents> events_ = std::make_shared<HeardEvents>();
  std::shared_ptr<MainUI> ui_;
};

TEST_F(LauncherPagesTest, TheLoginLinkAndTheTrayHelpOpenTheirPages) {
  UILogin login(true, ZTContainer(), nullptr);
  ASSERT_TRUE(login.createModeless(0, 0));
  clickLink(login, UILogin::kForgotLink);
  login.closeWithResult(1);
  HeardEvents events;
  TrayUI tray(&events, false);
  tray.setMenuOpener([](pal::WindowHandle, TrayUI&, int32_t, int32_t) {});
  ASSERT_TRUE(tray.create());
  pal::sendMessage(tray.window(), w::WM_COMMAND_, 202, 0);
  EXPECT_FALSE(tray.handleUICommand(17, 0, 0).isError());
  (void)tray.messageWindow().destroy();
  const std::vector<std::string> opened = pages();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_TRUE(endsWith(opened[0], "/endpoint/forgotPassword")) << opened[0];
  EXPECT_TRUE(endsWith(opened[1], "/endpoint/help")) << opened[1];
  EXPECT_EQ(opened[2], opened[1]);
}

// Kind 4 (failed): the link opens the page for the failure and Try again asks the launcher to
// connect (27); kind 5 (aborted): Exit closes the tray and with it the launcher UI.
TEST_F(LauncherPagesTest, TheConnectionErrorRetriesOrExitsAndLinksItsHelp) {
  std::vector<std::string> texts;
  startUI([&](uilib::CDialog& dialog) {
    char16_t text[256] = {};
    pal::getWindowText(pal::getDlgItem(dialog.getHandle(), ConnectionErrorDialog::kText), text, 256);
    texts.push_back(pal::utf16ToUtf8(text));
    clickLink(dialog, ConnectionErrorDialog::kLink);
    click(dialog, texts.size() == 1 ? ConnectionErrorDialog::kRetry : w::IDCANCEL_);
    return 9;
  });
  ASSERT_FALSE(ui_->dispatchCommand(40, int32_t(4)).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return events_->heard("27"); }));
  ASSERT_FALSE(ui_->dispatchCommand(40, int32_t(5)).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->trayWindow() == 0; }));
  // Events reach the launcher on the pool's threads, possibly after the tray is gone.
  EXPECT_TRUE(tvqtest::eventually([&] { return events_->heard("21"); })) << "the exit reaches the launcher";
  const std::vector<std::string> opened = pages();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(endsWith(opened[0], "?rdl=failed&auto=0")) << opened[0];
  EXPECT_TRUE(endsWith(opened[1], "?rdl=aborted&auto=0")) << opened[1];
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].find("%s"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(test::utf8(resourceText(193))), std::string::npos) << texts[0];
}

TEST_F(LauncherPagesTest, TheAccountMessageFallsBackToTheLaunchersTextsAndOpensItsPage) {
  const AccountMessage plain = accountMessageOf(ZTContainer());
  EXPECT_EQ(test::utf8(plain.buttonLabel), test::utf8(resourceText(38179)));
  EXPECT_NE(test::utf8(plain.text).find(test::utf8(resourceText(38181))), std::string::npos);
  EXPECT_FALSE(plain.url.empty()) << "the web site";
  ZTContainer info;
  info.setString(u"MessageHeader", u"Plan ended");
  info.setString(u"Message", u"Renew it & go on");
  info.setString(u"ButtonLabel", u"Renew now");
  info.setString(u"Url", u"https://account.example.org/renew");
  std::string label;
  int32_t answer = 2;
  const ModalRunner run = [&](uilib::CDialog& dialog, pal::WindowHandle) {
    if (!dialog.createModeless(0, 0)) return -1;
    char16_t text[64] = {};
    pal::getWindowText(pal::getDlgItem(dialog.getHandle(), AccountMessage::kButton), text, 64);
    label = pal::utf16ToUtf8(text);
    dialog.closeWithResult(answer);
    test::LauncherStage::pump();
    return dialog.getResult();
  };
  showAccountMessage(0, info, run);
  EXPECT_EQ(label, "Renew now");
  EXPECT_TRUE(pages().empty()) << "closed without the button";
  answer = AccountMessage::kButton;
  showAccountMessage(0, info, run);
  EXPECT_EQ(pages(), std::vector<std::string>{"https://account.example.org/renew"});
  EXPECT_EQ(test::utf8(accountMessageOf(info).text).find("Plan ended"), 0u + 3u) << "after <b>";
}

// A login to an inactive account shows the account message with its address; a taken nickname
// with account details (register status 5) shows it too.
TEST_F(LauncherPagesTest, AnInactiveAccountShowsTheAccountMessage) {
  std::vector<std::string> shown;
  startUI([&](uilib::CDialog& dialog) {
    shown.push_back(test::utf8(static_cast<uilib::CMessageDialogEx&>(dialog).message()));
    return AccountMessage::kButton;
  });
  // The log-off watcher's window comes on its own thread after start: it is no login dialog.
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->logoffWindow() != 0; }));
  const auto before = pal::topLevelWindows();
  ZTContainer login;
  ASSERT_FALSE(ui_->dispatchCommand(30, login).isError());
  ASSERT_TRUE(tvqtest::eventually([&] {
    for (const pal::WindowHandle window : pal::topLevelWindows())
      if (std::find(before.begin(), before.end(), window) == before.end() && pal::isWindowVisible(window)) return true;
    return false;
  }));
  ZTContainer verdict;
  verdict.setInt32(u"LoginStatus", 0);
  verdict.setBool(u"AccountActive", false);
  verdict.setString(u"AccountUrl", u"https://account.example.org/carla");
  ASSERT_FALSE(ui_->dispatchCommand(31, verdict).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return !pages().empty(); }));
  EXPECT_EQ(pages(), std::vector<std::string>{"https://account.example.org/carla"});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(test::utf8(resourceText(38188))), std::string::npos) << shown[0];
  EXPECT_FALSE(events_->heard("22:30")) << "the login closed as answered";
}

}  // namespace
}  // namespace UICustomerLauncher
