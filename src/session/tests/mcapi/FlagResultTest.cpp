/*
 * Checks the text that flagging adds to a result: its code, the code's name, and the source file
 * and line. A log recorder and a code namer are put in place before each test, because the
 * expected text holds the name and the flag must also reach the log.
 */
#include "session/mcapi/FlagResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/mcapi/ZTMulticastError.h"
#include "runtime/core/ZTLog.h"
#include "runtime/tests/LogRecorder.h"

namespace comm::mcapi {
namespace {

class FlagResultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = zttest::LogRecorder::install();
    // Without a namer for multicast codes, 6007 could not appear as
    // ZTMulticastError::eNoSuchPacket in the expected message.
    ztRegisterResultCodeNamer(&multicastErrorName);
  }
  void TearDown() override { zttest::LogRecorder::uninstall(); }
  std::shared_ptr<zttest::LogRecorder> log;
};

TEST_F(FlagResultTest, AppendsTheFlagAfterTheMessageKeepsTheCodeAndLogsAWarning) {
  // The path is cut at its last backslash, which itself stays: the message ends in
  // \Session.cpp:321.
  ZTResult flagged = flagResult(ZTResult(6007, u"no packet"), u"C:\\src\\mcapi\\Session.cpp", 321);
  EXPECT_EQ(flagged.getCode(), 6007);
  EXPECT_EQ(std::u16string(flagged.getMessage()),
            u"no packet\n\tError [6007:ZTMulticastError::eNoSuchPacket] flagged by commlibs in \\Session.cpp:321");
  ASSERT_FALSE(log->texts().empty());
  EXPECT_EQ(log->texts().back().level, ZTLogLevel::eWarning);
  EXPECT_NE(log->texts().back().text.find(flagged.getMessage()), std::u16string::npos);
}

TEST_F(FlagResultTest, AnEmptyMessageTakesTheFlagAsItIsAndAPathWithoutBackslashStaysWhole) {
  ZTResult flagged = flagError(2021, u"session/mcapi/Session.cpp", 7);
  EXPECT_EQ(flagged.getCode(), 2021);
  EXPECT_EQ(std::u16string(flagged.getMessage()),
            u"Error [2021:ZTError::ePreconditionFailed] flagged by commlibs in session/mcapi/Session.cpp:7");
}

}  // namespace
}  // namespace comm::mcapi
