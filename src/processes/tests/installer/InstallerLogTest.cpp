// The installer's log file and the texts of its error report.
#include <gtest/gtest.h>

#include <string>

#include "pal/text/PalResources.h"
#include "processes/installer/InstallerLog.h"
#include "runtime/core/ZTNarrowString.h"
#include "testsupport/TvqSysRoot.h"

namespace {

std::string logText(const ZTString& s) { return ZTUTF8String(s).data(); }

TEST(InstallerLog, TheCatValueIsMaskedUpToItsClosingQuote) {
  const struct {
    const char16_t* line;
    const char* masked;
  } cases[] = {
      {u"/silent \"/CAT s3cret\" /x", "/silent \"/CAT ------\" /x"},
      {u"\"/CAT open", "\"/CAT ----"},
      {u"\"/CAT a\" \"/CAT bb\"", "\"/CAT -\" \"/CAT --\""},
      {u"/CAT plain \"/CATX y\"", "/CAT plain \"/CATX y\""},
  };
  for (const auto& c : cases) EXPECT_EQ(logText(installer_log::maskSecrets(c.line)), c.masked);
}

TEST(InstallerLog, EntriesCarryTimeAndThreadAndTheHeaderNamesTheFile) {
  tvqtest::SysRoot root;
  installer_log::setLogFolder(u"C:\\");
  ASSERT_TRUE(installer_log::openLog(u"tvq_installer_customer"));
  installer_log::logArguments(u"\"/CAT pw\" /silent");
  installer_log::logLine(u"Error %d, %s\n", 2022, u"verify");
  installer_log::closeLog();
  installer_log::logLine(u"dropped\n");
  const std::string log = root.read("tvq_installer_customer.log");
  EXPECT_NE(log.find("=========================\nC:\\tvq_installer_customer.log\n"), std::string::npos) << log;
  EXPECT_NE(log.find("args received:\n"), std::string::npos);
  EXPECT_NE(log.find("\t\"/CAT --\" /silent\n"), std::string::npos);
  EXPECT_EQ(log.find("dropped"), std::string::npos);
  const size_t error = log.find("Error 2022, verify\n");
  ASSERT_NE(error, std::string::npos);
  // "hh:mm:ss " and the thread id in eight places before the text.
  ASSERT_GE(error, 18u);
  EXPECT_EQ(log[error - 16], ':');
  EXPECT_EQ(log[error - 10], ' ');
  installer_log::setLogFolder(nullptr);
}

TEST(InstallerLog, MessagesJoinWithTwoBlanksAndMissingOnesSayTheirNumber) {
  const auto module = pal::ResourceModule::fromText("627=Folder %1 could not be made.\n630=No access.\n");
  ASSERT_NE(module, nullptr);
  ErrorReporter reporter(module.get());
  reporter.addMessage(627, {u"C:\\opt"});
  reporter.addMessage(630);
  EXPECT_EQ(logText(reporter.text()), "Folder C:\\opt could not be made.  No access.");
  reporter.clear();
  reporter.addMessage(628);
  EXPECT_EQ(logText(reporter.text()),
            "An error occurred, but the description for the error could not be found.  The description message ID "
            "was 628.");
  reporter.clear();
  reporter.addMessage(627);
  EXPECT_EQ(logText(reporter.text()).rfind("An error was encountered, but another error (87)", 0), 0u);
  EXPECT_EQ(logText(ErrorReporter(module.get()).finalText(555, u"An unknown error occurred.")),
            "An unknown error occurred.");
}

TEST(InstallerLog, InsertsTakeTheirTypeMarkers) {
  ZTString out;
  ASSERT_TRUE(installer_log::formatInserts(u"%2 of %1!d!, 100%%", {u"7", u"two"}, out));
  EXPECT_EQ(logText(out), "two of 7, 100%");
  EXPECT_FALSE(installer_log::formatInserts(u"%3", {u"a"}, out));
  EXPECT_EQ(installer_log::integrityLevelName(0x1234), nullptr);
  EXPECT_EQ(logText(installer_log::integrityLevelName(0x4100)), "UI_ACCESS");
}

}  // namespace
