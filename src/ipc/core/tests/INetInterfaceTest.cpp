// The comm process's network service over the started network layer, called directly and through
// its inter-process binding.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/dns/JDnsUtil.h"
#include "ipc/core/AuthenticationAdapter.h"
#include "ipc/core/CINetInterface.h"
#include "ipc/core/tests/NetFakes.h"
#include "net/core/DOdivLibrary.h"
#include "net/inet/InetAPI.h"
#include "net/core/DOdivContext.h"
#include "net/monitor/JConnSpecMonitor.h"
#include "net/snapshot/JProxySnapshotService.h"
#include "pal/net/PalSocket.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using comm::dodiv::DOdivLibrary;
using comm::dodiv::InetAPI;
namespace ServiceId = comm::dodiv::ServiceId;
using zttest::narrow;

uint32_t loopback() {
  uint32_t address = 0;
  pal::net::parseDottedQuad("127.0.0.1", address);
  return address;
}

bool hasLocation(const ZTResult& r) { return narrow(r.getMessage()).find("Error returned at") != std::string::npos; }

class FakeProxySnapshot : public comm::dodiv::JStartableService {
 public:
  int32_t getId() const override { return ServiceId::eProxySnapshot; }
  void start() override { log += "start "; }
  void stop() override { log += "stop "; }
  std::string log;
};

class INetInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ensureRegistries();
    ASSERT_FALSE(InetAPI::initializeForTVR(false, nullptr).isError());
  }
  void TearDown() override { InetAPI::shutdown(); }

  tvqtest::SysRoot root_;
  CINetInterface inet_;
};

TEST_F(INetInterfaceTest, LocalhostResolvesToTheLoopbackAddress) {
  ZTString addresses;
  ASSERT_EQ(inet_.dnsLookup(u"localhost", addresses).getCode(), ZTError::eNoError);
  const std::string text = narrow(addresses.c_str());
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  EXPECT_EQ(text.find(' '), std::string::npos) << text;
  EXPECT_NE(text.back(), ',') << text;
  ASSERT_EQ(inet_.dnsLookup(u"10.1.2.3", addresses).getCode(), ZTError::eNoError);
  EXPECT_EQ(narrow(addresses.c_str()), "10.1.2.3");
}

TEST_F(INetInterfaceTest, BadHostsAreRefusedWithTheirOwnCodes) {
  ZTString addresses = u"stale";
  const ZTResult empty = inet_.dnsLookup(u"", addresses);
  EXPECT_EQ(empty.getCode(), ZTError::eBadParameter) << "an empty name must not answer 0.0.0.0";
  EXPECT_TRUE(addresses.empty());
  const ZTResult unknown = inet_.dnsLookup(u"no-such-host.invalid", addresses);
  EXPECT_EQ(unknown.getCode(), ZTError::eUnexpected);
  EXPECT_EQ(narrow(unknown.getMessage()), "CINetInterface::dnsLookup() : no-such-host.invalid - failed:");
  EXPECT_TRUE(addresses.empty());
}

TEST_F(INetInterfaceTest, ANameTooLongForTheLookupIsRefusedNotCut) {
  // Cut short, the name would be looked up as another one.
  const std::u16string label(1100, u'a');
  ZTString addresses = u"stale";
  const ZTResult r = inet_.dnsLookup(ZTString((label + u".localhost").c_str()), addresses);
  EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
  EXPECT_EQ(narrow(r.getMessage()), "CINetInterface::dnsLookup() - host name too long");
  EXPECT_TRUE(addresses.empty());
}

TEST_F(INetInterfaceTest, TheLocalHostAddressIsTheFirstAddressOfTheHostName) {
  ZTString name;
  ASSERT_FALSE(comm::dodiv::JDnsUtil::localHostName(name).isError());
  uint32_t expected = 0;
  const ZTResult lookup = comm::dodiv::JDnsUtil::firstIpFromWide(name, expected);
  uint32_t address = 0;
  const ZTResult r = inet_.getLocalHostAddress(address);
  ASSERT_EQ(r.getCode(), lookup.getCode());
  if (r.isError()) {
    EXPECT_TRUE(hasLocation(r));
  } else {
    EXPECT_EQ(address, expected);
  }
}

TEST_F(INetInterfaceTest, TheAuthenticationServiceBecomesTheUserCredentialsServiceOnce) {
  EXPECT_EQ(inet_.registerAuthenticationService(nullptr).getCode(), ZTError::eNullPointer);
  auto remote = std::make_shared<ipctest::FakeAuthenticationService>();
  ASSERT_EQ(inet_.registerAuthenticationService(remote).getCode(), ZTError::eNoError);
  EXPECT_EQ(inet_.registerAuthenticationService(remote).getCode(), ZTError::eExists);

  const auto credentials = std::dynamic_pointer_cast<comm::dodiv::JUserCredentialsService>(
      DOdivLibrary::getService(0, ServiceId::eUserCredentials));
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->getId(), 300);
  ZTString user, password, domain;
  bool persist = false;
  ASSERT_EQ(credentials->acquireCredentials(u"NTLM", u"10.0.0.1:3128", user, password, domain, persist).getCode(),
            ZTError::eNoError);
  EXPECT_EQ(narrow(user.c_str()), "10.0.0.1:3128");
  EXPECT_TRUE(password == u"NTLM\u20ac") << "the remote answer comes back unchanged";
  EXPECT_TRUE(persist);

  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    credentials->cancelAcquisition();
  });
  const ZTResult cancelled = credentials->acquireCredentials(u"wait", u"p", user, password, domain, persist);
  canceller.join();
  EXPECT_EQ(cancelled.getCode(), ZTError::eUserCanceled);
  EXPECT_TRUE(hasLocation(cancelled));
  credentials->cancelAcquisition();  // nothing open: the remote 2008 is dropped
  EXPECT_EQ(inet_.unregisterAuthenticationService().getCode(), ZTError::eNoError);

  InetAPI::shutdown();
  EXPECT_EQ(inet_.registerAuthenticationService(remote).getCode(), ZTError::eNotFound) << "no layer, no context 0";
}

// A restarted user interface registers anew once its predecessor's registration is taken out.
TEST_F(INetInterfaceTest, UnregisteringTakesOutOnlyTheRegistrationItMade) {
  auto first = std::make_shared<ipctest::FakeAuthenticationService>();
  auto second = std::make_shared<ipctest::FakeAuthenticationService>();
  CINetInterface other;
  ASSERT_EQ(inet_.registerAuthenticationService(first).getCode(), ZTError::eNoError);
  const auto firstAdapter = DOdivLibrary::getService(0, ServiceId::eUserCredentials);
  ASSERT_TRUE(firstAdapter);
  EXPECT_EQ(other.registerAuthenticationService(second).getCode(), ZTError::eExists) << "one live registration";
  EXPECT_EQ(other.unregisterAuthenticationService().getCode(), ZTError::eNoError);
  EXPECT_EQ(DOdivLibrary::getService(0, ServiceId::eUserCredentials), firstAdapter) << "not the other's to take out";

  EXPECT_EQ(inet_.unregisterAuthenticationService().getCode(), ZTError::eNoError);
  EXPECT_FALSE(DOdivLibrary::getService(0, ServiceId::eUserCredentials));
  ASSERT_EQ(other.registerAuthenticationService(second).getCode(), ZTError::eNoError);
  const auto secondAdapter = DOdivLibrary::getService(0, ServiceId::eUserCredentials);
  ASSERT_TRUE(secondAdapter);
  EXPECT_NE(secondAdapter, firstAdapter);
  EXPECT_EQ(inet_.unregisterAuthenticationService().getCode(), ZTError::eNoError) << "nothing of its own left";
  EXPECT_EQ(DOdivLibrary::getService(0, ServiceId::eUserCredentials), secondAdapter);
  EXPECT_EQ(other.unregisterAuthenticationService().getCode(), ZTError::eNoError);
}

// Installs one given service.
class GivenInstaller : public comm::dodiv::JServiceInstaller {
 public:
  explicit GivenInstaller(comm::dodiv::ServiceHolder service) : service_(std::move(service)) {}
  ZTResult install(comm::dodiv::DOdivContext& context) override { return context.install(service_); }

 private:
  comm::dodiv::ServiceHolder service_;
};

TEST_F(INetInterfaceTest, TheLogOnStateReachesTheProxySnapshot) {
  EXPECT_TRUE(std::dynamic_pointer_cast<comm::dodiv::JProxySnapshot>(
      DOdivLibrary::getService(0, ServiceId::eProxySnapshot)))
      << "the start-up installs the snapshot";
  InetAPI::shutdown();
  auto snapshot = std::make_shared<FakeProxySnapshot>();
  comm::dodiv::InetHooks hooks;
  hooks.makeProxySnapshotInstaller = [snapshot] { return std::make_shared<GivenInstaller>(snapshot); };
  InetAPI::setHooks(hooks);
  const bool started = !InetAPI::initializeForTVR(false, nullptr).isError();
  InetAPI::setHooks(comm::dodiv::InetHooks());
  ASSERT_TRUE(started);
  EXPECT_EQ(inet_.setUserLoggedOn(true).getCode(), ZTError::eNoError);
  EXPECT_EQ(inet_.setUserLoggedOn(false).getCode(), ZTError::eNoError);
  EXPECT_EQ(snapshot->log, "start stop ");
}

TEST(INetInterfaceProbe, TheFirstHostIsProbedOnEveryReadablePort) {
  struct Case {
    const char16_t* hosts;
    const char16_t* ports;
    ZTResultCode code;
    std::string host;
    std::vector<uint16_t> probed;
  };
  const Case cases[] = {
      {u"a.example b.example", u"443, 80;x", ZTError::eNoError, "a.example", {443, 80}},
      {u";,host1;host2", u"8080", ZTError::eNoError, "host1", {8080}},
      {u"h", u"0 65536 65535 +5 12x", ZTError::eNoError, "h", {65535}},
      {u"", u"80", ZTError::eBadParameter, "", {}},
      {u" ,; ", u"80", ZTError::eBadParameter, "", {}},
      {u"h", u"x;0", ZTError::eBadParameter, "", {}},
  };
  for (const Case& c : cases) {
    std::string host;
    std::vector<uint16_t> probed;
    int32_t timeout = 0;
    CINetInterface::Seams seams;
    seams.probe = [&](const ZTString& h, const std::vector<uint16_t>& ports, int32_t ms) {
      host = narrow(h.c_str());
      probed = ports;
      timeout = ms;
      return ZTResult(ZTError::eNoError);
    };
    CINetInterface inet(seams);
    EXPECT_EQ(inet.probe(c.hosts, c.ports).getCode(), c.code) << narrow(c.hosts) << " / " << narrow(c.ports);
    EXPECT_EQ(host, c.host) << narrow(c.hosts);
    EXPECT_EQ(probed, c.probed) << narrow(c.ports);
    if (c.code == ZTError::eNoError) {
      EXPECT_EQ(timeout, 20000);
    }
  }
  CINetInterface plain;
  EXPECT_EQ(plain.probe(u"h", u"80").getCode(), ZTError::eNotImplemented) << "the network layer is not started";
}

TEST(INetInterfaceInfo, TheConnectionInfoComesFromItsSource) {
  ZTString info = u"stale";
  EXPECT_EQ(CINetInterface().getConnectionInfo(info).getCode(), ZTError::eNoError);
  EXPECT_EQ(narrow(info.substr(0, 14).c_str()), "m1W0.0.0.0T0_v") << "the process's detection statistics";
  CINetInterface::Seams seams;
  seams.connectionInfo = [] { return ZTString(u"3_1"); };
  EXPECT_EQ(CINetInterface(seams).getConnectionInfo(info).getCode(), ZTError::eNoError);
  EXPECT_EQ(narrow(info.c_str()), "3_1");
}

TEST_F(INetInterfaceTest, ListenersAreHandedToTheConnSpecMonitor) {
  auto listener = std::make_shared<ipctest::FakeConnSpecListener>();
  EXPECT_EQ(inet_.registerConnSpecMonitorListener(listener).getCode(), ZTError::eNotFound) << "no monitor yet";
  auto monitor = std::make_shared<comm::dodiv::JConnSpecMonitor>();
  ASSERT_FALSE(DOdivLibrary::installService(0, monitor).isError());

  EXPECT_EQ(inet_.registerConnSpecMonitorListener(nullptr).getCode(), ZTError::eNullPointer);
  ASSERT_EQ(inet_.registerConnSpecMonitorListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(inet_.registerConnSpecMonitorListener(listener).getCode(), ZTError::eExists);
  EXPECT_EQ(monitor->listenerCount(), 1u);
  auto record = std::make_shared<ConnSpecRecord>();
  record->method = 2;
  record->targetPort = 443;
  monitor->notify(record);
  EXPECT_EQ(listener->count, 1);
  EXPECT_EQ(narrow(listener->lastSeen().c_str()), "2|0|443|0|0|0|0|||");

  EXPECT_EQ(inet_.unregisterConnSpecMonitorListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(inet_.unregisterConnSpecMonitorListener(listener).getCode(), ZTError::eNotFound);
  monitor->notify(record);
  EXPECT_EQ(listener->count, 1) << "an unregistered listener hears nothing";
}

TEST_F(INetInterfaceTest, ThroughTheBindingLookupsAndWakeupsWork) {
  const int32_t receiver = pal::net::bindUdp(loopback(), 0);
  ASSERT_NE(receiver, pal::net::kInvalidSocket);
  uint32_t bound = 0;
  uint16_t port = 0;
  ASSERT_TRUE(pal::net::localName(receiver, bound, port));
  CINetInterface::Seams seams;
  seams.wol = comm::dodiv::CWolUtil(loopback(), port);
  auto inet = std::make_shared<CINetInterface>(seams);
  pal::IUnknown* adapter = nullptr;
  ASSERT_FALSE(CINetIpcAdapter::createInstance(&adapter, std::static_pointer_cast<IINet>(inet)).isError());
  std::shared_ptr<IINet> proxy;
  ASSERT_FALSE(ipcCreateProxy<CINetIpcProxy>(proxy, adapter).isError());

  ZTString addresses;
  EXPECT_EQ(proxy->dnsLookup(u"localhost", addresses).getCode(), ZTError::eNoError);
  EXPECT_NE(narrow(addresses.c_str()).find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(proxy->requestWakeup({u"ignored"}, {u"", u"001122AABBCC"}).getCode(), ZTError::eNoError);
  pal::net::PollEntry entry{receiver, pal::net::kReadable, 0};
  ASSERT_EQ(pal::net::poll(&entry, 1, 5000), 1);
  uint8_t packet[200] = {};
  ASSERT_EQ(pal::net::receive(receiver, packet, sizeof(packet)), 102);
  EXPECT_EQ(packet[5], 0xFF);
  EXPECT_EQ(packet[6], 0x00);
  EXPECT_EQ(packet[101], 0xCC);

  proxy.reset();
  adapter->Release();
  pal::net::closeSocket(receiver);
}

}  // namespace
