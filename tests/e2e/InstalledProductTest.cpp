// The product as a user gets it: a signed distribution made by the release script, installed into
// a temporary system root by its installer (which sets up the file trust from the package), its
// service started by the service manager with the installed "Start=service", the comm and system
// processes running with the stored resource library, a killed comm process relaunched and
// reaped, an upgrade over the running service that runs the new files, and an uninstall after
// which only the logs are left; and the desktop entry the installer writes, run as a desktop runs
// it, starting the product.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/service/PalService.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "processes/installer/FileTrustChecker.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "RootProcesses.h"

namespace {

constexpr const char* kProductDir = "opt/Orvane/Tessaly Ondrel Customer/309";
constexpr const char16_t* kProductService = u"Tessaly Ondrel Customer";

class InstalledProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pal::effectiveUserId() != 0) GTEST_SKIP() << "the installer writes the machine hive, which needs root";
    if (!tvqtest::shellRun("command -v openssl > /dev/null")) GTEST_SKIP() << "openssl signs the distribution";
    for (const char* folder : {"opt", "usr/lib", "logs"}) std::filesystem::create_directories(root_ / folder);
    std::filesystem::create_directories(root_ / ("home/" + std::to_string(pal::effectiveUserId()) + "/.local/share"));
  }
  void TearDown() override {
    for (int32_t pid : productPids("")) tvqtest::killProcess(pid);
  }

  bool makeDist(const std::string& folder, const std::string& version) {
    return tvqtest::shellRun("bash '" TVQ_E2E_MAKE_DIST "' '" TVQ_E2E_BUILD "' '" + root_ / folder + "' '" +
                             root_ / "release.pem" + "' " + version + " > /dev/null");
  }
  int64_t run(const std::u16string& commandLine) {
    pal::ProcessStart s;
    s.commandLine = commandLine;
    pal::Handle process;
    uint32_t pid = 0;
    if (!pal::createProcess(s, process, pid)) return -2;
    // The exit code read as the signed result it is.
    const int64_t code = e2e::finish(process, 180000);
    return code < 0 ? code : static_cast<int64_t>(static_cast<int32_t>(code));
  }
  // The live processes of the installation whose path ends in `name`.
  std::vector<int32_t> productPids(const std::string& name) const { return e2e::programPids(root_ / kProductDir, name); }
  int32_t onePid(const std::string& name) const {
    const std::vector<int32_t> pids = productPids(name);
    return pids.size() == 1 ? pids[0] : 0;
  }
  std::string logs() const {
    std::string all;
    // The installers log into "/LogPath"; the service started by the manager into its run folders.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || (!name.ends_with(".log") && !name.ends_with(".LOG"))) continue;
      std::ifstream in(entry.path());
      all += "---- " + entry.path().filename().string() + "\n";
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }
  bool serviceStatus(pal::ServiceStatus& status) const {
    pal::ServiceHandle service;
    return pal::serviceManager()->openService(kProductService, pal::svc::SERVICE_QUERY_STATUS_, service) &&
           pal::serviceManager()->queryStatus(service, status);
  }
  std::string installedVersion(const std::string& file) const {
    FileSignature signature;
    std::u16string path;
    pal::unmapPath(root_ / (std::string(kProductDir) + "/" + file), path);
    FileTrustChecker::readSignature(ZTString(path.c_str()), signature);
    return ZTUTF8String(signature.version).data();
  }
  // The comm and the system process of the installation run.
  bool productRuns(int32_t& comm) const {
    comm = onePid("tvq_comm_customer");
    return comm != 0 && onePid("tvq_system_customer") != 0;
  }

  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
};

TEST_F(InstalledProductTest, InstallStartRelaunchUpgradeAndUninstall) {
  ASSERT_TRUE(makeDist("dist", "1.6.0.309"));
  EXPECT_TRUE(root_.exists("dist/tvq_filetrust.keys"));
  ASSERT_EQ(run(u"C:\\dist\\tvq_installer_customer \"/Action Install\" /silent \"/ResourceDll res.strings\" "
                u"\"/LogPath C:\\logs\""),
            0)
      << logs();
  ZTString modulus;
  EXPECT_FALSE(ZTClearEntry(ZTString(file_trust::kKeysKey) + u"/Orvane Release Signing", 0, 0)
                   .readString(u"Modulus", modulus, nullptr)
                   .isError())
      << "the installer trusts the package's key";

  // Started as a user's machine starts it: by the service manager, with "Start=service" alone.
  pal::ServiceHandle service;
  const auto manager = pal::serviceManager();
  ASSERT_TRUE(manager->openService(kProductService, pal::svc::SERVICE_ALL_ACCESS_, service));
  ASSERT_TRUE(manager->startService(service)) << pal::lastError();
  int32_t comm = 0;
  ASSERT_TRUE(tvqtest::eventually([&] { return productRuns(comm); })) << logs();
  // The launch line in the service's log: the loader's class id and the stored resource library.
  std::string log = logs();
  const size_t launch = log.find("Launching: ");
  ASSERT_NE(launch, std::string::npos) << log;
  const std::string line = log.substr(launch, log.find('\n', launch) - launch);
  EXPECT_NE(line.find("StartID={45CB397D-781F-4B69-955E-7EB5F5BDC348}"), std::string::npos) << line;
  EXPECT_NE(line.find("ResourceDll=res.strings"), std::string::npos) << line;

  // kill -9 of the comm process: another one runs, and the killed one is reaped.
  tvqtest::killProcess(comm);
  int32_t relaunched = 0;
  EXPECT_TRUE(tvqtest::eventually([&] {
    return productRuns(relaunched) && relaunched != comm && !std::filesystem::exists("/proc/" + std::to_string(comm));
  })) << logs();

  // Upgrade over the running service: it runs again, from the new files.
  pal::ServiceStatus before;
  ASSERT_TRUE(serviceStatus(before));
  ASSERT_TRUE(makeDist("dist2", "1.6.0.310"));
  ASSERT_EQ(run(u"C:\\dist2\\tvq_installer_customer \"/Action Install\" /silent \"/ResourceDll res.strings\" "
                u"\"/Trigger Upgrade\" \"/LogPath C:\\logs\""),
            0)
      << logs();
  for (const char* file : {"tvq_service", "tvq_comm_customer", "tvq_system_customer", "libtvq_combined_customer.so"})
    EXPECT_EQ(installedVersion(file), "1.6.0.310") << file;
  pal::ServiceStatus after;
  EXPECT_TRUE(tvqtest::eventually([&] {
    return serviceStatus(after) && after.currentState != pal::svc::SERVICE_STOPPED_ && after.processId != 0 &&
           after.processId != before.processId && productRuns(comm);
  })) << logs();

  // Uninstall as the program list would: nothing of the product is left but the logs.
  ZTString uninstall;
  ZTClearEntry(u"Software/Orvane/Tessaly Ondrel Customer", 0, 0).readString(u"UninstallString", uninstall, u"");
  ASSERT_FALSE(uninstall.empty());
  ASSERT_EQ(run(std::u16string(uninstall.c_str()) + u" /silent \"/LogPath C:\\logs\""), 0) << logs();
  EXPECT_TRUE(tvqtest::eventually([&] { return !root_.exists(kProductDir) && productPids("").empty(); })) << logs();
  pal::ServiceHandle gone;
  EXPECT_FALSE(manager->openService(kProductService, pal::svc::SERVICE_QUERY_STATUS_, gone));
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "opt/Orvane")) << "the maker's folder stays, empty";
  EXPECT_FALSE(std::filesystem::is_empty(root_ / "logs"));
}

// The installer's desktop entry, run by the desktop's own launcher (gio launch runs its Exec line
// by the desktop entry rules): with the service installed and stopped, the command's class lookup
// starts it through the service manager, and the product's comm and system processes come up
// (the system process runs no window yet: the launcher that opens the customer's window is still
// to come).
TEST_F(InstalledProductTest, TheDesktopEntryStartsTheProduct) {
  if (!tvqtest::shellRun("command -v gio > /dev/null")) GTEST_SKIP() << "gio (libglib2.0-bin) runs desktop entries";
  ASSERT_TRUE(makeDist("dist", "1.6.0.309"));
  ASSERT_EQ(run(u"C:\\dist\\tvq_installer_customer \"/Action Install\" /silent \"/ResourceDll res.strings\" "
                u"\"/LogPath C:\\logs\""),
            0)
      << logs();
  pal::ServiceStatus status;
  ASSERT_TRUE(serviceStatus(status));
  EXPECT_EQ(status.currentState, pal::svc::SERVICE_STOPPED_) << "installed to start on demand";
  const std::string entry = root_ / "usr/share/applications/orvane-tessaly-ondrel-customer.desktop";
  ASSERT_TRUE(std::filesystem::exists(entry)) << logs();
  std::string said;
  ASSERT_TRUE(tvqtest::shellOutput("gio launch '" + entry + "' 2>&1", said)) << said;
  int32_t comm = 0;
  EXPECT_TRUE(tvqtest::eventually([&] {
    return serviceStatus(status) && status.currentState != pal::svc::SERVICE_STOPPED_ && status.processId != 0 &&
           productRuns(comm);
  })) << status.currentState << "\n" << logs();
  const std::string log = logs();
  const size_t launch = log.find("Launching: ");
  ASSERT_NE(launch, std::string::npos) << log;
  EXPECT_NE(log.substr(launch, log.find('\n', launch) - launch).find("Trigger=Shortcut"), std::string::npos) << log;
}

}  // namespace
