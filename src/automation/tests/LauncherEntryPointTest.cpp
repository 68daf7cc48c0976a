#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "automation/Launcher.pb.h"
#include "automation/entrypoints/CLauncherCustomerEntryPoint.h"
#include "testsupport/TvqShell.h"

namespace {

TEST(LauncherEntryPointTest, TheBuildNumberAnswerIs309WhateverTheRequest) {
  CLauncherCustomerEntryPoint entry;
  IAutomationCommand* command = entry.command(u"GetBuildNumberCommand");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(entry.command(u"Other"), nullptr);
  for (const ZTMemBlock& request : {ZTMemBlock(), ZTMemBlock("\x08\x01", 2), ZTMemBlock("junk", 4)}) {
    ZTMemBlock response;
    ASSERT_FALSE(command->sendCommand(request, response).isError());
    EXPECT_EQ(response, ZTMemBlock("\x08\xB5\x02", 3));
  }
}

// protoc reads the answer as field 1 holding 309.
TEST(LauncherEntryPointTest, ProtocReadsTheBuildNumberAnswer) {
  if (!tvqtest::shellRun("command -v protoc")) GTEST_SKIP() << "protoc is not installed (scripts/setup.sh installs it)";
  CLauncherCustomerEntryPointGetBuildNumberCommand command;
  ZTMemBlock response;
  ASSERT_FALSE(command.sendCommand(ZTMemBlock(), response).isError());
  std::string hex;
  for (uint32_t i = 0; i < response.size(); ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "\\%03o", response.data()[i]);
    hex += byte;
  }
  std::string out;
  ASSERT_TRUE(tvqtest::shellOutput("printf '" + hex + "' | protoc --decode_raw", out));
  EXPECT_EQ(out, "1: 309\n");
}

// The answer is the schema's own message: the generated class reads it back.
TEST(LauncherEntryPointTest, TheBuildNumberAnswerParsesAsTheSchemaMessage) {
  CLauncherCustomerEntryPointGetBuildNumberCommand command;
  ZTMemBlock response;
  ASSERT_FALSE(command.sendCommand(ZTMemBlock(), response).isError());
  TVQ::Launcher::BuildNumberResponse parsed;
  ASSERT_TRUE(parsed.ParseFromArray(response.data(), static_cast<int>(response.size())));
  EXPECT_EQ(parsed.buildnumber(), 309);
}

}  // namespace
