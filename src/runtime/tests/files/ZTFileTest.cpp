#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/text/PalText.h"
#include "testsupport/TvqSysRoot.h"
#include "runtime/files/ZTFile.h"
#include "runtime/tests/TestSupport.h"

namespace {

using zttest::narrow;
namespace A = ZTFileAttributes;
namespace D = ZTFileDisposition;

class ZTFileTest : public ::testing::Test {
 protected:
  tvqtest::SysRoot root_;
};

TEST(ZTFileAttributeBits, ConvertBothWays) {
  const struct {
    uint32_t runtime;
    uint32_t win32;
  } toWin32[] = {
      {0, 0x80},           {A::eNormal, 0x80},     {A::eArchive, 0x20},  {A::eCompressed, 0x800},
      {A::eEncrypted, 0x4000}, {A::eHidden, 0x2},  {A::eReadOnly, 0x1},  {A::eSystem, 0x4},
      {A::eTemporary, 0x100}, {A::eDirectory, 0x02000000}, {A::eHidden | A::eReadOnly | A::eNormal, 0x3},
  };
  for (const auto& row : toWin32) EXPECT_EQ(ZTFile::toWin32Attributes(row.runtime), row.win32) << row.runtime;
  const struct {
    uint32_t win32;
    uint32_t runtime;
  } fromWin32[] = {
      {0x80, A::eNormal}, {0x10, A::eDirectory}, {0x12, A::eDirectory | A::eHidden}, {0x81, A::eReadOnly},
      {0x4927, A::eReadOnly | A::eHidden | A::eSystem | A::eArchive | A::eTemporary | A::eCompressed | A::eEncrypted},
  };
  for (const auto& row : fromWin32) EXPECT_EQ(ZTFile::fromWin32Attributes(row.win32), row.runtime) << row.win32;
}

TEST_F(ZTFileTest, OpenChecksItsPreconditions) {
  ZTFile f;
  EXPECT_EQ(f.isOpen(), ZTStatus::eNo);
  EXPECT_EQ(f.open(u"", 1, D::eOpenAlways, 0, 0).getCode(), ZTError::ePreconditionFailed);
  char byte;
  EXPECT_EQ(f.read(&byte, 1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(f.write("x", 1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(f.seek(0, 0).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(f.close().isError());

  ASSERT_FALSE(f.open(u"C:\\a.txt", 3, 99, 0, 0).isError());  // an unknown disposition opens always
  EXPECT_EQ(f.isOpen(), ZTStatus::eYes);
  EXPECT_EQ(f.open(u"C:\\a.txt", 3, D::eOpenAlways, 0, 0).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(f.read(&byte, 0).getCode(), ZTError::eBadParameter);
  bool end = false;
  uint32_t count = 99;
  ASSERT_FALSE(f.read(&byte, 1, &end, &count).isError());
  EXPECT_TRUE(end);
  EXPECT_EQ(count, 0u);

  ZTFile g;
  const ZTResult r = g.open(u"C:\\nowhere\\x", 1, D::eOpenExisting, 0, 0);
  EXPECT_EQ(r.getCode(), ZTError::eNotFound);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"CreateFile()"), std::u16string::npos);
  EXPECT_EQ(ZTFile().open(u"C:\\new.txt", 1, D::eCreateNew, A::eReadOnly, 0).getCode(), ZTError::eNoError);
  uint32_t bits = 0;
  ASSERT_FALSE(ZTFile::getAttributes(u"C:\\new.txt", bits).isError());
  EXPECT_EQ(bits, A::eReadOnly);
}

TEST_F(ZTFileTest, ReadLineEndsAtLfCrLfAndLoneCr) {
  const struct {
    const char* bytes;
    std::vector<std::string> lines;
  } rows[] = {
      {"ab\rcd\nef", {"ab", "cd", "ef"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\r", {""}},
      {"x\r", {"x"}},
      {"", {}},
      {"caf\xc3\xa9\n", {"caf\xc3\xa9"}},
  };
  for (const auto& row : rows) {
    root_.write("lines.txt", row.bytes);
    ZTFile f;
    ASSERT_FALSE(f.open(u"C:\\lines.txt", 1, D::eOpenExisting, 0, 1).isError());
    std::vector<std::string> got;
    ZTString line;
    ZTResult r;
    while (!(r = f.readLine(line)).isError()) got.push_back(pal::utf16ToUtf8(line.c_str()));
    EXPECT_EQ(got, row.lines) << row.bytes;
    EXPECT_EQ(r.getCode(), ZTError::eEnd);
    EXPECT_EQ(narrow(r.getMessage()), "ZTFile::readLine() - End of file reached");
  }
}

TEST_F(ZTFileTest, WriteTextTranslatesLineEndsOnlyInTextMode) {
  const struct {
    uint32_t flags;
    bool addLineEnd;
    const char* bytes;
  } rows[] = {
      {0, false, "a\rb\nc\r\nd"},
      {0, true, "a\rb\nc\r\nd\n"},
      {A::eTextMode, false, "a\r\nb\r\nc\r\nd"},
      {A::eTextMode, true, "a\r\nb\r\nc\r\nd\r\n"},
  };
  for (const auto& row : rows) {
    ZTFile f;
    ASSERT_FALSE(f.open(u"C:\\out.txt", 2, D::eCreateAlways, row.flags, 0).isError());
    ASSERT_FALSE(f.writeText(u"a\rb\nc\r\nd", row.addLineEnd).isError());
    ASSERT_FALSE(f.close().isError());
    EXPECT_EQ(root_.read("out.txt"), row.bytes) << row.flags << " " << row.addLineEnd;
  }
  ZTFile f;
  ASSERT_FALSE(f.open(u"C:\\out.txt", 2, D::eCreateAlways, 0, 0).isError());
  EXPECT_EQ(f.writeText(static_cast<const char16_t*>(nullptr), true).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(f.writeText(u"\u00e9", false).isError());
  f.close();
  EXPECT_EQ(root_.read("out.txt"), "\xc3\xa9");
}

TEST_F(ZTFileTest, FindFreeNameWithoutRotation) {
  ZTString name;
  ASSERT_FALSE(ZTFile::findFreeName(u"C:\\log_%02u.txt", 99, false, name).isError());
  EXPECT_EQ(narrow(name.c_str()), "C:\\log_00.txt");
  root_.write("log_00.txt", "");
  root_.write("log_01.txt", "");
  ASSERT_FALSE(ZTFile::findFreeName(u"C:\\log_%02u.txt", 99, false, name).isError());
  EXPECT_EQ(narrow(name.c_str()), "C:\\log_02.txt");
  // The limit itself is a usable index: 0 to 99 are 100 names.
  for (int i = 0; i < 99; ++i) root_.write("log_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt", "");
  ASSERT_FALSE(ZTFile::findFreeName(u"C:\\log_%02u.txt", 99, false, name).isError());
  EXPECT_EQ(narrow(name.c_str()), "C:\\log_99.txt");
  root_.write("log_99.txt", "");
  EXPECT_EQ(ZTFile::findFreeName(u"C:\\log_%02u.txt", 99, false, name).getCode(), ZTError::eTooMany);
  EXPECT_TRUE(root_.exists("log_00.txt"));
}

TEST_F(ZTFileTest, FindFreeNameWithRotationFreesTheNextName) {
  struct Step {
    std::vector<int> present;  // indexes with a file before the call (limit 3)
    int chosen;
    std::vector<int> after;    // indexes with a file after the call
  } const steps[] = {
      {{}, 0, {}},
      {{0}, 1, {0}},
      {{0, 2}, 1, {0}},          // the following index is deleted
      {{0, 1, 2}, 3, {1, 2}},    // after the limit the following index is 0
      {{0, 1, 2, 3}, 0, {2, 3}}, // all taken: index 0 is reused and 1 freed
  };
  for (const auto& step : steps) {
    for (int i = 0; i <= 3; ++i) std::filesystem::remove(root_ / ("r" + std::to_string(i) + ".dmp"));
    for (int i : step.present) root_.write("r" + std::to_string(i) + ".dmp", "");
    ZTString name;
    ASSERT_FALSE(ZTFile::findFreeName(u"C:\\r%u.dmp", 3, true, name).isError());
    EXPECT_EQ(narrow(name.c_str()), "C:\\r" + std::to_string(step.chosen) + ".dmp");
    std::vector<int> after;
    for (int i = 0; i <= 3; ++i)
      if (root_.exists("r" + std::to_string(i) + ".dmp")) after.push_back(i);
    EXPECT_EQ(after, step.after) << "chosen " << step.chosen;
  }
}

TEST_F(ZTFileTest, FindFreeNameTakesOneNumberOnly) {
  ZTString name;
  for (const char16_t* pattern : {u"C:\\%s_%02u", u"C:\\plain", u"C:\\%u_%u", u"C:\\%"})
    EXPECT_EQ(ZTFile::findFreeName(pattern, 9, false, name).getCode(), ZTError::eBadParameter) << narrow(pattern);
  ASSERT_FALSE(ZTFile::findFreeName(u"C:\\100%%_%u", 9, false, name).isError());
  EXPECT_EQ(narrow(name.c_str()), "C:\\100%_0");
}

TEST_F(ZTFileTest, WholeFileHelpers) {
  root_.write("a.txt", "12345");
  EXPECT_EQ(ZTFile::exists(u"C:\\a.txt").getCode(), ZTStatus::eYes);
  EXPECT_EQ(ZTFile::exists(u"C:\\*.txt").getCode(), ZTStatus::eYes);
  EXPECT_EQ(ZTFile::exists(u"C:\\*.doc").getCode(), ZTStatus::eNo);
  EXPECT_EQ(ZTFile::exists(u"").getCode(), ZTError::ePreconditionFailed);

  int64_t size = 0;
  ASSERT_FALSE(ZTFile::getFileSize(u"C:\\a.txt", size).isError());
  EXPECT_EQ(size, 5);
  EXPECT_EQ(ZTFile::getFileSize(u"C:\\none.txt", size).getCode(), ZTError::eNotFound);

  ASSERT_FALSE(ZTFile::copyFile(u"C:\\a.txt", u"C:\\b.txt", true).isError());
  EXPECT_EQ(ZTFile::copyFile(u"C:\\a.txt", u"C:\\b.txt", true).getCode(), ZTError::eExists);
  ASSERT_FALSE(ZTFile::move(u"C:\\b.txt", u"C:\\c.txt").isError());
  EXPECT_EQ(root_.read("c.txt"), "12345");
  EXPECT_EQ(ZTFile::move(u"C:\\c.txt", u"C:\\a.txt").getCode(), ZTError::eExists);
  // A target folder that is missing on a path longer than MAX_PATH reads as a path too long.
  const ZTString longTarget = ZTString(u"C:\\") + ZTString(u'x', 300) + u"\\c.txt";
  EXPECT_EQ(ZTFile::move(u"C:\\c.txt", longTarget).getCode(), ZTError::eTooLong);
  EXPECT_EQ(ZTFile::move(u"C:\\c.txt", u"C:\\no\\c.txt").getCode(), ZTError::eNotFound);
  ASSERT_FALSE(ZTFile::remove(u"C:\\c.txt").isError());
  EXPECT_EQ(ZTFile::remove(u"C:\\c.txt").getCode(), ZTError::eNotFound);

  ASSERT_FALSE(ZTFile::setAttributes(u"C:\\a.txt", A::eReadOnly).isError());
  EXPECT_EQ(ZTFile::remove(u"C:\\a.txt").getCode(), ZTError::eNoAccess);
  ASSERT_FALSE(ZTFile::setAttributes(u"C:\\a.txt", A::eNormal).isError());

  const ZTFileTime write{132224078455000000ull};
  ASSERT_FALSE(ZTFile::setFileTimes(u"C:\\a.txt", nullptr, &write).isError());
  ZTFileTime creation, access, written;
  ASSERT_FALSE(ZTFile::getFileTimes(u"C:\\a.txt", &creation, &access, &written).isError());
  EXPECT_EQ(written.value, write.value);
  EXPECT_NE(access.value, 0u);
  EXPECT_EQ(ZTFile::getFileTimes(u"C:\\none", nullptr, nullptr, nullptr).getCode(), ZTError::eNotFound);

  int64_t free = -1;
  ASSERT_FALSE(ZTFile::getDiskFreeSpace(u"C:\\a.txt", free).isError());
  EXPECT_GT(free, 0);
  EXPECT_EQ(ZTFile::getDiskFreeSpace(u"C:\\none\\a.txt", free).getCode(), ZTError::eNotFound);
  EXPECT_EQ(free, 0);
}

TEST_F(ZTFileTest, TempFileNames) {
  ZTString name;
  EXPECT_EQ(ZTFile::getTempFileName(u"", u"tvq", name).getCode(), ZTError::eBadParameter);
  ASSERT_FALSE(ZTFile::getTempFileName(u"C:\\", u"tvq", name).isError());
  EXPECT_EQ(ZTFile::exists(name).getCode(), ZTStatus::eYes);
  ZTString other;
  ASSERT_FALSE(ZTFile::makeTempFileName(u"C:\\", u"tvq", other).isError());
  EXPECT_NE(narrow(other.c_str()), narrow(name.c_str()));
  EXPECT_EQ(ZTFile::exists(other).getCode(), ZTStatus::eNo);
  EXPECT_EQ(ZTFile::getTempFileName(u"C:\\missing", u"tvq", name).getCode(), ZTError::eSomeError);
}

}  // namespace
