#include <gtest/gtest.h>

#include "net/core/DOdivLibrary.h"
#include "net/core/DOdivLists.h"
#include "net/monitor/JConnSpecMonitor.h"
#include "net/spec/JConnSpecCache.h"
#include "net/spec/JSimpleSpecProviders.h"
#include "net/tests/NetTestSupport.h"

namespace {

using namespace nettest;

class LibraryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (DOdivLibrary::startCount() > 0) DOdivLibrary::stop();
    while (DOdivLibrary::startCount() < 0) DOdivLibrary::start();
    while (DOdivLibrary::startCount() > 0) DOdivLibrary::stop();
  }
  tvqtest::SysRoot root_;
};

TEST_F(LibraryTest, AStopBeforeAnyStartCountsBelowZeroAndALaterStartCountsOnFromThere) {
  DOdivLibrary::stop();
  EXPECT_FALSE(DOdivLibrary::isStarted());
  EXPECT_EQ(DOdivLibrary::startCount(), -1);
  DOdivLibrary::start();
  EXPECT_TRUE(DOdivLibrary::isStarted()) << "start makes the object whatever the count";
  EXPECT_EQ(DOdivLibrary::startCount(), 0);
  DOdivLibrary::stop();
  EXPECT_FALSE(DOdivLibrary::isStarted());
}

TEST_F(LibraryTest, OnlyInstallIntoCreatesAContextAndANegativeIdNeverDoes) {
  DOdivLibrary::start();
  EXPECT_FALSE(DOdivLibrary::getContext(-1, true));
  EXPECT_EQ(DOdivLibrary::installService(0, std::make_shared<DOdivConfig>()).getCode(), ZTError::eNotFound);
  EXPECT_FALSE(DOdivLibrary::getContext(0, false));
  ASSERT_EQ(DOdivLibrary::installInto(0, buildDefaultServiceSet()).getCode(), ZTError::eNoError);
  const auto context = DOdivLibrary::getContext(0, false);
  ASSERT_TRUE(context);
  EXPECT_TRUE(DOdivLibrary::getService(0, ServiceId::eSpecCache));
  ASSERT_TRUE(DOdivLibrary::getConfigInterface(0));
  EXPECT_EQ(DOdivLibrary::getConfigInterface(0)->getParameter(ConfigParam::eWpadFreq), 60);
  ZTString path;
  int32_t hive = -1;
  ASSERT_TRUE(DOdivLibrary::getProductRoot(0, path, hive));
  EXPECT_EQ(text(path), "Software/Orvane/TestProduct");
  EXPECT_EQ(hive, 1);

  DOdivLibrary::removeContext(0);
  EXPECT_FALSE(DOdivLibrary::getContext(0, false));
  EXPECT_TRUE(context->getService(ServiceId::eConfig)) << "a holder outlives the removed context";
}

TEST_F(LibraryTest, TheMaskedDumpChangesAddressAndPortButKeepsZeros) {
  DOdivLibrary::start();
  ASSERT_EQ(DOdivLibrary::installInto(0, buildDefaultServiceSet()).getCode(), ZTError::eNoError);
  const auto cache = DOdivLibrary::getContext(0, false)->specCache();
  ConnSpec direct;
  direct.Method = ConnMethod::eDirect;
  direct.Proto = 0;
  direct.TargetPort = 443;
  cache->store(direct);
  ConnSpec proxied;
  proxied.Method = ConnMethod::eProxy;
  proxied.Proto = 2;
  proxied.TargetPort = 80;
  proxied.proxyAddress = 0x0100000A;
  proxied.proxyPort = 3128;
  cache->store(proxied);

  std::vector<DOdivSpecDumpEntry> plain, masked;
  DOdivLibrary::dumpSpecs(0, false, plain);
  DOdivLibrary::dumpSpecs(0, true, masked);
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(masked.size(), 2u);
  EXPECT_EQ(plain[0].protocol, 0);
  EXPECT_EQ(plain[1].protocol, 2);
  EXPECT_EQ(plain[1].proxyAddress, 0x0100000Au);
  EXPECT_EQ(masked[0].proxyAddress, 0u);
  EXPECT_EQ(masked[0].proxyPort, 0u);
  EXPECT_NE(masked[1].proxyAddress, plain[1].proxyAddress);
  EXPECT_NE(masked[1].proxyPort, plain[1].proxyPort);
  EXPECT_EQ(masked[1].proxyAddress ^ kSpecDumpAddressMask, plain[1].proxyAddress);
  EXPECT_EQ(masked[1].method, ConnMethod::eProxy);
}

class FakeSnapshot : public JStartableService {
 public:
  int32_t getId() const override { return ServiceId::eProxySnapshot; }
  void start() override { ++started; }
  void stop() override { ++stopped; }
  int started = 0;
  int stopped = 0;
};

TEST_F(LibraryTest, TheLogOnStateStartsAndStopsEveryContextsProxySnapshot) {
  DOdivLibrary::start();
  auto first = std::make_shared<FakeSnapshot>();
  auto second = std::make_shared<FakeSnapshot>();
  ASSERT_EQ(DOdivLibrary::installInto(0, first).getCode(), ZTError::eNoError);
  ASSERT_EQ(DOdivLibrary::installInto(3, second).getCode(), ZTError::eNoError);
  ASSERT_EQ(DOdivLibrary::installInto(4, buildDefaultServiceSet()).getCode(), ZTError::eNoError) << "no snapshot here";
  DOdivLibrary::setUserLoggedOn(true);
  DOdivLibrary::setUserLoggedOn(false);
  EXPECT_EQ(first->started, 1);
  EXPECT_EQ(second->started, 1);
  EXPECT_EQ(first->stopped, 1);
  EXPECT_EQ(DOdivLibrary::installInto(0, std::make_shared<FakeSnapshot>()).getCode(), ZTError::eExists);
}

using CoreTest = ContextTest;

TEST_F(CoreTest, InstallingTheSameSetTwiceStopsAtTheFirstServiceThatExists) {
  const auto cache = context_.getService(ServiceId::eSpecCache);
  EXPECT_EQ(context_.install(buildDefaultServiceSet()).getCode(), ZTError::eExists);
  EXPECT_EQ(context_.getService(ServiceId::eSpecCache), cache) << "nothing was replaced";
  EXPECT_EQ(context_.install(std::make_shared<DOdivConfig>()).getCode(), ZTError::eExists);
  EXPECT_EQ(context_.install(std::make_shared<DOdivRegistryEntryFactory>()).getCode(), ZTError::eExists)
      << "the configuration's own slots are set once too";
}

TEST_F(CoreTest, AnIdTheContextCannotPlaceReachesTheBrokerAndIsRefused) {
  EXPECT_EQ(context_.install(std::make_shared<FakeService>(410)).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(context_.install(nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_FALSE(context_.getService(410));
}

TEST_F(CoreTest, TheSpecMonitorNeedsTheBridgeFirst) {
  DOdivContext bare;
  EXPECT_EQ(bare.install(std::make_shared<JConnSpecMonitor>()).getCode(), ZTError::eNotFound);
  EXPECT_EQ(bare.install(std::make_shared<DOdivRegistryEntryFactory>()).getCode(), ZTError::eNotFound)
      << "configuration sub-services need a configuration";
  EXPECT_EQ(context_.install(std::make_shared<JConnSpecMonitor>()).getCode(), ZTError::eNoError);
  EXPECT_EQ(context_.install(std::make_shared<JConnSpecMonitor>()).getCode(), ZTError::eExists);
}

TEST_F(CoreTest, UserCredentialsAndTheAuthProviderAreLinkedWhicheverComesSecond) {
  auto auth = std::make_shared<FakeAuthProvider>();
  auto credentials = std::make_shared<FakeService>(ServiceId::eUserCredentials);
  ASSERT_EQ(context_.install(credentials).getCode(), ZTError::eNoError);
  ASSERT_EQ(context_.install(auth).getCode(), ZTError::eNoError);
  EXPECT_EQ(auth->credentials, credentials);

  DOdivContext other;
  auto auth2 = std::make_shared<FakeAuthProvider>();
  ASSERT_EQ(other.install(auth2).getCode(), ZTError::eNoError);
  EXPECT_FALSE(auth2->credentials);
  ASSERT_EQ(other.install(credentials).getCode(), ZTError::eNoError);
  EXPECT_EQ(auth2->credentials, credentials);
}

TEST_F(CoreTest, UserCredentialsAreTakenOutOnlyByTheirOwnHolder) {
  auto auth = std::make_shared<FakeAuthProvider>();
  auto first = std::make_shared<FakeService>(ServiceId::eUserCredentials);
  auto second = std::make_shared<FakeService>(ServiceId::eUserCredentials);
  ASSERT_EQ(context_.install(auth).getCode(), ZTError::eNoError);
  ASSERT_EQ(context_.install(first).getCode(), ZTError::eNoError);
  EXPECT_EQ(context_.removeUserCredentials(second).getCode(), ZTError::eNotFound) << "not the one installed";
  EXPECT_EQ(context_.getService(ServiceId::eUserCredentials), first);
  EXPECT_EQ(auth->credentials, first);

  ASSERT_EQ(context_.removeUserCredentials(first).getCode(), ZTError::eNoError);
  EXPECT_FALSE(context_.getService(ServiceId::eUserCredentials));
  EXPECT_FALSE(auth->credentials) << "the provider no longer asks the one taken out";
  EXPECT_EQ(context_.removeUserCredentials(first).getCode(), ZTError::eNotFound);
  ASSERT_EQ(context_.install(second).getCode(), ZTError::eNoError) << "the slot takes a new one";
  EXPECT_EQ(auth->credentials, second);
  EXPECT_EQ(context_.install(first).getCode(), ZTError::eExists) << "still once while one is there";
}

TEST_F(CoreTest, ADestroyedContextStopsItsAuthProvider) {
  auto auth = std::make_shared<FakeAuthProvider>();
  {
    DOdivContext context;
    ASSERT_EQ(context.install(auth).getCode(), ZTError::eNoError);
  }
  EXPECT_EQ(auth->stopped, 1);
}

TEST_F(CoreTest, SocketProviderSlotsAreSetOnceAndFoundById) {
  auto probe = std::make_shared<FakeService>(ServiceId::eProbeSocketProvider);
  EXPECT_EQ(context_.install(probe).getCode(), ZTError::eNoError);
  EXPECT_EQ(context_.install(std::make_shared<FakeService>(ServiceId::eProbeSocketProvider)).getCode(),
            ZTError::eExists);
  EXPECT_EQ(context_.getService(ServiceId::eProbeSocketProvider), probe);
}

TEST_F(CoreTest, TheProviderKindsInstallerSkipsWhatIsPresentAndStopsAtAFailure) {
  ASSERT_EQ(context_.install(std::make_shared<JProviderKindsInstaller>()).getCode(), ZTError::eNoError);
  EXPECT_TRUE(context_.getService(ServiceId::eJediCachedSpecProvider));
  EXPECT_TRUE(context_.getService(ServiceId::eJediDirectSpecProvider));
  EXPECT_EQ(context_.install(std::make_shared<JProviderKindsInstaller>()).getCode(), ZTError::eNoError)
      << "present kinds are skipped silently";

  int made = 0;
  auto failing = std::make_shared<JProviderKindsInstaller>(std::vector<JProviderKindsInstaller::Row>{
      {410, u"Nowhere", [] { return std::make_shared<FakeService>(410); }},
      {103, u"Never", [&made] {
         ++made;
         return std::make_shared<FakeService>(103);
       }}});
  EXPECT_EQ(context_.install(failing).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(made, 0);
}

TEST(InstallerList, ANewEntryReplacesTheEntryOfItsIdInPlace) {
  JServiceInstallerList list;
  list.add(std::make_shared<FakeService>(401));
  auto first = DOdivProductSettings::placeholder();
  list.add(first);
  list.add(std::make_shared<FakeService>(404));
  list.add(std::make_shared<JSpecCacheInstaller>());
  list.add(std::make_shared<JSpecCacheInstaller>());
  auto product = DOdivProductSettings::product(0);
  list.add(product);
  ASSERT_EQ(list.entries().size(), 5u) << "installers (id 0) are always appended";
  EXPECT_EQ(list.entries()[1], product);
  EXPECT_EQ(text(product->keyPath()), "Software/Orvane/Tessaly");
  EXPECT_EQ(product->hive(), 1);
  EXPECT_EQ(DOdivProductSettings::product(1)->hive(), 0);
}

TEST(Lists, NumbersSplitAtRunsOfSeparatorsAndSkipWhatIsNoNumber) {
  std::vector<int32_t> numbers{7};
  splitNumbers(u"8200, 80;;443 x", numbers);
  EXPECT_EQ(numbers, (std::vector<int32_t>{8200, 80, 443}));
  EXPECT_EQ(text(joinNumbers(numbers)), "8200,80,443");
  splitNumbers(u"0 ,, -5", numbers);
  EXPECT_EQ(numbers, (std::vector<int32_t>{-5}));

  std::vector<ZTString> strings{u"old"};
  splitStrings(u" a,b ;c  ", strings);
  ASSERT_EQ(strings.size(), 3u);
  EXPECT_EQ(text(joinStrings(strings)), "a,b,c");
  splitStrings(u" ;, ", strings);
  EXPECT_TRUE(strings.empty());
  EXPECT_EQ(text(joinStrings({})), "");
}

}  // namespace
