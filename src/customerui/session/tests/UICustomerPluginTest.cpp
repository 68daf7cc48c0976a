// The session UI plug-in with a stand-in customer UI: the command table of every value kind, the
// show and close handshakes (also when the UI thread dies), and the listener events it raises.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "customerui/session/CChatUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/session/CUICustomerPlugin.h"
#include "sessioncontrol/records/SessionRecords.h"
#include "testsupport/TvqEventually.h"

namespace {

// Records the listener events in order.
class RecordingListener : public CRemotableObject<IUICustomerListener> {
 public:
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }
  bool heard(const std::string& event) {
    return tvqtest::eventually([&] {
      for (const std::string& e : events())
        if (e == event) return true;
      return false;
    });
  }
  ZTResult screenSharingRequestResponseEvent(bool v) override { return add(v ? "ssResponse(1)" : "ssResponse(0)"); }
  ZTResult rebootRequestResponseEvent(bool v) override { return add(v ? "reboot(1)" : "reboot(0)"); }
  ZTResult initAnnotationEvent(const ZTContainer&) override { return add("initAnnotation"); }
  ZTResult closeEvent() override { return add("close"); }
  ZTResult stopScreenSharingEvent() override { return add("stopScreenSharing"); }
  ZTResult pauseScreenSharingEvent() override { return add("pause"); }
  ZTResult resumeScreenSharingEvent() override { return add("resume"); }
  ZTResult startAnnotatingEvent(int32_t v) override { return add("startAnnotating(" + std::to_string(v) + ")"); }
  ZTResult stopAnnotatingEvent() override { return add("stopAnnotating"); }
  ZTResult clearAnnotationsEvent() override { return add("clearAnnotations"); }
  ZTResult requestChatEvent() override { return add("requestChat"); }
  ZTResult typeStatusChangedEvent(int32_t v) override { return add("typing(" + std::to_string(v) + ")"); }
  ZTResult requestFileTransferEvent(int32_t v) override { return add("fileTransfer(" + std::to_string(v) + ")"); }
  ZTResult appleQuitEvent() override { return add("appleQuit"); }

 private:
  ZTResult add(std::string e) {
    std::lock_guard<std::mutex> guard(mutex_);
    events_.push_back(std::move(e));
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// The customer UI object without windows: its "UI thread" is the listener worker. `onShow` and
// `onClose` say what happens; by default show initialises and close ends the thread.
class FakeCustomerUI : public IUICustomerAppListener {
 public:
  explicit FakeCustomerUI(IUICustomerHost& host) : host_(host) {}
  std::function<void(IUICustomerHost&)> onShow = [](IUICustomerHost& h) { h.signalInitialized(); };
  std::function<void(IUICustomerHost&)> onClose = [](IUICustomerHost& h) {
    if (auto session = h.getSessionUI()) session->leave();
  };
  std::atomic<int> shows{0}, banners{0};
  ZTResult showEvent() override {
    ++shows;
    onShow(host_);
    return ZTError::eNoError;
  }
  ZTResult closeEvent() override {
    onClose(host_);
    return ZTError::eNoError;
  }
  ZTResult resetEvent() override { return host_.resetUIOnly(); }
  ZTResult screenSharingRequestEvent(bool) override { return ZTError::eNoError; }
  ZTResult rebootRequestEvent(bool) override { return ZTError::eNoError; }
  ZTResult sendFileEvent() override { return ZTError::eNoError; }
  ZTResult uiCommandEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult bannerEvent(bool) override {
    ++banners;
    return ZTError::eNoError;
  }

 private:
  IUICustomerHost& host_;
};

class UICustomerPluginTest : public ::testing::Test {
 protected:
  UICustomerPluginTest() {
    CUICustomerPluginOptions options;
    options.executor = pool_;
    options.makeCustomerUI = [this](IUICustomerHost& host, std::shared_ptr<void>& out) {
      ++made_;
      auto ui = std::make_shared<FakeCustomerUI>(host);
      if (configure_) configure_(*ui);
      ui_ = ui;
      out = ui;
      return host.registerAppListener(ui);
    };
    plugin_ = std::make_shared<CUICustomerPlugin>(options);
    plugin_->registerListener(listener_);
  }
  ~UICustomerPluginTest() override { plugin_.reset(); }

  std::shared_ptr<ZTDynamicThreadPool> pool_ = std::make_shared<ZTDynamicThreadPool>(u"UICustomerTest", 2, 8, 30);
  std::function<void(FakeCustomerUI&)> configure_;
  std::shared_ptr<FakeCustomerUI> ui_;
  int made_ = 0;
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  std::shared_ptr<CUICustomerPlugin> plugin_;
};

ZTContainer expert(int32_t id) {
  ZTContainer info;
  UIParticipantInfo::setParticipantId(info, id);
  return info;
}

TEST_F(UICustomerPluginTest, CommandsBeforeTheUIExists) {
  IUICustomer& ui = plugin_->uiCustomer();
  struct Case {
    const char* what;
    std::function<ZTResult()> run;
    ZTResultCode expected;
  } cases[] = {
      {"unknown id, no value", [&] { return ui.dispatchCommand(99); }, ZTError::eBadIndex},
      {"unknown id, int32", [&] { return ui.dispatchCommand(99, int32_t{1}); }, ZTError::eBadIndex},
      {"unknown id, bool", [&] { return ui.dispatchCommand(99, true); }, ZTError::eBadIndex},
      {"unknown id, container", [&] { return ui.dispatchCommand(99, ZTContainer()); }, ZTError::eBadIndex},
      {"int64 takes no command", [&] { return ui.dispatchCommand(6, int64_t{1}); }, ZTError::eBadIndex},
      {"string takes no command", [&] { return ui.dispatchCommand(6, ZTString(u"x")); }, ZTError::eBadIndex},
      {"set takes no command", [&] { return ui.dispatchCommand(6, std::set<int32_t>{1}); }, ZTError::eBadIndex},
      {"6 does nothing", [&] { return ui.dispatchCommand(6, int32_t{5}); }, ZTError::eNoError},
      {"5 does nothing", [&] { return ui.dispatchCommand(5, ZTContainer()); }, ZTError::eNoError},
      {"9 without screen-sharing UI", [&] { return ui.dispatchCommand(9); }, ZTError::eBadIndex},
      {"20 without session UI", [&] { return ui.dispatchCommand(20); }, ZTError::eBadIndex},
      {"3 without session UI", [&] { return ui.dispatchCommand(3, ZTContainer()); }, ZTError::eBadIndex},
      {"4 without session UI", [&] { return ui.dispatchCommand(4, expert(7)); }, ZTError::eNotInitialized},
      {"31 without session UI", [&] { return ui.dispatchCommand(31, ZTContainer()); }, ZTError::eNotInitialized},
      {"10 with expert 0", [&] { return ui.dispatchCommand(10, int32_t{0}); }, ZTError::ePreconditionFailed},
      {"22 without chat UI", [&] { return ui.dispatchCommand(22, int32_t{1}); }, ZTError::ePreconditionFailed},
      {"1 without a UI", [&] { return ui.dispatchCommand(1); }, ZTError::eNoError},
      {"7 banner", [&] { return ui.dispatchCommand(7, int32_t{0}); }, ZTError::eNoError},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run().getCode(), c.expected) << c.what;
  int32_t untouched = 42;
  EXPECT_EQ(ui.dispatchQuery(1, untouched).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(untouched, 42);
  EXPECT_EQ(made_, 0) << "no command but show makes the UI";
}

TEST_F(UICustomerPluginTest, ShowMakesTheUIsOnceAndCommandsReachThem) {
  IUICustomer& ui = plugin_->uiCustomer();
  ASSERT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError);
  ASSERT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError);
  EXPECT_EQ(made_, 1) << "the second show creates nothing";
  EXPECT_TRUE(tvqtest::eventually([&] { return ui_->shows.load() == 2; })) << "and brings the UI forward";
  const std::shared_ptr<CSessionUI> session = plugin_->getSessionUI();
  ASSERT_TRUE(session && plugin_->getChatUI() && plugin_->getScreenSharingUI() && plugin_->getFileTransferUI() &&
              plugin_->getDiagnosticsUI());

  EXPECT_EQ(ui.dispatchCommand(11).getCode(), ZTError::ePreconditionFailed) << "no expert yet";
  EXPECT_EQ(ui.dispatchCommand(10, int32_t{0}).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(plugin_->getExpertParticipantId(), 0) << "expert 0 changes nothing";
  EXPECT_EQ(ui.dispatchCommand(4, expert(7)).getCode(), ZTError::eNoError);
  EXPECT_EQ(session->getState(), 17);
  EXPECT_EQ(session->getExpertId(), 7);
  EXPECT_EQ(ui.dispatchCommand(21).getCode(), ZTError::eNoError);
  EXPECT_EQ(session->getState(), 17) << "21 in 17 changes nothing";
  EXPECT_EQ(ui.dispatchCommand(20).getCode(), ZTError::eNoError);
  EXPECT_EQ(session->getState(), 20);
  EXPECT_EQ(ui.dispatchCommand(21).getCode(), ZTError::eNoError);
  EXPECT_EQ(session->getState(), 17);
  EXPECT_EQ(ui.dispatchCommand(10, int32_t{7}).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin_->getChatUI()->getExpertId(), 7);
  EXPECT_EQ(ui.dispatchCommand(22, int32_t{1}).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin_->getChatUI()->getRemoteTypingStatus(), 1);

  ZTContainer local;
  UIParticipantInfo::setParticipantId(local, 5);
  local.setBool(u"RunningAsService", true);
  ZTContainer info;
  UIParticipantInfo::setAmid(info, 12345);
  UIParticipantInfo::setLocalParticipant(info, local);
  EXPECT_EQ(ui.dispatchCommand(3, info).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin_->getLocalParticipantId(), 5);
  EXPECT_EQ(session->getSessionCode(), ZTString(u"123-45"));
  EXPECT_TRUE(session->isRunningAsService());
  EXPECT_EQ(plugin_->getScreenSharingUI()->getLocalParticipantId(), 5);
}

TEST_F(UICustomerPluginTest, TheSinkRaisesListenerEvents) {
  ASSERT_EQ(plugin_->uiCustomer().dispatchCommand(27).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin_->requestFileTransferEvent().getCode(), ZTError::ePreconditionFailed) << "no expert id";
  plugin_->uiCustomer().dispatchCommand(4, expert(9));
  plugin_->requestFileTransferEvent();
  plugin_->startAnnotatingEvent(3);
  plugin_->typeStatusChangedEvent(2);
  plugin_->screenSharingRequestResponse(true);
  EXPECT_EQ(plugin_->viewMenuAction(0).getCode(), ZTError::eNotImplemented);
  EXPECT_TRUE(listener_->heard("ssResponse(1)"));
  EXPECT_EQ(listener_->events(),
            (std::vector<std::string>{"fileTransfer(9)", "startAnnotating(3)", "typing(2)", "ssResponse(1)"}))
      << "one listener hears the events in the order raised";
  EXPECT_EQ(plugin_->registerListener(listener_).getCode(), ZTError::eExists);
}

TEST_F(UICustomerPluginTest, CloseAndResetWaitForTheUIAndTheNextShowMakesItAnew) {
  IUICustomer& ui = plugin_->uiCustomer();
  ASSERT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError);
  EXPECT_EQ(ui.dispatchCommand(1).getCode(), ZTError::eNoError);
  EXPECT_TRUE(listener_->heard("close"));
  EXPECT_FALSE(plugin_->getSessionUI()) << "the leave reset the feature UIs";
  ASSERT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError);
  EXPECT_EQ(made_, 2);
  EXPECT_TRUE(plugin_->getSessionUI());
  EXPECT_EQ(ui.dispatchCommand(30).getCode(), ZTError::eNoError);
  EXPECT_FALSE(plugin_->getChatUI());
}

// A UI thread that dies before it shows the UI (or never closes it) still ends both waits.
TEST_F(UICustomerPluginTest, WaitsEndWhenTheUIThreadDies) {
  configure_ = [](FakeCustomerUI& ui) {
    ui.onShow = [](IUICustomerHost& host) {
      if (const auto session = host.getSessionUI()) session->leave();
    };
  };
  EXPECT_EQ(plugin_->uiCustomer().dispatchCommand(27).getCode(), ZTError::eNotInitialized);
  EXPECT_TRUE(listener_->heard("close"));
  EXPECT_EQ(plugin_->uiCustomer().dispatchCommand(1).getCode(), ZTError::eNoError) << "nothing left to wait for";
}

// The UI thread asks the plug-in for things while it closes (a file dropped as the window goes):
// close does not hold the plug-in lock while it waits.
TEST_F(UICustomerPluginTest, TheSinkWorksWhileCloseWaits) {
  configure_ = [](FakeCustomerUI& ui) {
    ui.onClose = [](IUICustomerHost& host) {
      auto* plugin = dynamic_cast<CUICustomerPlugin*>(&host);
      std::thread thread([plugin] { plugin->requestFileTransferEvent(); });
      thread.join();
      // As the customer UI does: a close that comes after a reset finds no session UI.
      if (const auto session = host.getSessionUI()) session->leave();
    };
  };
  IUICustomer& ui = plugin_->uiCustomer();
  ASSERT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError);
  ui.dispatchCommand(4, expert(4));
  EXPECT_EQ(ui.dispatchCommand(1).getCode(), ZTError::eNoError);
  EXPECT_TRUE(listener_->heard("fileTransfer(4)"));
}

// The UI left on its own while a close was on its way: the close handler reaches the plug-in
// after the close returned. The plug-in's end waits for that handler, and lets none after it run.
TEST_F(UICustomerPluginTest, TheEndWaitsForTheAppListenerEventUnderWay) {
  std::atomic<int> entered{0}, left{0};
  configure_ = [&](FakeCustomerUI& ui) {
    ui.onClose = [&](IUICustomerHost& host) {
      ++entered;
      // Time for the plug-in to go meanwhile, were the handler not waited for.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(host.getSessionUI());
      ++left;
    };
  };
  IUICustomer& ui = plugin_->uiCustomer();
  ASSERT_EQ(ui.dispatchCommand(27).getCode(), ZTError::eNoError);
  plugin_->leaveEvent();
  EXPECT_EQ(ui.dispatchCommand(1).getCode(), ZTError::eNoError) << "the UI is closed already";
  ASSERT_TRUE(tvqtest::eventually([&] { return entered.load() == 1; }));
  plugin_.reset();
  EXPECT_EQ(left.load(), 1);
  EXPECT_EQ(entered.load(), 1) << "the destructor's own close event finds the way shut";
}

TEST_F(UICustomerPluginTest, AnsweringOnlyTheIUICustomerInterface) {
  std::shared_ptr<IRemotable> out;
  EXPECT_EQ(plugin_->queryInterface(UICustomerIpc::kInterfaceId, out).getCode(), ZTError::eNoError);
  EXPECT_TRUE(std::dynamic_pointer_cast<IUICustomer>(out));
  EXPECT_EQ(plugin_->queryInterface(kPluginInterfaceId, out).getCode(), ZTError::eInvalidType);
}

}  // namespace
