#include "diagnostics/report/XmlBuffer.h"

#include <gtest/gtest.h>

#include "diagnostics/tests/DiagnosticsTestSupport.h"

namespace {

using diagtest::units;

std::u16string escaped(const std::u16string& text) {
  std::u16string out;
  XmlBuffer::escape(text.data(), static_cast<uint32_t>(text.size()), out);
  return out;
}

TEST(XmlBufferTest, EscapesMarkupAndLineBreaks) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"a<b", u"a&lt;b"},         {u"x&y", u"x&amp;y"},        {u"\"q\"", u"&quot;q&quot;"},
      {u"it's", u"it&apos;s"},     {u"1>0", u"1&gt;0"},         {u"a\tb", u"a&#9;b"},
      {u"l1\nl2", u"l1&#10;l2"},   {u"r\rn", u"r&#13;n"},       {u"\u00e9\u4e2d", u"\u00e9\u4e2d"},
      {u"\uE000\uFFFD", u"\uE000\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.in), c.out) << diagtest::utf8(c.in);
}

// Character references to surrogate halves or to control characters make a document that XML
// parsers refuse; such units become U+FFFD and a well-formed pair stays itself.
TEST(XmlBufferTest, UnitsXmlCannotCarryBecomeReplacementCharacters) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"\U0001F600", u"\U0001F600"},             // a pair stays as it is
      {std::u16string(1, u'\xD83D'), u"\uFFFD"},  // a high half alone
      {std::u16string(1, u'\xDE00'), u"\uFFFD"},  // a low half alone
      {std::u16string(u"\xDE00\xD83D", 2), u"\uFFFD\uFFFD"},
      {std::u16string(u"a\x01" u"b", 3), u"a\uFFFDb"},
      {std::u16string(1, u'\0'), u"\uFFFD"},
      {u"\uFFFE\uFFFF", u"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(escaped(c.in), c.out) << diagtest::utf8(c.out);
}

TEST(XmlBufferTest, LaysOutNestedElements) {
  ZTWideBuffer buffer;
  {
    XmlBuffer root(u"R", &buffer);
    ASSERT_FALSE(root.writeDeclaration(u"1.0", u"UTF-8", ZTString()).isError());
    ASSERT_FALSE(root.addAttribute(u"a", u"1").isError());
    ASSERT_FALSE(root.addAttribute(u"b", 2).isError());
    XmlBuffer child(root, u"C");
    {
      XmlBuffer empty(child, u"E");
    }
    XmlBuffer text(child, u"T");
    text.addAttribute(u"k", u"v");
    text.setText(u"x<y");
  }
  EXPECT_EQ(units(buffer),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<R a=\"1\" b=\"2\">\r\n <C>\r\n  <E></E>\r\n"
            u"  <T k=\"v\">x&lt;y</T>\r\n </C>\r\n</R>");
  EXPECT_EQ(diagtest::xmllintComplaint(units(buffer)), "");
}

TEST(XmlBufferTest, RefusesAttributesAndTextOutOfOrder) {
  ZTWideBuffer buffer;
  XmlBuffer root(u"R", &buffer);
  ASSERT_FALSE(root.addAttribute(u"a", u"1").isError());
  EXPECT_EQ(root.addAttribute(u"a", u"2").getCode(), ZTError::eExists);
  EXPECT_EQ(root.writeDeclaration(u"1.0", u"", u"").getCode(), ZTError::ePreconditionFailed);
  {
    XmlBuffer child(root, u"C");
    child.close();
    EXPECT_EQ(child.setText(u"late").getCode(), ZTError::eEnd);
    EXPECT_EQ(child.addAttribute(u"x", u"y").getCode(), ZTError::eEnd);
  }
  // After a child the start tag is no longer the end of the buffer.
  EXPECT_EQ(root.addAttribute(u"b", u"1").getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(root.setText(nullptr, -1).getCode(), ZTError::eBadParameter);
  root.close();
  root.close();
  EXPECT_EQ(units(buffer), u"\r\n<R a=\"1\">\r\n <C></C>\r\n</R>");
}

TEST(XmlBufferTest, DocumentWithEveryKindOfUnitPassesXmllint) {
  std::u16string all;
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) all += static_cast<char16_t>(unit);
  ZTWideBuffer buffer;
  {
    XmlBuffer root(u"R", &buffer);
    root.writeDeclaration(u"1.0", u"UTF-8", ZTString());
    ZTString value;
    value.assign(all.data() + 1, static_cast<int32_t>(all.size() - 1));  // a string ends at its zero
    root.addAttribute(u"all", value);
    XmlBuffer child(root, u"C");
    child.setText(all.data(), static_cast<int32_t>(all.size()));
  }
  EXPECT_EQ(diagtest::xmllintComplaint(units(buffer)), "");
}

}  // namespace
