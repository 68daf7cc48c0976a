// The network bindings between two processes: the child (IpcCoreChild) serves a network service,
// an authentication service that blocks until it is cancelled, and a connection-spec listener.
#include <gtest/gtest.h>

#include <thread>

#include "ipc/core/tests/IpcTwoProcessFixture.h"
#include "ipc/core/tests/NetFakes.h"
#include "runtime/core/ZTNarrowString.h"

namespace {

using ipctest::narrow;
using ipctest::TwoProcessTest;

std::string utf8(const ZTString& text) {
  const ZTUTF8String bytes(text);
  return std::string(bytes.data(), static_cast<size_t>(bytes.byteLength()));
}

class NetTwoProcessTest : public TwoProcessTest {
 protected:
  void SetUp() override {
    TwoProcessTest::SetUp();
    relay_ = service<ipctest::INetTestRelay>(ipctest::INetTestRelayIpc::kInterfaceId);
    ASSERT_TRUE(relay_);
  }
  void TearDown() override {
    relay_.reset();
    TwoProcessTest::TearDown();
  }
  std::shared_ptr<IAuthenticationService> remoteAuth() {
    std::shared_ptr<IAuthenticationService> auth;
    EXPECT_FALSE(relay_->auth(auth).isError());
    return auth;
  }
  std::shared_ptr<ipctest::INetTestRelay> relay_;
};

TEST_F(NetTwoProcessTest, ACancelFromAnotherThreadReachesAPromptThatIsStillOpen) {
  const auto auth = remoteAuth();
  ASSERT_TRUE(auth);
  EXPECT_TRUE(auth->isProxy());
  EXPECT_EQ(auth->getProcessId(), child_.pid);
  ZTString user = u"stale", password = u"stale", domain = u"stale";
  bool flag = true;
  ZTResult answered;
  std::thread prompt([&] {
    pal::coInitializeEx(true);
    answered = auth->acquireCredentials(u"wait", u"proxy.example : 8080", user, password, domain, flag);
    pal::coUninitialize();
  });
  // The child refuses a cancel while no prompt is open, so a successful one reached the open prompt.
  EXPECT_TRUE(tvqtest::eventually([&] { return !auth->cancelAcquisition().isError(); }));
  prompt.join();
  EXPECT_EQ(answered.getCode(), ZTError::eUserCanceled) << narrow(answered.getMessage());
  EXPECT_TRUE(user.empty());
  EXPECT_TRUE(password.empty());
  EXPECT_TRUE(domain.empty());
  EXPECT_FALSE(flag);
}

TEST_F(NetTwoProcessTest, TextsOutsideAsciiCrossAcquireCredentialsWholeBothWays) {
  const auto auth = remoteAuth();
  ASSERT_TRUE(auth);
  ZTString user, password, domain;
  bool flag = false;
  const ZTString proxy = u"\u043f\u0440\u043e\u043a\u0441\u0438.example : 8080 \U0001F510";
  const ZTResult r = auth->acquireCredentials(u"N\u00e9gociation", proxy, user, password, domain, flag);
  ASSERT_EQ(r.getCode(), ZTError::eNoError) << narrow(r.getMessage());
  EXPECT_EQ(utf8(user), utf8(proxy));
  EXPECT_EQ(utf8(password), "N\xc3\xa9gociation\xe2\x82\xac");
  EXPECT_EQ(utf8(domain), "\xe3\x83\x89\xe3\x83\xa1\xe3\x82\xa4\xe3\x83\xb3");
  EXPECT_TRUE(flag);
}

TEST_F(NetTwoProcessTest, AServiceRegisteredThroughTheNetworkServiceIsCalledBackInThisProcess) {
  auto net = service<IINet>(INetIpc::kInterfaceId);
  ASSERT_TRUE(net);
  auto local = std::make_shared<ipctest::FakeAuthenticationService>();
  ASSERT_FALSE(net->registerAuthenticationService(local).isError());
  ZTString answer;
  const ZTResult r = relay_->askRegistered(u"Basic", u"\u00fcber : 3128", answer);
  ASSERT_EQ(r.getCode(), ZTError::eNoError) << narrow(r.getMessage());
  EXPECT_EQ(utf8(answer), "\xc3\xbc" "ber : 3128|Basic\xe2\x82\xac|\xe3\x83\x89\xe3\x83\xa1\xe3\x82\xa4\xe3\x83\xb3|1");
}

TEST_F(NetTwoProcessTest, ARecordsShortValuesArriveZeroExtendedFromTheirLow16Bits) {
  std::shared_ptr<IConnSpecMonitorListener> listener;
  ASSERT_FALSE(relay_->listener(listener).isError());
  ASSERT_TRUE(listener);
  auto record = std::make_shared<ConnSpecRecord>();
  record->method = -1;
  record->proto = 1;
  record->targetPort = 443;
  record->proxyAddress = 0x0A000001;
  record->proxyPort = 65536;
  record->proxyKind = 1;
  record->originalDetector = 4;
  record->user = u"u\u00e9";
  ASSERT_FALSE(listener->notify(record).isError());
  ZTString described;
  ASSERT_FALSE(relay_->lastRecord(described).isError());
  EXPECT_EQ(utf8(described), "65535|1|443|167772161|0|1|4|u\xc3\xa9||");
}

TEST_F(NetTwoProcessTest, NotifyAfterTheListenerWentAnswers12501AndTheProxyReportsItselfDead) {
  std::shared_ptr<IConnSpecMonitorListener> listener;
  ASSERT_FALSE(relay_->listener(listener).isError());
  ASSERT_FALSE(listener->notify(std::make_shared<ConnSpecRecord>()).isError());
  ASSERT_FALSE(relay_->dropListener().isError());

  ipctest::DeadCounter dead;
  const ZTResult r = listener->notify(std::make_shared<ConnSpecRecord>());
  EXPECT_EQ(r.getCode(), ZTCCLError::eDeadObject) << narrow(r.getMessage());
  EXPECT_EQ(dead.count, 1);
  EXPECT_EQ(dead.last, static_cast<IRemotable*>(listener.get()));
  EXPECT_EQ(listener->isAlive().getCode(), ZTCCLError::eDeadObject);
}

TEST_F(NetTwoProcessTest, AListenerRegisteredFromHereIsToldOfRecordsAndReportsDeathToTheCommSide) {
  auto net = service<IINet>(INetIpc::kInterfaceId);
  ASSERT_TRUE(net);
  auto local = std::make_shared<ipctest::FakeConnSpecListener>();
  ASSERT_FALSE(net->registerConnSpecMonitorListener(local).isError());
  ASSERT_FALSE(relay_->notifyRegistered(-1, 70000).isError());
  EXPECT_EQ(narrow(local->lastSeen().c_str()), "65535|0|0|0|4464|0|0|||");

  local.reset();  // the listener adapter only watched it
  const ZTResult r = relay_->notifyRegistered(1, 1);
  EXPECT_EQ(r.getCode(), ZTCCLError::eDeadObject) << narrow(r.getMessage());
  int32_t reports = 0;
  ASSERT_FALSE(relay_->deadReports(reports).isError());
  EXPECT_GE(reports, 1) << "the comm side's proxy reported itself";
}

TEST_F(NetTwoProcessTest, UnregisteringAListenerTheCommSideNeverKeptAnswers12502) {
  auto net = service<IINet>(INetIpc::kInterfaceId);
  ASSERT_TRUE(net);
  auto local = std::make_shared<ipctest::FakeConnSpecListener>();
  EXPECT_EQ(net->unregisterConnSpecMonitorListener(local).getCode(), ZTCCLError::eNotRetained);
  ASSERT_FALSE(net->registerConnSpecMonitorListener(local).isError());
  EXPECT_FALSE(net->unregisterConnSpecMonitorListener(local).isError());
}

}  // namespace
