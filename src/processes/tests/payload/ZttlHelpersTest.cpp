// The one-value payloads under "Value".
#include "processes/payload/ZttlHelpers.h"

#include <gtest/gtest.h>

#include "runtime/tests/TestSupport.h"

namespace {

TEST(ZttlHelpers, ValuesWrittenAreReadBack) {
  ZTContainer c;
  ZttlHelpers::setValueInt32(c, -17);
  EXPECT_EQ(ZttlHelpers::getValueInt32(c), -17);
  ZttlHelpers::setValueString(c, u"zwölf");
  EXPECT_EQ(ZttlHelpers::getValueString(c), ZTString(u"zwölf")) << "a write replaces the value of another type";
  ZttlHelpers::setValueInt32Set(c, {5, -1, 3});
  EXPECT_EQ(ZttlHelpers::getValueInt32Set(c), (std::set<int32_t>{-1, 3, 5}));
  CMemBlockContainer block;
  const uint8_t bytes[] = {0, 1, 0xFF};
  block.setValue(ZTMemBlock(bytes, 3));
  EXPECT_EQ(ZttlHelpers::getValueMemBlock(block), ZTMemBlock(bytes, 3));
  c.setBool(kZttlValueMember, true);
  EXPECT_TRUE(ZttlHelpers::getValueBool(c));
}

TEST(ZttlHelpers, AMissingOrMistypedValueIsLoggedAndAnswersTheEmptyValue) {
  zttest::LogCaptureScope log;
  ZTContainer empty;
  EXPECT_EQ(ZttlHelpers::getValueString(empty), ZTString(u""));
  EXPECT_TRUE(log.capture->contains(u"Member \"Value\" not found"));
  EXPECT_FALSE(ZttlHelpers::hasValue(empty));

  ZTContainer text;
  ZttlHelpers::setValueString(text, u"12");
  log.capture->clear();
  EXPECT_EQ(ZttlHelpers::getValueInt32(text), 0) << "a string is not read as a number";
  EXPECT_FALSE(log.capture->lines().empty()) << "the mismatch is logged";
  EXPECT_TRUE(ZttlHelpers::getValueInt32Set(text).empty());
  EXPECT_FALSE(ZttlHelpers::getValueBool(text));
  EXPECT_EQ(ZttlHelpers::getValueMemBlock(text).size(), 0u);
  EXPECT_TRUE(ZttlHelpers::hasValue(text)) << "whatever its type";
}

}  // namespace
