// The system process hosts SESSIONCONTROLCUSTOMER: its host makes the plug-in by name, the plug-in
// answers ISessionControlCustomer and nothing else, and the launcher's commands reach it; making
// the factory also makes the core create the end-to-end security coordinator of each join.
#include <gtest/gtest.h>

#include "combined/app/SessionControlCustomerHost.h"
#include "ipc/customer/SessionControlCustomerIpc.h"
#include "processes/plugins/CPluginApplication.h"
#include "sessioncontrol/core/CoreEnvironment.h"

namespace {

class SystemPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.registerPluginFactory(makeSessionControlCustomerPluginFactory());
    ASSERT_FALSE(app_.start().isError());
    ASSERT_FALSE(app_.host().getPlugin(u"SESSIONCONTROLCUSTOMER", plugin_).isError());
    ASSERT_TRUE(plugin_);
    ASSERT_FALSE(pluginQueryInterface(plugin_, SessionControlCustomerIpc::kInterfaceId, served_).isError());
    ASSERT_TRUE(served_);
    // Keeps the count above 0, so that releasing the plug-in does not quit the application.
    ASSERT_FALSE(app_.addRef().isError());
  }

  CPluginApplication app_{u"tvq_system_customer Index=0"};
  std::shared_ptr<IPlugin> plugin_;
  std::shared_ptr<ISessionControlCustomer> served_;
};

TEST_F(SystemPluginsTest, ThePluginServesOnlyItsOwnInterface) {
  for (const pal::GUID& id : {kPluginInterfaceId, SessionControlCustomerIpc::kComIid, pal::GUID{}}) {
    std::shared_ptr<IRemotable> out;
    EXPECT_EQ(plugin_->queryInterface(id, out).getCode(), ZTError::eInvalidType);
    EXPECT_FALSE(out);
  }
}

TEST_F(SystemPluginsTest, TheLaunchersCommandsReachThePlugin) {
  EXPECT_EQ(served_->dispatchCommand(5).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(served_->dispatchCommand(3, ZTString(u"text")).getCode(), ZTError::eBadIndex);
  int32_t local = 0;
  EXPECT_EQ(served_->dispatchQuery(5, local).getCode(), ZTError::ePreconditionFailed);
  ZTContainer expert;
  EXPECT_EQ(served_->dispatchQuery(21, 7, expert).getCode(), ZTError::eNotFound);
  EXPECT_EQ(served_->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(SystemPluginsTest, JoinsGetTheEndToEndSecurityCoordinator) {
  const CoreEnvironment environment = defaultEnvironment();
  ASSERT_TRUE(environment.makeCoordinator);
  EXPECT_TRUE(environment.makeCoordinator());
}

}  // namespace
