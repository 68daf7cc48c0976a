// The program list entry: the uninstall record in the registry and the desktop entry beside it,
// checked with desktop-file-validate.
#include <gtest/gtest.h>

#include <algorithm>

#include "processes/installer/AddRemoveProgsMgr.h"
#include "processes/tests/installer/InstallerTestSupport.h"
#include "testsupport/TvqShell.h"

namespace installer_test {
namespace {

class AddRemoveProgsTest : public InstallerTest {
 protected:
  std::vector<std::string> valueNames(bool perUser, const char16_t* app = u"App") {
    std::vector<ZTString> names;
    ZTClearEntry(ZTString(AddRemoveProgsMgr::kUninstallKey) + u"/" + app, perUser ? 1 : 0, 0).enumValueNames(names);
    std::vector<std::string> out;
    for (const ZTString& n : names) out.push_back(narrow(n));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(AddRemoveProgsTest, FlagsZeroWriteTheTwoMandatoryValues) {
  AppEntryInfo info;
  info.displayName = u"App";
  info.uninstallString = u"\"C:\\opt\\u\" /uninstall";
  info.publisher = u"not written";
  ASSERT_FALSE(AddRemoveProgsMgr::createAppEntry(false, u"App", info).isError());
  EXPECT_EQ(valueNames(false), (std::vector<std::string>{"DisplayName", "UninstallString"}));
  EXPECT_EQ(AddRemoveProgsMgr::appEntryExists(false, u"App").getCode(), ZTStatus::eYes);
  EXPECT_NE(AddRemoveProgsMgr::appEntryExists(true, u"App").getCode(), ZTStatus::eYes);
  EXPECT_FALSE(AddRemoveProgsMgr::removeAppEntry(false, u"App").isError());
  EXPECT_NE(AddRemoveProgsMgr::appEntryExists(false, u"App").getCode(), ZTStatus::eYes);
}

TEST_F(AddRemoveProgsTest, MandatoryValuesMissingWriteNothing) {
  AppEntryInfo info;
  info.displayName = u"App";
  EXPECT_EQ(AddRemoveProgsMgr::createAppEntry(true, u"App", info).getCode(), ZTError::eBadParameter);
  info.displayName.clear();
  info.uninstallString = u"u";
  EXPECT_EQ(AddRemoveProgsMgr::createAppEntry(true, u"App", info).getCode(), ZTError::eBadParameter);
  EXPECT_TRUE(valueNames(true).empty());
}

TEST_F(AddRemoveProgsTest, TheDesktopEntryValidatesAndGoesWithTheRecord) {
  if (!tvqtest::shellRun("command -v desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is missing";
  std::filesystem::create_directories(root_ / "opt/Orvane/Tessaly Ondrel Customer/309");
  AppEntryInfo info;
  info.presence = 0x4A8F;
  info.displayName = u"Tessaly Ondrel Customer 1.6";
  info.displayVersion = u"1.6.0.309";
  info.uninstallString = u"\"C:\\opt\\Orvane\\Tessaly Ondrel Customer\\309\\tvq_uninstaller_customer\" /uninstall";
  info.publisher = u"Orvane Online";
  info.launchProgram = u"C:\\opt\\Orvane\\Tessaly Ondrel Customer\\309\\tvq_service";
  info.launchArguments = u"Start=start_session&StartAsService=yes&Trigger=Shortcut $HOME \"%";
  ASSERT_FALSE(AddRemoveProgsMgr::createAppEntry(false, u"Tessaly Ondrel Customer", info).isError());
  const std::string file = "usr/share/applications/orvane-tessaly-ondrel-customer.desktop";
  ASSERT_TRUE(root_.exists(file));
  std::string out;
  EXPECT_TRUE(tvqtest::shellOutput("desktop-file-validate '" + root_.path() + "/" + file + "' 2>&1", out)) << out;
  EXPECT_EQ(out, "") << read(file);
  const std::string text = read(file);
  EXPECT_NE(text.find("Exec=\"" + root_.path() + "/opt/Orvane/Tessaly Ondrel Customer/309/tvq_service\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\\\\$HOME \\\\\"%%\""), std::string::npos) << "reserved characters are escaped: " << text;
  EXPECT_EQ(valueNames(false, u"Tessaly Ondrel Customer"),
            (std::vector<std::string>{"DisplayIcon", "DisplayName", "DisplayVersion", "HelpLink", "MajorVersion",
                                      "MinorVersion", "NoModify", "Publisher", "UninstallString", "Version",
                                      "VersionMajor", "VersionMinor"}));
  EXPECT_FALSE(AddRemoveProgsMgr::removeAppEntry(false, u"Tessaly Ondrel Customer").isError());
  EXPECT_FALSE(root_.exists(file));
}

// The program list shows the version being installed: 1.6 of 1.6.0.309.
TEST_F(AddRemoveProgsTest, TheInstallerWritesTheVersionItInstalls) {
  auto installer = make("\"/ResourceDll v\"");
  installer->checkArguments();
  installer->registerInstallation();
  ZTClearEntry entry(ZTString(AddRemoveProgsMgr::kUninstallKey) + u"/Tessaly Ondrel Customer", 0, 0);
  uint32_t major = 0, minor = 0, version = 0;
  ZTString display, uninstall;
  entry.readDWORD(u"VersionMajor", major, 0);
  entry.readDWORD(u"MinorVersion", minor, 0);
  entry.readDWORD(u"Version", version, 0);
  entry.readString(u"DisplayVersion", display, u"");
  entry.readString(u"UninstallString", uninstall, u"");
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 6u);
  EXPECT_EQ(version, 1u);
  EXPECT_EQ(narrow(display), "1.6.0.309");
  EXPECT_NE(narrow(uninstall).find("/uninstall \"/ResourceDll v\""), std::string::npos) << narrow(uninstall);
}

}  // namespace
}  // namespace installer_test
