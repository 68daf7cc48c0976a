#include "net/snapshot/JRegMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "net/tests/snapshot/SnapshotTestSupport.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace regmonitortest {
namespace {

using namespace comm::dodiv;
using snapshottest::CountingListener;

// What a test does to a key it handed to a watch.
struct KeyState {
  std::atomic<bool> change{false};
  std::atomic<bool> failArm{false};
  std::atomic<int> arms{0};
  std::atomic<int> looks{0};
};

class FakeKey : public JWatchedKey {
 public:
  explicit FakeKey(std::shared_ptr<KeyState> state) : state_(std::move(state)) {}
  bool arm(uint32_t& error) override {
    if (state_->failArm) {
      error = 5;
      return false;
    }
    ++state_->arms;
    state_->change = false;
    return true;
  }
  bool changed() override {
    ++state_->looks;
    return state_->change;
  }

 private:
  std::shared_ptr<KeyState> state_;
};

class RegMonitorTest : public ::testing::Test {
 protected:
  std::shared_ptr<JRegWatch> watch(const char16_t* name, const std::shared_ptr<KeyState>& state,
                                   const std::shared_ptr<CountingListener>& listener) {
    return std::make_shared<JRegWatch>(std::make_unique<FakeKey>(state), ZTString(name), listener);
  }
  zttest::LogCaptureScope log_;
  std::shared_ptr<KeyState> key_ = std::make_shared<KeyState>();
  std::shared_ptr<CountingListener> listener_ = std::make_shared<CountingListener>();
};

TEST_F(RegMonitorTest, AWatchIsToldOnceAtOnceThenAfterEveryChangeUntilRemoved) {
  JRegMonitor monitor;
  EXPECT_EQ(monitor.getId(), 400);
  const auto w = watch(u"W", key_, listener_);
  monitor.addWatch(w);
  ASSERT_TRUE(tvqtest::eventually([&] { return key_->arms == 1; }));
  EXPECT_EQ(listener_->changes, 1);
  EXPECT_TRUE(log_.capture->contains(u"W: received registry change notification"));
  // Logged once the key is armed, so it may come just after the count.
  EXPECT_TRUE(tvqtest::eventually([&] { return log_.capture->contains(u"W: installed registry hook"); }));

  key_->change = true;
  ASSERT_TRUE(tvqtest::eventually([&] { return key_->arms == 2; }));
  EXPECT_EQ(listener_->changes, 2) << "one change, one call";

  monitor.removeWatch(w);
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_->stops == 1; }));
  EXPECT_EQ(listener_->changes, 2);
  monitor.removeWatch(w);  // a second removal finds nothing
}

TEST_F(RegMonitorTest, AKeyThatCannotBeArmedIsToldOnceAndStillHearsItsEnd) {
  JRegMonitor monitor;
  key_->failArm = true;
  const auto failing = watch(u"Failing", key_, listener_);
  monitor.addWatch(failing);
  // A second watch shows that the checks have run since.
  const auto other = std::make_shared<KeyState>();
  const auto otherListener = std::make_shared<CountingListener>();
  monitor.addWatch(watch(u"Other", other, otherListener));
  ASSERT_TRUE(tvqtest::eventually([&] { return other->arms == 1; }));
  key_->change = true;
  other->change = true;
  ASSERT_TRUE(tvqtest::eventually([&] { return other->arms == 2; }));
  EXPECT_EQ(listener_->changes, 1);
  EXPECT_EQ(key_->looks, 0) << "an unarmed key is not looked at";
  EXPECT_TRUE(log_.capture->contains(u"Failing: failed to install registry hook, err=5"));

  monitor.removeWatch(failing);
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_->stops == 1; }));
}

TEST_F(RegMonitorTest, TheMonitorEndsEveryWatchWhenItGoes) {
  const auto second = std::make_shared<CountingListener>();
  {
    JRegMonitor monitor;
    monitor.addWatch(watch(u"A", key_, listener_));
    monitor.addWatch(std::make_shared<JRegWatch>(nullptr, ZTString(u"Keyless"), second));
    ASSERT_TRUE(tvqtest::eventually([&] { return key_->arms == 1 && second->changes == 1; }));
  }
  EXPECT_EQ(listener_->stops, 1);
  EXPECT_EQ(second->stops, 1) << "a watch without a key is told once, and of its end";
}

TEST(SettingsFilesKeyTest, OnlyTheNamedFilesCount) {
  tvqtest::SysRoot root;
  root.write("cfg/kioslaverc", "[Proxy Settings]\nProxyType=0\n");
  JSettingsFilesKey key({ZTString(u"C:\\cfg\\kioslaverc"), ZTString(u"C:\\cfg\\dconf\\user")});
  uint32_t error = 1;
  ASSERT_TRUE(key.arm(error));
  EXPECT_EQ(error, 0u);
  EXPECT_FALSE(key.changed());
  root.write("cfg/other.ini", "x");
  root.write("cfg/dconf/other", "x");
  EXPECT_FALSE(key.changed()) << "files beside the named ones";

  root.write("cfg/dconf/user", "GVariant");
  EXPECT_TRUE(key.changed()) << "a named file that appears";
  ASSERT_TRUE(key.arm(error));
  EXPECT_FALSE(key.changed());
  root.write("cfg/kioslaverc", "[Proxy Settings]\nProxyType=1\n");
  EXPECT_TRUE(key.changed());
}

}  // namespace
}  // namespace regmonitortest
