// Helpers of the capture tests: a log sink that keeps the lines written while it lives, and a
// fixture that makes a fake display the process's current one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/image/ZTPlatformUtils.h"
#include "pal/desktop/PalDisplayFake.h"
#include "runtime/core/ZTLog.h"

namespace capturetest {

class LogLines {
 public:
  LogLines() : sink_(std::make_shared<Sink>()) {
    ztEnableDebugLines(true);
    ztUninstallLogLineSink();
    ztInstallLogLineSink(sink_, 0);
  }
  ~LogLines() { ztUninstallLogLineSink(); }
  // Lines containing `text`.
  int32_t count(const std::u16string& text) const {
    std::lock_guard<std::mutex> hold(sink_->lock);
    int32_t n = 0;
    for (const auto& line : sink_->lines) n += line.find(text) != std::u16string::npos ? 1 : 0;
    return n;
  }

 private:
  struct Sink : ZTLogLineSink {
    int32_t writeLine(const char16_t* line) override {
      std::lock_guard<std::mutex> hold(lock);
      lines.emplace_back(line);
      return 0;
    }
    std::mutex lock;
    std::vector<std::u16string> lines;
  };
  std::shared_ptr<Sink> sink_;
};

class FakeDisplayTest : public ::testing::Test {
 protected:
  void useDisplay(int32_t width, int32_t height, int32_t bits) {
    display_ = std::make_shared<pal::desktop::FakeDisplay>(width, height, bits);
    ZTPlatformUtils::setDisplay(display_);
  }
  void TearDown() override { ZTPlatformUtils::setDisplay(nullptr); }
  std::shared_ptr<pal::desktop::FakeDisplay> display_;
};

}  // namespace capturetest
