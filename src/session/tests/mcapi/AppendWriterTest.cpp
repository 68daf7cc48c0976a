/*
 * These tests pin down how AppendWriter adds formatted text to the end of a ZTString it is given.
 * Without a limit the string grows as needed; with one, the limit counts bytes of the whole
 * string, text already there and closing zero included. Each test writes through printf, then
 * checks the result code and the string itself, since a cut text is kept and reported at once.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/tests/LogRecorder.h"
#include "session/mcapi/AppendWriter.h"

namespace comm::mcapi {
namespace {

std::u16string text(const ZTString& s) { return s.c_str(); }

TEST(AppendWriter, AppendsBehindTheTextAndGrowsWithoutALimit) {
  ZTString target(u"ab");
  AppendWriter writer(target);
  EXPECT_FALSE(writer.printf(u"cd%d", 5).isError());
  const std::u16string longText(300, u'x');
  EXPECT_FALSE(writer.printf(u"%s", longText.c_str()).isError());
  EXPECT_EQ(text(target), u"abcd5" + longText);
  // 2 units at the start, 3 from "cd5" and 300 from the long text.
  EXPECT_EQ(target.length(), 305);
}

// A unit takes 2 bytes, so a limit of 12 has room for 6 units: 5 of text and the zero. "abc" then
// accepts only "xy" of "xyz", and the answer is eEnd.
TEST(AppendWriter, CutsAtTheByteLimitInWholeUnitsWithTheZeroInside) {
  const struct {
    const char16_t* start;
    uint32_t limit;
    const char16_t* appended;
    ZTResultCode code;
    const char16_t* expected;
  } cases[] = {
      {u"", 20, u"ABCDEFGHIJKLMNO", ZTError::eEnd, u"ABCDEFGHI"}, {u"abc", 12, u"xyz", ZTError::eEnd, u"abcxy"},
      {u"", 20, u"ABCDEFGHI", ZTError::eNoError, u"ABCDEFGHI"},  // exactly the limit, zero included
      {u"", 20, u"ABCDEFGH", ZTError::eNoError, u"ABCDEFGH"},     {u"abcdefghi", 20, u"x", ZTError::eEnd, u"abcdefghi"},
      {u"", 21, u"ABCDEFGHIJKLMNO", ZTError::eEnd, u"ABCDEFGHI"},  // an odd limit leaves its last byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", expected length "
                                    << std::u16string(c.expected).size());
    ZTString target(c.start);
    AppendWriter writer(target, c.limit);
    EXPECT_EQ(writer.printf(u"%s", c.appended).getCode(), c.code);
    EXPECT_EQ(text(target), c.expected);
    EXPECT_LE(static_cast<uint32_t>(target.length() + 1) * 2, c.limit);
  }
}

TEST(AppendWriter, AnEmptyOrInvalidFormatAddsNothing) {
  ZTString target(u"keep");
  AppendWriter writer(target, 64);
  EXPECT_EQ(writer.printf(u"%s", u"").getCode(), ZTError::eNoError);
  EXPECT_EQ(writer.printf(u"%n", nullptr).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(writer.printf(nullptr).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(text(target), u"keep");
}

TEST(AppendWriter, ATextTheStringCannotHoldIsCutToTheRoomItHasAndLogged) {
  auto log = zttest::LogRecorder::install();
  ZTString target(u"ab");
  // One unit stays reserved for the closing zero.
  const int32_t room = target.capacity() - target.length() - 1;
  AppendWriter writer(target);
  // A field width of 2^30 units needs 2^31 bytes, more than a signed 32-bit count can hold.
  EXPECT_EQ(writer.printf(u"%*d", 0x40000000, 7).getCode(), ZTError::eNoMemory);
  EXPECT_EQ(target.length(), 2 + room);
  EXPECT_TRUE(log->contains(u"AppendWriter::_grow: failed to allocate"));
  zttest::LogRecorder::uninstall();
}

}  // namespace
}  // namespace comm::mcapi
