#include "runtime/platform/ZTOsProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pal/registry/PalRegistry.h"
#include "pal/security/PalSecurity.h"
#include "pal/wait/PalWait.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::atomic<int> gComputed{0};
bool computeTrue() {
  ++gComputed;
  return true;
}
bool computeFalse() {
  ++gComputed;
  return false;
}

TEST(ZTOsProbe, CellsComputeOnceAndThenAnswerFromTheCell) {
  const struct {
    int32_t start;
    bool (*compute)();
    bool answer;
    int computed;
    int32_t end;
  } cases[] = {
      {-1, &computeTrue, true, 1, 1},  {-1, &computeFalse, false, 1, 0},
      {-2, &computeTrue, true, 1, 1},  // another thread is computing: compute as well
      {0, &computeTrue, false, 0, 0},  {1, &computeFalse, true, 0, 1},
  };
  for (const auto& c : cases) {
    std::atomic<int32_t> cell{c.start};
    gComputed = 0;
    EXPECT_EQ(ZTOsProbe::cachedAnswer(cell, c.compute), c.answer) << "start " << c.start;
    EXPECT_EQ(gComputed, c.computed) << "start " << c.start;
    EXPECT_EQ(cell.load(), c.end) << "start " << c.start;
    EXPECT_EQ(ZTOsProbe::cachedAnswer(cell, c.compute), c.answer);
    EXPECT_EQ(gComputed, c.computed) << "asked again";
  }
}

TEST(ZTOsProbe, RacingThreadsAgreeOnTheFirstStoredAnswer) {
  std::atomic<int32_t> cell{-1};
  gComputed = 0;
  std::atomic<int> trues{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (ZTOsProbe::cachedAnswer(cell, i % 2 ? &computeTrue : &computeFalse)) ++trues;
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(trues == 0 || trues == 8) << "threads disagree";
  EXPECT_EQ(cell.load(), trues == 8 ? 1 : 0);
  EXPECT_GE(gComputed, 1);
  EXPECT_LE(gComputed, 8);
}

class ZTOsProbeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    ZTOsProbe::resetForTesting();
  }
  void TearDown() override { ZTOsProbe::resetForTesting(); }
  tvqtest::SysRoot root_;
};

TEST_F(ZTOsProbeSystem, TheEmulatedSystemIsModernAndNative) {
  EXPECT_TRUE(ZTOsProbe::isWindows2000OrLater());
  EXPECT_TRUE(ZTOsProbe::isWindowsXPOrLater());
  EXPECT_TRUE(ZTOsProbe::isWindowsVistaOrLater());
  EXPECT_FALSE(ZTOsProbe::isWindows64()) << "true only under WOW64";
  EXPECT_FALSE(ZTOsProbe::isWinPE());
  EXPECT_EQ(ZTOsProbe::getOsClass(), 0);
}

TEST_F(ZTOsProbeSystem, TheMinintKeyMeansWinPE) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "the machine hive is written by root only";
  pal::RegKey key;
  ASSERT_EQ(pal::RegKey::create(pal::RegRoot::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\MiniNT",
                                pal::reg::KEY_ALL_ACCESS_, key),
            0u);
  EXPECT_TRUE(ZTOsProbe::isWinPE());
  EXPECT_EQ(ZTOsProbe::getOsClass(), 1);

  ASSERT_EQ(pal::RegKey::deleteKey(pal::RegRoot::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control\\MiniNT"), 0u);
  EXPECT_TRUE(ZTOsProbe::isWinPE()) << "answered once per process";
  ZTOsProbe::resetForTesting();
  EXPECT_FALSE(ZTOsProbe::isWinPE());
}

}  // namespace
