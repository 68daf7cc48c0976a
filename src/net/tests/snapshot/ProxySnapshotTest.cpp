#include "net/snapshot/JProxySnapshotService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "net/profile/JDesktopProxySettings.h"
#include "net/tests/NetTestSupport.h"
#include "net/tests/snapshot/SnapshotTestSupport.h"
#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "runtime/files/ZTShellFolders.h"
#include "runtime/registry/ZTRegistryEntry.h"
#include "testsupport/TvqEventually.h"

namespace proxysnapshottest {
namespace {

using namespace comm::dodiv;
using snapshottest::CountingListener;

// A key that never changes: enough for the watch's life.
class QuietKey : public JWatchedKey {
 public:
  bool arm(uint32_t& error) override {
    error = 0;
    return true;
  }
  bool changed() override { return false; }
};

// Sets variables for a test and puts the old values back after.
class ScopedVariables {
 public:
  void set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace_back(name, pal::environmentVariable(name));
    pal::setEnvironmentVariable(name, value);
  }
  ~ScopedVariables() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) pal::setEnvironmentVariable(it->first, it->second);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ProxySnapshotServiceTest, StartWatchesOnceAtATimeAndStopEndsTheWatch) {
  JRegMonitor monitor;
  const auto listener = std::make_shared<CountingListener>();
  std::atomic<int> opens{0};
  JProxySnapshot snapshot(listener, &monitor, [&opens] {
    ++opens;
    return std::make_unique<QuietKey>();
  });
  EXPECT_EQ(snapshot.getId(), 115);
  snapshot.stop();
  EXPECT_FALSE(snapshot.watching()) << "stop while idle does nothing";

  snapshot.start();
  EXPECT_TRUE(snapshot.watching());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener->changes == 1; }));
  snapshot.start();
  ASSERT_TRUE(tvqtest::eventually([&] { return listener->stops == 1 && listener->changes == 2; }))
      << "the first watch ends, the new one is told at once";
  EXPECT_EQ(opens, 2);

  snapshot.stop();
  EXPECT_FALSE(snapshot.watching());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener->stops == 2; }));
}

TEST(ProxySnapshotServiceTest, WithNoUserToWatchForStartMakesNoWatch) {
  JRegMonitor monitor;
  JProxySnapshot snapshot(std::make_shared<CountingListener>(), &monitor, [] { return nullptr; });
  snapshot.start();
  EXPECT_FALSE(snapshot.watching());
}

class SnapshotInContextTest : public nettest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      variables_.set(name, std::nullopt);
    variables_.set("XDG_CURRENT_DESKTOP", std::string("KDE"));
  }
  void writeKdeProxy(const std::string& address) {
    char16_t made[1024] = {0};
    ZTShellFolders folders;
    ASSERT_TRUE(folders.getFolderPath(0x1A | ZTShellFolders::kCreateFlag, made, 1024));
    std::string folder;
    ASSERT_TRUE(pal::mapPath(userConfigFolder().c_str(), folder));
    std::ofstream(folder + "/kioslaverc.new") << "[Proxy Settings]\nProxyType=1\nhttpProxy=http://" << address << "\n";
    std::filesystem::rename(folder + "/kioslaverc.new", folder + "/kioslaverc");
  }
  std::string stored(const char16_t* name) {
    ZTString value;
    const auto info = connectionInfo();
    if (!info || info->readString(name, value, u"").isError()) return {};
    return nettest::text(value);
  }
  ZTResult install() {
    return context_.install(std::make_shared<JProxySnapshotInstaller>(
        [] { return std::make_unique<JSettingsFilesKey>(desktopProxyFiles()); }));
  }

  ScopedVariables variables_;
  zttest::LogCaptureScope log_;
};

TEST_F(SnapshotInContextTest, TheInstallerAddsTheMonitorOnceAndRefusesASecondSnapshot) {
  ASSERT_EQ(install().getCode(), ZTError::eNoError);
  EXPECT_TRUE(log_.capture->contains(u"Installing ProxySnapshot service"));
  const auto monitor = context_.getService(ServiceId::eRegistryMonitor);
  ASSERT_TRUE(std::dynamic_pointer_cast<JRegMonitor>(monitor));
  EXPECT_TRUE(std::dynamic_pointer_cast<JProxySnapshot>(context_.getService(ServiceId::eProxySnapshot)));
  EXPECT_EQ(install().getCode(), ZTError::eExists);
  EXPECT_TRUE(log_.capture->contains(u"ProxySnapshot service already installed"));
  EXPECT_EQ(context_.getService(ServiceId::eRegistryMonitor), monitor);
}

TEST_F(SnapshotInContextTest, TheSnapshotFollowsTheDesktopsSettings) {
  writeKdeProxy("127.0.0.1 3128");
  ASSERT_EQ(install().getCode(), ZTError::eNoError);
  const auto snapshot = std::dynamic_pointer_cast<JProxySnapshot>(context_.getService(ServiceId::eProxySnapshot));
  ASSERT_TRUE(snapshot);
  snapshot->start();
  // The values are written one after the other.
  ASSERT_TRUE(tvqtest::eventually([&] { return stored(u"ProxyNotes") == "127.0.0.1:3128,1"; }))
      << "found in the system's settings: " << stored(u"ProxyNotes");
  EXPECT_EQ(stored(u"Proxy"), "127.0.0.1:3128");

  writeKdeProxy("127.0.0.2 8080");
  ASSERT_TRUE(tvqtest::eventually([&] { return stored(u"Proxy") == "127.0.0.1:3128;127.0.0.2:8080"; }))
      << "every proxy since the start is listed: " << stored(u"Proxy");
  snapshot->stop();
  EXPECT_FALSE(snapshot->watching());
}

}  // namespace
}  // namespace proxysnapshottest
