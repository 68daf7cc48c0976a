// The launcher UI plug-in with a window-less platform UI: the command and query table before and
// after eStart, the start itself (and its failures), the listener list and the event table.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "customerui/launcher/CUICustomerLauncherPlugin.h"
#include "customerui/launcher/tests/LauncherUIFakes.h"
#include "ipc/customer/tests/CustomerFakes.h"
#include "pal/text/PalText.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using launchertest::FakeLauncherUI;

// Drives the launcher plug-in through its command, query and event dispatch with a fake UI behind
// it, then compares result codes and the fake's call log. A plug-in from `make()` has no UI yet;
// `started()` also sends command 28, which creates the UI, registers the plug-in as its sink and
// starts it. Commands and queries travel from the plug-in to the UI or to the stubbed utilities,
// while events travel from the sink to the registered listeners. The stubs read the fixture's
// members at call time, so a test can change them after the plug-in is built. Listeners are heard
// asynchronously, so event tests wait and read under the listener's mutex.
class LauncherPluginTest : public ::testing::Test {
 protected:
  // The lambda reads `madeUI_` when the plug-in asks for a UI, not when the fixture is built, so
  // resetting `madeUI_` in a test changes what the next command 28 gets.
  LauncherPluginTest() : factory_([this] { return madeUI_; }) {}

  // The factory pointer is set in both cases; with `withFactory` false it is the `noFactory` flag
  // that makes command 28 fail with eUnexpected.
  std::shared_ptr<CUICustomerLauncherPlugin> make(bool withFactory = true) {
    CUICustomerLauncherPluginOptions options;
    options.factory = &factory_;
    options.noFactory = !withFactory;
    options.executor = pool_;
    // Counts the call instead of locking the machine that runs the tests; command 37 ends here.
    options.utilities.lockWorkstation = [this] {
      ++locks_;
      return ZTResult(ZTError::eNoError);
    };
    // The escaped literal ends in one backslash, and query 36 must hand it back unchanged.
    options.utilities.getUserDirectories = [](ZTContainer& out) { return out.setString(u"UserProfile", u"/home/u\\"); };
    options.utilities.getLastInputInfo = [](int64_t& millis) {
      millis = 4321;
      return ZTResult(ZTError::eNoError);
    };
    // Read on each call, so a test can flip `uiAvailable_` between two queries.
    options.utilities.isUIAvailable = [this] { return uiAvailable_; };
    return std::make_shared<CUICustomerLauncherPlugin>(std::move(options));
  }
  // Uses EXPECT because a gtest ASSERT returns without a value and would not compile in a function
  // that returns the plug-in.
  std::shared_ptr<CUICustomerLauncherPlugin> started() {
    auto plugin = make();
    EXPECT_EQ(plugin->dispatchCommand(28).getCode(), ZTError::eNoError);
    return plugin;
  }

  std::shared_ptr<ZTDynamicThreadPool> pool_ = std::make_shared<ZTDynamicThreadPool>(u"LauncherPluginTest", 1, 4, 30);
  std::shared_ptr<FakeLauncherUI> ui_ = std::make_shared<FakeLauncherUI>();
  // Kept apart from `ui_` so that a test can make the factory return null and still hold the fake
  // to read its calls.
  std::shared_ptr<IUICustomerLauncherUI> madeUI_ = ui_;
  UIPlatformFactory factory_;
  std::atomic<int> locks_{0};
  bool uiAvailable_ = true;
};

// What every served command overload answers before eStart, and what it changes.
TEST_F(LauncherPluginTest, CommandsBeforeStartAnswerByTheirTable) {
  auto plugin = make();
  IUICustomerLauncher& served = plugin->uiCustomerLauncher();
  // Each call is wrapped in a function so that it runs in the loop below, where a failure can name
  // its row through `what`.
  struct Row {
    const char* what;
    std::function<ZTResult()> call;
    int32_t code;
  };
  // The argument's type selects the overload, and each overload has its own ids: 40 is known with
  // an int32 (eNotInitialized) but not with a bool (eBadIndex). The explicit casts therefore
  // matter. Id 69 succeeds even without a UI, as an int32 and as a bool, and 49 without an
  // argument is eBadIndex here although it succeeds after the start.
  const std::vector<Row> rows = {
      {"eShowErrorMessage", [&] { return served.dispatchCommand(40, int32_t(3)); }, ZTError::eNotInitialized},
      {"eSetConnectionStatus", [&] { return served.dispatchCommand(32, int32_t(1)); }, ZTError::eNotInitialized},
      {"int32 69", [&] { return served.dispatchCommand(69, int32_t(5)); }, ZTError::eNoError},
      {"bool 69", [&] { return served.dispatchCommand(69, true); }, ZTError::eNoError},
      {"unknown int32", [&] { return served.dispatchCommand(99, int32_t(1)); }, ZTError::eBadIndex},
      {"eSetRunningAsService", [&] { return served.dispatchCommand(34, true); }, ZTError::eNotInitialized},
      {"unknown bool", [&] { return served.dispatchCommand(40, true); }, ZTError::eBadIndex},
      {"eGetMeetingId", [&] { return served.dispatchCommand(27, ZTContainer()); }, ZTError::eNotInitialized},
      {"unknown container", [&] { return served.dispatchCommand(28, ZTContainer()); }, ZTError::eBadIndex},
      {"eCloseJoinDialog", [&] { return served.dispatchCommand(49); }, ZTError::eBadIndex},
      {"eUSRemoved", [&] { return served.dispatchCommand(71); }, ZTError::eBadIndex},
      {"eLockWorkstation", [&] { return served.dispatchCommand(37); }, ZTError::eNoError},
      {"unknown none", [&] { return served.dispatchCommand(40); }, ZTError::eBadIndex},
      {"string", [&] { return served.dispatchCommand(27, ZTString(u"x")); }, ZTError::eBadIndex},
      {"int64", [&] { return served.dispatchCommand(38, int64_t(1)); }, ZTError::eBadIndex},
      {"set", [&] { return served.dispatchCommand(27, std::set<int32_t>{1}); }, ZTError::eBadIndex},
  };
  for (const Row& row : rows) EXPECT_EQ(row.call().getCode(), row.code) << row.what;
  // Of all the rows only id 37 without an argument reaches the lock utility; 37 needs no UI and so
  // works before the start.
  EXPECT_EQ(locks_.load(), 1);
  EXPECT_TRUE(ui_->calls().empty());
}

// The queries that need no UI work before eStart; the others wait for it.
TEST_F(LauncherPluginTest, QueriesBeforeStart) {
  auto plugin = make();
  IUICustomerLauncher& served = plugin->uiCustomerLauncher();
  // Ids 36 and 38 are answered by the utilities, so they succeed without a UI.
  ZTContainer directories;
  ASSERT_EQ(served.dispatchQuery(36, directories).getCode(), ZTError::eNoError);
  ZTString profile;
  directories.getString(u"UserProfile", profile);
  EXPECT_EQ(profile, ZTString(u"/home/u\\"));
  int64_t idle = 0;
  EXPECT_EQ(served.dispatchQuery(38, idle).getCode(), ZTError::eNoError);
  EXPECT_EQ(idle, 4321);
  // Starts as true so that the check below proves the query cleared it even though it failed.
  bool flag = true;
  EXPECT_EQ(served.dispatchQuery(39, flag).getCode(), ZTError::eNotInitialized);
  EXPECT_FALSE(flag);
  int32_t status = -1;
  EXPECT_EQ(served.dispatchQuery(33, status).getCode(), ZTError::eNotInitialized);
  // 37 is a command id, not an int64 query, so it is unknown here rather than waiting for the
  // start.
  EXPECT_EQ(served.dispatchQuery(37, idle).getCode(), ZTError::eBadIndex);
  ZTString text;
  EXPECT_EQ(served.dispatchQuery(33, text).getCode(), ZTError::eBadIndex);
}

// A bool query clears its output whatever the id, and an unlisted id never reaches the UI.
TEST_F(LauncherPluginTest, BoolQueryClearsItsOutput) {
  auto plugin = started();
  // Makes the fake answer true to query 48, so a false below cannot come from the UI.
  ui_->joinDialogVisible = true;
  bool flag = true;
  EXPECT_EQ(plugin->dispatchQuery(33, flag).getCode(), ZTError::eBadIndex);
  EXPECT_FALSE(flag);
  uiAvailable_ = false;
  // Set back to true, or the false left by the query before would hide a query 39 that writes
  // nothing.
  flag = true;
  EXPECT_EQ(plugin->dispatchQuery(39, flag).getCode(), ZTError::eNoError);
  EXPECT_FALSE(flag);
  EXPECT_EQ(plugin->dispatchQuery(48, flag).getCode(), ZTError::eNoError);
  EXPECT_TRUE(flag);
  EXPECT_EQ(ui_->calls().back(), "query bool 48");
}

// Follows the calls from the start on: the sink is registered before the UI starts, so it is in
// place for events raised while starting.
TEST_F(LauncherPluginTest, StartRegistersTheSinkAndForwards) {
  auto plugin = started();
  ASSERT_EQ(ui_->calls(), (std::vector<std::string>{"registerListener", "start"}));
  // The cast compares the sink's address as that base class, which can differ from the plug-in's
  // own address when a class has several bases.
  EXPECT_EQ(ui_->sink().get(), static_cast<IUICustomerLauncherEventSink*>(plugin.get()));
  ui_->connectionStatus = 6;
  int32_t status = 0;
  EXPECT_EQ(plugin->dispatchQuery(33, status).getCode(), ZTError::eNoError);
  EXPECT_EQ(status, 6);
  EXPECT_EQ(plugin->dispatchCommand(40, int32_t(3)).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin->dispatchCommand(69, int32_t(3)).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin->dispatchCommand(69, false).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin->dispatchCommand(45, true).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin->dispatchCommand(68, ZTContainer()).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin->dispatchCommand(49).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin->dispatchCommand(37).getCode(), ZTError::eNoError);
  // Eight calls follow the start but only five are logged: both forms of 69 succeed without
  // reaching the UI, and 37 goes to the lock utility.
  const std::vector<std::string> expected = {"registerListener", "start", "query int32 33", "int32(3) 40",
                                             "bool(true) 45", "container 68", "none 49"};
  EXPECT_EQ(ui_->calls(), expected);
  EXPECT_EQ(locks_.load(), 1);
}

// Dropping the last reference must take the sink back before it stops the UI. The fixture's own
// reference keeps the fake alive, so its log can still be read afterwards.
TEST_F(LauncherPluginTest, ReleasingThePluginUnregistersAndStopsTheUI) {
  auto plugin = started();
  plugin.reset();
  const std::vector<std::string> calls = ui_->calls();
  // An ASSERT, since the two lines below index into the vector.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2], "unregisterListener 7");
  EXPECT_EQ(calls[3], "stop");
}

// Three ways to fail: no factory, a factory that returns null, and a UI whose own start fails. The
// first two give eUnexpected, the third passes the UI's code on.
TEST_F(LauncherPluginTest, StartFailuresLeaveThePluginWithoutUI) {
  EXPECT_EQ(make(false)->dispatchCommand(28).getCode(), ZTError::eUnexpected);
  auto plugin = make();
  // Only the factory's result becomes null; `ui_` still holds the fake for the retry below.
  madeUI_.reset();
  EXPECT_EQ(plugin->dispatchCommand(28).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(plugin->dispatchCommand(40, int32_t(1)).getCode(), ZTError::eNotInitialized);
  // A later eStart tries again.
  madeUI_ = ui_;
  EXPECT_EQ(plugin->dispatchCommand(28).getCode(), ZTError::eNoError);
  ui_->startResult = ZTError::eNotFound;
  auto failing = make();
  EXPECT_EQ(failing->dispatchCommand(28).getCode(), ZTError::eNotFound);
}

// The second lookup reuses `out`, which still holds the interface from the first, so the final
// check proves that a refused id clears the output.
TEST_F(LauncherPluginTest, InterfaceByItsIdOnly) {
  auto plugin = make();
  std::shared_ptr<IRemotable> out;
  ASSERT_EQ(plugin->queryInterface(UICustomerLauncherIpc::kInterfaceId, out).getCode(), ZTError::eNoError);
  EXPECT_EQ(out.get(), static_cast<IRemotable*>(&plugin->uiCustomerLauncher()));
  EXPECT_EQ(plugin->queryInterface(UICustomerLauncherListenerIpc::kComIid, out).getCode(), ZTError::eInvalidType);
  EXPECT_FALSE(out);
}

// No start is needed to manage listeners. `listenerSlots()` is checked as the index of the next
// free entry: with a and b in entries 0 and 1, removing a gives 0, c fills that entry and gives 2,
// and adding a again gives 3.
TEST_F(LauncherPluginTest, ListenerListRefusesDoublesAndReusesAFreedEntry) {
  auto plugin = make();
  auto a = std::make_shared<custtest::RecordingLauncherListener>();
  auto b = std::make_shared<custtest::RecordingLauncherListener>();
  auto c = std::make_shared<custtest::RecordingLauncherListener>();
  EXPECT_EQ(plugin->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_EQ(plugin->registerListener(a).getCode(), ZTError::eNoError);
  ASSERT_EQ(plugin->registerListener(b).getCode(), ZTError::eNoError);
  // The refused double must not take an entry, or the counts below would be one too high.
  EXPECT_EQ(plugin->registerListener(a).getCode(), ZTError::eExists);
  EXPECT_EQ(plugin->unregisterListener(c).getCode(), ZTError::eNotFound);
  ASSERT_EQ(plugin->unregisterListener(a).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin->listenerSlots(), 0);  // the first entry is free
  ASSERT_EQ(plugin->registerListener(c).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin->listenerSlots(), 2);  // c took it: no third entry
  ASSERT_EQ(plugin->registerListener(a).getCode(), ZTError::eNoError);
  EXPECT_EQ(plugin->listenerSlots(), 3);
}

// Every event id reaches its listener operation with its value; the wrong kind is refused.
TEST_F(LauncherPluginTest, EventsReachTheirListenerOperation) {
  auto plugin = make();
  auto listener = std::make_shared<custtest::RecordingLauncherListener>();
  ASSERT_EQ(plugin->registerListener(listener).getCode(), ZTError::eNoError);
  ZTContainer payload;
  payload.setInt32(u"n", 5);
  // `kind` names the one overload that must accept the id, and `heard` is what the listener
  // records: the operation, a blank and the value. Events without a value therefore end in a
  // blank.
  struct Row {
    int32_t id;
    char kind;  // c container, b bool, i int32, n none
    const char16_t* heard;
  };
  const Row rows[] = {
      {20, 'c', u"verifyMeetingIdEvent 5"}, {21, 'n', u"exitEvent "}, {22, 'i', u"actionCancelledEvent 9"},
      {23, 'c', u"verifyLoginEvent 5"}, {24, 'n', u"updateConnectionStatusEvent "}, {25, 'n', u"actionJoinEvent "},
      {26, 'b', u"showAskUpdateEvent true"}, {27, 'n', u"actionConnectEvent "},
      {28, 'b', u"sessionEndedDialogCloseEvent true"}, {29, 'n', u"USSetupEvent "},
      {30, 'c', u"USVerifyRegisterEvent 5"}, {31, 'c', u"USReplaceNicknameEvent 5"},
      {32, 'b', u"USBlockAccessEvent true"}, {33, 'n', u"USScheduleAccessEvent "},
      {34, 'n', u"USRemoteRepInfoEvent "}, {35, 'n', u"USRemoteRepInfoDoneEvent "},
      {36, 'c', u"USRepRequestToInstallEvent 5"}, {37, 'b', u"USReplaceRepresentativeEvent true"},
      {38, 'n', u"USChangeAccessCodeEvent "}, {39, 'c', u"USVerifyChangeAccessCodeEvent 5"},
      {40, 'n', u"USVerifyChangeAccessCodeStatusDoneEvent "}, {41, 'n', u"USChangeNicknameEvent "},
      {42, 'n', u"USShowUpdateStoredPasswordDialogEvent "}, {43, 'c', u"USUpdateStoredPasswordResponseEvent 5"},
      {44, 'c', u"USVerifyChangeNicknameEvent 5"}, {45, 'i', u"USShowConnectionPromptEvent 9"},
      {46, 'n', u"USRemoveUnattendedSupportEvent "}, {47, 'n', u"logoffEvent "},
      {48, 'b', u"qbnUSSetUpEvent true"}, {49, 'n', u"qbnJoinEvent "},
  };
  // The number of events the listener should have heard so far. It grows by one per row, so a
  // refused dispatch that was delivered all the same would upset the count.
  int count = 0;
  for (const Row& row : rows) {
    // The same id as the other kinds is unknown.
    EXPECT_EQ(plugin->dispatchEvent(row.id, ZTString(u"x")).getCode(), ZTError::eBadIndex);
    EXPECT_EQ(plugin->dispatchEvent(row.id, int64_t(1)).getCode(), ZTError::eBadIndex);
    EXPECT_EQ(plugin->dispatchEvent(row.id, std::set<int32_t>{1}).getCode(), ZTError::eBadIndex);
    // The int32 and no-argument forms are tried only where they are the wrong kind, since
    // otherwise they would deliver a real event.
    if (row.kind != 'i') {
      EXPECT_EQ(plugin->dispatchEvent(row.id, int32_t(9)).getCode(), ZTError::eBadIndex) << row.id;
    }
    if (row.kind != 'n') {
      EXPECT_EQ(plugin->dispatchEvent(row.id).getCode(), ZTError::eBadIndex) << row.id;
    }
    ZTResult r = ZTError::eNoError;
    switch (row.kind) {
      case 'c': r = plugin->dispatchEvent(row.id, payload); break;
      case 'b': r = plugin->dispatchEvent(row.id, true); break;
      case 'i': r = plugin->dispatchEvent(row.id, int32_t(9)); break;
      default: r = plugin->dispatchEvent(row.id); break;
    }
    ASSERT_EQ(r.getCode(), ZTError::eNoError) << row.id;
    ++count;
    // Delivery happens on another thread, so the count is polled under the listener's mutex.
    // Waiting here before the next row also ensures that `last` belongs to this event.
    ASSERT_TRUE(tvqtest::eventually([&] {
      std::lock_guard<std::mutex> guard(listener->mutex);
      return listener->heardCount == count;
    })) << row.id;
    std::lock_guard<std::mutex> guard(listener->mutex);
    EXPECT_EQ(listener->last, ZTString(row.heard)) << row.id;
  }
  // The ids just outside the table, which runs from 20 to 49.
  EXPECT_EQ(plugin->dispatchEvent(19).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(plugin->dispatchEvent(50, true).getCode(), ZTError::eBadIndex);
}

// Each listener gets its own copy of a container event.
TEST_F(LauncherPluginTest, ContainerEventReachesEveryListener) {
  // Needs the started plug-in, as the fake has no sink before command 28.
  auto plugin = started();
  auto a = std::make_shared<custtest::RecordingLauncherListener>();
  auto b = std::make_shared<custtest::RecordingLauncherListener>();
  ASSERT_EQ(plugin->registerListener(a).getCode(), ZTError::eNoError);
  ASSERT_EQ(plugin->registerListener(b).getCode(), ZTError::eNoError);
  ZTContainer payload;
  payload.setInt32(u"n", 3);
  // The UI raises its events through the sink it was given at eStart.
  ASSERT_EQ(ui_->sink()->dispatchEvent(20, payload).getCode(), ZTError::eNoError);
  // Both listeners must hear the event exactly once, and each with the value 3 in its container.
  for (const auto& l : {a, b}) {
    ASSERT_TRUE(tvqtest::eventually([&] {
      std::lock_guard<std::mutex> guard(l->mutex);
      return l->heardCount == 1;
    }));
    std::lock_guard<std::mutex> guard(l->mutex);
    EXPECT_EQ(l->last, ZTString(u"verifyMeetingIdEvent 3"));
  }
}

}  // namespace

namespace {

// The user's folders as the launcher takes them: each ends in a separator, the application data
// in the maker's and the product's folders.
TEST(LauncherUIUtilitiesTest, UserDirectoriesEndInTheirSeparator) {
  // Must exist before the folders are asked for, so that the defaults resolve against this test
  // root.
  tvqtest::SysRoot root;  // a user without an application data folder yet
  ZTContainer folders;
  ASSERT_EQ(LauncherUIUtilities::defaults().getUserDirectories(folders).getCode(), ZTError::eNoError);
  for (const char16_t* key : {u"LocalAppData", u"WinDir", u"UserProfile", u"OsTempDir"}) {
    ZTString folder;
    ASSERT_FALSE(folders.getString(key, folder).isError()) << pal::utf16ToUtf8(key);
    // `endsWith` answers with a ZTStatus rather than a bool, hence the comparison with eYes.
    EXPECT_EQ(folder.endsWith(u"\\"), ZTStatus::eYes) << pal::utf16ToUtf8(key);
  }
  ZTString local;
  folders.getString(u"LocalAppData", local);
  EXPECT_EQ(local.endsWith(u"\\Orvane\\Tessaly Ondrel Customer\\"), ZTStatus::eYes) << pal::utf16ToUtf8(local.c_str());
}

}  // namespace
