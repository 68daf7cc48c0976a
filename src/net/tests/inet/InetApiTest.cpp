#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/core/DOdivLibrary.h"
#include "net/inet/InetAPI.h"
#include "net/provider/JSocketProviders.h"
#include "net/tests/NetTestSupport.h"
#include "net/tests/tls/TlsTestSupport.h"
#include "net/tls/JSslConnector.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/registry/ZTClearEntry.h"

namespace {

using namespace nettest;

// Records when it is installed, under the name it was made with.
class RecordingInstaller : public JServiceInstaller {
 public:
  RecordingInstaller(std::vector<std::string>& log, std::string name, ZTResultCode answer = ZTError::eNoError)
      : log_(log), name_(std::move(name)), answer_(answer) {}
  ZTResult install(DOdivContext& context) override {
    log_.push_back(name_ + (context.getService(ServiceId::eJediDirectSpecProvider) ? "+providers" : ""));
    return answer_;
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  ZTResultCode answer_;
};

class InetApiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    InetAPI::shutdown();
    InetAPI::setHooks({});
    while (DOdivLibrary::startCount() > 0) DOdivLibrary::stop();
  }
  IDOdivParameters& parameters() { return *DOdivLibrary::getConfigInterface(0); }

  tvqtest::SysRoot root_;
};

TEST_F(InetApiTest, ASecondStartAnswersAtOnceAndOneShutdownStopsTheLayer) {
  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError);
  const auto context = DOdivLibrary::getContext(0, false);
  ASSERT_TRUE(context);
  EXPECT_TRUE(InetAPI::isStarted());
  EXPECT_EQ(DOdivLibrary::startCount(), 1);

  ASSERT_EQ(InetAPI::initializeForTVR(true, nullptr).getCode(), ZTError::eNoError);
  EXPECT_EQ(DOdivLibrary::startCount(), 1) << "the second start must not start the core again";
  EXPECT_EQ(DOdivLibrary::getContext(0, false), context) << "the second start must not rebuild context 0";

  InetAPI::shutdown();
  EXPECT_FALSE(InetAPI::isStarted());
  EXPECT_FALSE(DOdivLibrary::isStarted());
  EXPECT_EQ(DOdivLibrary::startCount(), 0);
  InetAPI::shutdown();
  EXPECT_EQ(DOdivLibrary::startCount(), 0) << "a shutdown while stopped does nothing";

  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError) << "a restart works";
  EXPECT_TRUE(DOdivLibrary::getContext(0, false));
  EXPECT_NE(DOdivLibrary::getContext(0, false), context);
}

TEST_F(InetApiTest, TheContextHoldsTheProductRootsAndTheProviders) {
  for (const bool flag : {false, true}) {
    ASSERT_EQ(InetAPI::initializeForTVR(flag, nullptr).getCode(), ZTError::eNoError);
    ZTString path;
    int32_t hive = -1;
    ASSERT_TRUE(DOdivLibrary::getProductRoot(0, path, hive));
    EXPECT_EQ(text(path), "Software/Orvane/Tessaly");
    EXPECT_EQ(hive, flag ? 0 : 1) << "flag false: the current user's hive";
    const auto settings = DOdivLibrary::getContext(0, false)->config()->productSettings();
    EXPECT_EQ(text(settings->legacyKeyPath()), "Software/Pellquist");
    EXPECT_EQ(settings->flagOne(), flag ? 1 : 0);
    EXPECT_EQ(settings->flagTwo(), 1);
    EXPECT_TRUE(DOdivLibrary::getService(0, ServiceId::eSpecCache));
    EXPECT_TRUE(DOdivLibrary::getService(0, ServiceId::eSpecCacheBridge));
    EXPECT_TRUE(DOdivLibrary::getService(0, ServiceId::eJediCachedSpecProvider));
    EXPECT_TRUE(DOdivLibrary::getService(0, ServiceId::eJediDirectSpecProvider));
    InetAPI::shutdown();
  }
}

TEST_F(InetApiTest, TheStartedLayerMakesSocketProvidersOfEveryKindItHas) {
  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError);
  for (const int32_t id : {ServiceId::eJediSpecProvider, ServiceId::eJediSocketProvider,
                           ServiceId::eProbeSocketProvider, ServiceId::eFfoSocketProvider})
    EXPECT_TRUE(DOdivLibrary::getService(0, id)) << id;
  std::shared_ptr<JSocketProviderBase> made;
  for (const int32_t kind :
       {ServiceId::eJediSocketProvider, ServiceId::eProbeSocketProvider, ServiceId::eFfoSocketProvider}) {
    EXPECT_EQ(DOdivLibrary::createSocketProvider(0, kind, {u"127.0.0.1"}, {443}, made).getCode(), ZTError::eNoError)
        << kind;
    EXPECT_NE(made, nullptr);
  }
  EXPECT_EQ(text(made->name()), "FFO connect");
  EXPECT_EQ(DOdivLibrary::createSocketProvider(0, 107, {u"127.0.0.1"}, {443}, made).getCode(), ZTError::eNotImplemented)
      << "the second JEDI slot has no factory";
  EXPECT_EQ(
      DOdivLibrary::createSocketProvider(1, ServiceId::eJediSocketProvider, {u"127.0.0.1"}, {443}, made).getCode(),
      ZTError::eNotImplemented)
      << "no such context";
  bool used = true;
  bool found = true;
  DOdivLibrary::getWpadState(0, used, found);
  EXPECT_FALSE(used);
  EXPECT_FALSE(found);
}

TEST_F(InetApiTest, NamedParametersComeFromTheSettingsEntry) {
  std::unique_ptr<ZTRegistryEntry> entry(ztNewClearEntry(u"Software/Orvane/Tessaly Ondrel Customer/309"));
  entry->writeString(u"customParam_WpadFreq", u"30");
  entry->writeString(u"wizardParam_AllowPort443", u"Off");
  entry->writeString(u"customParam_UseHTTP10", u"On");
  entry->writeString(u"customParam_WpadUsage", u"7");
  entry->writeString(u"customParam_ForceMultProv", u"");
  ASSERT_EQ(InetAPI::initializeForTVR(false, entry.get()).getCode(), ZTError::eNoError);
  EXPECT_EQ(parameters().getParameter(ConfigParam::eWpadFreq), 30);
  EXPECT_EQ(parameters().getParameter(ConfigParam::eAllowPort443), 0);
  EXPECT_EQ(parameters().getParameter(ConfigParam::eUseHttp10), 1);
  EXPECT_EQ(parameters().getParameter(ConfigParam::eWpadUsage), 1) << "a value out of range keeps the default";
  EXPECT_EQ(parameters().getParameter(ConfigParam::eForceMultProv), 0) << "an empty value keeps the default";
}

TEST_F(InetApiTest, NamedParametersComeFromACommandLine) {
  const ZTQueryString line(
      u"Index=0&customParam_WpadFreq=45&wizardParam_"
      u"AllowPACparsing=Off&customParam_WpadFreq2=9",
      true);
  ASSERT_EQ(InetAPI::initializeForTVR(false, line).getCode(), ZTError::eNoError);
  EXPECT_EQ(parameters().getParameter(ConfigParam::eWpadFreq), 45);
  EXPECT_EQ(parameters().getParameter(ConfigParam::eAllowPacParsing), 0);
  EXPECT_EQ(parameters().getParameter(ConfigParam::eAllowPort443), 1);
}

TEST_F(InetApiTest, HooksRunInOrderAndTheirFailuresDoNotFailTheStart) {
  std::vector<std::string> log;
  InetHooks hooks;
  hooks.makeTlsInstaller = [&log] { return std::make_shared<RecordingInstaller>(log, "tls", ZTError::eSomeError); };
  hooks.makeProxySnapshotInstaller = [&log] { return std::make_shared<RecordingInstaller>(log, "snapshot"); };
  hooks.ffoInitialize = [&log] {
    log.push_back(InetAPI::isStarted() ? "ffo after start" : "ffo before start");
    return ZTResult(ZTError::eNotReady, u"no servers");
  };
  hooks.ffoShutdown = [&log] { log.push_back("ffo down"); };
  InetAPI::setHooks(hooks);

  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError);
  EXPECT_TRUE(InetAPI::isStarted());
  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError);
  InetAPI::shutdown();
  InetAPI::shutdown();
  const std::vector<std::string> expected{"tls+providers", "snapshot+providers", "ffo after start", "ffo down"};
  EXPECT_EQ(log, expected);
}

TEST_F(InetApiTest, TheStartInstallsTheTlsServiceOverTheMachinesTrustedRoots) {
  ASSERT_TRUE(tlstest::TestPki::instance().ok());
  std::unique_ptr<ZTRegistryEntry> entry(ztNewMachineClearEntry(ZTString(tls::kTrustedCertsKey)));
  ZTString roots;
  roots.fromUTF8(tlstest::TestPki::instance().caPem.c_str(),
                 static_cast<int32_t>(tlstest::TestPki::instance().caPem.size()));
  ASSERT_FALSE(entry->writeString(ZTString(u"TestTrustedCertificates"), roots.c_str()).isError());
  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError);
  auto factory = std::dynamic_pointer_cast<tls::JSslConnectorFactory>(
      DOdivLibrary::getContext(0, false)->getService(ServiceId::eSecureConnectorFactory));
  ASSERT_NE(factory, nullptr);
  EXPECT_TRUE(factory->manager()->isTestMode()) << "no live marker beside the test program";
}

TEST_F(InetApiTest, WithoutTrustedRootsTheLayerStartsWithoutTls) {
  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError);
  EXPECT_EQ(DOdivLibrary::getContext(0, false)->getService(ServiceId::eSecureConnectorFactory), nullptr);
}

TEST_F(InetApiTest, AFailedStartGivesTheCoreBackItsStartCount) {
  DOdivLibrary::start();
  ASSERT_EQ(DOdivLibrary::installInto(0, std::make_shared<DOdivConfig>()).getCode(), ZTError::eNoError);
  const ZTResult r = InetAPI::initializeForTVR(false, nullptr);
  EXPECT_EQ(r.getCode(), ZTError::eExists) << "context 0 has a configuration already";
  EXPECT_NE(std::u16string(r.getMessage()).find(u"Error returned at"), std::u16string::npos);
  EXPECT_FALSE(InetAPI::isStarted());
  EXPECT_EQ(DOdivLibrary::startCount(), 1) << "only the test's own start is left";
  DOdivLibrary::stop();
  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError) << "a later start works";
}

}  // namespace
