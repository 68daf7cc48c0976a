// The system process hosts SESSIONCONTROLCUSTOMER: its host makes the plug-in by name, the plug-in
// answers ISessionControlCustomer and nothing else, and the launcher's commands reach it; making
// the factory also makes the core create the end-to-end security coordinator of each join.
#include <gtest/gtest.h>

#include "combined/app/SessionControlCustomerHost.h"
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "ipc/customer/SessionControlCustomerIpc.h"
#include "processes/plugins/CPluginApplication.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "testsupport/TvqSysRoot.h"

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

// The plug-in's platform facts come from the launcher's stores: the user's "InactivityTimeout"
// preference (when absent the caller's value stays) and the credentials saved behind a key.
TEST(CustomerPlatformTest, ReadsTheLaunchersInactivityPreferenceAndPasswordStore) {
  tvqtest::SysRoot root;
  const CustomerPlatform platform = makeCustomerPlatform();
  ASSERT_TRUE(platform.inactivityTimeout && platform.savedCredentials);
  int32_t minutes = 60;
  EXPECT_FALSE(platform.inactivityTimeout(minutes));
  EXPECT_EQ(minutes, 60);
  for (const auto& [stored, read] : {std::pair{1u, 3}, std::pair{45u, 45}}) {
    ASSERT_FALSE(Preferences::writeDword(u"InactivityTimeout", ePrefMachine, Preferences::userKey(), stored)
                     .isError());
    EXPECT_TRUE(platform.inactivityTimeout(minutes));
    EXPECT_EQ(minutes, read);
  }

  ZTString wrapped, key1, customerKey;
  ASSERT_FALSE(PasswordPrivacyManager::wrapCredentials(u"HOME", u"kim", u"pa55word", wrapped, key1, customerKey).isError());
  ASSERT_FALSE(PasswordPrivacyManager::storePasswordPrivacy(key1, wrapped).isError());
  ZTString user(true), domain(true), password(true);
  ASSERT_FALSE(platform.savedCredentials(customerKey, user, domain, password).isError());
  EXPECT_EQ(user, ZTString(u"kim"));
  EXPECT_EQ(domain, ZTString(u"HOME"));
  EXPECT_EQ(password, ZTString(u"pa55word"));
  EXPECT_TRUE(platform.savedCredentials(key1, user, domain, password).isError()) << "this computer's own key alone";
}

}  // namespace
