// The clipboard record: its byte form as zlib and Python read it, the length cut, corrupt records
// and records that would inflate without bound.
#include "clipboard/CClipboardData.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "pal/wait/PalWait.h"
#include "testsupport/TvqShell.h"

namespace clipboarddatatest {

ZTContainer textContainer(const ZTString& text) {
  ZTContainer c;
  c.setString(kClipboardTextMember, text);
  return c;
}

ZTString roundTrip(const ZTString& text) {
  CClipboardData record;
  EXPECT_FALSE(record.encode(textContainer(text)).isError());
  ZTContainer back;
  EXPECT_EQ(record.decode(back).getCode(), ZTError::eNoError);
  ZTString out;
  back.getString(kClipboardTextMember, out);
  return out;
}

std::vector<uint8_t> inflated(const CClipboardData& record) {
  ZTMemBlock block;
  EXPECT_FALSE(record.getMemBlock(kClipboardTextDataMember, block).isError());
  std::vector<uint8_t> out(1 << 16);
  uLongf length = out.size();
  EXPECT_EQ(uncompress(out.data(), &length, block.data(), block.size()), Z_OK);
  out.resize(length);
  return out;
}

CClipboardData recordOf(const std::vector<uint8_t>& bytes) {
  CClipboardData record;
  record.setMemBlock(kClipboardTextDataMember, ZTMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size())));
  return record;
}

TEST(ClipboardDataTest, RecordIsCompressOfCountTextAndTerminator) {
  CClipboardData record;
  ASSERT_FALSE(record.encode(textContainer(u"Hi")).isError());
  EXPECT_EQ(inflated(record), (std::vector<uint8_t>{0, 0, 0, 3, 'H', 'i', 0}));
  // The default level, as compress() makes it: zlib's header 78 9C.
  ZTMemBlock block;
  record.getMemBlock(kClipboardTextDataMember, block);
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block.data()[0], 0x78);
  EXPECT_EQ(block.data()[1], 0x9C);
}

TEST(ClipboardDataTest, EmptyTextTravelsAsCountOneAndAZeroByte) {
  CClipboardData record;
  ASSERT_FALSE(record.encode(textContainer(u"")).isError());
  EXPECT_EQ(inflated(record), (std::vector<uint8_t>{0, 0, 0, 1, 0}));
  EXPECT_EQ(roundTrip(u""), ZTString(u""));
}

TEST(ClipboardDataTest, TextsComeBackAsTheyWent) {
  const ZTString cases[] = {u"plain", u"\u00e9t\u00e9 \u20ac", u"emoji \U0001F600 and \U00010348", u"two\r\nlines"};
  for (const ZTString& text : cases) EXPECT_EQ(roundTrip(text), text);
}

// Python's zlib inflates the record; the text is the runtime's UTF-8, which writes each half of a
// surrogate pair on its own, so Python reads it with surrogatepass.
TEST(ClipboardDataTest, PythonZlibReadsTheRecord) {
  CClipboardData record;
  ASSERT_FALSE(record.encode(textContainer(u"caf\u00e9 \U0001F600")).isError());
  ZTMemBlock block;
  record.getMemBlock(kClipboardTextDataMember, block);
  const std::string path = "/tmp/tvq-clipboard-record-" + std::to_string(pal::currentProcessId());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
  const char* script = R"PY(
import struct, sys, zlib
raw = zlib.decompress(open(sys.argv[1], "rb").read())
count = struct.unpack(">I", raw[:4])[0]
body = raw[4:4 + count]
text = body[:-1].decode("utf-8", "surrogatepass").encode("utf-16-le", "surrogatepass").decode("utf-16-le")
print(count == len(raw) - 4, body[-1] == 0, ascii(text))
)PY";
  std::string out;
  const bool ran = tvqtest::python(script, {path}, out);
  std::filesystem::remove(path);
  if (!ran) GTEST_SKIP() << "python3 is not installed";
  EXPECT_EQ(out, "True True 'caf\\xe9 \\U0001f600'\n");
}

TEST(ClipboardDataTest, LongTextIsCutToTheLimit) {
  const ZTString whole(u'a', CClipboardData::kMaxTextUnits);
  EXPECT_EQ(CClipboardData::limitText(whole).length(), CClipboardData::kMaxTextUnits);
  const ZTString longer(u'a', CClipboardData::kMaxTextUnits + 1);
  EXPECT_EQ(CClipboardData::limitText(longer), whole);
  EXPECT_EQ(roundTrip(CClipboardData::limitText(longer)), whole);
}

// A pair that the cut would split is dropped whole: half of it would reach the other side as a
// broken character.
TEST(ClipboardDataTest, CutNeverSplitsASurrogatePair) {
  ZTString text(u'a', CClipboardData::kMaxTextUnits - 1);
  text += u"\U0001F600";
  ASSERT_EQ(text.length(), CClipboardData::kMaxTextUnits + 1);
  EXPECT_EQ(CClipboardData::limitText(text), ZTString(u'a', CClipboardData::kMaxTextUnits - 1));
  ZTString fits(u'a', CClipboardData::kMaxTextUnits - 2);
  fits += u"\U0001F600";
  EXPECT_EQ(CClipboardData::limitText(fits), fits);
}

TEST(ClipboardDataTest, RecordsThatAreNotZlibDataAreRefused) {
  const std::vector<std::vector<uint8_t>> cases = {
      {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'},
      {},
      {0x78, 0x9C, 0x01, 0x02},  // a header and then nonsense
  };
  for (const auto& bytes : cases) {
    ZTContainer text;
    EXPECT_EQ(recordOf(bytes).decode(text).getCode(), ZTError::eBadFormat);
    EXPECT_NE(text.isMember(kClipboardTextMember), ZTStatus::eYes);
  }
  CClipboardData missing;
  ZTContainer text;
  EXPECT_EQ(missing.decode(text).getCode(), ZTError::eBadFormat);
}

// 16 MiB of zeroes compress to some kilobytes: decoding stops at its cap instead of inflating it.
TEST(ClipboardDataTest, InflateStopsAtItsCap) {
  std::vector<uint8_t> zeroes(16u << 20, 0);
  std::vector<uint8_t> bomb(compressBound(zeroes.size()));
  uLongf length = bomb.size();
  ASSERT_EQ(compress(bomb.data(), &length, zeroes.data(), zeroes.size()), Z_OK);
  bomb.resize(length);
  ZTContainer text;
  EXPECT_EQ(recordOf(bomb).decode(text).getCode(), ZTError::eNoMemory);
  // At the cap itself a record still decodes.
  ZTString longest(u'\u20ac', CClipboardData::kMaxTextUnits);
  EXPECT_EQ(roundTrip(longest), longest);
}

}  // namespace clipboarddatatest
