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

namespace commtest {

struct LoggedText {
  int32_t level;
  std::u16string text;
};

// Installed for its lifetime on a fresh logger core; records every text with its level.
class LogRecorder : public ZTLogForwarder {
 public:
  static std::shared_ptr<LogRecorder> install() {
    ztDestroyLogCore();
    auto recorder = std::make_shared<LogRecorder>();
    ztInstallLogForwarder(recorder, 0);
    return recorder;
  }
  static void uninstall() {
    ztUninstallLogForwarder();
    ztDestroyLogCore();
  }
  int32_t forward(int32_t level, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                  const char16_t* text) override {
    std::lock_guard<std::mutex> g(lock_);
    texts_.push_back({level, text ? text : u""});
    return 0;
  }
  std::vector<LoggedText> texts() {
    std::lock_guard<std::mutex> g(lock_);
    return texts_;
  }
  bool contains(const std::u16string& part) {
    for (const auto& t : texts())
      if (t.text.find(part) != std::u16string::npos) return true;
    return false;
  }
  size_t count(const std::u16string& part) {
    size_t n = 0;
    for (const auto& t : texts())
      if (t.text.find(part) != std::u16string::npos) ++n;
    return n;
  }

 private:
  std::mutex lock_;
  std::vector<LoggedText> texts_;
};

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
