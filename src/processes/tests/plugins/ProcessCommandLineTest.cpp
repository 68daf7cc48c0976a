// The one reader of start parameters, the argument form beside it, and that every reader of the
// process's own parameters sees the same values.
#include "processes/plugins/ProcessCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CmdLineArgs.h"
#include "processes/tests/support/ProcessesTestSupport.h"

namespace {

using proctest::narrow;

struct Pair {
  const char16_t* key;
  const char* value;
};

struct ReaderCase {
  const char16_t* commandLine;
  std::vector<Pair> expected;  // every key the reader must answer, and nothing more
};

TEST(ProcessCommandLine, EveryCommandLineFormReadsTheSameWay) {
  const ReaderCase cases[] = {
      {u"\"C:\\Program Files\\Tessaly Customer\\tvq_user\" \"StartID={A-1}&Index=3\"",
       {{u"StartID", "{A-1}"}, {u"Index", "3"}}},
      // A quoted program may hold "=" and "&" without them being read as parameters.
      {u"\"C:\\a&b=c\\tvq\" Index=4", {{u"Index", "4"}}},
      {u"tvq \t\r\n\"Index=5\"", {{u"Index", "5"}}},
      // Split at "&" before decoding: encoded separators stay inside the value.
      {u"tvq \"A=b%26c%3Dd&B=%2B1\"", {{u"A", "b&c=d"}, {u"B", "+1"}}},
      {u"tvq LogName=my+log%20file", {{u"LogName", "my log file"}}},
      {u"tvq %41%42=1", {{u"AB", "1"}}},
      {u"tvq A=1&A=2&B=&A=3", {{u"A", "3"}, {u"B", ""}}},
      {u"tvq A==1&=2", {{u"A", "=1"}, {u"", "2"}}},
      // Parts without "=" are skipped; the rest of the line still counts.
      {u"tvq -restore_boot&Index=6&", {{u"Index", "6"}}},
      {u"tvq Path=100%", {{u"Path", "100%"}}},
      // Blanks after the program belong to the parameter text.
      {u"tvq A=1 B=2", {{u"A", "1 B=2"}}},
      {u"tvq ResourceDll=C:\\My Files\\r.dll", {{u"ResourceDll", "C:\\My Files\\r.dll"}}},
      {u"\"C:\\Program Files\\tvq\"", {}},
      {u"tvq", {}},
      {u"", {}},
  };
  for (const ReaderCase& c : cases) {
    const ZTQueryString read = commandLineParameters(c.commandLine);
    EXPECT_EQ(read.size(), c.expected.size()) << narrow(c.commandLine);
    for (const Pair& p : c.expected) {
      ZTString value;
      EXPECT_FALSE(read.getValue(p.key, value).isError()) << narrow(c.commandLine) << " " << narrow(p.key);
      EXPECT_EQ(narrow(value), p.value) << narrow(c.commandLine) << " " << narrow(p.key);
    }
  }
}

TEST(ProcessCommandLine, TheParameterTextIsWhatFollowsTheProgramWithoutItsQuotes) {
  EXPECT_EQ(narrow(commandLineParameterText(u"\"C:\\x y\\tvq\"   \"A=1&B=%20\"")), "A=1&B=%20");
  EXPECT_EQ(narrow(commandLineParameterText(u"tvq \"\"A=1\"\"")), "A=1");
  EXPECT_EQ(narrow(commandLineParameterText(u"\"C:\\unterminated A=1")), "");
}

// The plug-in application, the logging and the providers read the process's parameters through
// one place, so what a main sets is what all of them see.
TEST(ProcessCommandLine, TheOwnParametersAreOneForTheWholeProcess) {
  setProcessQueryString(u"Index=9&RunningAsService=yes&LogName=a%26b");
  EXPECT_EQ(narrow(processParameter(u"LogName")), "a&b");
  EXPECT_EQ(narrow(processParameter(u"Absent")), "");
  {
    CPluginApplication app;
    EXPECT_EQ(pluginProcessIndex(), 9);
    EXPECT_TRUE(app.isRunningAsService());
  }
  setProcessQueryString(u"");
  CPluginApplication app;
  EXPECT_EQ(pluginProcessIndex(), 0);
  EXPECT_FALSE(app.isRunningAsService());
  EXPECT_EQ(processQueryString().size(), 0u);
}

struct ArgCase {
  const char16_t* text;
  const char16_t* key;
  bool present;
  const char* value;
  int32_t prefix;
  bool quoted;
};

TEST(CmdLineArgs, ArgumentsSplitAtTheBlankOutsideQuotes) {
  const ArgCase cases[] = {
      {u"\"/Trigger Upgrade\"", u"Trigger", true, "Upgrade", CmdLineArg::kSlash, true},
      {u"/Trigger Upgrade", u"Trigger", true, "", CmdLineArg::kSlash, false},
      {u"/Trigger Upgrade", u"Upgrade", true, "", CmdLineArg::kNone, false},
      {u"/silent", u"silent", true, "", CmdLineArg::kSlash, false},
      {u"-a +b", u"a", true, "", CmdLineArg::kMinus, false},
      {u"-a +b", u"b", true, "", CmdLineArg::kPlus, false},
      {u"\"-Path C:\\My Files\\x y\"", u"Path", true, "C:\\My Files\\x y", CmdLineArg::kMinus, true},
      {u"\" /Path  x \"", u"Path", true, " x", CmdLineArg::kSlash, true},
      {u"/K 1 \"/K 2\"", u"K", true, "2", CmdLineArg::kSlash, true},
      {u"/Action x /action y", u"Action", true, "", CmdLineArg::kSlash, false},
      {u"\"/Open C:\\a b", u"\"/Open", true, "C:\\a b", CmdLineArg::kNone, false},
      {u"\t\r\n", u"", false, "", 0, false},
      {u"", u"", false, "", 0, false},
  };
  for (const ArgCase& c : cases) {
    CmdLineArgs args;
    args.parse(c.text);
    const CmdLineArg* arg = args.find(c.key);
    ASSERT_EQ(arg != nullptr, c.present) << narrow(c.text) << " " << narrow(c.key);
    if (!arg) {
      EXPECT_EQ(args.size(), 0u) << narrow(c.text);
      continue;
    }
    EXPECT_EQ(narrow(arg->value), c.value) << narrow(c.text);
    EXPECT_EQ(arg->prefix, c.prefix) << narrow(c.text);
    EXPECT_EQ(arg->quoted, c.quoted) << narrow(c.text);
  }
}

TEST(CmdLineArgs, TheTableIsWrittenBackInItsOwnForm) {
  CmdLineArgs args;
  args.parse(u"\"/Trigger Upgrade\"  /silent\tplain +b -a \"/Path C:\\a b\"");
  EXPECT_EQ(narrow(args.toCommandLine()), "\"/Path C:\\a b\" \"/Trigger Upgrade\" -a +b plain /silent");
  EXPECT_TRUE(args.remove(u"Trigger"));
  EXPECT_FALSE(args.remove(u"Trigger"));
  args.set(u"silent", u"", CmdLineArg::kMinus, false);
  EXPECT_EQ(narrow(args.toCommandLine()), "\"/Path C:\\a b\" -a +b plain -silent");
  args.clear();
  EXPECT_EQ(narrow(args.toCommandLine()), "");
}

}  // namespace
