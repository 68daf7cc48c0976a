// The user's process hosts the viewer "View" and the launcher's UI beside UICUSTOMER: its host
// makes the plug-in by name, the plug-in answers IView and nothing else, and the viewer is made
// ready for the host's screen channel with a thumbnail cache of its own.
#include <gtest/gtest.h>

#include "combined/mains/ProcessMains.h"
#include "customerui/launcher/CUICustomerLauncherPlugin.h"
#include "ipc/screenshare/ViewIpc.h"
#include "processes/plugins/CPluginApplication.h"

namespace {

class UserPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerUserFeaturePlugins(app_);
    ASSERT_FALSE(app_.start().isError());
    ASSERT_FALSE(app_.host().getPlugin(kViewPluginName, plugin_).isError());
    ASSERT_TRUE(plugin_);
    ASSERT_FALSE(pluginQueryInterface(plugin_, kViewInterfaceId, view_).isError());
    ASSERT_TRUE(view_);
    // Keeps the count above 0, so that releasing the plug-in does not quit the application.
    ASSERT_FALSE(app_.addRef().isError());
  }

  CPluginApplication app_{u"tvq_user_customer Index=0"};
  std::shared_ptr<IPlugin> plugin_;
  std::shared_ptr<IView> view_;
};

TEST_F(UserPluginsTest, TheHostMakesOneViewerByNameThatHoldsTheApplication) {
  std::shared_ptr<IPlugin> again;
  ASSERT_FALSE(app_.host().getPlugin(kViewPluginName, again).isError());
  EXPECT_EQ(again, plugin_);
  EXPECT_EQ(app_.referenceCount(), 2) << "the living plug-in holds one reference";
  std::shared_ptr<IView> second;
  ASSERT_FALSE(pluginQueryInterface(again, kViewInterfaceId, second).isError());
  EXPECT_EQ(second, view_);
}

TEST_F(UserPluginsTest, AnyOtherInterfaceIdIsRefused) {
  const pal::GUID others[] = {kPluginInterfaceId, ViewIpc::kComIid, ViewListenerIpc::kComIid, pal::GUID{}};
  for (const pal::GUID& id : others) {
    std::shared_ptr<IRemotable> out;
    EXPECT_EQ(plugin_->queryInterface(id, out).getCode(), ZTError::eInvalidType);
    EXPECT_FALSE(out);
  }
}

TEST_F(UserPluginsTest, TheViewerHasItsThumbnailCacheButNoStackBeforeItsSession) {
  // Without a cache these answer 2007.
  EXPECT_FALSE(view_->setThumbnailsEnabled(true).isError());
  EXPECT_FALSE(view_->setThumbnailHeight(200).isError());
  std::shared_ptr<ZTImage> image;
  EXPECT_EQ(view_->getThumbnail(1, image).getCode(), ZTError::eNotInitialized) << "nothing cached yet";
  double scale = 0;
  EXPECT_EQ(view_->getScale(scale).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(view_->startScreenPlayback(2).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(UserPluginsTest, TheHostMakesTheLauncherUIByNameBesideTheSessionUI) {
  std::shared_ptr<IPlugin> launcherUI;
  ASSERT_FALSE(app_.host().getPlugin(kUICustomerLauncherPluginName, launcherUI).isError());
  ASSERT_TRUE(launcherUI);
  std::shared_ptr<IPlugin> again;
  ASSERT_FALSE(app_.host().getPlugin(kUICustomerLauncherPluginName, again).isError());
  EXPECT_EQ(again, launcherUI);
  std::shared_ptr<IRemotable> served;
  ASSERT_FALSE(launcherUI->queryInterface(UICustomerLauncherIpc::kInterfaceId, served).isError());
  EXPECT_TRUE(served);
  std::shared_ptr<IRemotable> other;
  EXPECT_EQ(launcherUI->queryInterface(ViewIpc::kComIid, other).getCode(), ZTError::eInvalidType);
}

}  // namespace
