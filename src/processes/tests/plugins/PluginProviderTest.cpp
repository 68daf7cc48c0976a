// Finding plug-ins and services: the local host first, the provider otherwise, and the services
// manager's map.
#include "processes/plugins/PluginProvider.h"

#include <gtest/gtest.h>

#include "processes/plugins/CServicesManagerPlugin.h"
#include "processes/tests/plugins/PluginTestSupport.h"

namespace {

using plugintest::FakeProvider;
using plugintest::narrow;

// {670C44C7-AD68-613E-9A0E-FD6513B500A1}
constexpr pal::GUID kLoggingId = {0x670C44C7, 0xAD68, 0x613E, {0x9A, 0x0E, 0xFD, 0x65, 0x13, 0xB5, 0x00, 0xA1}};
// {1E74D1A2-C8A1-55FC-9EA2-98AFE9F67920}
constexpr pal::GUID kRpcManagerId = {0x1E74D1A2, 0xC8A1, 0x55FC, {0x9E, 0xA2, 0x98, 0xAF, 0xE9, 0xF6, 0x79, 0x20}};

class Service : public IRemotable {
 public:
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
};

class PluginProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(app_.host().addFactory(std::make_shared<ServicesManagerPluginFactory>()).isError());
  }
  CPluginApplication app_{u"tvq_comm.exe Index=0"};
  FakeProvider provider_;
};

TEST_F(PluginProviderTest, ALocalPluginIsFoundWithoutTheProviderForAnyIndexAndTheOwnOne) {
  app_.setProvider(&provider_);
  for (int32_t index : {-1, 0}) {
    std::shared_ptr<IPlugin> plugin;
    ASSERT_FALSE(PluginProvider::getPlugin(u"ServicesManager", index, plugin).isError());
    EXPECT_TRUE(plugin);
  }
  EXPECT_TRUE(provider_.asked.empty());
  std::shared_ptr<IPlugin> plugin;
  ASSERT_FALSE(PluginProvider::getPlugin(u"ServicesManager", 1, plugin).isError());
  EXPECT_EQ(provider_.asked, std::vector<std::string>{"ServicesManager/1"}) << "another index is another process";
  EXPECT_FALSE(plugin) << "the provider answered no plug-in";
}

TEST_F(PluginProviderTest, ANameTheHostDoesNotKnowGoesToTheProvider) {
  std::shared_ptr<IPlugin> plugin;
  EXPECT_EQ(PluginProvider::getPlugin(u"UICUSTOMER", plugin).getCode(), ZTError::eNotInitialized) << "no provider";
  app_.setProvider(&provider_);
  provider_.pluginAnswer = ZTError::eTimeout;
  EXPECT_EQ(PluginProvider::getPlugin(u"UICUSTOMER", plugin).getCode(), ZTError::eTimeout);
  EXPECT_EQ(provider_.asked, std::vector<std::string>{"UICUSTOMER/-1"});
}

TEST_F(PluginProviderTest, ARemoteAnswerWithoutAClientFactoryForPluginsIs2008AndItsReferenceIsGivenBack) {
  // This test program links no binding, so nothing is registered for IPlugin.
  plugintest::CountingUnknown remote;
  provider_.handOut = &remote;
  app_.setProvider(&provider_);
  std::shared_ptr<IPlugin> plugin;
  EXPECT_EQ(PluginProvider::getPlugin(u"FILETRANSFER", 3, plugin).getCode(), ZTError::eNotFound);
  EXPECT_FALSE(plugin);
  EXPECT_EQ(remote.refs, 1) << "the reference the provider handed over was released";
}

TEST_F(PluginProviderTest, ServicesAreFoundByIdAndAReleasedOneGives2000EmptyThen2002) {
  std::shared_ptr<IServicesManager> manager;
  ASSERT_FALSE(ServicesManagerProvider::getManager(manager).isError());
  auto logging = std::make_shared<Service>();
  ASSERT_FALSE(manager->addService(kLoggingId, logging).isError());
  const ZTResult twice = manager->addService(kLoggingId, std::make_shared<Service>());
  EXPECT_EQ(twice.getCode(), ZTError::eExists);

  std::shared_ptr<Service> found;
  ASSERT_FALSE(ServicesManagerProvider::getService(kLoggingId, found).isError());
  EXPECT_EQ(found, logging) << "the first registration stays";
  found.reset();

  logging.reset();
  std::shared_ptr<IRemotable> expired = std::make_shared<Service>();
  const ZTResult direct = manager->queryService(kLoggingId, expired);
  EXPECT_EQ(direct.getCode(), ZTError::eNoError);
  EXPECT_FALSE(expired) << "the manager held the service only weakly";
  EXPECT_EQ(ServicesManagerProvider::getService(kLoggingId, found).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(manager->queryService(kRpcManagerId, expired).getCode(), ZTError::eNotFound);
}

TEST_F(PluginProviderTest, TheServicesManagerAnswersOnlyItsOwnInterface) {
  std::shared_ptr<IPlugin> plugin;
  ASSERT_FALSE(PluginProvider::getServicesManager(plugin).isError());
  std::shared_ptr<IRemotable> out;
  EXPECT_EQ(plugin->queryInterface(kLoggingId, out).getCode(), ZTError::eInvalidType);
  EXPECT_FALSE(out);
  ASSERT_FALSE(plugin->queryInterface(kServicesManagerInterfaceId, out).isError());
  EXPECT_TRUE(std::dynamic_pointer_cast<IServicesManager>(out));
  EXPECT_EQ(plugin->isAlive().getCode(), ZTStatus::eYes);
  EXPECT_LT(plugin->getObjectId(), -1);
  std::shared_ptr<IServicesManager> typed;
  EXPECT_EQ(pluginQueryInterface(std::shared_ptr<IPlugin>(), kServicesManagerInterfaceId, typed).getCode(),
            ZTError::ePreconditionFailed);
}

TEST(ServicesManagerPluginFactory, ASecondCreateReplacesTheKeptManager) {
  ServicesManagerPluginFactory factory;
  EXPECT_EQ(narrow(factory.getName().c_str()), "ServicesManager");
  EXPECT_FALSE(factory.holdsApplicationReference());
  std::shared_ptr<IPlugin> first, second;
  ASSERT_FALSE(factory.create(first).isError());
  ASSERT_FALSE(factory.create(second).isError());
  EXPECT_NE(first, second);
  std::weak_ptr<IPlugin> watchFirst = first, watchSecond = second;
  first.reset();
  second.reset();
  EXPECT_TRUE(watchFirst.expired()) << "the first was let go when the second replaced it";
  EXPECT_FALSE(watchSecond.expired());
}

}  // namespace
