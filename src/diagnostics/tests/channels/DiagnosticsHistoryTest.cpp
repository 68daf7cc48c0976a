#include "diagnostics/channels/DiagnosticsHistory.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "diagnostics/channels/Compressor.h"
#include "pal/files/PalFiles.h"
#include "testsupport/TvqSysRoot.h"

namespace {

void appendRecord(std::vector<uint8_t>& file, const std::string& block) {
  file.insert(file.end(), block.begin(), block.end());
  const uint32_t n = static_cast<uint32_t>(block.size());
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

std::vector<std::string> texts(const std::vector<ZTMemBlock>& blocks) {
  std::vector<std::string> out;
  for (const ZTMemBlock& b : blocks) out.emplace_back(reinterpret_cast<const char*>(b.data()), b.size());
  return out;
}

TEST(DiagnosticsHistoryTest, WalkReplaysTheNewestWithinTheBudgetOldestFirst) {
  std::vector<uint8_t> file;
  appendRecord(file, "first");
  appendRecord(file, "second");
  appendRecord(file, "third");
  EXPECT_EQ(texts(DiagnosticsHistory::walk(file.data(), file.size())),
            (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(texts(DiagnosticsHistory::walk(file.data(), file.size(), 11)), (std::vector<std::string>{"second", "third"}));
  EXPECT_TRUE(DiagnosticsHistory::walk(file.data(), file.size(), 4).empty());
}

TEST(DiagnosticsHistoryTest, ShortFilesAndBadLengthsStopTheWalk) {
  for (size_t size = 0; size < 4; ++size) {
    const std::vector<uint8_t> bytes(size, 0);
    EXPECT_TRUE(DiagnosticsHistory::walk(bytes.data(), bytes.size()).empty()) << size;
  }
  std::vector<uint8_t> file;
  appendRecord(file, "kept");
  std::vector<uint8_t> bad = {'x', 'y'};
  bad.insert(bad.end(), {0xff, 0xff, 0x00, 0x00});  // reaches before the start
  std::vector<uint8_t> both = bad;
  both.insert(both.end(), file.begin(), file.end());
  EXPECT_EQ(texts(DiagnosticsHistory::walk(both.data(), both.size())), (std::vector<std::string>{"kept"}));
  std::vector<uint8_t> huge(8, 0);
  huge.insert(huge.end(), {0xff, 0xff, 0xff, 0xff});
  EXPECT_TRUE(DiagnosticsHistory::walk(huge.data(), huge.size()).empty());
}

TEST(DiagnosticsHistoryTest, FileIsPrivateAndKeepsPublishingOrder) {
  tvqtest::SysRoot root;
  DiagnosticsHistory history(DiagnosticsHistory::pathFor(42));
  ASSERT_FALSE(history.path().empty());
  EXPECT_NE(history.path().find(u"Orvane\\Tessaly\\TVQTemp_Dir\\PQT_42_D345F19C-060B-4b3b-A3AF-5EF40E269363.tmp"),
            std::u16string::npos);
  ASSERT_FALSE(history.append(ZTMemBlock("one", 3)).isError());
  ASSERT_FALSE(history.append(ZTMemBlock("two", 3)).isError());
  std::vector<ZTMemBlock> blocks;
  ASSERT_FALSE(history.read(blocks).isError());
  EXPECT_EQ(texts(blocks), (std::vector<std::string>{"one", "two"}));
  std::string posix;
  ASSERT_TRUE(pal::mapPath(history.path(), posix));
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(posix).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(fs::path(posix).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  history.remove();
  EXPECT_FALSE(fs::exists(posix));
  EXPECT_EQ(history.read(blocks).getCode(), ZTError::eNotFound);
  EXPECT_EQ(DiagnosticsHistory(u"").append(ZTMemBlock("x", 1)).getCode(), ZTError::eNotInitialized);
}

TEST(DiagnosticsHistoryTest, HistoryRefusesALinkInPlaceOfItsFolder) {
  tvqtest::SysRoot root;
  DiagnosticsHistory history(DiagnosticsHistory::pathFor(7));
  std::string posix;
  ASSERT_TRUE(pal::mapPath(history.path(), posix));
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(posix).parent_path();
  fs::create_directories(folder.parent_path());
  fs::create_directories(root / "elsewhere");
  fs::create_symlink(root / "elsewhere", folder);
  EXPECT_EQ(history.append(ZTMemBlock("x", 1)).getCode(), ZTError::eNoAccess);
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST(CompressorTest, RoundTripAndGrowthPastTwentyTimes) {
  auto block = std::make_shared<ZTMemBlock>();
  block->resize(100000);
  std::memset(block->data(), 'a', block->size());
  const ZTMemBlock original = *block;
  ASSERT_FALSE(Compressor::compress(block).isError());
  EXPECT_LT(block->size() * 20, original.size());
  ASSERT_FALSE(Compressor::uncompress(block).isError());
  EXPECT_EQ(*block, original);
}

TEST(CompressorTest, RefusesWhatIsNotZlibAndWhatInflatesPastTheCap) {
  std::shared_ptr<ZTMemBlock> none;
  EXPECT_EQ(Compressor::compress(none).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(Compressor::uncompress(none).getCode(), ZTError::ePreconditionFailed);
  auto plain = std::make_shared<ZTMemBlock>("not zlib at all", 15);
  const auto before = plain;
  EXPECT_EQ(Compressor::uncompress(plain).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(plain, before);
  constexpr uint32_t kCap = 1u << 20;
  auto bomb = std::make_shared<ZTMemBlock>();
  bomb->resize(kCap + 1);
  std::memset(bomb->data(), 0, bomb->size());
  ASSERT_FALSE(Compressor::compress(bomb).isError());
  const auto compressed = bomb;
  EXPECT_EQ(Compressor::uncompress(bomb, 0, kCap).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(bomb, compressed);
  ASSERT_FALSE(Compressor::uncompress(bomb, 0, kCap + 1).isError());
  EXPECT_EQ(bomb->size(), kCap + 1);
}

}  // namespace
