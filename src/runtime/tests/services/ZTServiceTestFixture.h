// The fixture of the service tests: a system root with the service executable (ZTServiceChild)
// inside it, the process's service manager, and helpers to run the executable and to act as
// another user.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/service/PalService.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"
#include "runtime/services/ZTServiceManager.h"
#include "testsupport/TvqOtherUser.h"

namespace zttest {

using namespace pal::svc;

inline constexpr const char16_t* kServiceName = u"TvqTestService";

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service's executable lives inside the system root, as an installed one would.
    std::filesystem::create_directories(root_ / "svc");
    std::filesystem::copy_file(TVQ_SERVICE_CHILD, root_ / "svc/tvq_service_child");
    ASSERT_TRUE(pal::unmapPath(root_ / "svc/tvq_service_child", exe_));
    manager_ = pal::serviceManager();
  }
  void TearDown() override {
    ::unsetenv("TVQ_TEST_HOLD");
    // A service left running by a failed test must not outlive it.
    pal::ServiceHandle service;
    pal::ServiceStatus status;
    if (manager_->openService(kServiceName, SERVICE_ALL_ACCESS_, service) && manager_->queryStatus(service, status) &&
        status.processId != 0)
      tvqtest::killProcess(static_cast<int32_t>(status.processId));
  }

  // Runs the service executable in a run mode and answers its exit code.
  uint32_t runChild(const char16_t* mode) {
    pal::ProcessStart start;
    start.commandLine = ZTServiceInfo::buildCommandLine(mode, exe_.c_str()).c_str();
    pal::Handle process;
    uint32_t pid = 0, code = 99;
    if (!pal::createProcess(start, process, pid)) return 98;
    pal::waitOne(process, tvqtest::kLongMs);
    pal::processExitCode(process, code);
    pal::closeHandle(process);
    return code;
  }

  pal::ServiceStatus status() {
    pal::ServiceHandle service;
    pal::ServiceStatus s;
    s.currentState = 0;
    if (manager_->openService(kServiceName, SERVICE_QUERY_STATUS_, service)) manager_->queryStatus(service, s);
    return s;
  }

  static void signal(const char* name) { pal::setEvent(pal::makeNamedEvent(name, pal::EventReset::Manual, false)); }

  std::vector<std::string> events() {
    std::ifstream in(root_ / "events.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The service installed (as LocalSystem unless `account` names a user), started and RUNNING.
  void installAndStart(const char16_t* account = nullptr) {
    pal::ServiceConfig config;
    config.binaryPathName = ZTServiceInfo::buildCommandLine(u"service", exe_.c_str()).c_str();
    if (account != nullptr) config.serviceStartName = account;
    pal::ServiceHandle service;
    ASSERT_TRUE(manager_->createService(kServiceName, config, SERVICE_ALL_ACCESS_, service)) << pal::lastError();
    ASSERT_TRUE(manager_->startService(service)) << pal::lastError();
    ASSERT_TRUE(waitForState(SERVICE_RUNNING_));
  }
  bool waitForState(uint32_t state) {
    return tvqtest::eventually([&] { return status().currentState == state; });
  }
  void stopAndWait() {
    pal::ServiceHandle service;
    pal::ServiceStatus reply;
    ASSERT_TRUE(manager_->openService(kServiceName, SERVICE_ALL_ACCESS_, service));
    const uint32_t pid = status().processId;
    ASSERT_TRUE(manager_->controlService(service, SERVICE_CONTROL_STOP_, reply)) << pal::lastError();
    ASSERT_TRUE(waitForState(SERVICE_STOPPED_));
    // The process tidies its endpoint away after its last report; it is done once it has ended.
    ASSERT_TRUE(tvqtest::eventually([&] {
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(in)), {});
      const size_t close = text.rfind(')');
      return close == std::string::npos || text.compare(close + 2, 1, "Z") == 0;
    }));
  }

  // The folders in the run folder (the service's, once it has run).
  std::vector<std::filesystem::path> runEntries() {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root_ / "run/tvq/services", ec)) entries.push_back(e.path());
    return entries;
  }

  // Runs `act` in a fork of this process that has become nobody; its answer, or 90 and above
  // when it could not become nobody or died.
  static int asNobody(const std::function<int()>& act) { return tvqtest::asNobody(act); }
  static bool canBecomeNobody() { return tvqtest::canBecomeNobody(); }
  // The system root, open to other users, as a real one is.
  void openRootToOthers() {
    std::filesystem::permissions(root_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
  }

  tvqtest::SysRoot root_;
  std::u16string exe_;
  std::shared_ptr<pal::ServiceManager> manager_;
};

}  // namespace zttest
