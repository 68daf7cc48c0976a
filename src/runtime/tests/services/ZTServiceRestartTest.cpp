// Failure actions under the own service manager: an instance that fails is started again after
// the restart action's delay, the next failure takes the next action, and an orderly stop leaves
// nothing behind to restart it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/service/PalService.h"
#include "runtime/services/ZTServiceManager.h"
#include "runtime/tests/services/ZTServiceTestFixture.h"

namespace {

using namespace pal::svc;
using tvqtest::eventually;
using zttest::kServiceName;
using zttest::ServiceTest;

class ServiceRestartTest : public ServiceTest {
 protected:
  // The processes running the service's executable: its instance and the keeper beside it.
  std::vector<int32_t> processes() const {
    std::vector<pal::ProcessEntry> list;
    std::vector<int32_t> found;
    if (!pal::listProcesses(list)) return found;
    const std::filesystem::path ours = root_ / "svc/tvq_service_child";
    for (const auto& e : list) {
      std::error_code ec;
      const auto image = std::filesystem::read_symlink("/proc/" + std::to_string(e.pid) + "/exe", ec);
      if (!ec && image == ours) found.push_back(e.pid);
    }
    return found;
  }
  // RUNNING in a process other than `previous`.
  bool runningAnew(uint32_t previous) {
    const pal::ServiceStatus s = status();
    return s.currentState == SERVICE_RUNNING_ && s.processId != 0 && s.processId != previous;
  }
  void TearDown() override {
    for (const int32_t pid : processes()) tvqtest::killProcess(pid);
    ServiceTest::TearDown();
  }
};

// The first failure restarts after 200 ms, the second takes "none": the service stays stopped and
// nothing of it is left. A start by hand counts afresh, and its orderly stop restarts nothing.
TEST_F(ServiceRestartTest, AKilledInstanceIsRestartedAsItsFailureActionsSay) {
  pal::ServiceConfig config;
  config.binaryPathName = ZTServiceInfo::buildCommandLine(u"service", exe_.c_str()).c_str();
  pal::ServiceHandle service;
  ASSERT_TRUE(manager_->createService(kServiceName, config, SERVICE_ALL_ACCESS_, service)) << pal::lastError();
  pal::ServiceFailureActions actions;
  actions.resetPeriod = 300;
  actions.actions = {{SC_ACTION_RESTART_, 200}, {SC_ACTION_NONE_, 0}};
  ASSERT_TRUE(manager_->setFailureActions(service, actions));
  ASSERT_TRUE(manager_->startService(service)) << pal::lastError();
  ASSERT_TRUE(waitForState(SERVICE_RUNNING_));

  const uint32_t first = status().processId;
  tvqtest::killProcess(static_cast<int32_t>(first));
  ASSERT_TRUE(eventually([&] { return runningAnew(first); })) << status().currentState;
  const uint32_t second = status().processId;
  EXPECT_EQ(processes().size(), 2u) << "the restarted instance and its keeper";

  tvqtest::killProcess(static_cast<int32_t>(second));
  EXPECT_TRUE(eventually([&] { return processes().empty(); })) << "the second failure's action is none";
  EXPECT_EQ(status().currentState, SERVICE_STOPPED_);
  EXPECT_EQ(status().win32ExitCode, ERROR_PROCESS_ABORTED_);

  ASSERT_TRUE(manager_->startService(service)) << pal::lastError();
  ASSERT_TRUE(eventually([&] { return runningAnew(second); }));
  const uint32_t third = status().processId;
  tvqtest::killProcess(static_cast<int32_t>(third));
  ASSERT_TRUE(eventually([&] { return runningAnew(third); })) << "a start by hand counts failures afresh";
  stopAndWait();
  EXPECT_TRUE(eventually([&] { return processes().empty(); })) << "an orderly stop is no failure";
  EXPECT_EQ(status().currentState, SERVICE_STOPPED_);
  EXPECT_EQ(status().win32ExitCode, 0u);
}

// A service deleted while its restart waits is not run again; one without a restart action has
// no keeper at all.
TEST_F(ServiceRestartTest, NoRestartForADeletedServiceOrWithoutARestartAction) {
  for (const bool restarts : {true, false}) {
    SCOPED_TRACE(restarts ? "restart after 3 s, deleted meanwhile" : "no restart action");
    pal::ServiceConfig config;
    config.binaryPathName = ZTServiceInfo::buildCommandLine(u"service", exe_.c_str()).c_str();
    pal::ServiceHandle service;
    ASSERT_TRUE(manager_->createService(kServiceName, config, SERVICE_ALL_ACCESS_, service)) << pal::lastError();
    pal::ServiceFailureActions actions;
    actions.actions = {{restarts ? SC_ACTION_RESTART_ : SC_ACTION_REBOOT_, 3000}};
    ASSERT_TRUE(manager_->setFailureActions(service, actions));
    ASSERT_TRUE(manager_->startService(service)) << pal::lastError();
    ASSERT_TRUE(waitForState(SERVICE_RUNNING_));
    EXPECT_EQ(processes().size(), restarts ? 2u : 1u);
    const uint32_t pid = status().processId;
    tvqtest::killProcess(static_cast<int32_t>(pid));
    ASSERT_TRUE(eventually([&] { return status().currentState == SERVICE_STOPPED_; }));
    ASSERT_TRUE(manager_->deleteService(service)) << pal::lastError();
    EXPECT_TRUE(eventually([&] { return processes().empty(); }));
    pal::ServiceHandle gone;
    EXPECT_FALSE(manager_->openService(kServiceName, SERVICE_QUERY_STATUS_, gone));
  }
}

}  // namespace
