// The argument tree as the installer writes it for its children: the upgrade argument, the query
// string for the service and the options file.
#include <gtest/gtest.h>

#include <string>

#include "processes/plugins/CmdLineArgs.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/files/ZTFile.h"
#include "runtime/platform/ZTQueryString.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::string argText(const ZTString& s) { return ZTUTF8String(s).data(); }

TEST(ArgumentTree, TheQuotedUpgradeArgumentRoundTrips) {
  CmdLineArgs args;
  args.parse(u"\"/Trigger Upgrade\"");
  const CmdLineArg* trigger = args.find(u"Trigger");
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(argText(trigger->value), "Upgrade");
  EXPECT_EQ(trigger->prefix, CmdLineArg::kSlash);
  EXPECT_TRUE(trigger->quoted);
  EXPECT_EQ(argText(args.toCommandLine()), "\"/Trigger Upgrade\"");
}

TEST(ArgumentTree, TheQueryStringIsInKeyOrderWithoutEmptyValues) {
  CmdLineArgs args;
  args.parse(u"\"/B 2\" \"/A 1\" /C");
  EXPECT_EQ(argText(args.toQueryString(true, false)), "A=1&B=2");
  EXPECT_EQ(argText(args.toQueryString(true, true)), "\"A=1&B=2\"");
  EXPECT_EQ(argText(args.toQueryString(false, false)), "A=1&B=2&C=");
  EXPECT_EQ(argText(CmdLineArgs().toQueryString(true, true)), "");
}

// The service reads its arguments with the query-string decoder: every value must come back.
TEST(ArgumentTree, QueryStringValuesReadBackAsTheyWere) {
  CmdLineArgs args;
  args.parse(u"\"/LogPath C:\\a b&c=d%20e+f\" \"/CAT x&Start=remove\"");
  const ZTQueryString decoded(args.toQueryString(true, false), true);
  ZTString value;
  ASSERT_FALSE(decoded.getValue(u"LogPath", value).isError());
  EXPECT_EQ(argText(value), "C:\\a b&c=d%20e+f");
  ASSERT_FALSE(decoded.getValue(u"CAT", value).isError());
  EXPECT_EQ(argText(value), "x&Start=remove");
  EXPECT_TRUE(decoded.getValue(u"Start", value).isError()) << "a value smuggled in a key";
}

TEST(ArgumentTree, OnlyRunsOfTwoOrMoreLowerCaseXArePlaceholders) {
  CmdLineArgs args;
  args.parse(u"\"/A xx\" \"/B xxx\" \"/C x\" \"/D Xx\" \"/E xxy\" /F");
  args.removePlaceholders();
  EXPECT_EQ(argText(args.toCommandLine()), "\"/C x\" \"/D Xx\" \"/E xxy\" /F");
}

TEST(ArgumentTree, TheOptionsFileGivesItsFirstLineAndIsDeleted) {
  tvqtest::SysRoot root;
  root.write("options.txt", "\"/Action Install\" /silent\r\nsecond line\n");
  ZTString line;
  ASSERT_FALSE(CmdLineArgs::readOptionsFile(u"C:\\options.txt", line).isError());
  EXPECT_EQ(argText(line), "\"/Action Install\" /silent");
  EXPECT_FALSE(root.exists("options.txt"));

  root.write("empty.txt", "");
  EXPECT_TRUE(CmdLineArgs::readOptionsFile(u"C:\\empty.txt", line).isError());
  EXPECT_FALSE(root.exists("empty.txt")) << "deleted also when no line could be read";
  EXPECT_TRUE(CmdLineArgs::readOptionsFile(u"C:\\missing.txt", line).isError());
}

}  // namespace
