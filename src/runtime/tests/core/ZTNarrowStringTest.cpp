#include "runtime/core/ZTNarrowString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"

using zttest::narrow;

namespace {

std::string bytes(const ZTNarrowStringBase& s) { return std::string(s.data(), static_cast<size_t>(s.byteLength())); }

TEST(ZTUTF8StringBasics, CountsCharactersAndConvertsWideText) {
  ZTUTF8String s(u"a\u00E9\u20AC");
  EXPECT_EQ(bytes(s), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(s.byteLength(), 6);
  EXPECT_EQ(s.characterCount(), 3);
  EXPECT_EQ(ZTUTF8String(u"abcdef", 2).byteLength(), 2);
  ZTUTF8String chars("\xC3\xA9\xC3\xA9xyz", 2);
  EXPECT_EQ(bytes(chars), "\xC3\xA9\xC3\xA9") << "a count of characters, whole characters only";
  ZTUTF8String bounded("\xC3\xA9\xC3\xA9xyz", -1, 4);
  EXPECT_EQ(bytes(bounded), "\xC3\xA9") << "the bound leaves room for the terminator";
  s += "!";
  EXPECT_EQ(s.characterCount(), 4);
  s += s;
  EXPECT_EQ(bytes(s), "a\xC3\xA9\xE2\x82\xAC!a\xC3\xA9\xE2\x82\xAC!");
  EXPECT_EQ(std::u16string(ZTString(s).c_str()), u"a\u00E9\u20AC!a\u00E9\u20AC!");
  s.clear();
  EXPECT_EQ(s.isEmpty(), ZTStatus::eYes);
}

TEST(ZTUTF8StringCapacity, NeverCutsACharacter) {
  ZTUTF8String s("a\xC3\xA9");
  EXPECT_EQ(s.setNumBytesAllocated(3, 0).getCode(), ZTError::eNoError);
  EXPECT_EQ(s.capacity(), 4);
  EXPECT_EQ(bytes(s), "a\xC3\xA9");
  ZTUTF8String t("abc");
  t.setNumBytesAllocated(2, 0);
  EXPECT_EQ(bytes(t), "a");
  ZTUTF8String f("ab");
  f.setNumBytesAllocated(6, 'x');
  EXPECT_EQ(bytes(f), "ab");
  EXPECT_EQ(std::string(f.data(), 5), std::string("ab\0xx", 5)) << "the fill follows the terminator";
  EXPECT_EQ(f.setNumBytesAllocated(-1, 0).getCode(), ZTError::eBadParameter);
  f.setNumBytesAllocated(1, 0);
  EXPECT_EQ(f.capacity(), 1);
  EXPECT_EQ(f.byteLength(), 0);
}

TEST(ZTNarrowStringLock, WritableBufferLocksAgainstEdits) {
  zttest::LogCaptureScope log;
  ZTUTF8String s("x");
  char* b = s.getWritableBuffer(10);
  ASSERT_NE(b, nullptr);
  ASSERT_GE(s.capacity(), 10);
  EXPECT_TRUE(s.isLocked());
  EXPECT_EQ(s.assign("y", -1, -1).getCode(), ZTError::eNoAccess);
  EXPECT_EQ(s.setCapacity(20, 0).getCode(), ZTError::eNoAccess);
  EXPECT_EQ(narrow(s.assignWide(u"z").getMessage()).rfind("ZTUTF8String was already locked in ", 0), 0u);
  EXPECT_EQ(s.getWritableBuffer(5), nullptr);
  EXPECT_TRUE(log.capture->contains(u"ZTNarrowStringBase was already locked in "));
  std::memcpy(b, "hi\xC3\xA9", 5);
  s.releaseBuffer(-1);
  EXPECT_FALSE(s.isLocked());
  EXPECT_EQ(s.byteLength(), 4);
  EXPECT_EQ(s.characterCount(), 3);
}

TEST(ZTNarrowStringSecure, FlagSurvivesGrowthAndCopies) {
  ZTAsciiString s;
  s.setSecure(true);
  s = "short";
  s = "a much longer secret that needs new storage";
  EXPECT_TRUE(s.isSecure());
  ZTAsciiString copy(s);
  EXPECT_TRUE(copy.isSecure());
  ZTAsciiString plain("p");
  plain += s;
  EXPECT_TRUE(plain.isSecure());
  ZTString secret(true);
  secret.assign(u"pw");
  ZTUTF8String u;
  u.assign(secret);
  EXPECT_TRUE(u.isSecure());
  ZTAsciiString n;
  n = static_cast<const char*>(nullptr);
  EXPECT_EQ(bytes(n), "(null)");
}

TEST(ZTAsciiStringSearch, FindsAndReportsBadArguments) {
  zttest::LogCaptureScope log;
  const ZTAsciiString s("GET /path HTTP/1.1");
  EXPECT_EQ(s.find("HTTP"), 10);
  EXPECT_EQ(s.find("/", 5), 14);
  EXPECT_EQ(s.find("nope"), -1);
  EXPECT_EQ(s.find("x", s.byteLength()), -1);
  EXPECT_TRUE(log.capture->lines().empty()) << "a start equal to the length is quiet";
  EXPECT_EQ(s.find("x", s.byteLength() + 1), -1);
  EXPECT_TRUE(log.capture->contains(u"Bounds check failed in "));
  EXPECT_EQ(s.find(nullptr), -1);
  EXPECT_TRUE(log.capture->contains(u"NULL pointer in "));
  EXPECT_EQ(s.findOneOf(" /"), 3);
  EXPECT_EQ(s.findOneOf("#"), -1);
  EXPECT_EQ(s.findNotOneOf("GET "), 4);
  EXPECT_EQ(bytes(s.substr(4, 5)), "/path");
  EXPECT_EQ(bytes(s.substr(10)), "HTTP/1.1");
  EXPECT_EQ(s.substr(99).byteLength(), 0);
  EXPECT_EQ(s.compare("GET").getCode(), ZTStatus::eGreaterThan);
  EXPECT_EQ(s.compare("GET /path HTTP/1.1").getCode(), ZTStatus::eEqualTo);
  EXPECT_EQ(s.compare("GEZ", 2).getCode(), ZTStatus::eEqualTo);
  EXPECT_EQ(s.compare("x", -2).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(s.compare(nullptr).getCode(), ZTError::eNullPointer);
}

TEST(ZTAsciiStringFormat, BoundedAndTruncating) {
  ZTAsciiString s;
  ZTResult r = s.format(-1, "%d", 5);
  EXPECT_EQ(r.getCode(), ZTError::eSomeError);
  EXPECT_EQ(narrow(r.getMessage()).rfind("Not enough room in ", 0), 0u);
  EXPECT_EQ(s.format(32, "%s=%d %S", "port", 443, u"w\u00E9").getCode(), ZTError::eNoError);
  EXPECT_EQ(bytes(s), "port=443 w\xC3\xA9");
  EXPECT_EQ(s.capacity(), 33);
  EXPECT_EQ(s.format(4, "%s", "abcdefgh").getCode(), ZTStatus::eTruncated);
  EXPECT_EQ(bytes(s), "abcd");
  EXPECT_EQ(s.format(4, "%n", nullptr).getCode(), ZTError::eBadParameter);
  int32_t v = 0;
  EXPECT_EQ(ZTAsciiString(" 0x1f").toInt32(v, 16).getCode(), ZTError::eNoError);
  EXPECT_EQ(v, 31);
  EXPECT_EQ(ZTAsciiString("zz").toInt32(v).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(ZTAsciiString("1").toInt32(v, 1).getCode(), ZTError::eBadParameter);
}

}  // namespace
