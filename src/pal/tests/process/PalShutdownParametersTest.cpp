/*
 * Checks that the process shutdown level and flags read back as they were set, and that a refused
 * pair leaves the earlier one in force.
 */
#include "pal/process/PalShutdownParameters.h"

#include <gtest/gtest.h>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"

namespace pal {
namespace {

struct ShutdownParametersTest : ::testing::Test {
  // The parameters outlive a test case, so the default goes back in after each one.
  void TearDown() override { setProcessShutdownParameters(kDefaultShutdownLevel, 0); }
};

TEST_F(ShutdownParametersTest, WhatIsSetIsReadBack) {
  ASSERT_TRUE(setProcessShutdownParameters(0x101, win32::SHUTDOWN_NORETRY_));
  uint32_t level = 0, flags = 0;
  getProcessShutdownParameters(level, flags);
  EXPECT_EQ(level, 0x101u);
  EXPECT_EQ(flags, win32::SHUTDOWN_NORETRY_);
}

TEST_F(ShutdownParametersTest, InvalidValuesAreRefusedAndChangeNothing) {
  ASSERT_TRUE(setProcessShutdownParameters(0x105, win32::SHUTDOWN_NORETRY_));
  // One level just past the maximum, one flag value refused beside a good level, and one huge
  // level beside a good flag.
  const struct {
    uint32_t level;
    uint32_t flags;
  } refused[] = {{kMaxShutdownLevel + 1, 0}, {0x100, 0x2}, {0xFFFFFFFFu, win32::SHUTDOWN_NORETRY_}};
  for (const auto& c : refused) {
    // Cleared so that the code read below must come from this round's call.
    setLastError(0);
    EXPECT_FALSE(setProcessShutdownParameters(c.level, c.flags)) << c.level << "/" << c.flags;
    EXPECT_EQ(lastError(), win32::ERROR_INVALID_PARAMETER_);
    uint32_t level = 0, flags = 0;
    getProcessShutdownParameters(level, flags);
    EXPECT_EQ(level, 0x105u);
    EXPECT_EQ(flags, win32::SHUTDOWN_NORETRY_);
  }
  EXPECT_TRUE(setProcessShutdownParameters(0, 0)) << "the lowest level is a valid one";
  EXPECT_TRUE(setProcessShutdownParameters(kMaxShutdownLevel, 0));
}

}  // namespace
}  // namespace pal
