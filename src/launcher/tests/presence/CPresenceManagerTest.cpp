// Presence against a scripted broker and a fake gateway neighbour: bind and unbind, a second bind,
// a failed bind, the stop's unbinding, the server's requests to the listeners, and the restart request.
#include "launcher/presence/CPresenceManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "launcher/broker/BrokerInterface.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "launcher/tests/presence/PresenceFakes.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using comm::rpcapi::IServiceHandler;

using launchertest::FakeNeighbor;
using launchertest::FakeService;

class Recorder final : public IPresenceListener {
 public:
  void rpcEvent(const ZTContainer& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    heard.push_back(request);
  }
  std::mutex mutex_;
  std::vector<ZTContainer> heard;
};

class CPresenceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scope_.broker->on(u"bind", [this](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(bindStatus_); });
    scope_.broker->on(u"unbind", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
    services_.getNeighbor = [this](std::shared_ptr<comm::rpcapi::IRpcNeighbor>& out) {
      out = neighbor_;
      return ZTResult(ZTError::eNoError);
    };
    services_.exitProcess = [this](uint32_t code) { exitCode_ = static_cast<int32_t>(code); };
    services_.post = [](std::function<void()> work) { work(); };
  }
  int count(const char16_t* method) {
    int n = 0;
    for (const auto& r : scope_.broker->requests()) n += r.method == method ? 1 : 0;
    return n;
  }
  std::shared_ptr<comm::rpcapi::RpcResponse> request(const char16_t* name, const ZTContainer& params,
                                                     ZTResult& result) {
    auto req = std::make_shared<comm::rpcapi::RpcRequest>(u"Presence.1", name, params, nullptr, 1000, 0, 0);
    std::shared_ptr<comm::rpcapi::RpcResponse> response;
    result = neighbor_->handler->handleRequest(req, response);
    return response;
  }

  tvqtest::SysRoot root_;
  launchertest::FakeBrokerScope scope_;
  BrokerInterface pool_;
  std::shared_ptr<FakeNeighbor> neighbor_ = std::make_shared<FakeNeighbor>();
  PresenceServices services_;
  ZTResultCode bindStatus_ = ZTError::eNoError;
  std::atomic<int32_t> exitCode_{0};
};

TEST_F(CPresenceManagerTest, ASecondBindWhileBoundIsRefusedAndSendsNothing) {
  auto presence = std::make_shared<CPresenceManager>(&pool_, services_);
  EXPECT_EQ(presence->unbind().getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(presence->bind(u"token", u"presence.local").isError());
  EXPECT_TRUE(presence->isBound());
  EXPECT_EQ(presence->bind(u"token", u"presence.local").getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(count(u"bind"), 1);
  ASSERT_FALSE(presence->unbind().isError());
  EXPECT_FALSE(presence->isBound());
  EXPECT_EQ(count(u"unbind"), 1);
  EXPECT_EQ(neighbor_->removed, 1);
  EXPECT_EQ(presence->unbind().getCode(), ZTError::ePreconditionFailed);
}

// The stop's step unbinds a bound manager and lets go of the pool; a bind after it is refused and
// sends nothing, and an unbound manager's step sends nothing either.
TEST_F(CPresenceManagerTest, TheStopsStepUnbindsAndRefusesLaterBinds) {
  for (bool bound : {true, false}) {
    SCOPED_TRACE(bound);
    const int binds = count(u"bind"), unbinds = count(u"unbind");
    auto presence = std::make_shared<CPresenceManager>(&pool_, services_);
    if (bound) {
      ASSERT_FALSE(presence->bind(u"token", u"presence.local").isError());
    }
    EXPECT_FALSE(presence->unbindAndDetachPool().isError());
    EXPECT_FALSE(presence->isBound());
    EXPECT_EQ(presence->bind(u"token", u"presence.local").getCode(), ZTError::ePreconditionFailed);
    EXPECT_EQ(count(u"bind") - binds, bound ? 1 : 0);
    EXPECT_EQ(count(u"unbind") - unbinds, bound ? 1 : 0);
  }
}

TEST_F(CPresenceManagerTest, AFailedBindAnswersTheBrokersCodeAndStaysUnbound) {
  bindStatus_ = 7101;
  auto presence = std::make_shared<CPresenceManager>(&pool_, services_);
  EXPECT_EQ(presence->bind(u"token", u"presence.local").getCode(), 7101);
  EXPECT_FALSE(presence->isBound());
}

TEST_F(CPresenceManagerTest, ListenersHearServerRequestsAndTheRequestIsAnsweredAtOnce) {
  auto presence = std::make_shared<CPresenceManager>(&pool_, services_);
  auto a = std::make_shared<Recorder>(), b = std::make_shared<Recorder>();
  EXPECT_EQ(presence->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(presence->registerListener(a).isError());
  EXPECT_EQ(presence->registerListener(a).getCode(), ZTError::eExists);
  ASSERT_FALSE(presence->registerListener(b).isError());
  ASSERT_FALSE(presence->bind(u"token", u"presence.local").isError());

  ZTContainer params;
  params.setInt64(u"ExpertKey", 42);
  ZTResult result;
  auto response = request(u"requestUnattendedSupport", params, result);
  EXPECT_FALSE(result.isError());
  ASSERT_TRUE(response);
  ZTContainer answer;
  ASSERT_FALSE(response->getResultParams(answer).isError());
  ZTResult ec;
  ASSERT_FALSE(answer.getResult(u"ecResult", ec).isError());
  EXPECT_EQ(ec.getCode(), ZTError::eNoError);
  for (const auto& r : {a, b}) {
    ASSERT_EQ(r->heard.size(), 1u);
    ZTString name;
    ZTContainer heardParams;
    int64_t key = 0;
    r->heard[0].getString(u"Name", name);
    r->heard[0].getContainer(u"Parameters", heardParams);
    heardParams.getInt64(u"ExpertKey", key);
    EXPECT_EQ(name, u"requestUnattendedSupport");
    EXPECT_EQ(key, 42);
  }
  EXPECT_EQ(exitCode_.load(), 0);
}

TEST_F(CPresenceManagerTest, ARestartRequestEndsTheProcessWith2020AndIsNotAnswered) {
  auto presence = std::make_shared<CPresenceManager>(&pool_, services_);
  auto a = std::make_shared<Recorder>();
  presence->registerListener(a);
  ASSERT_FALSE(presence->bind(u"token", u"presence.local").isError());
  ZTResult result;
  auto response = request(u"restartCustomerEP", ZTContainer(), result);
  EXPECT_EQ(exitCode_.load(), 2020);
  EXPECT_FALSE(response);
  EXPECT_TRUE(a->heard.empty());
}

}  // namespace
