#include "diagnostics/report/XmlReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records every event, and stops where told.
class Recorder : public IXmlEventHandler {
 public:
  std::vector<std::u16string> events;
  int32_t stopAfter = -1;

  void reset() override { events.clear(); }
  ZTResult onXmlEvent(int32_t event, const XmlTag* tag, const ZTString& text) override {
    if (event == kTag) {
      std::u16string line = tag->isEnd ? u"/" : u"";
      line += tag->name.c_str();
      for (const auto& [name, value] : tag->attributes) line += u" " + name + u"=" + value.c_str();
      events.push_back(line);
    } else {
      events.push_back(u"text:" + std::u16string(text.c_str()));
    }
    return static_cast<int32_t>(events.size()) == stopAfter ? ZTResult(ZTError::eEnd) : ZTResult(ZTError::eNoError);
  }
};

TEST(XmlReaderTest, TokenizesTagsAttributesAndText) {
  Recorder recorder;
  parseXml(recorder, u"<a x=\"1\" y=\"&#65;&lt;&bogus;\">hi &amp;</a><b flag>");
  const std::vector<std::u16string> expected = {u"a x=1 y=A<&bogus;", u"text:hi &amp;", u"/a", u"b flag="};
  EXPECT_EQ(recorder.events, expected);
}

TEST(XmlReaderTest, StopsWhenTheHandlerSaysEnd) {
  Recorder recorder;
  recorder.stopAfter = 1;
  parseXml(recorder, u"<a><b></b></a>");
  EXPECT_EQ(recorder.events.size(), 1u);
}

TEST(XmlReaderTest, UnescapesKnownReferencesOnly) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  const Case cases[] = {
      {u"&quot;&apos;&amp;&lt;&gt;", u"\"'&<>"}, {u"&#9;&#10;&#13;", u"\t\n\r"}, {u"&#65;", u"A"},
      {u"&#65601;", u"A"},  // low 16 bits
      {u"& &x; &#; &#12", u"& &x; &#; &#12"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::u16string(xmlUnescape(ZTString(c.in)).c_str()), c.out) << static_cast<int>(c.in[0]);
}

TEST(XmlReaderTest, ToleratesTruncatedInput) {
  const char16_t* inputs[] = {u"<", u"<a", u"<a b", u"<a b=", u"<a b=\"", u"<a b=\"c", u"</", u"text<", u"<a\"\"=>"};
  for (const char16_t* input : inputs) {
    Recorder recorder;
    parseXml(recorder, input);
    EXPECT_FALSE(recorder.events.empty()) << std::u16string(input).size();
  }
}

TEST(XmlReaderTest, HeaderHandlerReadsTheRootOnly) {
  DiagnosticsHeaderHandler handler;
  parseXml(handler,
           u"<?xml version=\"1.0\" ?>\r\n<Diagnostics ExpertName=\"Ann\" UniqueID=\"U1\" SessionID=\"7\">"
           u"<Diagnostics ExpertName=\"Other\">");
  EXPECT_EQ(std::u16string(handler.expertName.c_str()), u"Ann");
  EXPECT_EQ(std::u16string(handler.uniqueId.c_str()), u"U1");
  EXPECT_EQ(std::u16string(handler.sessionId.c_str()), u"7");
  EXPECT_TRUE(handler.expertId.empty());
}

TEST(XmlReaderTest, TagReadsNumbers) {
  XmlTag tag;
  tag.attributes[u"n"] = u"-42abc";
  tag.attributes[u"u"] = u"4294967297";
  int32_t n = 0;
  uint32_t u = 0;
  EXPECT_TRUE(tag.getAttributeInt(u"n", n));
  EXPECT_EQ(n, -42);
  EXPECT_TRUE(tag.getAttributeUInt(u"u", u));
  EXPECT_EQ(u, 1u);
  EXPECT_FALSE(tag.getAttributeInt(u"missing", n));
}

}  // namespace
