#include "runtime/core/ZTLogFileWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/core/ZTString.h"

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tvq-logfile-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/test.log";
    wide_ = ZTString(path_.c_str());
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void writeRaw(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }

  std::string dir_, path_;
  ZTString wide_;
};

TEST_F(LogFileTest, CreateReplacesAndWritesTheMark) {
  writeRaw("old content");
  ZTLogFileWriter w;
  EXPECT_EQ(w.getSize(), 0u) << "a closed writer has no size";
  ASSERT_TRUE(w.create(wide_.c_str()));
  EXPECT_EQ(contents(), "\xEF\xBB\xBF");
  EXPECT_EQ(w.getSize(), 3u);
  EXPECT_FALSE(w.create(nullptr));
}

TEST_F(LogFileTest, LinesEndInCrLfAndLineFeedsAreTranslated) {
  ZTLogFileWriter w;
  ASSERT_TRUE(w.create(wide_.c_str()));
  EXPECT_TRUE(w.write(u"a\nb", false));
  EXPECT_TRUE(w.writeLine(u"-caf\u00E9"));
  EXPECT_TRUE(w.write(u"x\r\ny", true));
  EXPECT_FALSE(w.write(u"", true));
  EXPECT_FALSE(w.write(nullptr, true));
  EXPECT_EQ(contents(), "\xEF\xBB\xBF" "a\r\nb-caf\xC3\xA9\r\nx\r\r\ny\r\n");
  w.close();
  EXPECT_FALSE(w.writeLine(u"closed"));
}

TEST_F(LogFileTest, LongLinesAreCutWholeCharactersOnly) {
  ZTLogFileWriter w;
  ASSERT_TRUE(w.create(wide_.c_str()));
  w.write(std::u16string(3000, u'a').c_str(), false);
  EXPECT_EQ(contents().size(), 3u + 2047u);
  ASSERT_TRUE(w.create(wide_.c_str()));
  // 2,046 ASCII bytes and a two-byte character: the character does not fit the 2,047 bytes.
  std::u16string text(2046, u'b');
  text += u"\u00E9";
  w.write(text.c_str(), false);
  EXPECT_EQ(contents().size(), 3u + 2046u);
}

TEST_F(LogFileTest, AppendKeepsTheOldContent) {
  ZTLogFileWriter w;
  EXPECT_FALSE(w.openForAppend(wide_.c_str())) << "appending needs an existing file";
  EXPECT_FALSE(w.isOpen());
  writeRaw("\xEF\xBB\xBF" "first\r\n");
  ASSERT_TRUE(w.openForAppend(wide_.c_str()));
  w.writeLine(u"second");
  EXPECT_EQ(contents(), "\xEF\xBB\xBF" "first\r\nsecond\r\n");
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(w.close()) << "closing a closed writer succeeds";
}

TEST_F(LogFileTest, TruncateNeverSplitsACharacter) {
  struct Case {
    std::string bytes;
    uint64_t size;
    bool ok;
    std::string kept;
  } cases[] = {
      {"abcd\xC3\xA9xyz", 5, true, "abcd"},                    // first dropped byte is the second of a pair
      {"abcd\xE2\x82\xAC" "xyz", 6, true, "abcd"},              // inside a three-byte character
      {"abcd\xE2\x82\xAC" "xyz", 7, true, "abcd\xE2\x82\xAC"},  // on a boundary
      {"abcdefgh", 6, true, "abcdef"},
      {"ab", 1, true, "a"},                                       // under four bytes: cut as asked
      {"\x80\x80\x80\x80\x80\x80", 4, false, "\x80\x80\x80\x80\x80\x80"},
  };
  for (const auto& c : cases) {
    writeRaw(c.bytes);
    ZTLogFileWriter w;
    ASSERT_TRUE(w.openForAppend(wide_.c_str()));
    EXPECT_EQ(w.truncate(c.size), c.ok) << c.size;
    EXPECT_EQ(contents(), c.kept) << c.size;
    if (c.ok) {
      w.write(u"+", false);
      EXPECT_EQ(contents(), c.kept + "+") << "writing continues at the new end";
    }
  }
  ZTLogFileWriter closed;
  EXPECT_FALSE(closed.truncate(10));
}

}  // namespace
