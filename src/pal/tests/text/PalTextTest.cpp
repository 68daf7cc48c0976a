#include "pal/text/PalText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace pal {
namespace {

TEST(PalText, Utf8AndUtf16RoundTrip) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(PalText, MalformedInputBecomesReplacementCharacters) {
  EXPECT_EQ(utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong forms are refused";
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00, 0};
  EXPECT_EQ(utf16ToUtf8(lone), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

TEST(PalText, NumbersAreReadWithAPointWhateverTheLocale) {
  // A locale with a decimal comma, when the machine has one, must not change what is read.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  struct Case {
    const char* text;
    size_t used;
    double value;
  } cases[] = {
      {"1.5e3x", 5, 1500.0}, {"  -0.25", 7, -0.25}, {"0x10", 4, 16.0}, {"7", 1, 7.0}, {"", 0, -1.0}, {"abc", 0, -1.0},
  };
  for (const Case& c : cases) {
    double v = -1.0;
    EXPECT_EQ(parseCDouble(c.text, v), c.used) << c.text << (comma ? " (decimal-comma locale)" : "");
    EXPECT_EQ(v, c.value) << c.text;
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace pal
