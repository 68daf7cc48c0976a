/*
 * Exercises the Windows-style file functions of pal on a POSIX file system: path mapping, opens
 * and sharing, attributes, times, searches, moves, folders by name and renames put off until a
 * restart. Fixture tests prepare files through `root_`, call pal with a `C:\` path, then compare
 * the outcome with what `root_`, `stat` or `statvfs` reports. Refusals are checked in two steps:
 * the call returns false, then `pal::lastError()` gives the Windows code, which has to be read
 * before another pal call can replace it. Pattern matching and unique folders are tested without
 * the fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "pal/files/PalFiles.h"
#include "pal/files/PalLocations.h"
#include "pal/base/PalLastError.h"
#include "pal/registry/PalRegistry.h"
#include "pal/text/PalText.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using namespace pal::file;
using namespace pal::win32;

// Converts to UTF-8 so that pal's UTF-16 results can be compared with narrow literals and printed
// in failure messages.
std::string n(const std::u16string& s) { return pal::utf16ToUtf8(s); }

// GoogleTest builds a new fixture object for each test, so a test starts with its own `root_` and
// must write the files it needs.
class PalFilesTest : public ::testing::Test {
 protected:
  // `C:\` maps to `root_.path()` unless TVQ_DRIVE_C says otherwise. `write`, `read` and `exists`
  // take names relative to this folder, without a leading slash, and `write` also makes the parent
  // folders.
  tvqtest::SysRoot root_;
};

TEST_F(PalFilesTest, WindowsPathsMapBelowTheDriveRoot) {
  // A row either names the mapped path or the error. The 0 in accepted rows is not compared, since
  // `lastError()` is read only after a refusal.
  struct Row {
    const char16_t* path;
    const char* posix;  // below the root; null: refused with `error`
    uint32_t error;
  };
  // Dots are resolved in the text of the path, so none of these folders has to exist:
  // `C:\a\.\b\..\c` drops the `.`, then `b` with its `..`, and leaves `/a/c`. Doubled separators
  // collapse but a trailing one is kept. Refusals differ by kind: an unmapped drive or an empty
  // path, a network path, and a name with a forbidden character, which includes a colon after the
  // drive's own.
  const Row rows[] = {
      {u"C:\\a\\b.txt", "/a/b.txt", 0},
      {u"c:/a//b.txt", "/a/b.txt", 0},
      {u"C:\\", "/", 0},
      {u"C:\\a\\", "/a/", 0},
      {u"C:\\a\\.\\b\\..\\c", "/a/c", 0},
      {u"C:\\..\\..\\etc\\passwd", "/etc/passwd", 0},  // ".." stops at the drive root
      {u"C:\\a\\..\\..\\..\\x", "/x", 0},
      {u"\\\\?\\C:\\a", "/a", 0},
      {u"rel\\x", "/rel/x", 0},  // from the current directory, the root here
      {u"..\\..\\up", "/up", 0},
      {u"\\top", "/top", 0},
      {u"D:\\a", nullptr, ERROR_PATH_NOT_FOUND_},
      {u"\\\\server\\share\\f", nullptr, ERROR_BAD_NETPATH_},
      {u"C:\\a*b", nullptr, ERROR_INVALID_NAME_},
      {u"C:\\a\\b:c", nullptr, ERROR_INVALID_NAME_},
      {u"C:\\a|b", nullptr, ERROR_INVALID_NAME_},
      {u"", nullptr, ERROR_PATH_NOT_FOUND_},
  };
  for (const auto& row : rows) {
    std::string posix;
    const bool ok = pal::mapPath(row.path, posix);
    if (row.posix) {
      ASSERT_TRUE(ok) << n(row.path);
      EXPECT_EQ(posix, root_.path() + row.posix) << n(row.path);
    } else {
      EXPECT_FALSE(ok) << n(row.path);
      EXPECT_EQ(pal::lastError(), row.error) << n(row.path);
    }
  }
}

TEST_F(PalFilesTest, DriveCMayBeAFolderBelowTheRootButNeverOutside) {
  // A value that would lead above the root, or that is absolute, is ignored as a whole and `C:`
  // stays at the root. `a/../../x` shows that the resolved path counts, not just a leading `..`.
  const struct {
    const char* value;
    std::string root;
  } rows[] = {
      {"drive_c", root_.path() + "/drive_c"},
      {"a/b/", root_.path() + "/a/b"},
      {"../outside", root_.path()},
      {"a/../../x", root_.path()},
      {"/etc", root_.path()},
  };
  // The variable changes between calls in one process, and the next `mapPath` must already follow
  // it. A value cached at first use would fail from the second row on.
  for (const auto& row : rows) {
    ::setenv("TVQ_DRIVE_C", row.value, 1);
    std::string posix;
    ASSERT_TRUE(pal::mapPath(u"C:\\f", posix));
    EXPECT_EQ(posix, row.root + "/f") << row.value;
    ASSERT_TRUE(pal::mapPath(u"Z:\\f", posix));
    EXPECT_EQ(posix, "/f") << "Z: is the whole file system";
  }
  ::setenv("TVQ_DRIVE_C", "drive_c", 1);
  std::u16string path;
  std::string posix;
  // The reverse mapping prefers `C:` and falls back to `Z:`. With drive_c as the drive folder,
  // `etc/x` lies inside the system root but outside `C:`, so it comes back as a `Z:` path carrying
  // the whole root path.
  ASSERT_TRUE(pal::unmapPath(root_.path() + "/drive_c/x/y", path));
  EXPECT_EQ(n(path), "C:\\x\\y");
  ASSERT_TRUE(pal::unmapPath(root_.path() + "/etc/x", path));
  std::string expected = "Z:" + root_.path() + "/etc/x";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(n(path), expected);
  ASSERT_TRUE(pal::unmapPath("/somewhere/else", path)) << "outside the system root";
  EXPECT_EQ(n(path), "Z:\\somewhere\\else");
  ASSERT_TRUE(pal::mapPath(u"Z:\\somewhere\\..\\..\\else", posix));
  EXPECT_EQ(posix, "/else");
}

TEST_F(PalFilesTest, FullPathNamesResolveFromTheCurrentDirectory) {
  ASSERT_TRUE(pal::createDirectory(u"C:\\work"));
  // The current directory is given without a trailing backslash and read back with one. Relative
  // names resolve against it, while `\x\` takes only its drive and so ignores `work`.
  ASSERT_TRUE(pal::setCurrentDirectory(u"C:\\work"));
  std::u16string current, full;
  ASSERT_TRUE(pal::currentDirectory(current));
  EXPECT_EQ(n(current), "C:\\work\\");
  // Neither `a` nor `b.txt` exists: the name is worked out from text alone, without asking the
  // file system.
  ASSERT_TRUE(pal::fullPathName(u"a\\..\\b.txt", full));
  EXPECT_EQ(n(full), "C:\\work\\b.txt");
  ASSERT_TRUE(pal::fullPathName(u"\\x\\", full));
  EXPECT_EQ(n(full), "C:\\x\\");
}

TEST(PalFilePattern, WildcardsMatchWithoutCase) {
  const struct {
    const char16_t* name;
    const char16_t* pattern;
    bool match;
  } rows[] = {
      {u"a.txt", u"*.*", true},      {u"README", u"*.*", true},    {u".hidden", u"*.*", true},
      {u"a.TXT", u"*.txt", true},    {u"a.txt.bak", u"*.txt", false}, {u"log_07.dmp", u"log_??.dmp", true},
      {u"log_7.dmp", u"log_??.dmp", false}, {u"abc", u"a*c", true},    {u"ac", u"a*c", true},
      {u"abd", u"a*c", false},       {u"file", u"file.*", true},   {u"x", u"*", true},
      {u"", u"*", true},             {u"aXbXc", u"*X*X*", true},   {u"aXb", u"*X*X*", false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(pal::matchesPattern(row.name, row.pattern), row.match) << n(row.name) << " ~ " << n(row.pattern);
}

TEST_F(PalFilesTest, DispositionsCreateOpenAndTruncateAsWindowsDoes) {
  root_.write("old.txt", "content");
  // Rows run in order on one root. CREATE_ALWAYS comes last among those for `old.txt` because it
  // empties the file the earlier rows expect to hold "content". The new names differ so that each
  // starts out missing.
  struct Row {
    const char16_t* path;
    uint32_t disposition;
    bool ok;
    uint32_t error;         // lastError() after the call
    const char* contentAfter;
  } const rows[] = {
      {u"C:\\old.txt", CREATE_NEW_, false, ERROR_FILE_EXISTS_, "content"},
      {u"C:\\old.txt", OPEN_EXISTING_, true, 0, "content"},
      {u"C:\\old.txt", OPEN_ALWAYS_, true, ERROR_ALREADY_EXISTS_, "content"},
      {u"C:\\old.txt", CREATE_ALWAYS_, true, ERROR_ALREADY_EXISTS_, ""},
      {u"C:\\new1.txt", OPEN_EXISTING_, false, ERROR_FILE_NOT_FOUND_, nullptr},
      {u"C:\\new2.txt", CREATE_NEW_, true, 0, ""},
      {u"C:\\new3.txt", OPEN_ALWAYS_, true, 0, ""},
      {u"C:\\new4.txt", CREATE_ALWAYS_, true, 0, ""},
      {u"C:\\missing\\x.txt", CREATE_ALWAYS_, false, ERROR_PATH_NOT_FOUND_, nullptr},
  };
  for (const auto& row : rows) {
    pal::File f;
    EXPECT_EQ(f.open(row.path, GENERIC_READ_ | GENERIC_WRITE_, FILE_SHARE_READ_, row.disposition, FILE_ATTRIBUTE_NORMAL_),
              row.ok)
        << n(row.path) << " " << row.disposition;
    // Read directly after `open`, before `close` and `mapPath` run, since a later call may set its
    // own code.
    EXPECT_EQ(pal::lastError(), row.error) << n(row.path) << " " << row.disposition;
    f.close();
    std::string posix;
    pal::mapPath(row.path, posix);
    if (row.contentAfter) {
      // `mapPath` gives an absolute path while `root_.read` wants a relative one, so the root's
      // length and the slash after it are cut off.
      EXPECT_EQ(root_.read(posix.substr(root_.path().size() + 1)), row.contentAfter);
    }
  }
}

TEST_F(PalFilesTest, ShareModesRefuseConflictingOpens) {
  root_.write("s.txt", "x");
  // Sharing is checked both ways: the second open's access against what the first shares, and the
  // first's access against what the second shares. In the fourth row the first open allows
  // readers, yet the second is refused because it does not share the write access already held.
  struct Row {
    uint32_t firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } const rows[] = {
      {GENERIC_READ_, FILE_SHARE_READ_, GENERIC_READ_, FILE_SHARE_READ_, true},
      {GENERIC_READ_, FILE_SHARE_READ_, GENERIC_WRITE_, FILE_SHARE_READ_, false},  // first refuses writers
      {GENERIC_READ_, FILE_SHARE_READ_ | FILE_SHARE_WRITE_, GENERIC_WRITE_, FILE_SHARE_READ_, true},
      {GENERIC_WRITE_, FILE_SHARE_READ_ | FILE_SHARE_WRITE_, GENERIC_READ_, FILE_SHARE_READ_, false},  // second would not share the first's write
      {GENERIC_WRITE_, FILE_SHARE_READ_ | FILE_SHARE_WRITE_, GENERIC_READ_, FILE_SHARE_READ_ | FILE_SHARE_WRITE_, true},
      {GENERIC_READ_, 0, GENERIC_READ_, FILE_SHARE_READ_ | FILE_SHARE_WRITE_, false},
      {0, 0, GENERIC_READ_ | GENERIC_WRITE_, 0, true},  // attribute opens take no part
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    pal::File first, second;
    ASSERT_TRUE(first.open(u"C:\\s.txt", row.firstAccess, row.firstShare, OPEN_EXISTING_, 0)) << i;
    const bool opened = second.open(u"C:\\s.txt", row.secondAccess, row.secondShare, OPEN_EXISTING_, 0);
    EXPECT_EQ(opened, row.secondOpens) << "row " << i;
    if (!opened) {
      EXPECT_EQ(pal::lastError(), ERROR_SHARING_VIOLATION_) << "row " << i;
    }
    // Once the first is closed nothing stands in the way.
    first.close();
    second.close();
    // Opening again with the same arguments shows that the refusal came from the first handle
    // alone, and that closing a file gives up its claim.
    EXPECT_TRUE(second.open(u"C:\\s.txt", row.secondAccess, row.secondShare, OPEN_EXISTING_, 0)) << "row " << i;
  }
}

TEST_F(PalFilesTest, AnOpenRefusedForSharingLeavesTheFileAlone) {
  root_.write("busy.txt", "data");
  pal::File holder, other;
  ASSERT_TRUE(holder.open(u"C:\\busy.txt", GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_, 0));
  // CREATE_ALWAYS would empty the file, so the sharing check has to come before any truncation.
  // Truncating as part of the POSIX open would lose "data" even though the call then fails.
  EXPECT_FALSE(other.open(u"C:\\busy.txt", GENERIC_WRITE_, FILE_SHARE_READ_ | FILE_SHARE_WRITE_, CREATE_ALWAYS_, 0));
  EXPECT_EQ(pal::lastError(), ERROR_SHARING_VIOLATION_);
  EXPECT_EQ(root_.read("busy.txt"), "data");
}

TEST_F(PalFilesTest, ReadWriteSeekAndSize) {
  pal::File f;
  ASSERT_TRUE(f.open(u"C:\\rw.bin", GENERIC_READ_ | GENERIC_WRITE_, 0, CREATE_NEW_, 0));
  uint32_t done = 0;
  ASSERT_TRUE(f.write("hello world", 11, done));
  EXPECT_EQ(done, 11u);
  int64_t pos = -1, size = -1;
  // Five back from the end of 11 bytes is position 6, the "w" of "world".
  ASSERT_TRUE(f.seek(-5, FILE_END_, &pos));
  EXPECT_EQ(pos, 6);
  char buf[16] = {};
  ASSERT_TRUE(f.read(buf, sizeof buf, done));
  EXPECT_EQ(std::string(buf, done), "world");
  // Reading at the end of the file succeeds with 0 bytes; it is not an error.
  ASSERT_TRUE(f.read(buf, sizeof buf, done));
  EXPECT_EQ(done, 0u);
  // The position is 11 after the reads, so the target would be -89. A seek before the start is
  // refused.
  EXPECT_FALSE(f.seek(-100, FILE_CURRENT_, nullptr));
  EXPECT_EQ(pal::lastError(), ERROR_NEGATIVE_SEEK_);
  ASSERT_TRUE(f.size(size));
  EXPECT_EQ(size, 11);
  ASSERT_TRUE(f.seek(5, FILE_BEGIN_, nullptr));
  ASSERT_TRUE(f.setEndOfFile());
  ASSERT_TRUE(f.size(size));
  EXPECT_EQ(size, 5) << "the end moves to the position";
  // Seeking past the end is allowed and does not change the size by itself. Only `setEndOfFile`
  // grows the file, here from 5 to 8 bytes.
  ASSERT_TRUE(f.seek(8, FILE_BEGIN_, nullptr));
  ASSERT_TRUE(f.setEndOfFile());
  ASSERT_TRUE(f.size(size));
  EXPECT_EQ(size, 8) << "and grows the file past its end";
  // `f` was opened with share mode 0, so without this close the next open would be a sharing
  // violation.
  f.close();

  pal::File readOnly;
  ASSERT_TRUE(readOnly.open(u"C:\\rw.bin", GENERIC_READ_, FILE_SHARE_READ_, OPEN_EXISTING_, 0));
  EXPECT_FALSE(readOnly.write("x", 1, done));
  EXPECT_EQ(pal::lastError(), ERROR_ACCESS_DENIED_);
  EXPECT_FALSE(readOnly.setEndOfFile());
  EXPECT_EQ(pal::lastError(), ERROR_ACCESS_DENIED_);
}

TEST_F(PalFilesTest, StampsTellWritesReplacementsAndRemovals) {
  // A missing file gives a stamp with `exists` false rather than an error, so a watcher can
  // compare stamps without handling absence separately.
  EXPECT_FALSE(pal::fileStamp(u"C:\\watched.ini").exists);
  root_.write("watched.ini", "a=1");
  const pal::FileStamp first = pal::fileStamp(u"C:\\watched.ini");
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first.size, 3);
  EXPECT_EQ(pal::fileStamp(u"C:\\watched.ini"), first) << "reading twice changes nothing";

  root_.write("watched.ini", "a=2");  // same size, written again
  // Both texts are 3 bytes long, so size alone cannot tell these writes apart; the stamp has to
  // carry something more that a rewrite changes.
  const pal::FileStamp second = pal::fileStamp(u"C:\\watched.ini");
  EXPECT_NE(second, first);

  root_.write("watched.new", "a=2");
  std::filesystem::rename(root_ / "watched.new", root_ / "watched.ini");
  const pal::FileStamp third = pal::fileStamp(u"C:\\watched.ini");
  EXPECT_NE(third, second) << "a replacement by rename is another file";

  std::filesystem::remove(root_ / "watched.ini");
  EXPECT_EQ(pal::fileStamp(u"C:\\watched.ini"), pal::FileStamp());
}

TEST_F(PalFilesTest, AttributesFromModeAndName) {
  root_.write("plain.txt", "x");
  root_.write(".hidden", "x");
  std::filesystem::create_directories(root_ / "dir");
  // NORMAL stands alone, when no other attribute applies. A leading dot makes a name hidden, and a
  // file without write bits is read-only.
  EXPECT_EQ(pal::getFileAttributes(u"C:\\plain.txt"), FILE_ATTRIBUTE_NORMAL_);
  EXPECT_EQ(pal::getFileAttributes(u"C:\\.hidden"), FILE_ATTRIBUTE_HIDDEN_);
  EXPECT_EQ(pal::getFileAttributes(u"C:\\dir"), FILE_ATTRIBUTE_DIRECTORY_);
  EXPECT_EQ(pal::getFileAttributes(u"C:\\none"), INVALID_FILE_ATTRIBUTES_);
  EXPECT_EQ(pal::lastError(), ERROR_FILE_NOT_FOUND_);

  // ARCHIVE is accepted but does not come back below: only the read-only part is kept, as cleared
  // write bits in the mode.
  ASSERT_TRUE(pal::setFileAttributes(u"C:\\plain.txt", FILE_ATTRIBUTE_READONLY_ | FILE_ATTRIBUTE_ARCHIVE_));
  struct stat st{};
  ASSERT_EQ(::stat((root_ / "plain.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(pal::getFileAttributes(u"C:\\plain.txt"), FILE_ATTRIBUTE_READONLY_);
  // Read-only holds even for root, as on Windows.
  pal::File f;
  // The kernel lets root write to a file without write bits, so pal has to look at the mode
  // itself. The same goes for deleting, where POSIX asks for rights on the folder and not on the
  // file.
  EXPECT_FALSE(f.open(u"C:\\plain.txt", GENERIC_WRITE_, 0, OPEN_EXISTING_, 0));
  EXPECT_EQ(pal::lastError(), ERROR_ACCESS_DENIED_);
  EXPECT_FALSE(pal::deleteFile(u"C:\\plain.txt"));
  EXPECT_EQ(pal::lastError(), ERROR_ACCESS_DENIED_);
  ASSERT_TRUE(pal::setFileAttributes(u"C:\\plain.txt", FILE_ATTRIBUTE_NORMAL_));
  EXPECT_EQ(pal::getFileAttributes(u"C:\\plain.txt"), FILE_ATTRIBUTE_NORMAL_);
  EXPECT_TRUE(pal::deleteFile(u"C:\\plain.txt"));
  // `deleteFile` does not remove folders; it reports access denied, and `removeDirectory` is the
  // call for them.
  EXPECT_FALSE(pal::deleteFile(u"C:\\dir"));
  EXPECT_EQ(pal::lastError(), ERROR_ACCESS_DENIED_);
}

TEST_F(PalFilesTest, TimesAreFileTimes) {
  root_.write("t.txt", "x");
  pal::File f;
  ASSERT_TRUE(f.open(u"C:\\t.txt", GENERIC_WRITE_, 0, OPEN_EXISTING_, 0));
  // 2020-01-02 03:04:05.5 UTC.
  const uint64_t write = 132224078455000000ull, access = 132224078450000000ull;
  const pal::FILETIME w = pal::u64ToFileTime(write), a = pal::u64ToFileTime(access);
  // A null pointer leaves that time out; here no creation time is given.
  ASSERT_TRUE(f.setTimes(nullptr, &a, &w));
  f.close();
  struct stat st{};
  ASSERT_EQ(::stat((root_ / "t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1577934245);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
  pal::FileFind find;
  pal::FindData entry;
  // A path without wildcards finds that one entry. The values must come back exactly, so times may
  // not be rounded to whole seconds on the way.
  ASSERT_TRUE(find.first(u"C:\\t.txt", entry));
  EXPECT_EQ(entry.lastWriteTime, write);
  EXPECT_EQ(entry.lastAccessTime, access);
  EXPECT_EQ(entry.size, 1u);
}

TEST_F(PalFilesTest, FindsListMatchingEntries) {
  root_.write("f/a.txt", "");
  root_.write("f/B.TXT", "");
  root_.write("f/c.log", "");
  std::filesystem::create_directories(root_ / "f/sub");
  pal::FileFind find;
  pal::FindData entry;
  // A set, because the order in which a folder lists its entries is not fixed.
  std::set<std::string> names;
  ASSERT_TRUE(find.first(u"C:\\f\\*.txt", entry));
  // `first` already fills `entry`, so it has to be used before `next` is asked for another.
  do names.insert(n(entry.name));
  while (find.next(entry));
  EXPECT_EQ(pal::lastError(), ERROR_NO_MORE_FILES_);
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "B.TXT"}));
  // Running out of entries does not close the search. `first` refuses to start over an open one,
  // so `close` must come between two successful searches.
  EXPECT_FALSE(find.first(u"C:\\f\\*", entry));  // still open
  EXPECT_EQ(pal::lastError(), ERROR_INVALID_PARAMETER_);
  find.close();

  names.clear();
  ASSERT_TRUE(find.first(u"C:\\f\\*.*", entry));
  do names.insert(n(entry.name) + ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY_) ? "/" : ""));
  while (find.next(entry));
  // `.` and `..` are listed like other folders and match `*.*`; callers that walk a tree have to
  // skip them.
  EXPECT_EQ(names, (std::set<std::string>{"./", "../", "a.txt", "B.TXT", "c.log", "sub/"}));
  find.close();

  // A search that matches nothing fails in `first` and leaves the object closed, so no `close` is
  // needed before the next try. An existing folder without a match, or a path with no name after
  // the last backslash, is "file not found"; a missing folder is "path not found".
  EXPECT_FALSE(find.first(u"C:\\f\\*.none", entry));
  EXPECT_EQ(pal::lastError(), ERROR_FILE_NOT_FOUND_);
  EXPECT_FALSE(find.isOpen());
  EXPECT_FALSE(find.first(u"C:\\nowhere\\*.*", entry));
  EXPECT_EQ(pal::lastError(), ERROR_PATH_NOT_FOUND_);
  EXPECT_FALSE(find.first(u"C:\\f\\", entry));
  EXPECT_EQ(pal::lastError(), ERROR_FILE_NOT_FOUND_);
}

TEST_F(PalFilesTest, CopyAndMoveKeepWindowsRules) {
  root_.write("a.txt", "A");
  root_.write("b.txt", "B");
  // The third argument refuses an existing target; with false the target is overwritten.
  EXPECT_FALSE(pal::copyFile(u"C:\\a.txt", u"C:\\b.txt", true));
  EXPECT_EQ(pal::lastError(), ERROR_FILE_EXISTS_);
  ASSERT_TRUE(pal::copyFile(u"C:\\a.txt", u"C:\\b.txt", false));
  EXPECT_EQ(root_.read("b.txt"), "A");

  root_.write("c.txt", "C");
  // POSIX `rename` replaces an existing target silently. Without MOVEFILE_REPLACE_EXISTING_ the
  // move must therefore be refused, with the target left as it was.
  EXPECT_FALSE(pal::moveFile(u"C:\\c.txt", u"C:\\b.txt", 0));
  EXPECT_EQ(pal::lastError(), ERROR_ALREADY_EXISTS_);
  EXPECT_EQ(root_.read("b.txt"), "A");
  ASSERT_TRUE(pal::moveFile(u"C:\\c.txt", u"C:\\b.txt", MOVEFILE_REPLACE_EXISTING_));
  EXPECT_EQ(root_.read("b.txt"), "C");
  EXPECT_FALSE(root_.exists("c.txt"));
  // The code tells which side is missing: the target's folder gives "path not found", the source
  // itself "file not found".
  EXPECT_FALSE(pal::moveFile(u"C:\\b.txt", u"C:\\no\\b.txt", 0));
  EXPECT_EQ(pal::lastError(), ERROR_PATH_NOT_FOUND_);
  EXPECT_FALSE(pal::moveFile(u"C:\\gone.txt", u"C:\\x.txt", 0));
  EXPECT_EQ(pal::lastError(), ERROR_FILE_NOT_FOUND_);
}

TEST_F(PalFilesTest, FoldersCreateAndRemove) {
  ASSERT_TRUE(pal::createDirectory(u"C:\\d"));
  EXPECT_FALSE(pal::createDirectory(u"C:\\d"));
  EXPECT_EQ(pal::lastError(), ERROR_ALREADY_EXISTS_);
  root_.write("d/x", "");
  EXPECT_FALSE(pal::removeDirectory(u"C:\\d"));
  EXPECT_EQ(pal::lastError(), ERROR_DIR_NOT_EMPTY_);
  ASSERT_TRUE(pal::deleteFile(u"C:\\d\\x"));
  // A trailing backslash on the folder name is accepted.
  EXPECT_TRUE(pal::removeDirectory(u"C:\\d\\"));
}

TEST_F(PalFilesTest, TempFilesAreCreatedExclusivelyWithUniqueNames) {
  std::set<std::u16string> names;
  for (int i = 0; i < 50; ++i) {
    std::u16string name;
    ASSERT_TRUE(pal::createTempFile(u"C:\\", u"tvqlong", name));
    // Only the first three characters of the prefix are used: `tvqlong` becomes `tvq`, which with
    // `C:\` makes the 6 characters compared here.
    EXPECT_EQ(name.substr(0, 6), u"C:\\tvq");
    EXPECT_EQ(name.substr(name.size() - 4), u".tmp");
    // The file must exist when the call returns. Handing out only a name would let two callers end
    // up with the same one.
    EXPECT_NE(pal::getFileAttributes(name), INVALID_FILE_ATTRIBUTES_) << n(name);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
  std::u16string name;
  EXPECT_FALSE(pal::createTempFile(u"C:\\missing", u"x", name));
  // A missing folder is reported as ERROR_DIRECTORY_ here, not as the ERROR_PATH_NOT_FOUND_ that
  // `open` gives.
  EXPECT_EQ(pal::lastError(), ERROR_DIRECTORY_);
}

TEST_F(PalFilesTest, PermissionsAreAddedButNeverThroughALink) {
  root_.write("f.txt", "x");
  ASSERT_EQ(::chmod((root_ / "f.txt").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((root_ / "f.txt").c_str(), (root_ / "link").c_str()), 0);
  // Starts as true so that the check after the refusal proves the call itself set it to false.
  bool changed = true;
  EXPECT_FALSE(pal::addPermissions(u"C:\\link", 0044, changed));
  EXPECT_EQ(pal::lastError(), ERROR_ACCESS_DENIED_);
  EXPECT_FALSE(changed);
  // `changed` being true here also shows that the attempt through the link added nothing to its
  // target. The bits are added to those present: 0600 with 0044 gives 0644.
  ASSERT_TRUE(pal::addPermissions(u"C:\\f.txt", 0044, changed));
  EXPECT_TRUE(changed);
  struct stat st{};
  ASSERT_EQ(::stat((root_ / "f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_TRUE(pal::addPermissions(u"C:\\f.txt", 0004, changed));
  EXPECT_FALSE(changed) << "the bits were there";
}

TEST_F(PalFilesTest, FreeSpaceIsWhatStatvfsGivesTheCaller) {
  uint64_t bytes = 0;
  ASSERT_TRUE(pal::diskFreeSpace(u"C:\\", bytes));
  struct statvfs v{};
  ASSERT_EQ(::statvfs(root_.path().c_str(), &v), 0);
  // `f_bavail` counts the blocks an unprivileged caller may use, in units of `f_frsize`. The cast
  // comes before the multiplication so that the product is formed in 64 bits.
  const uint64_t expected = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
  // Other processes write meanwhile: allow 64 MiB of drift.
  EXPECT_LT(bytes > expected ? bytes - expected : expected - bytes, 64ull << 20);
  EXPECT_FALSE(pal::diskFreeSpace(u"C:\\nowhere\\", bytes));
  // On failure the output is set to 0, not left at the earlier value.
  EXPECT_EQ(bytes, 0u);
}

TEST_F(PalFilesTest, FoldersByNameLiveUnderTheRoot) {
  std::u16string path;
  ASSERT_TRUE(pal::tempDirectory(path));
  EXPECT_EQ(n(path), "C:\\tmp\\");
  EXPECT_TRUE(root_.exists("tmp"));
  ASSERT_TRUE(pal::systemDirectory(path));
  EXPECT_EQ(n(path), "C:\\usr\\lib\\");

  // The home folder is named after the effective user id, for example `home/1000` for user 1000.
  const std::string home = "home/" + std::to_string(::geteuid());
  // `$HOME` in the file stands for that home folder, and the comment line must be skipped. Only
  // the desktop is named here, so the documents folder falls back to its default name.
  root_.write(home + "/.config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  struct Row {
    int32_t csidl;
    std::string folder;
  } const rows[] = {
      {0x10, home + "/Schreibtisch"},     {0x05, home + "/Documents"},   {0x1A, home + "/.config"},
      {0x1C, home + "/.local/share"},     {0x23, "var/lib"},             {0x26, "opt"},
      {0x28, home},
  };
  for (const auto& row : rows) {
    // Without the create flag the call may succeed only for a folder that exists. `.config` is
    // already there because the file above was written into it; others may be missing until the
    // next call makes them.
    EXPECT_FALSE(pal::specialFolderPath(row.csidl, false, path) && !root_.exists(row.folder)) << row.csidl;
    ASSERT_TRUE(pal::specialFolderPath(row.csidl, true, path)) << row.csidl;
    std::string expected = "C:\\" + row.folder;
    for (char& c : expected)
      if (c == '/') c = '\\';
    EXPECT_EQ(n(path), expected) << row.csidl;
    EXPECT_TRUE(root_.exists(row.folder)) << row.csidl;
  }
  EXPECT_FALSE(pal::specialFolderPath(0x13, true, path));  // network neighbourhood: no counterpart
  EXPECT_EQ(pal::lastError(), ERROR_INVALID_PARAMETER_);
}

TEST_F(PalFilesTest, ThePickersPlacesAreTheUsersXdgFoldersThatExist) {
  const std::string home = "home/" + std::to_string(::geteuid());
  root_.write(home + "/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  root_.write(home + "/Fetched/a.txt", "a");
  // The desktop has no entry in the file, so this default folder has to exist for the lookup to
  // succeed. Unlike `specialFolderPath`, `userPlacePath` has no create flag.
  root_.write(home + "/Desktop/b.txt", "b");
  std::u16string path;
  ASSERT_TRUE(pal::userPlacePath(pal::UserPlace::eHome, path));
  EXPECT_EQ(n(path), "C:\\home\\" + std::to_string(::geteuid()));
  ASSERT_TRUE(pal::userPlacePath(pal::UserPlace::eDownloads, path));
  EXPECT_EQ(n(path), "C:\\home\\" + std::to_string(::geteuid()) + "\\Fetched");
  ASSERT_TRUE(pal::userPlacePath(pal::UserPlace::eDesktop, path));
  EXPECT_EQ(n(path), "C:\\home\\" + std::to_string(::geteuid()) + "\\Desktop");
  EXPECT_FALSE(pal::userPlacePath(pal::UserPlace::eDocuments, path)) << "a missing folder is no place";
  EXPECT_EQ(pal::lastError(), ERROR_FILE_NOT_FOUND_);
  EXPECT_FALSE(root_.exists(home + "/Documents")) << "and is not made";
}

TEST_F(PalFilesTest, RebootOperationsAreRecordedAndAppliedAtStart) {
  root_.write("del.txt", "x");
  root_.write("src.txt", "new");
  root_.write("dst.txt", "old");
  root_.write("keep.txt", "k");
  // An empty target means deletion. The calls only record their work, so even the missing
  // `gone.txt` is accepted here and fails later, when the list is applied.
  ASSERT_TRUE(pal::moveFile(u"C:\\del.txt", u"", MOVEFILE_DELAY_UNTIL_REBOOT_));
  ASSERT_TRUE(pal::moveFile(u"C:\\src.txt", u"C:\\dst.txt", MOVEFILE_DELAY_UNTIL_REBOOT_ | MOVEFILE_REPLACE_EXISTING_));
  ASSERT_TRUE(pal::moveFile(u"C:\\keep.txt", u"C:\\dst2.txt", MOVEFILE_DELAY_UNTIL_REBOOT_));
  ASSERT_TRUE(pal::moveFile(u"C:\\gone.txt", u"", MOVEFILE_DELAY_UNTIL_REBOOT_));
  EXPECT_TRUE(root_.exists("del.txt"));  // nothing happens before the start

  pal::RegKey key;
  ASSERT_EQ(pal::RegKey::open(pal::RegRoot::LocalMachine, pal::kSessionManagerKey, pal::reg::KEY_READ_, key), 0u);
  char16_t data[512] = {};
  uint32_t size = sizeof data, type = 0;
  ASSERT_EQ(key.queryValue(pal::kPendingRenamesValue, &type, data, &size), 0u);
  EXPECT_EQ(type, pal::reg::REG_MULTI_SZ_);
  std::u16string expected;
  for (const char16_t* s : {u"\\??\\C:\\del.txt", u"", u"\\??\\C:\\src.txt", u"!\\??\\C:\\dst.txt", u"\\??\\C:\\keep.txt",
                            u"\\??\\C:\\dst2.txt", u"\\??\\C:\\gone.txt", u""})
    expected += std::u16string(s) + u'\0';
  expected += u'\0';
  // `size` is in bytes, two for each character.
  EXPECT_EQ(std::u16string(data, size / 2), expected);

  std::vector<std::u16string> failures;
  ASSERT_TRUE(pal::applyPendingFileRenames(&failures));
  EXPECT_FALSE(root_.exists("del.txt"));
  EXPECT_EQ(root_.read("dst.txt"), "new");
  EXPECT_EQ(root_.read("dst2.txt"), "k");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(n(failures[0]), "C:\\gone.txt");
  // The earlier query stored the value's length in `size`, so the full capacity is set again. The
  // value must be gone even though one entry failed, or the list would be applied again at the
  // next start.
  size = sizeof data;
  EXPECT_EQ(key.queryValue(pal::kPendingRenamesValue, &type, data, &size), ERROR_FILE_NOT_FOUND_);
}

// Works on POSIX paths in the real `/tmp`, so the folders are removed by hand at the end.
TEST(PalLocations, UniqueFoldersArePrivateAndNew) {
  std::string a, b;
  ASSERT_TRUE(pal::createUniqueFolder("/tmp/tvq-unique-", a));
  ASSERT_TRUE(pal::createUniqueFolder("/tmp/tvq-unique-", b));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("/tmp/tvq-unique-", 0), 0u);
  // Six characters are added to the given prefix to make the name unique.
  EXPECT_EQ(a.size(), std::string("/tmp/tvq-unique-").size() + 6);
  struct stat st{};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string c;
  EXPECT_FALSE(pal::createUniqueFolder("/tvq-no-such-folder/x-", c));
  EXPECT_EQ(pal::lastError(), ERROR_PATH_NOT_FOUND_);
  ::rmdir(a.c_str());
  ::rmdir(b.c_str());
}

}  // namespace
