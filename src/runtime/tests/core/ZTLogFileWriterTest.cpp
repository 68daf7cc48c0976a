/*
 * Runs the log file writer against real files and compares the exact bytes on disk. Each test gets
 * its own system root and holds the same file under two names: a native path, used to seed and
 * read it behind the writer's back, and a Windows path, which the writer is given. The cases cover
 * the byte order mark, line ends, length limits, sharing, truncation and closing during a write.
 */
#include "runtime/core/ZTLogFileWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "pal/files/PalFiles.h"
#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqSysRoot.h"

namespace {

// The writer takes Windows paths, so each test writes below a system root of its own.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<tvqtest::SysRoot>();
    path_ = root_->path() + "/test.log";
    std::u16string windows;
    // Without a Windows form of the path nothing else can run, so failure here stops the test
    // before its body.
    ASSERT_TRUE(pal::unmapPath(path_, windows)) << path_;
    wide_ = ZTString(windows.c_str());
  }
  void TearDown() override { root_.reset(); }
  // Reads through the native path while the writer may still be open, so tests see what has
  // reached the file without closing it first.
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void writeRaw(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }

  std::unique_ptr<tvqtest::SysRoot> root_;
  std::string path_;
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

TEST_F(LogFileTest, ANewLogIsClosedToOtherUsers) {
  ZTLogFileWriter w;
  ASSERT_TRUE(w.create(wide_.c_str()));
  namespace fs = std::filesystem;
  // Only the bits for other users are compared; owner and group bits are not judged.
  const fs::perms others = fs::status(path_).permissions() & fs::perms::others_all;
  EXPECT_EQ(others, fs::perms::none) << "log lines may name users, paths and addresses";
}

TEST_F(LogFileTest, LinesEndInCrLfAndLineFeedsAreTranslated) {
  ZTLogFileWriter w;
  ASSERT_TRUE(w.create(wide_.c_str()));
  EXPECT_TRUE(w.write(u"a\nb", false));
  EXPECT_TRUE(w.writeLine(u"-caf\u00E9"));
  // Only the line feed is translated, and a carriage return already there stays. So x, CR, LF, y
  // comes out as x, CR, CR, LF, y, plus the CR LF asked for at the end.
  EXPECT_TRUE(w.write(u"x\r\ny", true));
  // Empty and null text both report false and add no bytes, not even the requested line end.
  EXPECT_FALSE(w.write(u"", true));
  EXPECT_FALSE(w.write(nullptr, true));
  EXPECT_EQ(contents(), "\xEF\xBB\xBF" "a\r\nb-caf\xC3\xA9\r\nx\r\r\ny\r\n");
  w.close();
  EXPECT_FALSE(w.writeLine(u"closed"));
}

TEST_F(LogFileTest, ClosingWhileAnotherThreadLogsKeepsLinesWhole) {
  ZTLogFileWriter w;
  ASSERT_TRUE(w.create(wide_.c_str()));
  std::atomic<bool> started{false};
  std::thread logger([&] {
    // The first pass skips the open check, so a line is always tried and started is always set;
    // otherwise the wait below could spin forever.
    for (int i = 0; i < 200 && (i == 0 || w.isOpen()); ++i) {
      w.writeLine(u"line");
      started = true;
    }
  });
  while (!started) std::this_thread::yield();
  EXPECT_TRUE(w.close());
  logger.join();
  EXPECT_FALSE(w.writeLine(u"after"));
  const std::string text = contents();
  // The mark takes 3 bytes and "line" with CR LF takes 6, so at least one line must be there and
  // the rest must divide by 6.
  ASSERT_GE(text.size(), 3u + 6u);
  EXPECT_EQ((text.size() - 3) % 6, 0u) << "only whole lines";
  EXPECT_EQ(text.find("after"), std::string::npos);
}

TEST_F(LogFileTest, LongLinesAreCutWholeCharactersOnly) {
  ZTLogFileWriter w;
  ASSERT_TRUE(w.create(wide_.c_str()));
  w.write(std::u16string(3000, u'a').c_str(), false);
  EXPECT_EQ(contents().size(), 3u + 2047u);
  // Creating again empties the file, so the next size counts from the mark alone.
  ASSERT_TRUE(w.create(wide_.c_str()));
  // 2,046 ASCII bytes and a two-byte character: the character does not fit the 2,047 bytes.
  std::u16string text(2046, u'b');
  // U+00E9 takes two bytes in UTF-8, giving 2,048 in all, so it is dropped whole and 2,046 bytes
  // remain.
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

TEST_F(LogFileTest, TheFileIsSharedForReadingOnly) {
  ZTLogFileWriter first;
  ASSERT_TRUE(first.create(wide_.c_str()));
  ZTLogFileWriter second;
  EXPECT_FALSE(second.openForAppend(wide_.c_str())) << "a second writer of the same file is refused";
  pal::File reader;
  EXPECT_TRUE(reader.open(wide_.c_str(), pal::file::GENERIC_READ_, pal::file::FILE_SHARE_READ_ | pal::file::FILE_SHARE_WRITE_,
                          pal::file::OPEN_EXISTING_, 0))
      << "readers are let in";
  ASSERT_TRUE(first.create(wide_.c_str())) << "creating again closes the writer's own file first";
  EXPECT_TRUE(first.writeLine(u"x"));
  EXPECT_EQ(contents(), "\xEF\xBB\xBF" "x\r\n");
}

// A cut inside a character moves back to its start: in "abcd" plus a three-byte character, size 6
// falls after its second byte, so 4 bytes are kept. The last case holds nothing but continuation
// bytes, so there is no start to move back to; the call reports false and the file stays as it
// was.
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
      // The write position must follow the new end, or the plus sign would land beyond it.
      w.write(u"+", false);
      EXPECT_EQ(contents(), c.kept + "+") << "writing continues at the new end";
    }
  }
  ZTLogFileWriter closed;
  EXPECT_FALSE(closed.truncate(10));
}

}  // namespace
