// Mode selection: what the first step makes of the arguments and of the user.
#include <gtest/gtest.h>

#include "pal/wait/PalNamedObjects.h"
#include "processes/installer/InstallerEntry.h"
#include "processes/tests/installer/InstallerTestSupport.h"
#include "uilib/dialog/DialogFrameFactory.h"

namespace installer_test {
namespace {

using Admin = IInstallerSystem::Admin;

class InstallerModeTest : public InstallerTest {};

TEST_F(InstallerModeTest, APlainUserAskingForTheServiceRunsFromTheFolder) {
  system_->admin = Admin::eNone;
  auto installer = make("\"/StartAsService yes\" \"/CAT secret\"");
  installer->checkArguments();
  EXPECT_EQ(installer->mode(), InstallerCustomer::eRunFromFolder);
  const std::string args = narrow(installer->serviceArguments());
  EXPECT_NE(args.find("NotRunningServiceReason=NoPrivilege"), std::string::npos) << args;
  EXPECT_NE(args.find("CAT=secret"), std::string::npos) << "keys the installer does not read pass on";
  EXPECT_NE(args.find("LogPath=C%3a%5clogs"), std::string::npos) << args;
}

TEST_F(InstallerModeTest, ARunningServiceIsPolledThenTheRunFallsBack) {
  system_->service = ZTStatus::eYes;
  auto installer = make("\"/StartAsService yes\"");
  installer->checkArguments();
  EXPECT_EQ(installer->mode(), InstallerCustomer::eRunFromFolder);
  EXPECT_EQ(system_->sleeps, 19) << "20 queries, 500 ms apart";
  EXPECT_NE(narrow(installer->serviceArguments()).find("NotRunningServiceReason=ServiceRunning"), std::string::npos);
}

TEST_F(InstallerModeTest, ArgumentsChooseTheMode) {
  const struct {
    const char* arguments;
    Admin admin;
    int32_t mode;
  } cases[] = {
      {"", Admin::eFull, InstallerCustomer::eRunFromFolder},
      {"\"/Action Install\"", Admin::eFull, InstallerCustomer::eInstall},
      {"\"/StartAsService yes\"", Admin::eFull, InstallerCustomer::eInstall},
      {"\"/StartAsService yes\" /uninstall", Admin::eFull, InstallerCustomer::eUninstall},
      {"\"/Action SetupUnattendedTerse\"", Admin::eFull, InstallerCustomer::eInstall},
      {"\"/Action Install\"", Admin::eNone, InstallerCustomer::eNothing},
  };
  for (const auto& c : cases) {
    system_->admin = c.admin;
    auto installer = make(c.arguments);
    installer->checkArguments();
    EXPECT_EQ(installer->mode(), c.mode) << c.arguments;
  }
  EXPECT_EQ(system_->handedToHelper.size(), 1u) << "the plain user's install goes to the elevation helper";
}

TEST_F(InstallerModeTest, UpgradeToServiceWithoutAdministratorRightsEndsWithFour) {
  system_->admin = Admin::eNone;
  auto installer = make("/UpgradeToService");
  EXPECT_EQ(installer->run().getCode(), ZTError::eNoAccess);
  EXPECT_EQ(installer->exitCode(), 4);
}

// The elevated copy must be as quiet as the run that started it.
TEST_F(InstallerModeTest, SilentSurvivesTheElevatedRelaunch) {
  system_->admin = Admin::eFiltered;
  system_->elevatedExit = 3;
  auto installer = make("/silent \"/StartAsService yes\"");
  EXPECT_FALSE(installer->run().isError());
  ASSERT_EQ(system_->elevated.size(), 1u);
  EXPECT_NE(system_->elevated[0].find("/silent"), std::string::npos) << system_->elevated[0];
  EXPECT_NE(system_->elevated[0].find("\"/StartAsService yes\""), std::string::npos);
  EXPECT_EQ(installer->exitCode(), 3) << "the admin installer's code";
}

TEST_F(InstallerModeTest, ADeclinedElevationOfAServiceStartFallsBack) {
  system_->admin = Admin::eFiltered;
  system_->elevatedAnswer = ZTError::eUserCanceled;
  auto installer = make("\"/StartAsService yes\"");
  installer->checkArguments();
  EXPECT_EQ(installer->mode(), InstallerCustomer::eRunFromFolder);
  EXPECT_NE(narrow(installer->serviceArguments()).find("UserDeclinedElevationOnVista"), std::string::npos);
}

TEST_F(InstallerModeTest, ASecondInstallerEndsWithTwo) {
  const pal::Handle held = pal::makeNamedMutex(installer::kMutexName, false, pal::NamedAccess::Everyone);
  ASSERT_TRUE(held);
  auto installer = make("\"/Action Install\"");
  EXPECT_TRUE(installer->run().isError());
  EXPECT_EQ(installer->exitCode(), 2);
  auto uninstall = make("/uninstall /SingleInstanceNotRequired /silent");
  uninstall->checkArguments();
  EXPECT_EQ(uninstall->mode(), InstallerCustomer::eUninstall) << "the test is skipped when not required";
  pal::closeHandle(held);
}

TEST_F(InstallerModeTest, AFailureWithoutItsOwnCodeEndsWithSeven) {
  // A resource library the machine key names; no program files folder, so the run fails.
  ZTClearEntry(u"Software/Orvane/Tessaly Ondrel Customer/309", 0, 0)
      .writeString(u"ResourceDll", ZTString(ZTUTF8String((root_ / "dist/res.strings").c_str())));
  std::filesystem::remove_all(root_ / "opt");
  const int code = runInstallerEntry(u"\"/Action Install\" /silent \"/LogPath C:\\logs\"",
                                     u"C:\\dist\\tvq_installer_customer", system_, ui_);
  EXPECT_EQ(code, 7);
  EXPECT_NE(dynamic_cast<uilib::DialogFrameFactory*>(uilib::CDialog::dialogFactory().get()), nullptr)
      << "every dialog of the run is a dialog frame";
  uilib::CDialog::setDialogFactory(nullptr);
  EXPECT_TRUE(ui_->dialogs.empty()) << "silent shows nothing";
  const std::string log = read("logs/tvq_installer_customer.log");
  EXPECT_NE(log.find("Error 2020, "), std::string::npos) << log;
  EXPECT_NE(log.find("exit code: 7\n"), std::string::npos) << log;
}

TEST_F(InstallerModeTest, ArgumentsFromTheCommandLineKeepTheirQuotes) {
  const char* argv[] = {"tvq_installer_customer", "/Trigger Upgrade", "/silent", "", "\"/LogPath C:\\a b\""};
  EXPECT_EQ(narrow(installerArgumentText(5, const_cast<char**>(argv))),
            "\"/Trigger Upgrade\" /silent \"/LogPath C:\\a b\"");
}

}  // namespace
}  // namespace installer_test
