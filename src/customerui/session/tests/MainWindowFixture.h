// The main window's test fixture on the headless display (MainWindowStage.h).
#pragma once

#include <gtest/gtest.h>

#include "customerui/session/tests/MainWindowStage.h"

namespace customerui::test {

class MainWindowTest : public ::testing::Test, protected MainWindowStage {
 protected:
  void SetUp() override { ASSERT_TRUE(open()); }
  void TearDown() override { close(); }
};

}  // namespace customerui::test
