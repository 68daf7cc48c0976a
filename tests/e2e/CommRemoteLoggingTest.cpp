// The comm application's remote log level from its command line, with the application's own
// plug-in host and services manager in this process.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "combined/app/CCommAgentApp.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CServicesManagerPlugin.h"
#include "processes/plugins/IRemoteLogging.h"
#include "processes/plugins/PluginProvider.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

constexpr int32_t kNotSet = -1;

class RecordingRemoteLogging : public IRemoteLogging {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult setRemoteLogLevel(int32_t level) override {
    this->level = level;
    return ZTError::eNoError;
  }
  int32_t level = kNotSet;
};

// Offers the remote-logging interface as the "RemoteLogging" plug-in.
class RemoteLoggingPlugin : public CRemotableObject<IPlugin> {
 public:
  explicit RemoteLoggingPlugin(std::shared_ptr<RecordingRemoteLogging> remote) : remote_(std::move(remote)) {}
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id == kRemoteLoggingInterfaceId) out = remote_;
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<RecordingRemoteLogging> remote_;
};

class RemoteLoggingFactory : public CPluginFactoryBase {
 public:
  explicit RemoteLoggingFactory(std::shared_ptr<RecordingRemoteLogging> remote)
      : CPluginFactoryBase(u"RemoteLogging", 0), plugin_(std::make_shared<RemoteLoggingPlugin>(std::move(remote))) {}
  ZTResult create(std::shared_ptr<IPlugin>& out) override {
    out = plugin_;
    return ZTError::eNoError;
  }
  ZTResult shutdown() override { return ZTError::eNoError; }

 private:
  std::shared_ptr<RemoteLoggingPlugin> plugin_;
};

class ProbeCommApp : public CommAgentAppCustomer {
 public:
  using CommAgentAppCustomer::CommAgentAppCustomer;
  using CCommAgentApp::initRemoteLoggingFromCommandLine;
};

enum class Offered { kNothing, kService, kPlugin };

// The level the comm application sets for the LogLevel text, kNotSet when it sets none.
int32_t levelSetFor(const std::u16string& logLevel, Offered offered, ZTResultCode* code = nullptr) {
  ZTRuntimeInit runtime;
  const std::u16string line = u"tvq_comm_customer.exe \"UniqueId=1" + (logLevel.empty() ? u"" : u"&LogLevel=" + logLevel) + u"\"";
  CPluginApplication application{ZTString(line.c_str())};
  const auto remote = std::make_shared<RecordingRemoteLogging>();
  application.registerPluginFactory(std::make_shared<ServicesManagerPluginFactory>());
  if (offered == Offered::kPlugin) application.registerPluginFactory(std::make_shared<RemoteLoggingFactory>(remote));
  EXPECT_EQ(application.start().getCode(), ZTError::eNoError);
  std::shared_ptr<IServicesManager> services;
  EXPECT_EQ(ServicesManagerProvider::getManager(services).getCode(), ZTError::eNoError);
  // A service that would be picked if the plug-in were not preferred.
  const auto serviced = std::make_shared<RecordingRemoteLogging>();
  if (offered != Offered::kNothing) services->addService(kRemoteLoggingInterfaceId, serviced);
  ProbeCommApp app(application, ZTString(line.c_str()));
  const ZTResult r = app.initRemoteLoggingFromCommandLine();
  if (code) *code = r.getCode();
  application.stop();
  if (offered == Offered::kPlugin) {
    EXPECT_EQ(serviced->level, kNotSet) << "the plug-in goes before the service";
    return remote->level;
  }
  return serviced->level;
}

TEST(CommRemoteLoggingTest, TheLogLevelTextNamesTheRemoteLevelInAnyCase) {
  const struct {
    const char16_t* text;
    int32_t level;
  } cases[] = {{u"off", 0},    {u"Terse", 1},  {u"NORMAL", 2}, {u"full", 3},
               {u"verbose", kNotSet}, {u"", kNotSet}};
  for (const auto& c : cases) {
    ZTResultCode code = ZTError::eSomeError;
    EXPECT_EQ(levelSetFor(c.text, Offered::kService, &code), c.level) << ZTUTF8String(ZTString(c.text)).data();
    EXPECT_EQ(code, ZTError::eNoError) << "an unknown level is only a warning";
  }
}

TEST(CommRemoteLoggingTest, ThePluginIsPreferredAndNeitherIsNeeded) {
  EXPECT_EQ(levelSetFor(u"full", Offered::kPlugin), 3);
  ZTResultCode code = ZTError::eSomeError;
  EXPECT_EQ(levelSetFor(u"full", Offered::kNothing, &code), kNotSet);
  EXPECT_EQ(code, ZTError::eNoError) << "without plug-in and service remote logging is simply not set up";
}

}  // namespace
