#include "net/provider/JSpecConnector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/tests/detect/DetectTestSupport.h"
#include "net/tests/provider/ProviderTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/net/PalSocket.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"

namespace specconnectortest {
namespace {

using namespace comm::dodiv;

using detecttest::PlainCore;

using providertest::FakeSpecs;

class Outcome : public JConnectCompletion {
 public:
  void onConnectSucceeded(const std::shared_ptr<JSocket>& socket, uint32_t index) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      socket_ = socket;
    }
    set("connected " + std::to_string(index) + (socket ? "" : " without socket"));
  }
  std::shared_ptr<JSocket> socket() {
    std::lock_guard<std::mutex> lock(mutex_);
    return socket_;
  }
  void onConnectFailed(const ZTResult& result) override {
    set("failed " + std::to_string(result.getCode()) + " " + zttest::narrow(result.getMessage()));
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
    socket_.reset();
  }

 private:
  void set(const std::string& t) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += t;
  }
  std::mutex mutex_;
  std::string text_;
  std::shared_ptr<JSocket> socket_;
};

class Callbacks : public JFailOverCallbacks {
 public:
  void setLastGoodIndex(int32_t index) override { lastGood = index; }
  void handleConnectFailed() override { ++failures; }
  std::atomic<int32_t> lastGood{-1};
  std::atomic<int> failures{0};
};

class OnThread : public JSchedulerAction {
 public:
  explicit OnThread(std::function<void()> step) : step_(std::move(step)) {}
  void run(JScheduler&) override { step_(); }

 private:
  std::function<void()> step_;
};

class SpecConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(driver_.start().isError());
    listener_ = pal::net::listenTcp(dodivtest::loopback(), 0, 8);
    uint32_t bound = 0;
    pal::net::localName(listener_, bound, port_);
  }
  void TearDown() override {
    onThread([this] {
      if (connector_) connector_->stop();
      connector_.reset();
    });
    driver_.stop();
    driver_.joinThread();
    pal::net::closeSocket(listener_);
  }
  void onThread(std::function<void()> step) {
    std::atomic<bool> done{false};
    driver_.injectAction(false, std::make_shared<OnThread>([&] {
      step();
      done = true;
    }));
    ASSERT_TRUE(tvqtest::eventually([&] { return done.load(); }));
  }
  ConnSpecPtr direct(uint16_t port) { return providertest::directSpec(port); }
  void connect(JSpecConnector::Engine engine, std::vector<uint32_t> addresses, uint32_t base, int32_t limitMs,
               JFailOverCallbacks* callbacks = nullptr) {
    onThread([&] {
      connector_ = std::make_shared<JSpecConnector>(engine, specs_, core_);
      connector_->setName(u"JEDI connect");
      connector_->setAddresses(addresses, base);
      connector_->setFailOverCallbacks(callbacks);
      connector_->start(driver_, &outcome_, limitMs);
    });
  }

  zttest::LogCaptureScope log_;
  JSchedulerDriver driver_{u"connector", 20};
  std::shared_ptr<FakeSpecs> specs_ = std::make_shared<FakeSpecs>();
  std::shared_ptr<PlainCore> core_ = std::make_shared<PlainCore>();
  std::shared_ptr<JSpecConnector> connector_;
  Outcome outcome_;
  int32_t listener_ = -1;
  uint16_t port_ = 0;
};

TEST_F(SpecConnectorTest, AKnownSpecConnectsWithinTheStartAndReportsTheAddressIndex) {
  specs_->spec = direct(port_);
  Callbacks callbacks;
  connect(JSpecConnector::Engine::eFailOver, {dodivtest::loopback()}, 2, 5000, &callbacks);
  ASSERT_TRUE(tvqtest::eventually([&] { return !outcome_.text().empty(); }));
  EXPECT_EQ(outcome_.text(), "connected 2");
  EXPECT_EQ(callbacks.lastGood, 2);
  EXPECT_EQ(specs_->acquires, 1);
}

TEST_F(SpecConnectorTest, ASpecOfTransportProtocol2ConnectsOverADatagramSocket) {
  const int32_t udp = pal::net::bindUdp(dodivtest::loopback(), 0);
  ASSERT_NE(udp, pal::net::kInvalidSocket);
  pal::net::setNonBlocking(udp, true);
  uint32_t bound = 0;
  uint16_t udpPort = 0;
  pal::net::localName(udp, bound, udpPort);
  for (const auto& [engine, proto] : {std::pair{JSpecConnector::Engine::eSingleTarget, 2},
                                      std::pair{JSpecConnector::Engine::eFailOver, 2},
                                      std::pair{JSpecConnector::Engine::eSingleTarget, 1}}) {
    outcome_.clear();
    specs_->spec = direct(proto == 2 ? udpPort : port_);
    specs_->spec->Proto = proto;
    connect(engine, {dodivtest::loopback()}, 0, 5000);
    ASSERT_TRUE(tvqtest::eventually([&] { return !outcome_.text().empty(); }));
    ASSERT_EQ(outcome_.text(), "connected 0");
    const std::shared_ptr<JSocket> socket = outcome_.socket();
    EXPECT_EQ(socket->isStream(), proto != 2) << "protocol " << proto;
    if (proto != 2) continue;
    uint32_t written = 0;
    ASSERT_FALSE(socket->write("dgram", 5, written).isError());
    char got[8] = {};
    ASSERT_TRUE(tvqtest::eventually([&] { return pal::net::receive(udp, got, sizeof(got)) == 5; }));
    EXPECT_EQ(std::string(got, 5), "dgram") << "the datagram reaches the peer";
    onThread([this] {
      connector_->stop();
      connector_.reset();
    });
  }
  pal::net::closeSocket(udp);
}

TEST_F(SpecConnectorTest, NoSpecWithinTheLimitTimesOutAndWithdrawsTheRequest) {
  connect(JSpecConnector::Engine::eSingleTarget, {dodivtest::loopback()}, 0, 200);
  ASSERT_TRUE(tvqtest::eventually([&] { return !outcome_.text().empty(); }));
  EXPECT_EQ(outcome_.text(), "failed 2024 ConnSpec acqusition timeout");
  EXPECT_EQ(specs_->cancels, 1);
  EXPECT_TRUE(log_.capture->contains(u"JEDI connect"));
}

TEST_F(SpecConnectorTest, TheSpecProvidersFailureReachesTheTargetUnchanged) {
  specs_->failure = ZTError::eNotFound;
  connect(JSpecConnector::Engine::eSingleTarget, {dodivtest::loopback()}, 0, 5000);
  ASSERT_TRUE(tvqtest::eventually([&] { return !outcome_.text().empty(); }));
  EXPECT_EQ(outcome_.text(), "failed 2008 No ConnSpec for port");
}

TEST_F(SpecConnectorTest, AFailOverThatGivesUpTellsItsProvider) {
  pal::net::closeSocket(listener_);
  listener_ = -1;
  specs_->spec = direct(port_);  // nothing listens there now
  Callbacks callbacks;
  connect(JSpecConnector::Engine::eFailOver, {dodivtest::loopback()}, 0, 10000, &callbacks);
  ASSERT_TRUE(tvqtest::eventually([&] { return !outcome_.text().empty(); }));
  EXPECT_EQ(outcome_.text().substr(0, 11), "failed 4002");
  EXPECT_EQ(callbacks.failures, 1);
  EXPECT_EQ(callbacks.lastGood, -1);
}

TEST_F(SpecConnectorTest, StopWhileWaitingWithdrawsTheRequestAndReportsNothing) {
  connect(JSpecConnector::Engine::eSingleTarget, {dodivtest::loopback()}, 0, 5000);
  onThread([&] { connector_->stop(); });
  EXPECT_EQ(specs_->cancels, 1);
  onThread([&] { connector_->deliver(direct(port_)); });  // a late publication
  EXPECT_EQ(outcome_.text(), "");
}

}  // namespace
}  // namespace specconnectortest
