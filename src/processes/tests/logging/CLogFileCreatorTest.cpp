// The process log name: the instances of one executable told apart by their index.
#include <gtest/gtest.h>

#include "processes/logging/CLogFileCreator.h"
#include "processes/tests/logging/LoggingTestSupport.h"
#include "runtime/core/ZTLog.h"

namespace {

using logtest::narrow;

class LogNameTest : public logtest::LoggingTest {};

struct NameCase {
  const char16_t* parameters;
  const char* name;
};

// The index gets at least two digits: 1 gives _01, 12 gives _12 and 123 gives _123. Zero, negative
// and non-numeric values add nothing. An empty ModuleName falls back to the executable, whose name
// is taken up to its first dot, so tvq_plugin_user.v2.bin becomes tvq_plugin_user.
TEST_F(LogNameTest, ModuleNameOrExecutableFollowedByTheIndex) {
  const NameCase cases[] = {
      {u"", "tvq_plugin_user"},
      {u"Index=0", "tvq_plugin_user"},
      {u"Index=3&ModuleName=", "tvq_plugin_user_03"},
      {u"Index=1", "tvq_plugin_user_01"},
      {u"Index=12", "tvq_plugin_user_12"},
      {u"Index=123", "tvq_plugin_user_123"},
      {u"Index=two", "tvq_plugin_user"},
      {u"Index=-4", "tvq_plugin_user"},
      {u"ModuleName=tvq_screenshare", "tvq_screenshare"},
      {u"ModuleName=tvq_screenshare&Index=2", "tvq_screenshare_02"},
  };
  for (const auto& c : cases) {
    setProcessQueryString(c.parameters);
    EXPECT_EQ(narrow(CLogFileCreator::logNameFor(u"C:\\usr\\lib\\tvq\\tvq_plugin_user.v2.bin")), c.name)
        << narrow(c.parameters);
  }
}

TEST_F(LogNameTest, TheNameBecomesTheExecutablePartOfLaterLines) {
  // The name is shared by the whole process, so it is saved here and put back at the end;
  // otherwise later tests would log under this one's name.
  const ZTString before = ztGetLogExecutableName();
  setProcessQueryString(u"ModuleName=tvq_plugin_system&Index=2");
  CLogFileCreator creator(false);
  EXPECT_EQ(narrow(ztGetLogExecutableName()), "tvq_plugin_system_02");
  ztSetLogExecutableName(before.c_str());
}

}  // namespace
