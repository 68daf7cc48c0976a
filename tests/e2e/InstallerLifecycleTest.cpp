// The installer's whole life under a temporary system root, with the built programs signed as the
// release signs them: install, the installed service's status, an upgrade in place to files of a
// newer version, and the uninstall, after which nothing of the product is left but its maker's
// folder and key, the logs and the self-delete key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/service/PalService.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/AddRemoveProgsMgr.h"
#include "processes/installer/SelfDelete.h"
#include "processes/tests/installer/InstallerSigning.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

namespace {

// Relative to the temporary root. The service check below spells the same folder with backslashes,
// so the two have to change together.
constexpr const char* kInstallDir = "opt/Orvane/Tessaly Ondrel Customer/309";
constexpr const char16_t* kProductKey = u"Software/Orvane/Tessaly Ondrel Customer";
constexpr const char16_t* kServiceName = u"Tessaly Ondrel Customer";

// Pairs of built file and name in the release folder. makeRelease copies and signs from this list,
// and the test walks it again after the install and the upgrade, so a new entry is also expected
// in the installation directory with the new version.
const std::vector<std::pair<std::string, std::string>>& programs() {
  static const std::vector<std::pair<std::string, std::string>> all = {
      {TVQ_E2E_INSTALLER, "tvq_installer_customer"},
      {TVQ_E2E_INSTALLER_ADMIN, "tvq_installer_customer_admin"},
      {TVQ_E2E_SERVICE, "tvq_service"},
      {TVQ_E2E_COMM, "tvq_comm_customer"},
      {TVQ_E2E_SYSTEM, "tvq_system_customer"},
      {TVQ_E2E_USER, "tvq_user_customer"},
      {TVQ_E2E_MEDIUM, "tvq_user_medium_customer"},
      {TVQ_E2E_HIGH, "tvq_user_high_customer"},
      {TVQ_E2E_HOST, "tvq_host"},
      {TVQ_E2E_LIBRARY, "libtvq_combined_customer.so"}};
  return all;
}

// The admin installer is installed as the uninstaller.
std::string installedName(const std::string& name) {
  // Only this one name changes. Paths in a release folder use the name as listed, while paths
  // below kInstallDir have to go through this function.
  return name == "tvq_installer_customer_admin" ? "tvq_uninstaller_customer" : name;
}

class InstallerLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp and the test body does not run. TearDown still does, and finds
    // started_ empty.
    if (pal::effectiveUserId() != 0) GTEST_SKIP() << "the installer writes the machine hive, which needs root";
    for (const char* folder : {"opt", "usr/lib", "logs"}) std::filesystem::create_directories(root_ / folder);
    std::filesystem::create_directories(root_ / ("home/" + std::to_string(pal::effectiveUserId()) + "/.local/share"));
  }
  void TearDown() override {
    // Covers a run that timed out, whose process is still alive. The wait of 0 ms only asks
    // whether the process has ended: WAIT_TIMEOUT_ means it has not, and only then is it
    // terminated.
    for (int32_t pid : started_) {
      const pal::Handle h = pal::openProcess(pid);
      if (h && pal::waitOne(h, 0) == pal::win32::WAIT_TIMEOUT_) pal::terminateProcess(h, 1);
      if (h) pal::closeHandle(h);
    }
  }

  // A release folder below the root with every program signed at `version`.
  void makeRelease(const std::string& folder, const installer_test::Signer& signer, const std::string& version) {
    // Returns void because ASSERT_TRUE leaves the function with a plain return.
    std::filesystem::create_directories(root_ / folder);
    for (const auto& [from, name] : programs()) {
      // Copying comes before signing, so the signer is given the copy below the root and not the
      // built program.
      std::filesystem::copy_file(from, root_ / (folder + "/" + name),
                                 std::filesystem::copy_options::overwrite_existing);
      ASSERT_TRUE(signer.sign(folder + "/" + name, version)) << name;
    }
    // The name has to match the "/ResourceDll res.strings" on the installer's command lines.
    root_.write(folder + "/res.strings", "36599=Tessaly Ondrel Customer\n716=%1 %2.%3\n");
  }
  // Runs a command line to its end; its exit code, or -1 when it did not end in time.
  int64_t run(const std::u16string& commandLine) {
    pal::ProcessStart s;
    s.commandLine = commandLine;
    pal::Handle process;
    uint32_t pid = 0;
    // -2 keeps a process that could not be created apart from one that did not end in time.
    if (!pal::createProcess(s, process, pid)) return -2;
    // Noted before the wait, so that TearDown can find the process even when the wait below gives
    // up.
    started_.push_back(static_cast<int32_t>(pid));
    uint32_t code = 0;
    // The exit code is read only once the wait has seen the process end; until then it has no
    // final value.
    const bool ended =
        pal::waitOne(process, 120000) == pal::win32::WAIT_OBJECT_0_ && pal::processExitCode(process, code);
    pal::closeHandle(process);
    // The unsigned code is read as a signed 32-bit number: 4294967295 becomes -1, the same value
    // as a timeout. Callers compare with 0, which stands only for a process that ended with
    // success.
    return ended ? static_cast<int64_t>(static_cast<int32_t>(code)) : -1;
  }
  std::string log(const std::string& name) const {
    // A log not written yet gives an empty text, so a failure message can be built at any stage.
    return root_.exists("logs/" + name + ".log") ? root_.read("logs/" + name + ".log") : "";
  }
  std::string version(const std::string& file) const {
    FileSignature signature;
    std::u16string path;
    // The signature reader gets the path as the product's programs see it, so the host path below
    // the root is translated first.
    pal::unmapPath(root_ / file, path);
    FileTrustChecker::readSignature(ZTString(path.c_str()), signature);
    return ZTUTF8String(signature.version).data();
  }
  bool serviceInstalled(pal::ServiceStatus& status, std::string& imagePath) {
    const auto manager = pal::serviceManager();
    pal::ServiceHandle service;
    // Both rights are asked for because the status and the configuration are read through this one
    // handle. When the open fails, the two output arguments keep their earlier values.
    if (!manager->openService(kServiceName, pal::svc::SERVICE_QUERY_STATUS_ | pal::svc::SERVICE_QUERY_CONFIG_, service))
      return false;
    pal::ServiceConfig config;
    const bool ok = manager->queryStatus(service, status) && manager->queryConfig(service, config);
    imagePath = pal::utf16ToUtf8(config.binaryPathName);
    return ok;
  }

  // Members are destroyed in reverse order, so the runtime outlives the root. TearDown runs before
  // either goes, while the processes it ends still have their files.
  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
  std::vector<int32_t> started_;
};

TEST_F(InstallerLifecycleTest, InstallRunUpgradeAndUninstallLeaveNothingBehind) {
  // The same signer serves both releases, so the upgrade's files differ from the installed ones in
  // version but not in signing key.
  const installer_test::Signer signer(root_, "Orvane Release Signing", true);
  ASSERT_TRUE(signer.ok()) << "openssl is needed";
  makeRelease("dist", signer, "1.6.0.309");

  // Install.
  ASSERT_EQ(run(u"C:\\dist\\tvq_installer_customer \"/Action Install\" /silent \"/ResourceDll res.strings\" "
                u"\"/LogPath C:\\logs\""),
            0)
      << log("tvq_installer_customer");
  for (const auto& program : programs())
    EXPECT_TRUE(root_.exists(std::string(kInstallDir) + "/" + installedName(program.second))) << program.second;
  EXPECT_TRUE(root_.exists("usr/share/applications/orvane-tessaly-ondrel-customer.desktop"));
  // The validator is optional: on a machine without it, only the entry's existence is checked.
  if (tvqtest::shellRun("command -v desktop-file-validate")) {
    std::string out;
    EXPECT_TRUE(tvqtest::shellOutput(
        "desktop-file-validate '" + root_ / "usr/share/applications/orvane-tessaly-ondrel-customer.desktop" + "' 2>&1",
        out))
        << out;
  }

  // The service the installer registered: installed from the installation directory, stopped
  // until something starts it.
  pal::ServiceStatus status;
  std::string image;
  ASSERT_TRUE(serviceInstalled(status, image));
  EXPECT_EQ(status.currentState, pal::svc::SERVICE_STOPPED_);
  // A search and not a comparison, since the registered command line may hold more than the
  // program's path.
  EXPECT_NE(image.find("\\opt\\Orvane\\Tessaly Ondrel Customer\\309\\tvq_service"), std::string::npos) << image;

  // Upgrade in place: the same build with files of a newer version.
  makeRelease("dist2", signer, "1.6.0.310");
  ASSERT_EQ(run(u"C:\\dist2\\tvq_installer_customer \"/Action Install\" /silent \"/ResourceDll res.strings\" "
                u"\"/Trigger Upgrade\" \"/LogPath C:\\logs\""),
            0)
      << log("tvq_installer_customer");
  for (const auto& program : programs())
    EXPECT_EQ(version(std::string(kInstallDir) + "/" + installedName(program.second)), "1.6.0.310") << program.second;
  ASSERT_TRUE(serviceInstalled(status, image)) << "registered again after the upgrade";

  // Uninstall as the program list would, silently.
  ZTString uninstall;
  // Read before the uninstall, which removes this key. A missing value falls back to the empty
  // text and stops the test at the next check.
  ZTClearEntry(kProductKey, 0, 0).readString(u"UninstallString", uninstall, u"");
  ASSERT_FALSE(uninstall.empty());
  const std::u16string command = std::u16string(uninstall.c_str()) + u" /silent \"/LogPath C:\\logs\"";
  ASSERT_EQ(run(command), 0) << log("tvq_uninstaller_customer");
  // Polled, because the folder may still be there for a moment after the uninstaller has returned
  // its exit code.
  EXPECT_TRUE(tvqtest::eventually([&] { return !root_.exists("opt/Orvane/Tessaly Ondrel Customer"); }))
      << log("tvq_uninstaller_customer");
  EXPECT_FALSE(serviceInstalled(status, image));
  EXPECT_NE(ZTClearEntry(u"Software/Orvane", 0, 0).subKeyExists(u"Tessaly Ondrel Customer").getCode(), ZTStatus::eYes);
  EXPECT_NE(AddRemoveProgsMgr::appEntryExists(false, kServiceName).getCode(), ZTStatus::eYes);
  EXPECT_FALSE(root_.exists("usr/share/applications/orvane-tessaly-ondrel-customer.desktop"));
  std::vector<ZTString> records;
  EXPECT_TRUE(tvqtest::eventually([&] {
    // Emptied on each attempt, so that a name found earlier cannot keep the list from becoming
    // empty.
    records.clear();
    ZTClearEntry(SelfDeleteInfo::kKey, 0, 0).enumSubKeys(records);
    return records.empty();
  })) << "the helper removes its record";
  // is_empty throws for a path that does not exist, so this also requires the folder itself to be
  // there.
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "opt/Orvane")) << "the maker's folder stays, empty";
}

}  // namespace
