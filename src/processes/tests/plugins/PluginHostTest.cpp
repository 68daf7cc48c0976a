// The plug-in host: factories by name, living instances, application references and listeners.
#include "processes/plugins/CPluginHost.h"

#include <gtest/gtest.h>

#include <mutex>

#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CServicesManagerPlugin.h"
#include "processes/tests/plugins/PluginTestSupport.h"
#include "testsupport/TvqEventually.h"

namespace {

using plugintest::CountedPlugin;
using plugintest::narrow;
using Counted = CountedPlugin<1>;
using Other = CountedPlugin<2>;

// Counted plug-ins, tracked: flags 3.
std::shared_ptr<IPluginFactory> countedFactory(const char16_t* name) {
  return std::make_shared<CPluginFactory<Counted>>(name, 3);
}

class Events : public IPluginHostListener {
 public:
  ZTResult pluginCreatedEvent(const ZTString& name) override { return add("created " + narrow(name.c_str())); }
  ZTResult pluginReleasedEvent(const ZTString& name) override { return add("released " + narrow(name.c_str())); }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  ZTResult add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(event);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class PluginHostTest : public ::testing::Test {
 protected:
  CPluginApplication app_{u"tvq_system.exe Index=0"};
  CPluginHost& host_ = app_.host();
};

TEST_F(PluginHostTest, OneLivingInstanceIsSharedAndAReleasedOneIsMadeAgainWithANewReference) {
  ASSERT_FALSE(host_.addFactory(countedFactory(u"Chat")).isError());
  std::shared_ptr<IPlugin> first, second;
  ASSERT_FALSE(host_.getPlugin(u"Chat", first).isError());
  ASSERT_FALSE(host_.getPlugin(u"Chat", second).isError());
  EXPECT_EQ(first, second);
  EXPECT_EQ(app_.referenceCount(), 1) << "one reference per living plug-in, not per request";
  const int32_t firstId = first->getObjectId();
  // Hold the count above 0 so that this release does not end the process.
  ASSERT_FALSE(app_.addRef().isError());
  first.reset();
  second.reset();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(app_.referenceCount(), 1);
  ASSERT_FALSE(host_.getPlugin(u"Chat", first).isError());
  EXPECT_NE(first->getObjectId(), firstId) << "a new object after the last holder let go";
  EXPECT_EQ(app_.referenceCount(), 2);
}

TEST_F(PluginHostTest, ReleasingTheLastCountedPluginEndsTheProcessAndLaterRequestsGet2019) {
  ASSERT_FALSE(host_.addFactory(countedFactory(u"MONITORING")).isError());
  std::shared_ptr<IPlugin> plugin;
  ASSERT_FALSE(host_.getPlugin(u"MONITORING", plugin).isError());
  EXPECT_FALSE(app_.isShuttingDown());
  plugin.reset();
  EXPECT_TRUE(app_.isShuttingDown()) << "the last release set the quit event";
  EXPECT_EQ(app_.waitForQuitEvent().getCode(), ZTError::eNoError);

  const ZTResult again = host_.getPlugin(u"MONITORING", plugin);
  EXPECT_EQ(again.getCode(), ZTError::eBadStatus);
  EXPECT_NE(narrow(again).find("The process is already shutting down"), std::string::npos) << narrow(again);
  EXPECT_FALSE(plugin);
  const ZTResult addRef = app_.addRef();
  EXPECT_EQ(addRef.getCode(), ZTError::eBadStatus);
  EXPECT_EQ(narrow(addRef), "The process is already shutting down");
}

TEST_F(PluginHostTest, ASecondFactoryOfOneNameAnswers2009AndTheFirstStaysInUse) {
  ASSERT_FALSE(host_.addFactory(countedFactory(u"Chat")).isError());
  EXPECT_EQ(host_.addFactory(std::make_shared<CPluginFactory<Other>>(u"Chat", 3)).getCode(), ZTError::eExists);
  const int otherMade = Other::made;
  std::shared_ptr<IPlugin> plugin;
  ASSERT_FALSE(host_.getPlugin(u"Chat", plugin).isError());
  EXPECT_TRUE(std::dynamic_pointer_cast<Counted>(plugin));
  EXPECT_EQ(Other::made, otherMade);
  ASSERT_FALSE(app_.addRef().isError());  // keeps the release below from ending the run
}

TEST_F(PluginHostTest, RefusalsOfTheHost) {
  EXPECT_EQ(host_.addFactory(nullptr).getCode(), ZTError::ePreconditionFailed);
  std::shared_ptr<IPlugin> plugin;
  EXPECT_EQ(host_.getPlugin(u"Nobody", plugin).getCode(), ZTError::eNotFound);
  EXPECT_EQ(host_.childTerminated(u"", 0).getCode(), ZTError::ePreconditionFailed);

  CPluginHost alone;
  ASSERT_FALSE(alone.addFactory(countedFactory(u"Host")).isError());
  EXPECT_EQ(alone.getPlugin(u"Host", plugin).getCode(), ZTError::eNotInitialized) << "a counted plug-in needs the application";
  EXPECT_FALSE(plugin);
}

TEST_F(PluginHostTest, AFailedCreationGivesItsApplicationReferenceBack) {
  class Refusing : public CPluginFactoryBase {
   public:
    Refusing() : CPluginFactoryBase(u"View", 3) {}
    ZTResult create(std::shared_ptr<IPlugin>&) override { return ztErrorAt(ZTError::eNoMemory, ZT_HERE); }
    ZTResult shutdown() override { return ZTError::eNoError; }
  };
  ASSERT_FALSE(host_.addFactory(std::make_shared<Refusing>()).isError());
  ASSERT_FALSE(app_.addRef().isError());
  std::shared_ptr<IPlugin> plugin;
  EXPECT_EQ(host_.getPlugin(u"View", plugin).getCode(), ZTError::eNoMemory);
  EXPECT_EQ(app_.referenceCount(), 1);
}

TEST_F(PluginHostTest, ListenersHearOfCreationAndReleaseInThatOrder) {
  ASSERT_FALSE(host_.addFactory(countedFactory(u"SESSIONCONTROLCUSTOMER")).isError());
  auto events = std::make_shared<Events>();
  int32_t id = 0;
  ASSERT_FALSE(host_.addListener(events, id).isError());
  EXPECT_EQ(id, 1);
  ASSERT_FALSE(app_.addRef().isError());
  for (int round = 0; round < 3; ++round) {
    std::shared_ptr<IPlugin> plugin;
    ASSERT_FALSE(host_.getPlugin(u"SESSIONCONTROLCUSTOMER", plugin).isError());
  }
  ASSERT_TRUE(tvqtest::eventually([&] { return events->seen().size() == 6; }));
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(events->seen()[i], std::string(i % 2 ? "released" : "created") + " SESSIONCONTROLCUSTOMER") << i;
  EXPECT_FALSE(host_.removeListener(id).isError());
}

TEST_F(PluginHostTest, AChildsEndReachesTheLivingPluginsThatArePArents) {
  ASSERT_FALSE(host_.addFactory(countedFactory(u"LAUNCHERCUSTOMER")).isError());
  ASSERT_FALSE(host_.addFactory(std::make_shared<CPluginFactory<Other>>(u"Chat", 3)).isError());
  std::shared_ptr<IPlugin> parent, other;
  ASSERT_FALSE(host_.getPlugin(u"LAUNCHERCUSTOMER", parent).isError());
  ASSERT_FALSE(host_.getPlugin(u"Chat", other).isError());
  {
    std::lock_guard<std::mutex> lock(Counted::childMutex);
    Counted::children.clear();
  }
  EXPECT_FALSE(host_.childTerminated(u"FILETRANSFER", 2).isError());
  std::lock_guard<std::mutex> lock(Counted::childMutex);
  EXPECT_EQ(Counted::children, std::vector<std::string>{"FILETRANSFER/2"});
  ASSERT_FALSE(app_.addRef().isError());
}

TEST_F(PluginHostTest, TheServicesManagerOutlivesEveryHolderUntilTheFactoryShutsDown) {
  auto factory = std::make_shared<ServicesManagerPluginFactory>();
  ASSERT_FALSE(host_.addFactory(factory).isError());
  std::shared_ptr<IPlugin> plugin;
  ASSERT_FALSE(host_.getPlugin(u"ServicesManager", plugin).isError());
  EXPECT_EQ(app_.referenceCount(), 0) << "the services manager holds no application reference";
  std::weak_ptr<IPlugin> watch = plugin;
  plugin.reset();
  ASSERT_FALSE(watch.expired());
  std::shared_ptr<IPlugin> again;
  ASSERT_FALSE(host_.getPlugin(u"ServicesManager", again).isError());
  EXPECT_EQ(again, watch.lock()) << "the kept instance is handed out again";
  again.reset();
  ASSERT_FALSE(factory->shutdown().isError());
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(app_.isShuttingDown());
}

}  // namespace
