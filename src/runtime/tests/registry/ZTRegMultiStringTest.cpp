#include "runtime/registry/ZTRegMultiString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"

using zttest::bytes;
using zttest::hex;
using zttest::narrow;

namespace {

ZTRegMultiString listOf(std::initializer_list<const char16_t*> texts) {
  ZTRegMultiString list;
  for (const char16_t* t : texts) list.append(ZTString(t));
  return list;
}

std::vector<std::u16string> strings(const ZTRegMultiString& list) {
  std::vector<std::u16string> out;
  for (const ZTString& s : list) out.emplace_back(s.c_str());
  return out;
}

std::string describe(const std::vector<std::u16string>& v) {
  std::string out = "[";
  for (const auto& s : v) out += "\"" + narrow(s) + "\"";
  return out + "]";
}

TEST(ZTRegMultiStringForm, ListsAndTheirBytes) {
  struct Case {
    std::vector<const char16_t*> texts;
    std::string form;
  };
  const Case cases[] = {
      {{}, "00 00"},
      {{u"a", u"b"}, "61 00 00 00 62 00 00 00 00 00"},
      {{u""}, "00 00 00 00"},
      {{u"a", u"", u"b"}, "61 00 00 00 00 00 62 00 00 00 00 00"},
      {{u"a", u""}, "61 00 00 00 00 00 00 00"},
      {{u"\u20ac\U0001F600"}, "AC 20 3D D8 00 DE 00 00 00 00"},
  };
  for (const Case& c : cases) {
    ZTRegMultiString list;
    for (const char16_t* t : c.texts) list.append(ZTString(t));
    ZTMemBlock block("junk", 4);
    ASSERT_FALSE(list.get(block).isError());
    EXPECT_EQ(hex(block.data(), block.size()), c.form) << describe(strings(list));
    EXPECT_EQ(list.byteSize(), block.size());

    // And back: every list survives its byte form, empty entries included.
    ZTRegMultiString back = listOf({u"stale"});
    ASSERT_FALSE(back.set(block).isError()) << c.form;
    EXPECT_EQ(strings(back), strings(list)) << c.form;
  }
}

TEST(ZTRegMultiStringForm, OddCountsAndEmbeddedEmptyEntries) {
  struct Case {
    std::vector<uint8_t> data;
    std::vector<std::u16string> strings;
  };
  const Case cases[] = {
      {bytes({0x61, 0, 0, 0, 0}), {u"a"}},
      {bytes({0x61, 0, 0x62, 0, 0, 0, 0, 0, 0}), {u"ab"}},
      {bytes({0, 0, 0, 0, 0, 0}), {u"", u""}},
      {bytes({0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}), {u"a", u"b"}},
  };
  for (const Case& c : cases) {
    ZTRegMultiString list;
    ASSERT_FALSE(list.set(c.data.data(), static_cast<uint32_t>(c.data.size())).isError()) << hex(c.data);
    EXPECT_EQ(strings(list), c.strings) << hex(c.data);
  }
}

TEST(ZTRegMultiStringForm, MalformedDataIsRefusedAndTheListKept) {
  struct Case {
    std::vector<uint8_t> data;
    ZTResultCode code;
  };
  const Case cases[] = {
      {bytes({}), ZTError::eBadFormat},
      {bytes({0x61, 0x00}), ZTError::eBadFormat},
      {bytes({0, 0, 0}), ZTError::eBadFormat},
      {bytes({0x61, 0, 0x62, 0}), ZTError::eBadFormat},
      {bytes({0x61, 0, 0, 0, 0, 1}), ZTError::eBadFormat},
  };
  for (const Case& c : cases) {
    ZTRegMultiString list = listOf({u"kept"});
    static const uint8_t nothing = 0;
    const uint8_t* data = c.data.empty() ? &nothing : c.data.data();
    EXPECT_EQ(list.set(data, static_cast<uint32_t>(c.data.size())).getCode(), c.code) << hex(c.data);
    EXPECT_EQ(strings(list), std::vector<std::u16string>{u"kept"}) << hex(c.data);
  }
  ZTRegMultiString list;
  EXPECT_EQ(list.set(nullptr, 4).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(list.set(ZTMemBlock()).getCode(), ZTError::eBadFormat);
}

TEST(ZTRegMultiStringGet, BufferSizes) {
  const ZTRegMultiString list = listOf({u"a", u"b"});
  uint8_t small[9];
  EXPECT_EQ(list.get(small, sizeof(small)).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(list.get(nullptr, 10).getCode(), ZTError::eNullPointer);

  zttest::LogCaptureScope log;
  ztEnableDebugLines(true);
  uint8_t large[16];
  std::memset(large, 0xEE, sizeof(large));
  EXPECT_FALSE(list.get(large, sizeof(large)).isError());
  ztEnableDebugLines(false);
  EXPECT_EQ(hex(large, 12), "61 00 00 00 62 00 00 00 00 00 EE EE");
  EXPECT_TRUE(log.capture->contains(
      u"ZTRegMultiString::get() - Byte count copied does not match bytes allocated (10 of 16 bytes)."));
}

TEST(ZTRegMultiStringSecure, SecretsStaySecureInBothDirections) {
  ZTRegMultiString list;
  ZTString secret(true);
  secret.assign(u"pw");
  list.append(ZTString(u"user"));
  list.append(secret);
  ZTMemBlock block;
  list.get(block);
  EXPECT_TRUE(block.isSecure());

  ZTRegMultiString back;
  back.set(block);
  ASSERT_EQ(back.count(), 2u);
  EXPECT_TRUE(back.at(0).isSecure());
  EXPECT_TRUE(back.at(1).isSecure());
}

TEST(ZTStringSplit, AppendsEveryToken) {
  struct Case {
    const char16_t* text;
    const char16_t* delimiters;
    std::vector<std::u16string> appended;
  };
  const Case cases[] = {
      {u"a,b,,c", u",", {u"a", u"b", u"c"}},
      {u",,a b;c,", u", ;", {u"a", u"b", u"c"}},
      {u",,,", u",", {}},
      {u"", u",", {}},
      {u"whole", u",", {u"whole"}},
  };
  for (const Case& c : cases) {
    ZTRegMultiString list = listOf({u"first"});
    ASSERT_FALSE(ZTString(c.text).split(list, c.delimiters).isError()) << narrow(c.text);
    std::vector<std::u16string> want{u"first"};
    want.insert(want.end(), c.appended.begin(), c.appended.end());
    EXPECT_EQ(strings(list), want) << narrow(c.text) << " : the list is not cleared first";
  }
}

TEST(ZTStringSplit, DelimiterErrorsAndTheSecureFlag) {
  ZTRegMultiString list;
  EXPECT_EQ(ZTString(u"a,b").split(list, nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(ZTString(u"a,b").split(list, u"").getCode(), ZTError::ePreconditionFailed);
  EXPECT_TRUE(list.empty());

  ZTString secret(true);
  secret.assign(u"k1:k2");
  ASSERT_FALSE(secret.split(list, u":").isError());
  ASSERT_EQ(list.count(), 2u);
  EXPECT_TRUE(list.at(0).isSecure());
  EXPECT_TRUE(list.at(1).isSecure());
}

}  // namespace
