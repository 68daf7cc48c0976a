// The customer-service bindings between two processes: this process plays the launcher with its
// listener, the child (CustomerIpcChild) serves a fake session control.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/customer/tests/CustomerFakes.h"

namespace {

using custtest::RecordingListener;
using ipctest::narrow;

bool holds(const ZTResult& r, const std::string& part) { return narrow(r).find(part) != std::string::npos; }

size_t locations(const ZTResult& r) {
  const std::string m = narrow(r);
  size_t count = 0;
  for (size_t at = m.find("Error returned at"); at != std::string::npos; at = m.find("Error returned at", at + 1))
    ++count;
  return count;
}

class CustomerTwoProcessTest : public ipctest::TwoProcessTest {
 protected:
  const char* childProgram() const override { return TVQ_IPC_CUSTOMER_CHILD; }
  void SetUp() override {
    ipctest::TwoProcessTest::SetUp();
    if (HasFatalFailure()) return;
    control_ = service<ISessionControlCustomer>(SessionControlCustomerIpc::kInterfaceId);
    ASSERT_TRUE(control_ && control_->isProxy());
    launcher_ = service<IUICustomerLauncher>(UICustomerLauncherIpc::kInterfaceId);
    ASSERT_TRUE(launcher_ && launcher_->isProxy());
    ui_ = service<IUICustomer>(UICustomerIpc::kInterfaceId);
    ASSERT_TRUE(ui_ && ui_->isProxy());
  }
  void TearDown() override {
    control_.reset();
    launcher_.reset();
    ui_.reset();
    ipctest::TwoProcessTest::TearDown();
  }
  std::shared_ptr<ISessionControlCustomer> control_;
  std::shared_ptr<IUICustomerLauncher> launcher_;
  std::shared_ptr<IUICustomer> ui_;
};

// One value kind: its command and query forms and how the query-with-input names its input.
struct Kind {
  const char* name;
  std::function<ZTResult(ICustomerDispatch&)> command;
  std::function<ZTResult(ICustomerDispatch&, std::string&)> query;
  std::function<ZTResult(ICustomerDispatch&, ZTContainer&)> queryWith;
  std::string expected;
};

ZTContainer nested() {
  ZTContainer inner;
  inner.setString(u"deep", u"\U0001F600");
  ZTContainer outer;
  outer.setContainer(u"inner", inner);
  outer.setInt64(u"big", std::numeric_limits<int64_t>::min());
  return outer;
}
std::string describe(const ZTContainer& c) {
  ZTContainer inner;
  ZTString deep;
  int64_t big = 0;
  c.getContainer(u"inner", inner);
  inner.getString(u"deep", deep);
  c.getInt64(u"big", big);
  return std::to_string(deep.length()) + " " + std::to_string(big);
}

std::vector<Kind> kinds() {
  using Set = std::set<int32_t>;
  const int64_t big = std::numeric_limits<int64_t>::max();
  const ZTString text(u"a\U0001F600\u00e9");
  return {
      {"Int", [](auto& c) { return c.dispatchCommand(1, int32_t{-5}); },
       [](auto& c, std::string& out) {
         int32_t v = 0;
         ZTResult r = c.dispatchQuery(1, v);
         out = std::to_string(v);
         return r;
       },
       [](auto& c, ZTContainer& out) { return c.dispatchQuery(1, int32_t{-5}, out); }, "-5"},
      {"Int64 max", [big](auto& c) { return c.dispatchCommand(2, big); },
       [](auto& c, std::string& out) {
         int64_t v = 0;
         ZTResult r = c.dispatchQuery(2, v);
         out = std::to_string(v);
         return r;
       },
       [big](auto& c, ZTContainer& out) { return c.dispatchQuery(2, big, out); }, std::to_string(big)},
      {"Int64 min", [](auto& c) { return c.dispatchCommand(2, std::numeric_limits<int64_t>::min()); },
       [](auto& c, std::string& out) {
         int64_t v = 0;
         ZTResult r = c.dispatchQuery(2, v);
         out = std::to_string(v);
         return r;
       },
       [](auto& c, ZTContainer& out) { return c.dispatchQuery(2, std::numeric_limits<int64_t>::min(), out); },
       std::to_string(std::numeric_limits<int64_t>::min())},
      {"Bool", [](auto& c) { return c.dispatchCommand(3, true); },
       [](auto& c, std::string& out) {
         bool v = false;
         ZTResult r = c.dispatchQuery(3, v);
         out = v ? "true" : "false";
         return r;
       },
       [](auto& c, ZTContainer& out) { return c.dispatchQuery(3, true, out); }, "true"},
      {"String non-BMP", [text](auto& c) { return c.dispatchCommand(4, text); },
       [](auto& c, std::string& out) {
         ZTString v;
         ZTResult r = c.dispatchQuery(4, v);
         out = std::to_string(v.length()) + (v == ZTString(u"a\U0001F600\u00e9") ? " same" : " changed");
         return r;
       },
       [text](auto& c, ZTContainer& out) { return c.dispatchQuery(4, text, out); }, "4 same"},
      {"String empty", [](auto& c) { return c.dispatchCommand(4, ZTString()); },
       [](auto& c, std::string& out) {
         ZTString v(u"x");
         ZTResult r = c.dispatchQuery(4, v);
         out = std::to_string(v.length());
         return r;
       },
       [](auto& c, ZTContainer& out) { return c.dispatchQuery(4, ZTString(), out); }, "0"},
      {"IntSet",
       [](auto& c) {
         return c.dispatchCommand(5, Set{3, 1, 2});
       },
       [](auto& c, std::string& out) {
         Set v;
         ZTResult r = c.dispatchQuery(5, v);
         out = narrow(custtest::setText(v).c_str());
         return r;
       },
       [](auto& c, ZTContainer& out) {
         return c.dispatchQuery(5, Set{3, 1, 2}, out);
       },
       "1,2,3,"},
      {"IntSet empty", [](auto& c) { return c.dispatchCommand(5, Set{}); },
       [](auto& c, std::string& out) {
         Set v{8};
         ZTResult r = c.dispatchQuery(5, v);
         out = std::to_string(v.size());
         return r;
       },
       [](auto& c, ZTContainer& out) { return c.dispatchQuery(5, Set{}, out); }, "0"},
      {"Container nested", [](auto& c) { return c.dispatchCommand(6, nested()); },
       [](auto& c, std::string& out) {
         ZTContainer v;
         ZTResult r = c.dispatchQuery(6, v);
         out = describe(v);
         return r;
       },
       [](auto& c, ZTContainer& out) { return c.dispatchQuery(6, nested(), out); }, describe(nested())},
  };
}

TEST_F(CustomerTwoProcessTest, EveryValueKindCrossesAsCommandQueryAndQueryInputOnEveryInterface) {
  const std::pair<const char*, ICustomerDispatch*> interfaces[] = {
      {"session control", control_.get()}, {"launcher UI", launcher_.get()}, {"customer UI", ui_.get()}};
  for (const auto& [interfaceName, target] : interfaces) {
    for (const Kind& kind : kinds()) {
      SCOPED_TRACE(std::string(interfaceName) + " " + kind.name);
      ICustomerDispatch& control = *target;
      const ZTResult sent = kind.command(control);
      EXPECT_EQ(sent.getCode(), ZTError::eNoError) << narrow(sent);
      std::string back;
      const ZTResult asked = kind.query(control, back);
      EXPECT_EQ(asked.getCode(), ZTError::eNoError) << narrow(asked);
      EXPECT_EQ(back, kind.expected);
      ZTContainer answer;
      const ZTResult with = kind.queryWith(control, answer);
      EXPECT_EQ(with.getCode(), ZTError::eNoError) << narrow(with);
      EXPECT_EQ(answer.isMember(u"in"), ZTStatus::eYes) << "the input reached the implementation";
    }
  }
}

TEST_F(CustomerTwoProcessTest, TheImplementationsErrorArrivesWithOneLocationPerHop) {
  const ZTResult r = control_->dispatchCommand(99, int32_t{1});
  EXPECT_EQ(r.getCode(), 7001);
  EXPECT_TRUE(holds(r, "refused 99")) << narrow(r);
  EXPECT_EQ(locations(r), 2u) << narrow(r) << " (the adapter's and the proxy's)";
}

TEST_F(CustomerTwoProcessTest, AFailingQueryKeepsItsCodeAndAnUnwritableOutputOfASuccessIs12504) {
  ZTContainer out;
  const ZTResult failed = control_->dispatchQuery(98, out);
  EXPECT_EQ(failed.getCode(), 7002) << narrow(failed);
  EXPECT_TRUE(holds(failed, "query failed"));
  const ZTResult succeeded = control_->dispatchQuery(97, out);
  EXPECT_EQ(succeeded.getCode(), ZTCCLError::eParamSerializationFailed) << narrow(succeeded);
}

TEST_F(CustomerTwoProcessTest, EachEventOfTheListenerCrossesWithItsPayload) {
  auto listener = std::make_shared<RecordingListener>();
  ASSERT_EQ(control_->registerListener(listener).getCode(), ZTError::eNoError);
  const char* expected[] = {"setRejoinSecretEvent 2",
                            "chatRequestedEvent 7",
                            "appleQuitEvent ",
                            "leaveEvent ",
                            "stopUiEvent ",
                            "settingsUpdateEvent 5",
                            "sessionEndedEvent ",
                            "endpointSecurityEvent 7",
                            "rebootEvent true",
                            "logonVerificationNeededEvent true",
                            "logonWithCredentialsFailedEvent ",
                            "startSASEvent ",
                            "setupUnattendedEvent 12",
                            "screenPlaybackBlockedEvent true",
                            "upgradeToServiceEvent ",
                            "remoteUIEvent 15",
                            "cancelUnattendedSetupRequestEvent ",
                            "cancelPasswordPrivacyUpdateEvent "};
  for (int32_t n = 0; n < 18; ++n) {
    ASSERT_FALSE(control_->dispatchCommand(30, n).isError());
    const ZTResult r = control_->dispatchCommand(40);
    EXPECT_EQ(r.getCode(), ZTError::eNoError) << narrow(r);
    EXPECT_EQ(narrow(r), expected[n]) << "the listener's answer comes back as it gave it";
  }
  EXPECT_EQ(control_->unregisterListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(control_->unregisterListener(listener).getCode(), ZTCCLError::eNotRetained);
}

TEST_F(CustomerTwoProcessTest, ADestroyedListenerAnswers12501AndLeavesTheServingProcess) {
  auto listener = std::make_shared<RecordingListener>();
  ASSERT_EQ(control_->registerListener(listener).getCode(), ZTError::eNoError);
  int32_t kept = -1;
  ASSERT_FALSE(control_->dispatchQuery(41, kept).isError());
  ASSERT_EQ(kept, 1);
  ASSERT_FALSE(control_->dispatchCommand(30, int32_t{2}).isError());
  listener.reset();
  const ZTResult first = control_->dispatchCommand(40);
  EXPECT_EQ(first.getCode(), ZTCCLError::eDeadObject) << narrow(first);
  kept = -1;
  ASSERT_FALSE(control_->dispatchQuery(41, kept).isError());
  EXPECT_EQ(kept, 0) << "the dead report dropped the live-manager entry";
  EXPECT_EQ(control_->isAlive().getCode(), ZTStatus::eYes) << "the server still runs";
}

TEST_F(CustomerTwoProcessTest, EachOfTheLaunchersThirtyEventsCrossesByNameWithItsPayload) {
  auto listener = std::make_shared<custtest::RecordingLauncherListener>();
  ASSERT_EQ(launcher_->registerListener(listener).getCode(), ZTError::eNoError);
  const std::string names[] = {"verifyMeetingIdEvent {n}",
                               "exitEvent ",
                               "actionCancelledEvent 7",
                               "verifyLoginEvent {n}",
                               "updateConnectionStatusEvent ",
                               "actionJoinEvent ",
                               "showAskUpdateEvent true",
                               "actionConnectEvent ",
                               "sessionEndedDialogCloseEvent true",
                               "USSetupEvent ",
                               "USVerifyRegisterEvent {n}",
                               "USReplaceNicknameEvent {n}",
                               "USBlockAccessEvent true",
                               "USScheduleAccessEvent ",
                               "USRemoteRepInfoEvent ",
                               "USRemoteRepInfoDoneEvent ",
                               "USRepRequestToInstallEvent {n}",
                               "USReplaceRepresentativeEvent true",
                               "USChangeAccessCodeEvent ",
                               "USVerifyChangeAccessCodeEvent {n}",
                               "USVerifyChangeAccessCodeStatusDoneEvent ",
                               "USChangeNicknameEvent ",
                               "USShowUpdateStoredPasswordDialogEvent ",
                               "USUpdateStoredPasswordResponseEvent {n}",
                               "USVerifyChangeNicknameEvent {n}",
                               "USShowConnectionPromptEvent 7",
                               "USRemoveUnattendedSupportEvent ",
                               "logoffEvent ",
                               "qbnUSSetUpEvent true",
                               "qbnJoinEvent "};
  for (int32_t n = 0; n < 30; ++n) {
    ASSERT_FALSE(launcher_->dispatchCommand(30, n).isError());
    const ZTResult r = launcher_->dispatchCommand(40);
    std::string expected = names[n];
    const size_t at = expected.find("{n}");
    if (at != std::string::npos) expected.replace(at, 3, std::to_string(n));
    EXPECT_EQ(narrow(r), expected);
  }
  listener.reset();
  ASSERT_FALSE(launcher_->dispatchCommand(30, int32_t{5}).isError());
  const ZTResult gone = launcher_->dispatchCommand(40);
  EXPECT_EQ(gone.getCode(), ZTCCLError::eDeadObject) << narrow(gone);
}

TEST_F(CustomerTwoProcessTest, EachOfTheCustomerUIsFourteenEventsCrossesByNameWithItsPayload) {
  auto listener = std::make_shared<custtest::RecordingCustomerListener>();
  ASSERT_EQ(ui_->registerListener(listener).getCode(), ZTError::eNoError);
  const std::string names[] = {"screenSharingRequestResponseEvent true",
                               "rebootRequestResponseEvent true",
                               "initAnnotationEvent {n}",
                               "closeEvent ",
                               "stopScreenSharingEvent ",
                               "pauseScreenSharingEvent ",
                               "resumeScreenSharingEvent ",
                               "startAnnotatingEvent 7",
                               "stopAnnotatingEvent ",
                               "clearAnnotationsEvent ",
                               "requestChatEvent ",
                               "typeStatusChangedEvent 7",
                               "requestFileTransferEvent 7",
                               "appleQuitEvent "};
  for (int32_t n = 0; n < 14; ++n) {
    ASSERT_FALSE(ui_->dispatchCommand(30, n).isError());
    const ZTResult r = ui_->dispatchCommand(40);
    std::string expected = names[n];
    const size_t at = expected.find("{n}");
    if (at != std::string::npos) expected.replace(at, 3, std::to_string(n));
    EXPECT_EQ(narrow(r), expected);
  }
}

TEST_F(CustomerTwoProcessTest, ShowingTheUIAnswersOnlyAfterTheCallersListenerHeardTheAnnotationSettings) {
  auto listener = std::make_shared<custtest::RecordingCustomerListener>();
  ASSERT_EQ(ui_->registerListener(listener).getCode(), ZTError::eNoError);
  const ZTResult r = ui_->dispatchCommand(27);
  ASSERT_EQ(r.getCode(), ZTError::eNoError) << narrow(r);
  EXPECT_EQ(narrow(r), "shown");
  std::lock_guard<std::mutex> lock(listener->mutex);
  int32_t color = 0;
  int64_t window = 0;
  EXPECT_FALSE(listener->annotation.getInt32(u"Color", color).isError()) << "heard before the answer came";
  EXPECT_EQ(color, 255);
  EXPECT_FALSE(listener->annotation.getInt64(u"Window", window).isError());
  EXPECT_EQ(window, custtest::FakeCustomerUI::kMainWindow);
  // The object calls serve the callback on the thread that waits for its own answer, so
  // waiting and serving cannot block each other.
}

// A peer that hands over its own listener under the ids of an object of the serving process
// would have that object called in its place.
TEST_F(CustomerTwoProcessTest, AListenerClaimingTheIdsOfAnotherProcesssObjectIsRefused) {
  int32_t insider = 0;
  ASSERT_FALSE(control_->dispatchQuery(42, insider).isError());
  IpcUnknownHolder own;
  auto listener = std::make_shared<RecordingListener>();
  ASSERT_FALSE(CSessionControlCustomerListenerIpcAdapter::createInstance(own.out(), listener).isError());
  IpcUnknownHolder clone;
  *clone.out() = control_->cloneIpcPointer();
  ASSERT_NE(clone.get(), nullptr);
  void* typed = nullptr;
  ASSERT_EQ(clone.get()->QueryInterface(ISessionControlCustomerIpcAdapter::kIid, &typed), pal::hr::S_OK_);
  auto* com = static_cast<ISessionControlCustomerIpcAdapter*>(typed);
  int32_t code = 0;
  IpcBstr message;
  com->m20(own.get(), child_.pid, insider, 0, 0, &code, message.out());
  EXPECT_EQ(code, ZTCCLError::eParamUnserializationFailed);
  int32_t kept = -1;
  ASSERT_FALSE(control_->dispatchQuery(41, kept).isError());
  EXPECT_EQ(kept, 0) << "nothing was registered";
  IpcBstr honestMessage;
  com->m20(own.get(), listener->getProcessId(), listener->getObjectId(), 0, 0, &code, honestMessage.out());
  EXPECT_EQ(code, ZTError::eNoError) << "the listener under its own ids";
  com->Release();
}

TEST_F(CustomerTwoProcessTest, AfterThePeerEndsEveryCallGives12503AndAReportEach) {
  ASSERT_EQ(control_->isAlive().getCode(), ZTStatus::eYes);
  EXPECT_EQ(endChild(), 0);
  ipctest::DeadCounter dead;
  for (int call = 1; call <= 2; ++call) {
    const ZTResult r = control_->dispatchCommand(1, int32_t{1});
    EXPECT_EQ(r.getCode(), ZTCCLError::eServerException);
    const std::string message = narrow(r.getMessage());
    EXPECT_TRUE(message.rfind("Method \"dispatchCommand\" returned HRESULT [0X800706BA]. ", 0) == 0 ||
                message.rfind("Method \"dispatchCommand\" returned HRESULT [0X800706BE]. ", 0) == 0)
        << message;
    EXPECT_EQ(dead.count, call);
  }
}

}  // namespace
