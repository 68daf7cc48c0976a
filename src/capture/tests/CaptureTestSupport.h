// Helpers of the capture tests: the shared log-line sink, and a fixture that makes a fake display
// the process's current one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/image/ZTPlatformUtils.h"
#include "pal/desktop/PalDisplayFake.h"
#include "runtime/core/ZTLog.h"
#include "runtime/tests/LogLines.h"

namespace capturetest {

using LogLines = zttest::LogLines;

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
