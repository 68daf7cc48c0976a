// One instance per service, whoever asks: status as other users read it, starts that race, a
// second dispatcher, and entries another user puts in the run folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <latch>
#include <thread>

#include "pal/base/PalLastError.h"
#include "pal/service/PalService.h"
#include "runtime/services/ZTServiceManager.h"
#include "runtime/tests/services/ZTServiceTestFixture.h"

namespace {

using namespace pal::svc;
using zttest::kServiceName;
using zttest::ServiceTest;

#define SKIP_UNLESS_NOBODY() \
  if (!canBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody"

// The record's layout: magic, the status (its process id last), padding, the start time.
constexpr size_t kRecordSize = 48;
constexpr size_t kPidOffset = 32;
constexpr size_t kStartTimeOffset = 40;

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether a descriptor of this process refers to `path`.
bool holdsOpen(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(path, ec);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(fd.path(), linkError) == target) return true;
  }
  return false;
}

uint64_t startTimeOf(int32_t pid) {
  const std::string text = readAll("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  return std::stoull(field);
}

// What the nobody child answers: 0 for the expected, else the state or error plus 10.
int queryAsCaller(uint32_t expectedState) {
  auto manager = pal::serviceManager();
  pal::ServiceHandle service;
  pal::ServiceStatus status;
  if (!manager->openService(kServiceName, SERVICE_QUERY_STATUS_ | SERVICE_QUERY_CONFIG_, service)) return 10;
  if (!manager->queryStatus(service, status)) return 11;
  if (status.currentState != expectedState) return 20 + static_cast<int>(status.currentState);
  bool autoStart = false, running = false, stopped = true;
  if (ZTServiceInfo::getServiceState(kServiceName, autoStart, running, stopped).isError() || !running || stopped)
    return 12;
  // Controls are for root and the service's own user.
  if (manager->sendSessionChange(kServiceName, WTS_SESSION_LOCK_, 1) || pal::lastError() != pal::win32::ERROR_ACCESS_DENIED_)
    return 13;
  return 0;
}

TEST_F(ServiceTest, OtherUsersReadTheRealStatus) {
  SKIP_UNLESS_NOBODY();
  openRootToOthers();
  installAndStart();
  EXPECT_EQ(asNobody([] { return queryAsCaller(SERVICE_RUNNING_); }), 0);
  stopAndWait();
  EXPECT_EQ(asNobody([] {
              pal::ServiceHandle service;
              pal::ServiceStatus status;
              auto manager = pal::serviceManager();
              if (!manager->openService(kServiceName, SERVICE_QUERY_STATUS_, service)) return 10;
              return manager->queryStatus(service, status) && status.currentState == SERVICE_STOPPED_ ? 0 : 11;
            }),
            0);
}

TEST_F(ServiceTest, MissingOrDamagedStatusIsAnError) {
  installAndStart();
  const auto entries = runEntries();
  ASSERT_EQ(entries.size(), 1u);
  const std::filesystem::path record = entries[0] / "status";
  const std::string good = readAll(record);
  ASSERT_EQ(good.size(), kRecordSize);
  pal::ServiceHandle service;
  ASSERT_TRUE(manager_->openService(kServiceName, SERVICE_ALL_ACCESS_, service));
  const uint32_t pid = status().processId;

  const struct {
    const char* what;
    std::string content;  // empty: no record at all
  } kCases[] = {{"missing", ""}, {"short", good.substr(0, 20)}, {"bad magic", "XXXX" + good.substr(4)}};
  for (const auto& c : kCases) {
    std::filesystem::remove(record);
    if (!c.content.empty()) std::ofstream(record, std::ios::binary) << c.content;
    pal::ServiceStatus s;
    s.currentState = 99;
    EXPECT_FALSE(manager_->queryStatus(service, s)) << c.what;
    EXPECT_EQ(pal::lastError(), pal::win32::ERROR_INVALID_DATA_) << c.what;
    EXPECT_EQ(s.currentState, 99u) << c.what << ": not read as STOPPED";
    bool autoStart = false, running = false, stopped = false;
    EXPECT_TRUE(ZTServiceInfo::getServiceState(kServiceName, autoStart, running, stopped).isError()) << c.what;
    EXPECT_FALSE(manager_->startService(service)) << c.what << ": no second instance";
    EXPECT_EQ(pal::lastError(), pal::win32::ERROR_SERVICE_ALREADY_RUNNING_) << c.what;
  }
  std::ofstream(record, std::ios::binary) << good;
  EXPECT_EQ(status().processId, pid);
  stopAndWait();
}

// Two starters at once, as threads and as processes: one launches, the other is told it runs.
TEST_F(ServiceTest, ConcurrentStartsLaunchOneInstance) {
  installAndStart();
  stopAndWait();
  const auto startOnce = [this](int& result) {
    pal::ServiceHandle service;
    if (!manager_->openService(kServiceName, SERVICE_START_ | SERVICE_QUERY_STATUS_, service)) {
      result = 2;
    } else if (manager_->startService(service)) {
      result = 0;
    } else {
      result = pal::lastError() == pal::win32::ERROR_SERVICE_ALREADY_RUNNING_ ? 1 : 3;
    }
  };
  for (const bool processes : {false, true}) {
    for (int round = 0; round < 3; ++round) {
      int results[2] = {-1, -1};
      std::latch go(2);
      std::thread starters[2];
      for (int i = 0; i < 2; ++i) {
        starters[i] = std::thread([&, i] {
          go.arrive_and_wait();
          if (!processes) return startOnce(results[i]);
          results[i] = tvqtest::inFork([&] {
            int r = 4;
            startOnce(r);
            return r;
          });
        });
      }
      for (auto& t : starters) t.join();
      EXPECT_EQ(std::min(results[0], results[1]), 0) << "processes " << processes << " round " << round;
      EXPECT_EQ(std::max(results[0], results[1]), 1) << "processes " << processes << " round " << round;
      ASSERT_TRUE(waitForState(SERVICE_RUNNING_));
      std::vector<pal::ProcessEntry> list;
      ASSERT_TRUE(pal::listProcesses(list));
      int instances = 0;
      const std::filesystem::path ours = root_ / "svc/tvq_service_child";
      for (const auto& e : list) {
        std::error_code ec;
        const auto image = std::filesystem::read_symlink("/proc/" + std::to_string(e.pid) + "/exe", ec);
        instances += !ec && image == ours ? 1 : 0;
      }
      EXPECT_EQ(instances, 1);
      stopAndWait();
    }
  }
}

TEST_F(ServiceTest, SecondDispatcherLeavesTheLiveEndpointAlone) {
  installAndStart();
  const auto entries = runEntries();
  ASSERT_EQ(entries.size(), 1u);
  const tvqtest::EntryFacts before = tvqtest::entryFacts((entries[0] / "control.sock").string());
  ASSERT_TRUE(before.exists);
  const pal::ServiceStatus running = status();

  // In this process, and as a second copy of the service started by hand.
  bool ran = false;
  EXPECT_FALSE(manager_->runDispatcher(kServiceName, [&] { ran = true; }));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_SERVICE_ALREADY_RUNNING_);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(holdsOpen(entries[0])) << "the dispatcher that gave up still holds the service's folder";
  EXPECT_EQ(runChild(u"service"), 0u) << "the copy leaves its dispatcher and ends";

  const tvqtest::EntryFacts after = tvqtest::entryFacts((entries[0] / "control.sock").string());
  ASSERT_TRUE(after.exists);
  EXPECT_EQ(after.inode, before.inode) << "the live instance's endpoint was replaced";
  EXPECT_EQ(status().processId, running.processId);
  pal::ServiceHandle service;
  pal::ServiceStatus reply;
  ASSERT_TRUE(manager_->openService(kServiceName, SERVICE_ALL_ACCESS_, service));
  EXPECT_TRUE(manager_->controlService(service, SERVICE_CONTROL_INTERROGATE_, reply)) << pal::lastError();
  EXPECT_EQ(reply.currentState, SERVICE_RUNNING_);
  stopAndWait();
}

// After a boot has emptied the run folder, nobody puts things under the service's name: a
// folder, one claiming the service runs, a link, a file. None is believed and none blocks root.
TEST_F(ServiceTest, EntriesOthersPutInTheRunFolderBlockNothing) {
  SKIP_UNLESS_NOBODY();
  openRootToOthers();
  installAndStart();
  const auto entries = runEntries();
  ASSERT_EQ(entries.size(), 1u);
  const std::filesystem::path folder = entries[0];
  std::string fake = readAll(folder / "status");
  ASSERT_EQ(fake.size(), kRecordSize);
  // A record naming a live process (this one) as the running service.
  const uint32_t self = pal::currentProcessId();
  const uint64_t selfStart = startTimeOf(static_cast<int32_t>(self));
  std::memcpy(fake.data() + kPidOffset, &self, sizeof self);
  std::memcpy(fake.data() + kStartTimeOffset, &selfStart, sizeof selfStart);
  stopAndWait();

  const std::string path = folder.string();
  const std::function<int()> kPlants[] = {
      [&] {
        std::error_code ec;
        if (!std::filesystem::create_directory(path, ec)) return 10;
        std::filesystem::permissions(path, std::filesystem::perms::all, ec);
        return ec ? 10 : 0;
      },
      [&] {
        std::error_code ec;
        if (!std::filesystem::create_directory(path, ec)) return 10;
        std::ofstream(path + "/status", std::ios::binary) << fake;
        std::ofstream(path + "/lock");
        return 0;
      },
      [&] {
        std::error_code ec;
        std::filesystem::create_directory_symlink("/tmp", path, ec);
        return ec ? 10 : 0;
      },
      [&] {
        std::ofstream(path) << "x";
        return 0;
      },
  };
  int index = 0;
  for (const auto& plant : kPlants) {
    std::filesystem::remove_all(folder);
    ASSERT_EQ(asNobody(plant), 0) << index;
    EXPECT_EQ(status().currentState, SERVICE_STOPPED_) << index;
    pal::ServiceHandle service;
    ASSERT_TRUE(manager_->openService(kServiceName, SERVICE_ALL_ACCESS_, service));
    ASSERT_TRUE(manager_->startService(service)) << index << ": " << pal::lastError();
    ASSERT_TRUE(waitForState(SERVICE_RUNNING_)) << index;
    EXPECT_NE(status().processId, self) << index;
    const tvqtest::EntryFacts facts = tvqtest::entryFacts(path);
    ASSERT_TRUE(facts.exists);
    EXPECT_TRUE(facts.isDirectory && facts.owner == 0) << index;
    // A copy nobody starts by hand cannot take the endpoint over either.
    EXPECT_EQ(asNobody([&] {
                pal::ProcessStart start;
                start.commandLine = ZTServiceInfo::buildCommandLine(u"service", exe_.c_str()).c_str();
                pal::Handle process;
                uint32_t pid = 0;
                if (!pal::createProcess(start, process, pid)) return 10;
                return pal::waitOne(process, tvqtest::kLongMs) == pal::win32::WAIT_OBJECT_0_ ? 0 : 11;
              }),
              0);
    pal::ServiceStatus reply;
    EXPECT_TRUE(manager_->controlService(service, SERVICE_CONTROL_INTERROGATE_, reply)) << index;
    stopAndWait();
    ++index;
  }
}

// A service that runs as a user may be started by that user; one that runs as root may not.
TEST_F(ServiceTest, UserStartsAServiceThatRunsAsThatUser) {
  SKIP_UNLESS_NOBODY();
  openRootToOthers();
  installAndStart();
  stopAndWait();
  EXPECT_EQ(asNobody([] {
              auto manager = pal::serviceManager();
              pal::ServiceHandle service;
              if (!manager->openService(kServiceName, SERVICE_START_, service)) return 10;
              if (manager->startService(service)) return 11;
              return pal::lastError() == pal::win32::ERROR_ACCESS_DENIED_ ? 0 : 12;
            }),
            0);
  EXPECT_EQ(status().currentState, SERVICE_STOPPED_);

  ZTServiceManager remover;
  ASSERT_FALSE(remover.openService(kServiceName, 4).isError());
  ASSERT_FALSE(remover.remove().isError());
  pal::ServiceConfig config;
  config.binaryPathName = ZTServiceInfo::buildCommandLine(u"service", exe_.c_str()).c_str();
  config.serviceStartName = u".\\nobody";
  pal::ServiceHandle service;
  ASSERT_TRUE(manager_->createService(kServiceName, config, SERVICE_ALL_ACCESS_, service)) << pal::lastError();
  EXPECT_EQ(asNobody([] {
              auto manager = pal::serviceManager();
              pal::ServiceHandle own;
              if (!manager->openService(kServiceName, SERVICE_START_ | SERVICE_QUERY_STATUS_, own)) return 10;
              return manager->startService(own) ? 0 : 11;
            }),
            0);
  ASSERT_TRUE(waitForState(SERVICE_RUNNING_));
  EXPECT_EQ(tvqtest::processOwner(static_cast<int32_t>(status().processId)), tvqtest::nobodyIds()->uid);
  stopAndWait();

  // An account that does not exist cannot log on.
  ASSERT_TRUE(manager_->deleteService(service));
  config.serviceStartName = u"tvq-no-such-user";
  ASSERT_TRUE(manager_->createService(kServiceName, config, SERVICE_ALL_ACCESS_, service));
  EXPECT_FALSE(manager_->startService(service));
  EXPECT_EQ(pal::lastError(), ERROR_SERVICE_LOGON_FAILED_);
}

}  // namespace
