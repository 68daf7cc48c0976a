// The log folder: its layout, run folders and their pruning, and who may reach what inside.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "processes/logging/LogFolder.h"
#include "processes/tests/logging/LoggingTestSupport.h"
#include "runtime/files/ZTDirectory.h"
#include "testsupport/TvqMatch.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"

namespace {

namespace fs = std::filesystem;
using logtest::narrow;
using logtest::posixPath;

class LogFolderTest : public logtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    // Root and product folder are settings of the process and not of the fixture, so they are
    // cleared before each test and again in TearDown.
    setLogRoot(nullptr);
    setLogProductFolder(nullptr);
    ASSERT_FALSE(ZTDirectory::getTempPath(temp_).isError());
  }
  void TearDown() override {
    setLogRoot(nullptr);
    setLogProductFolder(nullptr);
    LoggingTest::TearDown();
  }
  // A run folder made `age` hours ago.
  std::string runFolder(const ZTString& logs, int age) {
    ZTString made;
    EXPECT_TRUE(makeRunFolder(logs, u"log", made));
    const std::string posix = posixPath(made);
    // The age is set after the folder is made, since pruning and the search for the newest go by
    // modification time.
    fs::last_write_time(posix, fs::file_time_type::clock::now() - std::chrono::hours(age));
    // The made path ends in a separator, so parent_path removes just that and returns the folder
    // itself without it.
    return fs::path(posix).parent_path().string();
  }
  static fs::perms permissions(const std::string& path) {
    // symlink_status looks at the entry itself and does not follow a link to its target.
    return fs::symlink_status(path).permissions() & fs::perms::all;
  }

  ZTString temp_;
};

// The layout is root, log folder name, product folder and a last fixed level, and asking for the
// path also creates it. Changing the product or the root takes effect on the next call.
TEST_F(LogFolderTest, WithoutARootTheLayoutLiesInTheTemporaryFolder) {
  ZTString logs;
  ASSERT_TRUE(getLogsFolder(logs));
  EXPECT_EQ(narrow(logs), narrow(temp_ + u"OrvaneLogs\\Tessaly Ondrel\\309\\"));
  EXPECT_TRUE(fs::is_directory(posixPath(logs)));

  setLogProductFolder(u"Tessaly Ondrel Customer");
  ASSERT_TRUE(getLogFolder(u"OtherLogs", logs));
  EXPECT_EQ(narrow(logs), narrow(temp_ + u"OtherLogs\\Tessaly Ondrel Customer\\309\\"));
  EXPECT_TRUE(fs::is_directory(posixPath(logs)));

  const ZTString chosen = logtest::windowsPath(root_ / "chosen");
  fs::create_directories(root_ / "chosen");
  setLogRoot(chosen.c_str());
  ASSERT_TRUE(getLogsFolder(logs));
  EXPECT_EQ(narrow(logs), narrow(chosen + u"\\OrvaneLogs\\Tessaly Ondrel Customer\\309\\"))
      << "a root-owned root is used";
}

TEST_F(LogFolderTest, RunFoldersArePrunedOldestFirstToTheNumberKept) {
  ZTString logs;
  ASSERT_TRUE(getLogsFolder(logs));
  std::vector<std::string> made;
  // Ages run from 100 hours for made[0] down to 79 for made[21], so the first is the oldest.
  // Keeping 20 of the 22 must remove exactly made[0] and made[1].
  for (int i = 0; i < 22; ++i) made.push_back(runFolder(logs, 100 - i));
  EXPECT_TRUE(tvqtest::matchesWhole(fs::path(made[0]).filename().string(), "log[0-9A-F]+\\.tmp")) << made[0];
  ZTString newest;
  ASSERT_TRUE(getNewestLogRunFolder(newest));
  EXPECT_EQ(posixPath(newest), made[21] + "/");

  ASSERT_TRUE(pruneLogRunFolders(20));
  EXPECT_FALSE(fs::exists(made[0]));
  EXPECT_FALSE(fs::exists(made[1]));
  for (int i = 2; i < 22; ++i) EXPECT_TRUE(fs::exists(made[i])) << i;
  ZTString oldest;
  int32_t count = 0;
  // Passing false asks for the oldest folder; the count covers the run folders found, whichever
  // end is asked for.
  ASSERT_TRUE(findRunFolder(logs, u"log", false, oldest, count));
  EXPECT_EQ(count, 20);
  EXPECT_EQ(posixPath(oldest), made[2] + "/");
}

TEST_F(LogFolderTest, FilesAreNoRunFolders) {
  ZTString logs;
  ASSERT_TRUE(getLogsFolder(logs));
  ZTString path = u"untouched";
  int32_t count = -1;
  EXPECT_FALSE(findRunFolder(logs, u"log", true, path, count)) << "nothing matches";
  std::ofstream(posixPath(logs + u"logA.tmp")) << "a file";
  // True here means that some entry matched the name pattern, not that a run folder was found. A
  // caller has to look at the count, because with 0 the path keeps its old value.
  EXPECT_TRUE(findRunFolder(logs, u"log", true, path, count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(narrow(path), "untouched");
  EXPECT_FALSE(getNewestLogRunFolder(path));
}

TEST_F(LogFolderTest, PruningNeverFollowsALinkOutOfTheLogFolder) {
  ZTString logs;
  ASSERT_TRUE(getLogsFolder(logs));
  fs::create_directories(root_ / "outside/a");
  fs::create_directories(root_ / "outside/b");
  std::ofstream(root_ / "outside/a/keep.txt") << "keep";
  std::ofstream(root_ / "outside/b/keep.txt") << "keep";
  // A link that, followed, would be the oldest run folder, and the oldest real one holding a link.
  fs::last_write_time(root_ / "outside/a", fs::file_time_type::clock::now() - std::chrono::hours(300));
  const std::string link = posixPath(logs + u"log0.tmp");
  fs::create_directory_symlink(root_ / "outside/a", link);
  // Made 200 hours old, against 300 for the link's target and at most 100 for the folders below.
  // With those 20 there are 21 real run folders, so pruning to 20 removes this one; if the link
  // counted, it would be the first to go.
  const std::string oldest = runFolder(logs, 200);
  fs::create_directory_symlink(root_ / "outside/b", oldest + "/inner");
  // Creating the link inside changed the folder's modification time to now and would make it the
  // newest, so the age is set a second time.
  fs::last_write_time(oldest, fs::file_time_type::clock::now() - std::chrono::hours(200));
  for (int i = 0; i < 20; ++i) runFolder(logs, 100 - i);

  ASSERT_TRUE(pruneLogRunFolders(20));
  EXPECT_FALSE(fs::exists(oldest));
  ZTString found;
  int32_t count = 0;
  ASSERT_TRUE(findRunFolder(logs, u"log", false, found, count));
  EXPECT_EQ(count, 20) << "the link is not counted";
  EXPECT_TRUE(fs::is_symlink(link)) << "a link is no run folder";
  EXPECT_TRUE(fs::exists(root_ / "outside/a/keep.txt"));
  EXPECT_TRUE(fs::exists(root_ / "outside/b/keep.txt")) << "a link inside a run folder goes, not its target";
  // The trailing separator would make the path resolve to the link's target, so a direct delete
  // through it has to be refused as well.
  EXPECT_FALSE(deleteFolder(logs + u"log0.tmp\\"));
  EXPECT_TRUE(fs::exists(root_ / "outside/a/keep.txt"));
}

TEST_F(LogFolderTest, GrantingAccessNeverOpensLogsToEveryone) {
  ZTString everyone, administrators;
  ASSERT_TRUE(getEveryoneSid(everyone));
  ASSERT_TRUE(getAdministratorsSid(administrators));
  EXPECT_EQ(narrow(everyone), "S-1-1-0");
  EXPECT_EQ(narrow(administrators), "S-1-5-32-544");

  std::ofstream(root_ / "shared.txt") << "shared";
  // Sets a known start of read and write for the owner alone, whatever mask the process creates
  // files with.
  fs::permissions(root_ / "shared.txt", fs::perms::owner_read | fs::perms::owner_write);
  const ZTString shared = logtest::windowsPath(root_ / "shared.txt");
  EXPECT_FALSE(grantAccess(shared, 2, everyone)) << "no such mode";
  EXPECT_FALSE(grantAccess(shared, 1, ZTString())) << "no account";
  EXPECT_FALSE(grantAccess(shared, 1, administrators)) << "root reaches the file already";
  // Mode 0 adds read for others, taking the file from 0600 to 0604. The result is true only if
  // something was changed, which is why the same request fails when repeated.
  EXPECT_TRUE(grantAccess(shared, 0, everyone));
  EXPECT_EQ(permissions(root_ / "shared.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  EXPECT_FALSE(grantAccess(shared, 0, everyone)) << "the access is there already: nothing written";

  ZTString run;
  createLogRunFolder(run);
  ASSERT_FALSE(run.empty());
  const std::string log = posixPath(run + u"X_00.log");
  std::ofstream(log) << "private";
  fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Inside the log folder the same account is refused for the file and for the run folder,
  // although the shared file outside could be opened to it. The file must keep its 0640.
  EXPECT_FALSE(grantAccess(run + u"X_00.log", 1, everyone));
  EXPECT_FALSE(grantAccess(run, 1, everyone));
  EXPECT_EQ(permissions(log), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(LogFolderTest, RootsLogsNeverGoToAFolderAUserControls) {
  const auto nobody = tvqtest::nobodyIds();
  // Changing a folder's owner needs root, so without it the test is skipped and does not fail.
  if (!tvqtest::canBecomeNobody() || !nobody) GTEST_SKIP() << "needs root and the account nobody";
  fs::create_directories(root_ / "usertemp");
  ASSERT_TRUE(tvqtest::shellRun("chown nobody '" + (root_ / "usertemp") + "'"));
  setLogRoot(logtest::windowsPath(root_ / "usertemp").c_str());
  ZTString logs;
  ASSERT_TRUE(getLogsFolder(logs));
  // A root owned by another user is passed over without an error: the call succeeds with the
  // temporary folder, and nothing is created in the chosen one.
  EXPECT_EQ(narrow(logs), narrow(temp_ + u"OrvaneLogs\\Tessaly Ondrel\\309\\")) << "the chosen folder is passed over";
  EXPECT_TRUE(fs::is_empty(root_ / "usertemp"));

  // A level that a user made before root came is not entered either.
  setLogRoot(nullptr);
  setLogProductFolder(u"Other Product");
  fs::create_directories(posixPath(temp_ + u"OrvaneLogs\\Other Product"));
  ASSERT_TRUE(tvqtest::shellRun("chown nobody '" + posixPath(temp_ + u"OrvaneLogs\\Other Product") + "'"));
  // Here the foreign owner sits inside the fallback layout itself. No further place is tried, so
  // the call fails and callers have to be ready to get no log folder.
  EXPECT_FALSE(getLogsFolder(logs));
}

}  // namespace
