#include "net/provider/JSocketProviders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/provider/JCommProviderCreator.h"
#include "net/tests/provider/ProviderTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTClock.h"
#include "runtime/tests/TestSupport.h"

namespace socketproviderstest {
namespace {

using namespace comm::dodiv;
using providertest::FakeSpecs;

class FakeFactory : public JSpecProviderFactory {
 public:
  FakeFactory(int32_t id, std::shared_ptr<FakeSpecs> specs) : JSpecProviderFactory(id), specs_(std::move(specs)) {}
  JSpecProviderPtr create(const JPortList&) override { return specs_; }

 private:
  std::shared_ptr<FakeSpecs> specs_;
};

class SocketProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(broker_
                     .addProvider(ServiceId::eJediSpecProvider,
                                  std::make_shared<FakeFactory>(ServiceId::eJediSpecProvider, specs_))
                     .isError());
    ASSERT_FALSE(broker_
                     .addProvider(ServiceId::eJediCachedSpecProvider,
                                  std::make_shared<FakeFactory>(ServiceId::eJediCachedSpecProvider, specs_))
                     .isError());
    for (JSocketProviderCreator* creator :
         {static_cast<JSocketProviderCreator*>(&probe_), static_cast<JSocketProviderCreator*>(&ffo_),
          static_cast<JSocketProviderCreator*>(&jedi_)})
      creator->bind(nullptr, nullptr, &broker_);
    listen();
  }
  void TearDown() override { pal::net::closeSocket(listener_); }
  void listen() {
    listener_ = pal::net::listenTcp(dodivtest::loopback(), 0, 16);
    uint32_t bound = 0;
    pal::net::localName(listener_, bound, port_);
  }
  // Three entries of one reachable address: which one connects shows in the index.
  std::shared_ptr<JFailOverSocketProviderBase> threeAddresses() {
    auto provider = std::make_shared<JFailOverSocketProviderBase>(std::vector<uint32_t>(3, dodivtest::loopback()),
                                                                  nullptr, nullptr);
    provider->setSpecProvider(specs_, false);
    specs_->spec = providertest::directSpec(port_);
    return provider;
  }
  bool logged(const std::u16string& text) { return log_.capture->contains(text.c_str()); }

  zttest::LogCaptureScope log_;
  std::shared_ptr<FakeSpecs> specs_ = std::make_shared<FakeSpecs>();
  JSpecProviderBroker broker_;
  JProbeSocketProviderCreator probe_;
  JFfoSocketProviderCreator ffo_;
  JJediSocketProviderCreator jedi_;
  int32_t listener_ = -1;
  uint16_t port_ = 0;
};

constexpr const char16_t* kProbeName = u"comm::dodiv::JProbeSocketProviderCreator::createSocketProvider()";
constexpr const char16_t* kFfoName = u"comm::dodiv::JFfoSocketProviderCreator::createSocketProvider()";
constexpr const char16_t* kJediName = u"comm::dodiv::JJediSocketProviderCreator::createSocketProvider()";

TEST_F(SocketProvidersTest, TheSingleTargetCreatorsRefuseUnusableTargets) {
  struct Case {
    bool probe;
    const char16_t* host;
    JPortList ports;
    std::u16string logged;  // empty: nothing about the host is logged
  };
  const Case cases[] = {
      {true, u"127.0.0.1", {}, std::u16string(kProbeName) + u": empty port list"},
      {false, u"", {80}, std::u16string(kFfoName) + u": empty host"},
      {true, u"no-such-host.invalid", {80}, std::u16string(kProbeName) + u": invalid host"},
      {false, u"0.0.0.0", {80}, u""},
  };
  for (const Case& c : cases) {
    log_.capture->clear();
    std::shared_ptr<JSingleTargetSocketProvider> made;
    detail::JSingleTargetCreator& creator = c.probe ? static_cast<detail::JSingleTargetCreator&>(probe_) : ffo_;
    EXPECT_EQ(creator.createSocketProvider(c.host, c.ports, made).getCode(), ZTError::eBadParameter)
        << zttest::narrow(c.host);
    EXPECT_EQ(made, nullptr);
    if (c.logged.empty()) {
      EXPECT_FALSE(logged(u"host")) << "0.0.0.0 resolves, to nobody";
    } else {
      EXPECT_TRUE(logged(c.logged)) << zttest::narrow(c.logged.c_str());
    }
  }
}

TEST_F(SocketProvidersTest, TheProbeAndFastFailoverKindsDifferInNameAndFlags) {
  std::shared_ptr<JSingleTargetSocketProvider> probe;
  std::shared_ptr<JSingleTargetSocketProvider> ffo;
  ASSERT_EQ(probe_.createSocketProvider(u"127.0.0.1", {80}, probe).getCode(), ZTError::eNoError);
  ASSERT_EQ(ffo_.createSocketProvider(u"localhost", {80}, ffo).getCode(), ZTError::eNoError);
  EXPECT_EQ(zttest::narrow(probe->name().c_str()), "Probe connect");
  EXPECT_EQ(zttest::narrow(ffo->name().c_str()), "FFO connect");
  EXPECT_EQ(probe->connectorFlag(), 0);
  EXPECT_EQ(probe->probeFlag(), 1);
  EXPECT_EQ(ffo->connectorFlag(), 1);
  EXPECT_EQ(ffo->probeFlag(), 0);
  EXPECT_EQ(probe->target(), dodivtest::loopback());

  JSpecProviderBroker empty;
  JProbeSocketProviderCreator unbound;
  unbound.bind(nullptr, nullptr, &empty);
  EXPECT_EQ(unbound.createSocketProvider(u"127.0.0.1", {80}, probe).getCode(), ZTError::eNotImplemented)
      << "the broker's answer without a cached spec-provider factory";
}

TEST_F(SocketProvidersTest, TheJediCreatorSkipsHostsThatDoNotResolve) {
  std::shared_ptr<JFailOverSocketProviderBase> made;
  ASSERT_EQ(jedi_.createSocketProvider({u"127.0.0.1", u"no-such-host.invalid", u"localhost"}, {443}, made).getCode(),
            ZTError::eNoError);
  EXPECT_EQ(made->addresses(), std::vector<uint32_t>(2, dodivtest::loopback()));
  EXPECT_EQ(made->lastGoodIndex(), -1);
  EXPECT_EQ(zttest::narrow(made->name().c_str()), "JEDI connect");
  EXPECT_TRUE(logged(std::u16string(kJediName) + u": invalid address(es) encountered"));

  struct Case {
    std::vector<ZTString> hosts;
    JPortList ports;
    const char16_t* logged;
  };
  const Case refused[] = {
      {{u"no-such-host.invalid", u"0.0.0.0"}, {443}, u": no valid addresses"},
      {{}, {443}, u": empty address list"},
      {{u"127.0.0.1"}, {}, u": empty port list"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(jedi_.createSocketProvider(c.hosts, c.ports, made).getCode(), ZTError::eBadParameter)
        << zttest::narrow(c.logged);
    EXPECT_EQ(made, nullptr);
    EXPECT_TRUE(logged(std::u16string(kJediName) + c.logged)) << zttest::narrow(c.logged);
  }
}

TEST_F(SocketProvidersTest, AJediProviderGivesItsAddressesBackAndStopsOnlyItsOwnSpecProvider) {
  for (const bool shared : {false, true}) {
    specs_->stops = 0;
    specs_->removals = 0;
    auto provider = std::make_shared<JFailOverSocketProviderBase>(std::vector<uint32_t>{1, 2}, nullptr, nullptr);
    provider->setSpecProvider(specs_, shared);
    specs_->addServerAddresses(provider->addressGroup());
    EXPECT_EQ(specs_->addressGroupCount(), 1u);
    provider.reset();
    EXPECT_EQ(specs_->removals, 1);
    EXPECT_EQ(specs_->addressGroupCount(), 0u);
    EXPECT_EQ(specs_->stops, shared ? 0 : 1) << "shared " << shared;
  }
}

TEST_F(SocketProvidersTest, TheLastGoodAddressIsTriedAloneAndForgottenWhenItFails) {
  const auto provider = threeAddresses();
  JConnectRequest request;
  request.ping = false;
  request.timeoutMs = 10000;
  std::shared_ptr<JSocket> socket;
  int32_t used = -1;
  EXPECT_EQ(provider->connect(request, socket, 3, &used, nullptr).getCode(), ZTError::eBadIndex);
  EXPECT_TRUE(logged(u"connectToServer: invalid address requested: index=3"));

  ASSERT_EQ(provider->connect(request, socket, -1, &used, nullptr).getCode(), ZTError::eNoError);
  EXPECT_NE(socket, nullptr);
  EXPECT_EQ(used, 0) << "a new provider walks the list from its start";
  provider->setLastGoodIndex(2);
  ASSERT_EQ(provider->connect(request, socket, -1, &used, nullptr).getCode(), ZTError::eNoError);
  EXPECT_EQ(used, 2) << "the address that connected last, alone";
  ASSERT_EQ(provider->connect(request, socket, 1, &used, nullptr).getCode(), ZTError::eNoError);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(provider->lastGoodIndex(), 2) << "a chosen address reports nothing back";

  pal::net::closeSocket(listener_);
  listener_ = -1;
  EXPECT_TRUE(provider->connect(request, socket, -1, &used, nullptr).isError());
  EXPECT_EQ(provider->lastGoodIndex(), -1);
  EXPECT_EQ(specs_->redetects, 0) << "only the last good address failed";
  EXPECT_TRUE(
      logged(u"comm::dodiv::JFailOverSocketProviderBase::"
             u"handleConnectFailed(): last index=2"));
  EXPECT_TRUE(provider->connect(request, socket, -1, &used, nullptr).isError());
  EXPECT_EQ(specs_->redetects, 1) << "the whole list failed";
  EXPECT_TRUE(
      logged(u"comm::dodiv::JFailOverSocketProviderBase::"
             u"handleConnectFailed(): report spec failure"));
}

TEST_F(SocketProvidersTest, ACancelledSynchronousConnectAnswers2028AndWithdrawsItsRequest) {
  const auto provider = threeAddresses();
  specs_->spec = nullptr;  // the spec never comes
  volatile uint8_t cancel = 0;
  std::thread canceller([&cancel] {
    ZTSleep(100);
    cancel = 1;
  });
  std::shared_ptr<JSocket> socket;
  JConnectRequest request;
  request.timeoutMs = 20000;
  const uint64_t started = ZTClock::microseconds();
  EXPECT_EQ(provider->connect(request, socket, -1, nullptr, &cancel).getCode(), ZTError::eUserCanceled);
  canceller.join();
  EXPECT_LT(ZTClock::microseconds() - started, 10'000'000u);
  EXPECT_EQ(socket, nullptr);
  EXPECT_EQ(specs_->cancels, 1);
  EXPECT_TRUE(logged(u"Connection cancelled, current result is 2020"));
}

TEST_F(SocketProvidersTest, TheSingleTargetProviderConnectsSynchronously) {
  std::shared_ptr<JSingleTargetSocketProvider> probe;
  ASSERT_EQ(probe_.createSocketProvider(u"127.0.0.1", {port_}, probe).getCode(), ZTError::eNoError);
  specs_->spec = providertest::directSpec(port_);
  JConnectRequest request;
  request.ping = false;
  std::shared_ptr<JSocket> socket;
  ASSERT_EQ(probe->connect(request, socket, nullptr).getCode(), ZTError::eNoError);
  ASSERT_NE(socket, nullptr);
  int32_t peer = pal::net::accept(listener_);
  EXPECT_GE(peer, 0);
  pal::net::closeSocket(peer);
}

}  // namespace
}  // namespace socketproviderstest
