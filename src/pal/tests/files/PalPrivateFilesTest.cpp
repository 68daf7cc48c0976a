// Owner-only folders and files under a temporary system root: what is made is owner-only, what
// is found is narrowed, and a symbolic link in place of the folder or the file is never followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalPrivateFiles.h"
#include "testsupport/TvqSysRoot.h"

namespace {

// `lstat` looks at a link itself and not at its target. On failure the result is a value no masked
// mode can reach, so a missing file never passes as a matching mode.
uint32_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0xFFFFFFFFu;
}

// Copies the characters without a terminating zero.
std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class PalPrivateFilesTest : public ::testing::Test {
 protected:
  tvqtest::SysRoot root_;
};

TEST_F(PalPrivateFilesTest, FoldersAreMadeOwnerOnlyAndFoundOnesNarrowed) {
  ASSERT_TRUE(pal::ensurePrivateDirectory(u"C:\\queue"));
  EXPECT_EQ(modeOf(root_ / "queue"), 0700u);
  // Opens the folder to others so that the second call has something to take away: 0755 has to
  // become 0700.
  ASSERT_EQ(::chmod((root_ / "queue").c_str(), 0755), 0);
  ASSERT_TRUE(pal::ensurePrivateDirectory(u"C:\\queue")) << "a folder that exists is taken";
  EXPECT_EQ(modeOf(root_ / "queue"), 0700u) << "and loses what others could do in it";
}

TEST_F(PalPrivateFilesTest, ALinkInPlaceOfTheFolderIsRefused) {
  root_.write("elsewhere/keep", "x");
  ASSERT_EQ(::symlink((root_ / "elsewhere").c_str(), (root_ / "queue").c_str()), 0);
  EXPECT_FALSE(pal::ensurePrivateDirectory(u"C:\\queue"));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_ACCESS_DENIED_);
  // Had the link been followed, its target would have been narrowed to 0700.
  EXPECT_NE(modeOf(root_ / "elsewhere"), 0700u) << "the link's target is left alone";
  root_.write("plain", "not a folder");
  EXPECT_FALSE(pal::ensurePrivateDirectory(u"C:\\plain"));
}

TEST_F(PalPrivateFilesTest, FilesRoundTripOwnerOnly) {
  ASSERT_TRUE(pal::ensurePrivateDirectory(u"C:\\queue"));
  std::vector<uint8_t> read;
  EXPECT_FALSE(pal::readPrivateFile(u"C:\\queue\\queue.xml", read));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_FILE_NOT_FOUND_);
  // The texts differ in length, so the read shows that the second write replaced the first
  // entirely.
  const std::vector<uint8_t> first = bytes("<first/>"), second = bytes("<second, longer/>");
  ASSERT_TRUE(pal::writePrivateFile(u"C:\\queue\\queue.xml", first.data(), first.size()));
  ASSERT_TRUE(pal::writePrivateFile(u"C:\\queue\\queue.xml", second.data(), second.size()));
  EXPECT_EQ(modeOf(root_ / "queue/queue.xml"), 0600u);
  ASSERT_TRUE(pal::readPrivateFile(u"C:\\queue\\queue.xml", read));
  EXPECT_EQ(read, second);
  // The neighbouring name with `.new` must be gone once a write has succeeded.
  EXPECT_FALSE(root_.exists("queue/queue.xml.new")) << "nothing of the write is left beside it";
}

TEST_F(PalPrivateFilesTest, ALinkInPlaceOfTheFileIsNeitherReadNorWrittenThrough) {
  ASSERT_TRUE(pal::ensurePrivateDirectory(u"C:\\queue"));
  root_.write("secret", "someone else's");
  // The link sits under the very name that is read and written below.
  ASSERT_EQ(::symlink((root_ / "secret").c_str(), (root_ / "queue/queue.xml").c_str()), 0);
  std::vector<uint8_t> read;
  EXPECT_FALSE(pal::readPrivateFile(u"C:\\queue\\queue.xml", read));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_ACCESS_DENIED_);
  // A refused read hands over no bytes of the link's target.
  EXPECT_TRUE(read.empty());
  const std::vector<uint8_t> data = bytes("<mine/>");
  // Reading refuses the link, but writing succeeds, because it puts a new file in the link's
  // place. The later read works for the same reason: the name now belongs to a regular file.
  ASSERT_TRUE(pal::writePrivateFile(u"C:\\queue\\queue.xml", data.data(), data.size()));
  EXPECT_EQ(root_.read("secret"), "someone else's") << "the link was replaced, not written through";
  ASSERT_TRUE(pal::readPrivateFile(u"C:\\queue\\queue.xml", read));
  EXPECT_EQ(read, data);
}

}  // namespace
