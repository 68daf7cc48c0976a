// Folder-tree calls through descriptors: links are refused rather than followed, temporary files
// are new each time, renames replace files but never folders, free space is known.
#include <gtest/gtest.h>

#include "pal/files/PalTree.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

TEST(PalTreeTest, FoldersBelowARootNeverFollowLinks) {
  tvqtest::TempFolder root{"tvq-paltree"}, outside{"tvq-paltree-out"};
  ASSERT_TRUE(tvqtest::shellRun("ln -s " + outside.path() + " " + root.file("link")));
  pal::TreeDir top, below;
  ASSERT_TRUE(top.openRoot(root.path()));
  // The last argument asks for missing folders to be made. Neither a nor a/b exists yet, so one
  // call has to make both levels, and the shell confirms the result from outside.
  EXPECT_TRUE(below.openBelow(top, {"a", "b"}, true));
  EXPECT_TRUE(tvqtest::shellRun("test -d " + root.file("a/b")));
  EXPECT_FALSE(below.openBelow(top, {"link"}, true));
  EXPECT_FALSE(below.openBelow(top, {"link", "x"}, true));
  // Each list entry must be one plain name. a/b exists by now, yet it is refused when given as a
  // single entry, just as the step up to the parent is.
  EXPECT_FALSE(below.openBelow(top, {".."}, true));
  EXPECT_FALSE(below.openBelow(top, {"a/b"}, true));
  EXPECT_FALSE(tvqtest::shellRun("test -e " + outside.file("x")));
}

TEST(PalTreeTest, TemporaryFilesAreNewAndRenamesReplaceOnlyFiles) {
  tvqtest::TempFolder root{"tvq-paltree"};
  pal::TreeDir dir;
  ASSERT_TRUE(dir.openRoot(root.path()));
  pal::TreeFile first, second;
  std::string a, b;
  ASSERT_TRUE(first.createTemp(dir, "rep", a));
  ASSERT_TRUE(second.createTemp(dir, "rep", b));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 3), "rep");
  EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
  ASSERT_TRUE(first.write("abc", 3));
  // Time and read-only mode are set while the file still has its temporary name. The lookup after
  // the rename finds both under the new name, so they travel with the file.
  ASSERT_TRUE(first.setTimeAndMode(1000000000, true));
  root.write("old", {'o'});
  ASSERT_TRUE(pal::treeRename(dir, a, "old"));
  EXPECT_EQ(root.read("old"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  pal::TreeEntry entry;
  ASSERT_TRUE(pal::treeLookup(dir, "old", entry));
  EXPECT_TRUE(entry.exists && entry.isRegular && entry.readOnly);
  EXPECT_EQ(entry.mtimeSeconds, 1000000000);
  ASSERT_TRUE(tvqtest::shellRun("mkdir " + root.file("folder")));
  EXPECT_FALSE(pal::treeRename(dir, b, "folder"));
  // A missing name is not a failed lookup: the call succeeds and the answer is in entry.exists.
  ASSERT_TRUE(pal::treeLookup(dir, "missing", entry));
  EXPECT_FALSE(entry.exists);
  uint64_t free = 0;
  EXPECT_TRUE(pal::treeFreeBytes(dir, free));
  EXPECT_GT(free, 0u);
}

TEST(PalTreeTest, LocalFoldersAreMadeWithTheirParentsAndLinksAreSeenAsLinks) {
  tvqtest::TempFolder root{"tvq-paltree"};
  // Starts as the opposite of the expected answer, so the check below passes only if the call
  // writes it.
  bool existed = true;
  ASSERT_TRUE(pal::makeLocalFolders(root.file("x/y/z/"), existed));
  EXPECT_FALSE(existed);
  ASSERT_TRUE(pal::makeLocalFolders(root.file("x/y"), existed));
  EXPECT_TRUE(existed);
  ASSERT_TRUE(tvqtest::shellRun("ln -s " + root.file("x") + " " + root.file("l")));
  pal::TreeEntry entry;
  ASSERT_TRUE(pal::pathLookup(root.file("l"), entry));
  EXPECT_TRUE(entry.isLink);
  std::vector<std::string> names;
  // The same link that pathLookup describes is refused as a folder to list, although it leads to a
  // real one. Listed from its parent it is an ordinary name, and l comes before x.
  EXPECT_FALSE(pal::listFolder(root.file("l"), names));
  ASSERT_TRUE(pal::listFolder(root.path(), names));
  EXPECT_EQ(names, (std::vector<std::string>{"l", "x"}));
  pal::TreeFile file;
  EXPECT_FALSE(file.openRead(root.file("l")));
}

}  // namespace
