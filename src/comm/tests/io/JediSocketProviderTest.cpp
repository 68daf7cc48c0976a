#include "comm/io/JediSocketProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "net/inet/InetAPI.h"
#include "net/sched/JScheduler.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using namespace comm::io;

class Heard : public IConnectCallback {
 public:
  void onConnected(const std::shared_ptr<comm::dodiv::JSocket>& socket) override { outcome = socket ? "connected" : "null"; }
  void onFailed(int32_t code) override { outcome = "failed " + std::to_string(code); }
  std::string outcome;
};

// Each connection gets its three pings answered.
void answerThreePings(int32_t fd) {
  for (int i = 0; i < 3; ++i) {
    if (dodivtest::receiveUntil(fd, "\r\n\r\n").empty()) return;
    if (!dodivtest::sendAll(fd, "JEDI response=1 HTTP/1.0\r\n\r\n")) return;
  }
}

class JediSocketProviderTest : public ::testing::Test {
 protected:
  void TearDown() override { comm::dodiv::InetAPI::shutdown(); }
  AdapterParams params(uint16_t port) {
    AdapterParams p;
    p.definition = comm::session::mcast::MCSDefinition::oneHost(u"127.0.0.1", port);
    return p;
  }
  // Runs the pool on this thread, as the adaptor's agent does.
  void runPool(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) pool_.runOnce(10);
  }

  zttest::LogCaptureScope log_;
  tvqtest::SysRoot root_;
  comm::dodiv::JScheduler pool_;
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(JediSocketProviderTest, WithoutTheNetworkLayerThereIsNoProvider) {
  std::shared_ptr<ISocketProvider> provider;
  EXPECT_EQ(JediSocketProvider::create(params(443), provider).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(provider, nullptr);
}

TEST_F(JediSocketProviderTest, TheConnectionIsDetectedMadeAndReportedOnThePoolsThread) {
  ASSERT_FALSE(comm::dodiv::InetAPI::initializeForTVR(false, nullptr).isError());
  // The detection's attempt and verification, then the connection itself.
  dodivtest::LoopbackServer server(answerThreePings, 3);
  std::shared_ptr<ISocketProvider> provider;
  ASSERT_EQ(JediSocketProvider::create(params(server.port()), provider).getCode(), ZTError::eNoError);
  std::shared_ptr<IConnectAttempt> attempt;
  ASSERT_EQ(provider->connect(&pool_, 20000, 1, 0, heard_, attempt, 0).getCode(), ZTError::eNoError);
  ASSERT_NE(attempt, nullptr);
  runPool([&] { return !heard_->outcome.empty(); });
  EXPECT_EQ(heard_->outcome, "connected");
  // Once reported, the attempt (with its provider and socket) lives only as long as its holder.
  const std::weak_ptr<IConnectAttempt> held = attempt;
  attempt.reset();
  runPool([&] { return held.expired(); });
  EXPECT_TRUE(held.expired());
}

TEST_F(JediSocketProviderTest, ACancelledAttemptReportsNothing) {
  ASSERT_FALSE(comm::dodiv::InetAPI::initializeForTVR(false, nullptr).isError());
  std::shared_ptr<ISocketProvider> provider;
  ASSERT_EQ(JediSocketProvider::create(params(dodivtest::freePort()), provider).getCode(), ZTError::eNoError);
  std::shared_ptr<IConnectAttempt> attempt;
  ASSERT_EQ(provider->connect(&pool_, 20000, 1, 0, heard_, attempt, 0).getCode(), ZTError::eNoError);
  pool_.runOnce(10);
  attempt->cancel();
  EXPECT_EQ(provider->connect(nullptr, 20000, 1, 0, heard_, attempt, 0).getCode(), ZTError::eBadParameter);
  for (int i = 0; i < 50; ++i) pool_.runOnce(10);
  EXPECT_EQ(heard_->outcome, "");
}

}  // namespace
