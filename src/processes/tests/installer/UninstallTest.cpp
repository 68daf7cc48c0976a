// Uninstall: stopping the product, removing the versions and the registry entries, and the
// self-delete record with its helper.
#include <gtest/gtest.h>

#include "pal/security/PalSecurity.h"

#include "processes/installer/AddRemoveProgsMgr.h"
#include "processes/installer/SelfDelete.h"
#include "processes/tests/installer/InstallerTestSupport.h"

namespace installer_test {
namespace {

constexpr const char16_t* kProductKey = u"Software/Orvane/Tessaly Ondrel Customer";

class UninstallTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    std::filesystem::create_directories(root_ / ("home/" + std::to_string(pal::effectiveUserId()) + "/.local/share"));
  }
  // An uninstaller prepared up to its folders.
  std::unique_ptr<InstallerCustomer> uninstaller(const std::string& arguments,
                                                 const char16_t* executable = u"C:\\dist\\tvq_uninstaller_customer") {
    auto u = make("/uninstall /silent " + arguments, executable);
    u->checkArguments();
    u->prepare();
    u->useOwnFolder();
    return u;
  }
  void writeVersion(const char16_t* name, const char16_t* directory) {
    ZTClearEntry(ZTString(kProductKey) + u"/" + name, 0, 0).writeString(u"InstallDirectory", directory);
  }
  // A shell's exit status has 8 bits: -90 comes through the exit-code channel of a program of ours.
  static std::string ending(int32_t code) {
    return code < 0 ? "exec '" TVQ_PROCESSES_CHILD "' exit " + std::to_string(code) : "exit " + std::to_string(code);
  }
  bool hasSubKey(const char16_t* name) {
    return ZTClearEntry(kProductKey, 0, 0).subKeyExists(name).getCode() == ZTStatus::eYes;
  }
};

TEST_F(UninstallTest, OnlyNumericVersionKeysAreRemovedAndOnlyInsideTheInstallRoot) {
  root_.write("opt/Orvane/Tessaly Ondrel Customer/309/f", "x");
  root_.write("elsewhere/keep", "x");
  writeVersion(u"309", u"C:\\opt\\Orvane\\Tessaly Ondrel Customer\\309");
  writeVersion(u"250", u"C:\\elsewhere");
  writeVersion(u"250a", u"C:\\opt\\Orvane\\Tessaly Ondrel Customer\\309");
  auto u = uninstaller("");
  u->uninstallVersions();
  EXPECT_FALSE(hasSubKey(u"309"));
  EXPECT_FALSE(hasSubKey(u"250"));
  EXPECT_TRUE(hasSubKey(u"250a"));
  EXPECT_FALSE(root_.exists("opt/Orvane/Tessaly Ondrel Customer/309"));
  EXPECT_TRUE(root_.exists("elsewhere/keep")) << "a recorded folder outside the product's folder stays";
}

TEST_F(UninstallTest, TheUpgradeTriggerKeepsTheProductKey) {
  for (const bool upgrade : {true, false}) {
    ZTClearEntry product(kProductKey, 0, 0);
    product.writeDWORD(u"LatestVersion", 309);
    product.writeString(u"UninstallString", u"u");
    AppEntryInfo info;
    info.displayName = u"d";
    info.uninstallString = u"u";
    AddRemoveProgsMgr::createAppEntry(false, installer::kProductName, info);
    auto u = uninstaller(upgrade ? "\"/Trigger Upgrade\"" : "");
    u->finishUninstall();
    const bool keyKept =
        ZTClearEntry(u"Software/Orvane", 0, 0).subKeyExists(installer::kProductName).getCode() == ZTStatus::eYes;
    EXPECT_EQ(keyKept, upgrade);
    EXPECT_NE(product.valueExists(u"LatestVersion").getCode(), ZTStatus::eYes);
    EXPECT_NE(AddRemoveProgsMgr::appEntryExists(false, installer::kProductName).getCode(), ZTStatus::eYes);
  }
}

// A product that could not be stopped keeps its failure, though the service is still removed.
TEST_F(UninstallTest, ForcedShutdownCodesZeroAndMinusNinetyAreSuccess) {
  const struct {
    int32_t code;
    ZTResultCode status;
  } cases[] = {{0, ZTError::eNoError}, {-90, ZTError::eNoError}, {5, ZTError::eBusy}};
  for (const auto& c : cases) {
    std::filesystem::remove(root_ / "service.log");
    root_.write("dist/tvq_service", "#!/bin/sh\necho \"$@\" >> '" + root_.path() +
                                        "/service.log'\ncase \"$1\" in *force_shutdown*) " + ending(c.code) +
                                        ";; esac\nexit 0\n");
    std::filesystem::permissions(root_ / "dist/tvq_service", std::filesystem::perms(0755));
    auto u = uninstaller("");
    u->shutdownRunningProduct();
    EXPECT_EQ(u->status().getCode(), c.status) << c.code;
    const std::string log = read("service.log");
    EXPECT_EQ(log.find("Start=force_shutdown"), 0u) << log;
    EXPECT_NE(log.find("\nStart=remove"), std::string::npos) << "the service is removed in every case: " << log;
  }
}

TEST_F(UninstallTest, TheSelfDeleteRecordListsFilesThenFolders) {
  const std::string dir = "opt/Orvane/Tessaly Ondrel Customer/309/";
  root_.write(dir + "tvq_service", "x");
  root_.write(dir + "libtvq_combined_customer.so", "x");
  root_.write(dir + "uninshlp.dll", "x");
  auto u = uninstaller("", u"C:\\opt\\Orvane\\Tessaly Ondrel Customer\\309\\tvq_uninstaller_customer");
  u->uninstallVersions();
  u->cleanupMyDirectory();
  std::vector<ZTString> records;
  ZTClearEntry(SelfDeleteInfo::kKey, 0, 0).enumSubKeys(records);
  ASSERT_EQ(records.size(), 1u) << "an administrator's record is in the machine hive";
  ZTClearEntry files(ZTString(SelfDeleteInfo::kKey) + u"/" + records[0] + u"/FilesToDelete", 0, 0);
  std::vector<std::string> listed;
  for (uint32_t i = 0;; ++i) {
    ZTString path;
    if (files.readString(ZTString(i, 10), path, nullptr).isError()) break;
    listed.push_back(narrow(path));
  }
  const std::string at = "C:\\opt\\Orvane\\Tessaly Ondrel Customer";
  EXPECT_EQ(listed, (std::vector<std::string>{at + "\\309\\libtvq_combined_customer.so", at + "\\309\\tvq_service",
                                              at + "\\309", at}))
      << "uninshlp.dll stays after an uninstall; the folders come last";
}

TEST_F(UninstallTest, TheHelperDeletesWholeFoldersOnlyInsideTheProductFolder) {
  root_.write("opt/Orvane/Tessaly Ondrel Customer/309/a", "x");
  root_.write("opt/Orvane/Tessaly Ondrel Customer/309/sub/b", "x");
  root_.write("home-of-user/data", "x");
  root_.write("lone-file", "x");
  const ZTString installRoot = u"C:\\opt\\Orvane\\Tessaly Ondrel Customer";
  const std::vector<ZTString> paths = {u"C:\\lone-file", u"C:\\opt\\Orvane\\Tessaly Ondrel Customer\\309",
                                       u"C:\\home-of-user", installRoot};
  SelfDeleteInfo info(paths, SelfDeleteInfo::recordRoot(true), u"REC-1");
  ASSERT_TRUE(info.store());
  EXPECT_EQ(deleteExeAndDeleteSelf(u"REC-1", false, installRoot, pal::Handle(), 0).getCode(), ZTError::eNotFound)
      << "a plain user's helper reads only the user's hive";
  EXPECT_EQ(deleteExeAndDeleteSelf(u"REC-1", true, installRoot, pal::Handle(), 4242).getCode(), ZTError::eNoAccess)
      << "a record of another process";
  EXPECT_TRUE(root_.exists("lone-file"));
  EXPECT_FALSE(deleteExeAndDeleteSelf(u"REC-1", true, installRoot, pal::Handle(), 0).isError());
  EXPECT_FALSE(root_.exists("lone-file"));
  EXPECT_FALSE(root_.exists("opt/Orvane/Tessaly Ondrel Customer"));
  EXPECT_TRUE(root_.exists("home-of-user/data")) << "a folder outside the product's folder goes only when empty";
  EXPECT_NE(ZTClearEntry(SelfDeleteInfo::kKey, 0, 0).subKeyExists(u"REC-1").getCode(), ZTStatus::eYes);
}

}  // namespace
}  // namespace installer_test
