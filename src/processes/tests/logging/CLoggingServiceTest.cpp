// The comm process's log: one file for every process's lines, its size rule, its naming and
// renaming rules, and what goes on to remote logging.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "pal/wait/PalWait.h"
#include "processes/logging/CLoggingService.h"
#include "processes/tests/logging/LoggingTestSupport.h"
#include "runtime/files/ZTDirectory.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"

namespace {

using logtest::narrow;
using logtest::RecordingTarget;

// A constant time stamp lets whole lines be compared literally, and its fixed length goes into the
// byte counts of the size test.
constexpr const char16_t* kStamp = u"2026-12-15 10:00:00 PST";

class LoggingServiceTest : public logtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    std::filesystem::create_directories(root_ / "logs/run");
    // Ends in a backslash, so the tests append file names to it directly.
    folder_ = logtest::windowsPath(root_ / "logs/run") + u"\\";
  }
  // A service writing into the run folder, its name "<name>" resolved there.
  std::unique_ptr<CLoggingService> serviceNamed(const char16_t* name,
                                                std::shared_ptr<ILogLineReceiver> remote = nullptr) {
    // The parameters must be in place before the constructor runs, since the service takes its
    // name and folder from them.
    setProcessQueryString(ZTString(u"LogName=") + folder_ + name + u"&LogPath=" + folder_);
    return std::make_unique<CLoggingService>(std::move(remote));
  }
  // Lines reach the disk through a writer thread, so the file is read only after waiting for it.
  // The path is asked for after the wait and so follows a rename.
  std::string contentsOf(CLoggingService& s) {
    EXPECT_EQ(s.waitForFile(10000).getCode(), ZTError::eNoError);
    return logtest::readFile(logtest::posixPath(s.logFileName()));
  }
  void line(CLoggingService& s, int32_t level, const char16_t* name, const char16_t* text, int32_t index = 0,
            const char16_t* context = u"Worker") {
    s.log(level, kStamp, name, context, text, index);
  }

  ZTString folder_;
};

// The index becomes a two-digit suffix on the process name: tvq_plugin_user with 2 is written as
// tvq_plugin_user_02. Index 0 adds nothing, and a name that already ends in _02 stays as it is.
TEST_F(LoggingServiceTest, LinesOfEveryProcessLandInOneFileInOrderWithTheirIndex) {
  auto s = serviceNamed(u"X.log");
  line(*s, ZTLogLevel::eInfo, u"tvq_comm_customer", u"comm starts");
  line(*s, ZTLogLevel::eWarning, u"tvq_plugin_user", u"user side", 2);
  line(*s, ZTLogLevel::eError, u"tvq_plugin_system", u"system side", 1);
  line(*s, ZTLogLevel::eError, u"tvq_plugin_user_02", u"named with its index", 2);
  const std::string text = contentsOf(*s);
  // The file must begin with the UTF-8 byte order mark, followed at once by the start line.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF"
                       "Log file started at ",
                       0),
            0u)
      << text;
  // The expected text includes the carriage return and line feed, so each search checks the line
  // ending along with the level letter, name and context.
  const size_t a = text.find("2026-12-15 10:00:00 PST i: [tvq_comm_customer] <Worker> comm starts\r\n");
  const size_t b = text.find("2026-12-15 10:00:00 PST W: [tvq_plugin_user_02] <Worker> user side\r\n");
  const size_t c = text.find("2026-12-15 10:00:00 PST E: [tvq_plugin_system_01] <Worker> system side\r\n");
  ASSERT_NE(a, std::string::npos) << text;
  ASSERT_NE(b, std::string::npos) << text;
  ASSERT_NE(c, std::string::npos) << text;
  EXPECT_NE(text.find("[tvq_plugin_user_02] <Worker> named with its index"), std::string::npos)
      << "a log name that carries its index does not get it twice";
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST_F(LoggingServiceTest, AGivenNameTakesTheFirstFreeIndexAndFreesTheNext) {
  auto first = serviceNamed(u"X.log");
  EXPECT_EQ(narrow(first->logFileName()), narrow(folder_ + u"X_00.log"));
  first->flush();
  first.reset();
  // The first service is gone but its file remains, so 00 is taken. With 02 present as well, the
  // second service has to fill the gap at 01 and then delete 02, the name the next run will want.
  std::filesystem::copy_file(root_ / "logs/run/X_00.log", root_ / "logs/run/X_02.log");
  auto second = serviceNamed(u"X.log");
  EXPECT_EQ(narrow(second->logFileName()), narrow(folder_ + u"X_01.log"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "logs/run/X_02.log")) << "the next run finds its name free";
  // Y_00.log does not exist, so an accepted change to Y.log would take 00 and delete this file.
  // That it survives shows the refusal comes before any file is touched.
  std::ofstream(root_ / "logs/run/Y_01.log") << "another run's file";
  // The refusal still answers eNoError; only the unchanged file name shows that nothing happened.
  EXPECT_EQ(second->setLogFileName(folder_ + u"Y.log").getCode(), ZTError::eNoError);
  line(*second, ZTLogLevel::eInfo, u"p", u"after the refused change");
  EXPECT_EQ(narrow(second->logFileName()), narrow(folder_ + u"X_01.log")) << "a name from the command line is fixed";
  EXPECT_TRUE(std::filesystem::exists(root_ / "logs/run/Y_01.log")) << "a refused name frees no file";
}

TEST_F(LoggingServiceTest, ABareGivenNameLiesInTheFolderOfTheExecutableEvenOutsideTheSystemRoot) {
  // This test program lies where it was built, outside the system root.
  const std::string base = "bare-name-" + std::to_string(pal::currentProcessId());
  setProcessQueryString(ZTString(u"LogName=") + ZTString(pal::utf8ToUtf16(base + ".log").c_str()));
  auto s = std::make_unique<CLoggingService>(nullptr);
  line(*s, ZTLogLevel::eInfo, u"p", u"beside the program");
  // /proc/self/exe is the link to the running program, so this gives the folder the service must
  // choose for a bare name.
  const std::filesystem::path file =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / (base + "_00.log");
  const std::string text = contentsOf(*s);
  // Kept in a copy because the service is destroyed before the path is compared.
  const ZTString name = s->logFileName();
  s->flush();
  s.reset();
  EXPECT_EQ(logtest::posixPath(name), file.string());
  EXPECT_NE(text.find("beside the program"), std::string::npos);
  // The file lies beside the program and not under root_, so the test removes it itself once the
  // service is gone.
  EXPECT_TRUE(std::filesystem::remove(file)) << file;
}

TEST_F(LoggingServiceTest, FilesAre0640AndTheDefaultNameIsInTheTemporaryFolder) {
  setProcessQueryString(u"");
  CLoggingService s(nullptr);
  ZTString temp;
  ASSERT_FALSE(ZTDirectory::getTempPath(temp).isError());
  ZTString expected;
  // The default name carries the process id and no _00 index, unlike a name that was given.
  expected.format(u"%scommagent%u.log", temp.c_str(), pal::currentProcessId());
  EXPECT_EQ(narrow(s.logFileName()), narrow(expected));
  EXPECT_EQ(narrow(CLoggingService::currentLogFileName()), narrow(expected));
  const auto facts = std::filesystem::status(logtest::posixPath(expected));
  // The mask keeps the nine read, write and execute bits and leaves out set-id and sticky bits.
  // What remains must be exactly read and write for the owner and read for the group.
  EXPECT_EQ(facts.permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_write |
                                                                   std::filesystem::perms::group_read)
      << "other users never read the log";
  s.flush();
}

TEST_F(LoggingServiceTest, WithoutAGivenNameTheFileMovesOnceAndStaysInItsFolder) {
  // LogPath without LogName: the file starts under its default name, and one later change of name
  // is allowed.
  setProcessQueryString(ZTString(u"LogPath=") + folder_);
  CLoggingService s(nullptr);
  const ZTString original = s.logFileName();
  line(s, ZTLogLevel::eInfo, u"p", u"before the move");
  // The default file is in the temporary folder, the log folder is LogPath: names elsewhere are
  // refused, climbing out included.
  EXPECT_EQ(s.setLogFileName(u"C:\\etc\\passwd").getCode(), ZTError::eNoAccess);
  // From logs/run two steps up lead to root_, so the name starts with the allowed folder but ends
  // outside it; comparing prefixes alone would let it through.
  EXPECT_EQ(s.setLogFileName(folder_ + u"..\\..\\escape.log").getCode(), ZTError::eNoAccess);
  EXPECT_EQ(s.setLogFileName(u"").getCode(), ZTError::eBadFormat);

  // The three refusals above have not used up the one permitted change. The next call also answers
  // eNoError, yet it leaves the file where it is.
  ASSERT_EQ(s.setLogFileName(u"moved.log").getCode(), ZTError::eNoError) << "a bare name lies in the log folder";
  ASSERT_EQ(s.setLogFileName(u"again.log").getCode(), ZTError::eNoError);
  line(s, ZTLogLevel::eInfo, u"p", u"after the move");
  const std::string text = contentsOf(s);
  EXPECT_EQ(narrow(s.logFileName()), narrow(folder_ + u"moved_00.log"));
  EXPECT_FALSE(std::filesystem::exists(logtest::posixPath(original)));
  // The line logged before the change must be in the new file, so the old content moves along and
  // is not left behind.
  EXPECT_NE(text.find("before the move"), std::string::npos);
  EXPECT_NE(text.find("after the move"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root_ / "logs/run/again_00.log")) << "the name changes once";
  EXPECT_TRUE(std::filesystem::exists(root_ / "logs/run/moved_00.log"));
  s.flush();
}

TEST_F(LoggingServiceTest, PrivateLinesAndCrashDumpsStayOffTheRemoteLog) {
  auto remote = std::make_shared<RecordingTarget>();
  auto s = serviceNamed(u"R.log", remote);
  line(*s, ZTLogLevel::eInfo, u"p", u"public", 3);
  line(*s, ZTLogLevel::ePrivate, u"p", u"private");
  // The dump spans several lines, and the one in the middle must be held back too. Sending resumes
  // with the first line after the END line.
  line(*s, ZTLogLevel::eCritical, u"p", u"MDUMP BEGIN 1200");
  line(*s, ZTLogLevel::eCritical, u"p", u"MDUMP=eJzt3X9wVNd5");
  line(*s, ZTLogLevel::eCritical, u"p", u"MDUMP END");
  line(*s, ZTLogLevel::eError, u"p", u"after the dump");
  s->flush();
  const auto sent = remote->lines();
  ASSERT_EQ(remote->texts(), (std::vector<std::string>{"public", "after the dump"}));
  // The remote side gets the name with its suffix already added and the index as a separate value,
  // while the caller passed plain "p" and 3.
  EXPECT_EQ(sent[0].name, "p_03");
  EXPECT_EQ(sent[0].index, 3);
  // One flush of the service leads to exactly one flush of the remote receiver.
  EXPECT_EQ(remote->flushes, 1);
  // The dump stays in the local file for support; the log-line format has no private lines.
  const std::string text = logtest::readFile(logtest::posixPath(s->logFileName()));
  EXPECT_NE(text.find("MDUMP=eJzt3X9wVNd5"), std::string::npos);
  EXPECT_EQ(text.find("private"), std::string::npos);
}

TEST_F(LoggingServiceTest, LinesTheWriterThreadLogsAreNotWrittenBack) {
  auto s = serviceNamed(u"W.log");
  // The context marks a line as coming from the writer thread itself. Writing such lines back
  // could make each write cause another. The second line's context only begins with the same word
  // and must be kept, so a bare prefix match is not enough.
  line(*s, ZTLogLevel::eWarning, u"tvq_comm_customer", u"written back", 0, u"LogFileWriter(ZTMethodTask)(7)");
  line(*s, ZTLogLevel::eWarning, u"tvq_comm_customer", u"kept", 0, u"LogFileWriterLike");
  const std::string text = contentsOf(*s);
  EXPECT_EQ(text.find("written back"), std::string::npos);
  EXPECT_NE(text.find("kept"), std::string::npos);
}

TEST_F(LoggingServiceTest, AFilePassingTheLimitIsCutAtACharacterWithItsMarker) {
  // Without a given name the file moves once and is opened again at its size. Most of its ten
  // megabytes are put in here before the move: through the writer thread every line is a write to
  // the disk itself, which a loaded machine makes very slow.
  setProcessQueryString(ZTString(u"LogPath=") + folder_);
  auto s = std::make_unique<CLoggingService>(nullptr);
  // Lines of three-byte characters, laid out (the stamp and the fields have fixed lengths) so
  // that byte 1,024,000 is the last byte of a character: the cut must step back two bytes.
  line(*s, ZTLogLevel::eInfo, u"p", u"a");
  // The start line and this first line must be on the disk before the file size is read and more
  // is appended behind the service's back.
  ASSERT_EQ(s->waitForFile(10000).getCode(), ZTError::eNoError);
  std::string body;
  for (int i = 0; i < 600; ++i) body += "\xE2\x82\xAC";
  // Builds the same bytes the service would write for such a line: 23 for the stamp, 17 for level,
  // name and context, 6 for the number, 1800 for the body and 2 for the line end, 1848 together.
  const auto numbered = [&](int i) {
    // Five digits, a space and the terminating null need seven bytes. The fixed width keeps the
    // lines equally long, which the position of the cut depends on.
    char number[8];
    std::snprintf(number, sizeof number, "%05d ", i);
    return std::string(narrow(kStamp)) + " i: [p] <Worker> " + number + body + "\r\n";
  };
  int next = 0;
  {
    const std::string first = logtest::posixPath(s->logFileName());
    // Tracks the size while filling. The loop stops once two more lines no longer fit; its last
    // step left room for one, so the service's first line still fits and its second goes over the
    // limit.
    uint64_t size = std::filesystem::file_size(first);
    std::ofstream out(first, std::ios::binary | std::ios::app);
    // Two lines short of the limit: the second line the service writes passes it.
    for (; size + 2 * numbered(next).size() <= CLoggingService::kSizeLimit; ++next) {
      out << numbered(next);
      size += numbered(next).size();
    }
    // Confirms that the filling reached the file; the end of the block then closes the stream
    // before the service moves the file.
    ASSERT_TRUE(out.flush());
  }
  ASSERT_EQ(s->setLogFileName(u"Big.log").getCode(), ZTError::eNoError);
  ZTString body16;
  // One UTF-16 unit here becomes the three bytes E2 82 AC in the file, so these lines match the
  // ones put in directly.
  for (int i = 0; i < 600; ++i) body16 += u"\u20AC";
  ZTString text;
  // last is fixed at the start, so four more lines follow on the running number, enough to pass
  // the limit on the second.
  for (const int last = next + 4; next < last; ++next) {
    text.format(u"%05d %s", next, body16.c_str());
    line(*s, ZTLogLevel::eInfo, u"p", text.c_str());
  }
  line(*s, ZTLogLevel::eInfo, u"p", u"the line after the cut");
  ASSERT_EQ(s->waitForFile(120000).getCode(), ZTError::eNoError);
  EXPECT_EQ(narrow(s->logFileName()), narrow(folder_ + u"Big_00.log"));
  const std::string path = logtest::posixPath(s->logFileName());
  // Decoding the whole file and then the part before the marker, both strictly, shows that no
  // character was left half cut. The marker must occur once, at 1023998: the character covers
  // bytes 1023998 to 1024000 counted from zero, so a cut at 1024000 moves back to its first byte.
  const std::string script =
      "import sys\n"
      "d = open(sys.argv[1], \"rb\").read()\n"
      "assert d.startswith(b\"\\xef\\xbb\\xbf\"), \"no byte order mark\"\n"
      "d.decode(\"utf-8\", \"strict\")\n"
      "assert d.count(b\"\\n\") == d.count(b\"\\r\\n\"), \"a bare line feed\"\n"
      "m = b\"\\r\\n\\r\\n<<<<<<< Log file truncated here >>>>>>\\r\\n\\r\\n\"\n"
      "p = d.find(m)\n"
      "assert p > 0 and d.count(m) == 1, \"one marker\"\n"
      "assert p == 1024000 - 2, p\n"
      "d[:p].decode(\"utf-8\", \"strict\")\n"
      "assert d.endswith(b\"the line after the cut\\r\\n\")\n"
      "print(p, len(d))\n";
  std::string out;
  ASSERT_TRUE(tvqtest::python(script, {path}, out)) << out;
  s->flush();
}

}  // namespace
