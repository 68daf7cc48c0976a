#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testsupport/TvqSysRoot.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/files/ZTFile.h"
#include "runtime/files/ZTFileFind.h"
#include "runtime/tests/TestSupport.h"

namespace {

using zttest::narrow;

class ZTDirectoryTest : public ::testing::Test {
 protected:
  tvqtest::SysRoot root_;
};

TEST_F(ZTDirectoryTest, ExistsTellsFoldersFromFilesAndMissingPaths) {
  root_.write("d/f.txt", "");
  const struct {
    const char16_t* path;
    ZTResultCode code;
  } rows[] = {
      {u"C:\\d", ZTStatus::eYes},        {u"C:\\\\d\\\\", ZTStatus::eYes}, {u"C:\\", ZTStatus::eYes},
      {u"C:\\d\\f.txt", ZTStatus::eNo},  {u"C:\\missing", ZTStatus::eNo}, {u"C:\\d\\f.txt\\x", ZTStatus::eNo},
      {u"", ZTError::ePreconditionFailed},
  };
  for (const auto& row : rows) {
    const ZTResult r = ZTDirectory::exists(row.path);
    EXPECT_EQ(r.getCode(), row.code) << narrow(row.path);
    if (row.code == ZTStatus::eNo) {
      EXPECT_EQ(r.message().length(), 0) << "no system text for " << narrow(row.path);
    }
  }
}

TEST_F(ZTDirectoryTest, CreateAndCreatePath) {
  ASSERT_FALSE(ZTDirectory::create(u"C:\\one").isError());
  EXPECT_EQ(ZTDirectory::create(u"C:\\one").getCode(), ZTError::eExists);
  EXPECT_EQ(ZTDirectory::create(u"C:\\no\\two").getCode(), ZTError::eNotFound);
  ASSERT_FALSE(ZTDirectory::createPath(u"C:\\a\\b\\c\\").isError());
  EXPECT_TRUE(root_.exists("a/b/c"));
  ASSERT_FALSE(ZTDirectory::createPath(u"C:\\a\\b\\c").isError());  // existing: nothing to do
  root_.write("file", "");
  EXPECT_TRUE(ZTDirectory::createPath(u"C:\\file\\sub").isError());
  EXPECT_EQ(ZTDirectory::remove(u"C:\\a").getCode(), ZTError::eSomeError);  // not empty
  ASSERT_FALSE(ZTDirectory::remove(u"C:\\one").isError());
}

TEST_F(ZTDirectoryTest, RemoveTreeRemovesEverything) {
  root_.write("t/a.txt", "");
  root_.write("t/.hidden", "");
  root_.write("t/s/b.txt", "");
  root_.write("t/s/u/c.txt", "");
  ASSERT_FALSE(ZTDirectory::removeTree(u"C:\\t").isError());
  EXPECT_FALSE(root_.exists("t"));
}

TEST_F(ZTDirectoryTest, RemoveTreeRemovesLinksNotWhatTheyPointTo) {
  root_.write("outside/precious.txt", "keep");
  root_.write("t/a.txt", "");
  std::filesystem::create_directory_symlink(root_ / "outside", root_ / "t/link");
  ASSERT_FALSE(ZTDirectory::removeTree(u"C:\\t").isError());
  EXPECT_FALSE(root_.exists("t"));
  EXPECT_EQ(root_.read("outside/precious.txt"), "keep");
}

TEST_F(ZTDirectoryTest, RemoveTreeReportsEveryFailureAndRemovesTheRest) {
  root_.write("t/keep1.txt", "");
  root_.write("t/s/keep2.txt", "");
  root_.write("t/s/gone.txt", "");
  root_.write("t/gone.txt", "");
  ASSERT_FALSE(ZTFile::setAttributes(u"C:\\t\\keep1.txt", ZTFileAttributes::eReadOnly).isError());
  ASSERT_FALSE(ZTFile::setAttributes(u"C:\\t\\s\\keep2.txt", ZTFileAttributes::eReadOnly).isError());

  const ZTResult r = ZTDirectory::removeTree(u"C:\\t");
  EXPECT_EQ(r.getCode(), ZTError::eSomeError);
  const std::string message = narrow(r.getMessage());
  for (const char* part : {"Unable to delete file C:\\t\\keep1.txt, error 2006", "Unable to delete file C:\\t\\s\\keep2.txt, error 2006",
                           "ZTDirectory::remove(C:\\t\\s\\) error 2001", "ZTDirectory::remove(C:\\t\\) error 2001"})
    EXPECT_NE(message.find(part), std::string::npos) << part << " missing in\n" << message;
  EXPECT_FALSE(root_.exists("t/gone.txt"));
  EXPECT_FALSE(root_.exists("t/s/gone.txt"));
  EXPECT_TRUE(root_.exists("t/keep1.txt"));
  EXPECT_TRUE(root_.exists("t/s/keep2.txt"));
}

TEST_F(ZTDirectoryTest, FoldersOfTheProcess) {
  ZTString path;
  ASSERT_FALSE(ZTDirectory::getTempPath(path).isError());
  EXPECT_EQ(narrow(path.c_str()), "C:\\tmp\\");
  ASSERT_FALSE(ZTDirectory::getSystemDirectory(path).isError());
  EXPECT_EQ(narrow(path.c_str()), "C:\\usr\\lib\\");
  ASSERT_FALSE(ZTDirectory::createPath(u"C:\\work").isError());
  ASSERT_FALSE(ZTDirectory::setCurrentDirectory(u"C:\\work").isError());
  ASSERT_FALSE(ZTDirectory::getCurrentDirectory(path).isError());
  EXPECT_EQ(narrow(path.c_str()), "C:\\work\\");
  EXPECT_EQ(ZTDirectory::setCurrentDirectory(u"C:\\none").getCode(), ZTError::eNotFound);
}

TEST_F(ZTDirectoryTest, FileFindEnumerates) {
  root_.write("f/a.txt", "");
  root_.write("f/b.txt", "");
  root_.write("f/c.log", "");
  ZTFileFind find(u"C:\\f", u"*.txt");
  EXPECT_EQ(find.isOpen(), ZTStatus::eNo);
  uint32_t bits = 0;
  EXPECT_EQ(find.getAttributes(bits).getCode(), ZTError::ePreconditionFailed);
  std::set<std::string> names;
  ZTString name;
  ZTResult r;
  while (!(r = find.getNext(name)).isError()) {
    names.insert(narrow(name.c_str()));
    ASSERT_FALSE(find.getAttributes(bits).isError());
    EXPECT_EQ(bits, ZTFileAttributes::eNormal);
  }
  EXPECT_EQ(r.getCode(), ZTError::eEnd);
  EXPECT_EQ(narrow(r.getMessage()), "ZTFileFind::getNext() - No more files to find");
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(find.getFirst(name).getCode(), ZTError::eExists);
  ASSERT_FALSE(find.close().isError());
  EXPECT_EQ(find.isOpen(), ZTStatus::eNo);

  EXPECT_EQ(ZTFileFind(u"", u"*").getFirst(name).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(ZTFileFind(u"C:\\f", u"").getFirst(name).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(ZTFileFind(u"C:\\none", u"*.*").getFirst(name).getCode(), ZTError::eNotFound);
}

}  // namespace
