// Shared helpers of the comm tests: a recorder of the texts the comm log helpers hand to the
// logger, and a shared manual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pal/clock/PalClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/tests/LogRecorder.h"

namespace commtest {

using zttest::LoggedText;
using zttest::LogRecorder;

// A fixture with a log recorder.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { log = LogRecorder::install(); }
  void TearDown() override { LogRecorder::uninstall(); }
  std::shared_ptr<LogRecorder> log;
};

inline std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace commtest
