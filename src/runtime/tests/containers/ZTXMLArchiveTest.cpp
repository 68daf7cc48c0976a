/*
 * Exercises the XML form of ZTContainer in both directions: the exact text and stream bytes the
 * writer gives, which inputs the reader takes or refuses, and whether a container survives the
 * trip. Containers built in code go through written(), which also has xmllint judge the text when
 * that tool is installed, and the result is compared with literal text or read back and checked
 * with compare(). Reader tests start from handwritten documents instead, often one member named v
 * wrapped by member(), and judge the result code and what the container then holds. Stream tests
 * rely on a four-byte big-endian count ahead of the UTF-8 text.
 */
#include "runtime/containers/ZTXMLArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "runtime/tests/TestSupport.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/containers/ZTContainerValues.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTUtf8.h"

namespace {

using namespace container::value;
using zttest::narrow;

// Hands the length over explicitly instead of leaving the end to be found from a terminator. The
// cast means the text has to fit in an int32_t.
ZTString text(const std::u16string& s) {
  ZTString out;
  out.assign(s.c_str(), static_cast<int32_t>(s.size()));
  return out;
}
// Copies exactly length() units into a standard string, so that expectations can compare whole
// texts with ==, search them with find and print them on failure.
std::u16string str(const ZTString& s) { return std::u16string(s.c_str(), static_cast<size_t>(s.length())); }

// ---- xmllint -----------------------------------------------------------------------------------

bool haveXmllint() {
  // A function-local static is initialized once, so the shell is started at most one time per
  // process however many texts are checked.
  static const bool present = std::system("xmllint --version >/dev/null 2>&1") == 0;
  return present;
}

// This has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a
// helper function it would leave the helper and the test would carry on. Use it directly in a test
// body, before the first call that needs xmllint.
#define REQUIRE_XMLLINT() \
  if (!haveXmllint()) GTEST_SKIP() << "xmllint is missing: install libxml2-utils to check the writer's output"

// Writes the text as UTF-8 to a temporary file; answers its path.
std::string toFile(const ZTString& xml) {
  // The process id keeps test processes running at the same time apart, and the counter keeps
  // files within one process apart. The caller removes the file once xmllint has read it.
  static int counter = 0;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("ztxml_test_" + std::to_string(pal::currentProcessId()) + "_" + std::to_string(++counter)))
                               .string();
  std::string bytes(ztUtf8Length(xml.c_str(), false), '\0');
  // The capacity is one more than the string's size because std::string also owns the byte at
  // data()[size()]. Nothing but a zero may be stored there, which is what a terminator is.
  ztWideToUtf8(bytes.data(), xml.c_str(), static_cast<uint32_t>(bytes.size() + 1), false);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Binary mode above and an explicit byte count here keep the bytes as they are, with no line end
  // conversion. The stream is closed by its destructor on return, so the file is complete before a
  // caller starts xmllint on it.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << path;
  return path;
}

// A command that could not be run gives status -1, so callers can treat any value other than 0 as
// failure. Whatever output was collected is returned in either case, for use in the failure
// message.
std::string run(const std::string& command, int& status) {
  std::string out;
  if (!pal::runShellCommand(command, out, status)) status = -1;
  return out;
}

// Whether xmllint accepts the text as a well-formed document (true when xmllint is missing; the
// tests that rely on it skip themselves).
bool wellFormed(const ZTString& xml) {
  if (!haveXmllint()) return true;
  const std::string path = toFile(xml);
  int status = 0;
  // Error output is folded into the captured text, so it does not spill into the test log. The
  // path is put in single quotes for the shell and therefore must not contain one itself.
  run("xmllint --noout '" + path + "' 2>&1", status);
  std::remove(path.c_str());
  return status == 0;
}

// The decoded text of the string value of the member at a 1-based position, per xmllint.
std::string decodedString(const ZTString& xml, int member) {
  // The XPath expression puts the value between brackets, so leading and trailing blanks in it
  // stay visible and the line end xmllint prints afterwards can be cut off. An output of "[x<y]"
  // plus a newline gives x<y. A position without a string value also gives "[]", since XPath turns
  // an empty node set into an empty string, so an expected empty text does not prove that the
  // member exists.
  const std::string path = toFile(xml);
  int status = 0;
  const std::string out = run("xmllint --xpath 'concat(\"[\", string(/struct/member[" + std::to_string(member) +
                                  "]/value/string), \"]\")' '" + path + "' 2>&1",
                              status);
  std::remove(path.c_str());
  EXPECT_EQ(status, 0) << out;
  // Searching for the first opening and the last closing bracket lets the value contain brackets
  // of its own. If either is missing, the whole output is returned, so the failed comparison shows
  // what xmllint said.
  const size_t open = out.find('['), close = out.rfind(']');
  return open == std::string::npos || close == std::string::npos ? out : out.substr(open + 1, close - open - 1);
}

// Converts an expected value the same way toFile() converts the document, so that it can be
// compared byte for byte with what xmllint prints.
std::string utf8(const std::u16string& s) {
  std::string bytes(ztUtf8Length(s.c_str(), false), '\0');
  ztWideToUtf8(bytes.data(), s.c_str(), static_cast<uint32_t>(bytes.size() + 1), false);
  return bytes;
}

// Every text the writer produces in these tests goes through here.
ZTString written(const ISerializable& object, bool document = false, int32_t* code = nullptr) {
  ZTXMLArchive archive;
  archive.setDocumentFlag(document);
  ZTString out;
  // writeToString takes a non-const reference, hence the cast. It lets tests pass const containers
  // such as the one in the round trip test.
  const int32_t c = archive.writeToString(const_cast<ISerializable&>(object), out);
  if (code) *code = c;
  if (c == ZTError::eNoError) {
    EXPECT_TRUE(wellFormed(out)) << narrow(str(out));
  }
  return out;
}

// ---- the writer's exact text -------------------------------------------------------------------

TEST(ZTXMLWriter, ExampleDocumentByteForByte) {
  ZTContainer c;
  c.setInt32(u"a", 5);
  c.setString(u"b", ZTString(u"x<y"));
  EXPECT_EQ(str(written(c)),
            u"<struct><member><name>a</name><value><int>5</int></value></member><member><name>b</name><value>"
            u"<string>x&lt;y</string></value></member></struct>");
}

// Each case sets one member named v and states only the element expected inside its value tags,
// while the loop adds the surrounding struct. The result case is built with a log level, yet only
// the code and the message appear in the text. An empty collection still writes its type element,
// which is what tells a reader the element type when there are no elements to look at. For base64,
// the bytes 00 FF 10 give AP8Q and the last byte 41 gives QQ==.
TEST(ZTXMLWriter, EveryElementForm) {
  ZTContainer inner;
  inner.setBool(u"t", true);
  const std::vector<uint8_t> raw = zttest::bytes({0x00, 0xFF, 0x10, 0x41});
  struct Case {
    const char* what;
    std::function<void(ZTContainer&)> set;
    std::u16string value;
  } cases[] = {
      {"int", [](ZTContainer& c) { c.setInt32(u"v", -2147483647 - 1); }, u"<int>-2147483648</int>"},
      {"boolean", [](ZTContainer& c) { c.setBool(u"v", false); }, u"<boolean>0</boolean>"},
      {"long", [](ZTContainer& c) { c.setInt64(u"v", INT64_MIN); }, u"<long>-9223372036854775808</long>"},
      {"result", [](ZTContainer& c) { c.setResult(u"v", ZTResult(ZTLogLevel::eError, 2008, u"a&b")); },
       u"<ztresult><int>2008</int><string>a&amp;b</string></ztresult>"},
      {"base64", [&](ZTContainer& c) { c.setMemBlock(u"v", ZTMemBlock(raw.data(), 4)); }, u"<base64>AP8QQQ==</base64>"},
      {"empty base64", [](ZTContainer& c) { c.setMemBlock(u"v", ZTMemBlock()); }, u"<base64></base64>"},
      {"struct", [&](ZTContainer& c) { c.setContainer(u"v", inner); },
       u"<struct><member><name>t</name><value><boolean>1</boolean></value></member></struct>"},
      {"int array", [](ZTContainer& c) { c.setInt32Array(u"v", {1, -1}); },
       u"<array><type>int</type><data><value><int>1</int></value><value><int>-1</int></value></data></array>"},
      {"int set", [](ZTContainer& c) { c.setInt32Set(u"v", {2}); },
       u"<set><type>int</type><data><value><int>2</int></value></data></set>"},
      {"string array", [](ZTContainer& c) { c.setStringArray(u"v", {ZTString(u"'")}); },
       u"<array><type>string</type><data><value><string>&apos;</string></value></data></array>"},
      {"container array", [&](ZTContainer& c) { c.setContainerArray(u"v", std::vector<ZTContainer>{ZTContainer()}); },
       u"<array><type>struct</type><data><value><struct></struct></value></data></array>"},
      {"bool array", [](ZTContainer& c) { c.setBoolArray(u"v", {}); }, u"<array><type>boolean</type><data></data></array>"},
  };
  for (const auto& k : cases) {
    ZTContainer c;
    k.set(c);
    // The expected text depends on the container holding nothing but v, which is why a new one is
    // made for each case.
    EXPECT_EQ(str(written(c)), u"<struct><member><name>v</name><value>" + k.value + u"</value></member></struct>")
        << k.what;
  }
}

TEST(ZTXMLWriter, EmptyContainerAndDocumentWrapper) {
  ZTContainer c;
  EXPECT_EQ(str(written(c)), u"<struct></struct>");
  EXPECT_EQ(str(written(c, true)), u"<?xml version=\"1.0\"?><ztxml><struct></struct></ztxml>");
}

// Order follows the numeric value of the units, not the alphabet or the order of insertion: B is
// 0x42 and comes before a at 0x61, and a comes before ab because a prefix sorts first. Tests that
// give whole documents literally depend on this order.
TEST(ZTXMLWriter, MembersInCodeUnitOrder) {
  ZTContainer c;
  c.setInt32(u"a", 2);
  c.setInt32(u"B", 1);
  c.setInt32(u"ab", 3);
  EXPECT_EQ(str(written(c)),
            u"<struct><member><name>B</name><value><int>1</int></value></member><member><name>a</name><value><int>2"
            u"</int></value></member><member><name>ab</name><value><int>3</int></value></member></struct>");
}

TEST(ZTXMLWriter, StreamFormCounts) {
  ZTContainer c;
  for (const bool document : {false, true}) {
    ZTXMLArchive archive;
    archive.setDocumentFlag(document);
    ZTMemBlock block;
    block.resize(100);  // a longer block is cut to the stream form exactly
    ASSERT_EQ(archive.writeToBlock(c, block), ZTError::eNoError);
    // The plain form ends with a zero byte that belongs to the counted text, and the document form
    // has none. Appending the character to a std::string keeps that zero, whereas inside a plain
    // literal it would be taken for the end.
    const std::string expectedText =
        document ? "<?xml version=\"1.0\"?><ztxml><struct></struct></ztxml>" : std::string("<struct></struct>") + '\0';
    // The empty struct is 8 + 9 = 17 bytes, and the zero byte makes 18, or 0x12. The document form
    // is 21 for the declaration, 7 for the root tag, 17 for the struct and 8 for the closing root
    // tag, which is 53, or 0x35.
    const uint32_t n = document ? 53 : 18;
    ASSERT_EQ(expectedText.size(), n);
    // The count does not include its own four bytes, so the block is 4 longer than the count says.
    // This is an ASSERT because the lines below read that many bytes from the block.
    ASSERT_EQ(block.size(), 4 + n) << document;
    EXPECT_EQ(zttest::hex(block.data(), 4), document ? "00 00 00 35" : "00 00 00 12");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 4), n), expectedText);
  }
}

// The document form carries no zero byte after its text; the archive reads its own stream back
// in both forms.
TEST(ZTXMLWriter, StreamFormReadsBackWithAndWithoutTheDocumentFlag) {
  ZTContainer c;
  c.setInt32(u"n", 5);
  c.setString(u"s", ZTString(u"x<y \u00e9"));
  for (const bool document : {false, true}) {
    ZTXMLArchive archive;
    archive.setDocumentFlag(document);
    ZTMemBlock block;
    ASSERT_EQ(archive.writeToBlock(c, block), ZTError::eNoError) << document;
    EXPECT_EQ(block.data()[block.size() - 1] == 0, !document) << document;
    ZTMemReader reader(&block);
    ZTContainer back;
    // The reading archive is left with its default settings in both rounds, so the reader has to
    // recognize the declaration and root by itself.
    ZTXMLArchive in;
    EXPECT_FALSE(in.readFromStream(back, reader).isError()) << document;
    // Nothing may be left over: in the plain form the closing zero byte has to be consumed with
    // the text, or whatever follows in the same stream would be read one byte off.
    EXPECT_EQ(reader.remaining(), 0u) << document;
    EXPECT_EQ(back.compare(c), 0) << document;
  }
}

TEST(ZTXMLWriter, StreamFormAtTheWriterPosition) {
  ZTContainer c;
  c.setString(u"s", ZTString(u"\u00e9\u4e2d"));  // 2- and 3-byte units
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ASSERT_FALSE(writer.writeUInt32(0xDEADBEEF).isError());
  ASSERT_FALSE(writer.writeUInt32(0x01020304).isError());
  // Position 4 lies after DE AD BE EF and before 01 02 03 04, so the count overwrites the second
  // number and the first must survive.
  writer.setPosition(4);  // the bytes after the position are replaced
  ZTXMLArchive archive;
  ASSERT_FALSE(archive.writeToStream(c, writer).isError());
  const std::string body = "<struct><member><name>s</name><value><string>\xC3\xA9\xE4\xB8\xAD</string></value></member></struct>";
  // The size is counted in UTF-8 bytes, not in units: the two characters take 2 + 3 = 5 bytes and
  // the body 85. With the first number, the count and the closing zero byte that makes 4 + 4 + 85
  // + 1 = 94.
  EXPECT_EQ(block->size(), 4 + 4 + body.size() + 1);
  EXPECT_EQ(writer.position(), block->size());
  EXPECT_EQ(zttest::hex(block->data(), 4), "DE AD BE EF");

  ZTMemReader reader(block.get());
  // The reader has to start where the count begins. From position 0 it would take DE AD BE EF for
  // the length of the text.
  reader.skip(4);
  ZTContainer back;
  ZTXMLArchive in;
  EXPECT_FALSE(in.readFromStream(back, reader).isError());
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_EQ(back.compare(c), 0);
}

TEST(ZTXMLWriter, MemBlockHelpers) {
  ZTContainer c;
  c.setInt32(u"x", 1);
  std::shared_ptr<ZTMemBlock> empty;
  EXPECT_EQ(c.writeToMemBlock(empty), ZTError::eNoError);
  ASSERT_NE(empty, nullptr) << "an empty pointer gets a new block";
  ZTContainer back;
  EXPECT_FALSE(back.readFromMemBlock(empty).isError());
  EXPECT_EQ(back.compare(c), 0);
  std::shared_ptr<ZTMemBlock> none;
  // Reading from a null pointer is reported as an error and is not treated as an empty container.
  // The comparison after it shows that back still holds what the earlier read gave it.
  EXPECT_EQ(back.readFromMemBlock(none).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(back.compare(c), 0);
}

TEST(ZTXMLWriter, LongStringCrossesChunks) {
  std::u16string big;
  // The repeating alphabet makes a lost, doubled or shifted stretch visible as a mismatch. The
  // three special units replace letters in place, so the length stays 5000. Units 3999 and 4000
  // put a character of three UTF-8 bytes right before one that needs an entity.
  for (int i = 0; i < 5000; ++i) big += static_cast<char16_t>(u'a' + i % 26);
  big[1234] = u'<';
  big[3999] = u'\u20ac';
  big[4000] = u'&';
  ZTContainer c;
  c.setString(u"big", text(big));
  const ZTString xml = written(c);
  // The entity for < adds 3 units and the one for & adds 4, together 7, while the euro sign stays
  // a single unit. The tags and the name big take 47 units before the value and 35 after it,
  // together 82, so the text has 5089 units.
  EXPECT_EQ(xml.length(), static_cast<int32_t>(big.size() + 7 + 82)) << "two entities and the member's tags"; (void)(0);
  ZTContainer back;
  ASSERT_FALSE(back.fromXML(xml).isError());
  ZTString s;
  back.getString(u"big", s);
  EXPECT_EQ(str(s), big);
  if (haveXmllint()) {
    EXPECT_EQ(decodedString(xml, 1), utf8(big));
  }

  // The same content goes through the stream form as well, where the text is handled as UTF-8
  // bytes instead of units.
  std::shared_ptr<ZTMemBlock> block;
  ASSERT_EQ(c.writeToMemBlock(block), ZTError::eNoError);
  ZTContainer fromStream;
  ASSERT_FALSE(fromStream.readFromMemBlock(block).isError());
  EXPECT_EQ(fromStream.compare(c), 0);
}

TEST(ZTXMLWriter, EscapesAndWhatTheyDecodeTo) {
  REQUIRE_XMLLINT();
  const std::u16string values[] = {
      u"tab\there", u"lf\nhere", u"cr\rhere", u"\"quoted\"", u"a & b", u"it's", u"<tag>", u"&#65; &amp; \r\n\t",
      u"\u00fc\u4e2d\u00a0", u"",
  };
  ZTContainer c;
  // The names are the digits 0 to 9, so the order of writing equals the index and member i sits at
  // XPath position i + 1. An eleventh value would be named 10, sort before 2 and break that match,
  // so adding values calls for names of equal length.
  for (size_t i = 0; i < std::size(values); ++i) c.setString(ZTString(static_cast<int32_t>(i), 10).c_str(), text(values[i]));
  const ZTString xml = written(c);
  EXPECT_NE(str(xml).find(u"<string>tab&#9;here</string>"), std::u16string::npos);
  EXPECT_NE(str(xml).find(u"<string>lf&#10;here</string>"), std::u16string::npos);
  // The carriage return has to be written as a reference, since an XML parser turns a raw one into
  // a line feed and xmllint would then report a different text.
  EXPECT_NE(str(xml).find(u"<string>cr&#13;here</string>"), std::u16string::npos);
  EXPECT_NE(str(xml).find(u"<string>&quot;quoted&quot;</string>"), std::u16string::npos);
  EXPECT_NE(str(xml).find(u"<string>a &amp; b</string>"), std::u16string::npos);
  EXPECT_NE(str(xml).find(u"<string>it&apos;s</string>"), std::u16string::npos);
  EXPECT_NE(str(xml).find(u"<string>&lt;tag&gt;</string>"), std::u16string::npos);
  // An independent parser confirms that the escapes mean the original text. The read through
  // fromXML below could not show this alone, because a writer and a reader with the same mistake
  // would still agree.
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(decodedString(xml, static_cast<int>(i) + 1), utf8(values[i])) << i;
  ZTContainer back;
  ASSERT_FALSE(back.fromXML(xml).isError());
  EXPECT_EQ(back.compare(c), 0);
}

// The eight are the escapes the writer itself uses: tab, line feed, carriage return, both quotes,
// ampersand, less and greater. Here the ampersand entity and &#9; are decoded, while &#65;, &nbsp;
// and a lone ampersand come through as ordinary text and cause no error.
TEST(ZTXMLReader, CharacterReferencesOtherThanTheEightStayLiteral) {
  ZTContainer c;
  ASSERT_FALSE(c.fromXML(ZTString(u"<struct><member><name>s</name><value><string>&#65;&nbsp;&amp;&#9;&</string>"
                                  u"</value></member></struct>"))
                   .isError());
  ZTString s;
  c.getString(u"s", s);
  EXPECT_EQ(str(s), u"&#65;&nbsp;&\t&");
}

// ---- round trips -------------------------------------------------------------------------------

ZTContainer richContainer() {
  ZTString secret(true);
  secret.assign(u"password \u00e9");
  ZTContainer leaf;
  leaf.setInt64(u"big", INT64_MAX);
  leaf.setResult(u"why", ZTResult(2017, u"line one\n\tline two <b>"));
  ZTContainer middle;
  middle.setContainer(u"leaf", leaf);
  middle.setStringArray(u"names", {ZTString(u"x"), ZTString(u""), ZTString(u"\"y\"")});
  const std::vector<uint8_t> raw = zttest::bytes({1, 2, 3, 4, 5, 0, 255});
  ZTContainer c;
  c.setContainer(u"middle", middle);
  c.setString(u"secret", secret);
  c.setMemBlock(u"bytes", ZTMemBlock(raw.data(), static_cast<uint32_t>(raw.size())));
  c.setMemBlock(u"none", ZTMemBlock());
  c.setBool(u"yes", true);
  c.setInt32(u"neg", -7);
  c.setInt32Array(u"ints", {5, -5, 5});
  c.setInt32Set(u"set", {9, 3});
  c.setBoolArray(u"bits", {true, false, true});
  c.setResult(u"ok", ZTResult(2000));
  c.setContainerArray(u"list", std::vector<ZTContainer>{leaf, middle, ZTContainer()});
  return c;
}

// Every collection kind and doubles arrive only through the text: a document with all of them.
const char16_t* const kAllKinds =
    u"<struct>"
    u"<member><name>ba</name><value><array><type>base64</type><data><value><base64>AAEC</base64></value><value><base64></base64></value></data></array></value></member>"
    u"<member><name>bo</name><value><set><type>boolean</type><data><value><boolean>1</boolean></value></data></set></value></member>"
    u"<member><name>bs</name><value><set><type>base64</type><data><value><base64>/w==</base64></value></data></set></value></member>"
    u"<member><name>cs</name><value><set><type>struct</type><data><value><struct><member><name>z</name><value><int>1</int></value></member></struct></value></data></set></value></member>"
    u"<member><name>d</name><value><double>0.10000000000000001</double></value></member>"
    u"<member><name>da</name><value><array><type>double</type><data><value><double>-1.5</double></value>"
    u"<value><double>1.0000000000000001e+300</double></value></data></array></value></member>"
    u"<member><name>ds</name><value><set><type>double</type><data><value><double>2</double></value></data></set></value></member>"
    u"<member><name>is</name><value><set><type>int</type><data></data></set></value></member>"
    u"<member><name>la</name><value><array><type>long</type><data><value><long>-9223372036854775808</long></value></data></array></value></member>"
    u"<member><name>ls</name><value><set><type>long</type><data><value><long>4</long></value><value><long>4</long></value></data></set></value></member>"
    u"<member><name>ra</name><value><array><type>ztresult</type><data><value><ztresult><int>2008</int><string>m&amp;</string></ztresult></value></data></array></value></member>"
    u"<member><name>rs</name><value><set><type>ztresult</type><data><value><ztresult><int>1</int><string></string></ztresult></value></data></set></value></member>"
    u"<member><name>sa</name><value><array><type>string</type><data><value><string>q</string></value></data></array></value></member>"
    u"<member><name>ss</name><value><set><type>string</type><data><value><string>b</string></value><value><string>a</string></value></data></set></value></member>"
    u"</struct>";

TEST(ZTXMLRoundTrip, ContainerThroughTextAndStreamIsIdentity) {
  const ZTContainer c = richContainer();
  const ZTString xml = written(c);
  ZTContainer fromText;
  ASSERT_EQ(fromText.fromXML(xml).getCode(), ZTError::eNoError);
  EXPECT_EQ(fromText.compare(c), 0);
  // Comparing in both directions guards against a comparison that notices a missing member on one
  // side only.
  EXPECT_EQ(c.compare(fromText), 0);
  EXPECT_EQ(str(written(fromText)), str(xml)) << "writing again gives the same text";

  std::shared_ptr<ZTMemBlock> block;
  ASSERT_EQ(c.writeToMemBlock(block), ZTError::eNoError);
  ZTContainer fromStream;
  ASSERT_EQ(fromStream.readFromMemBlock(block).getCode(), ZTError::eNoError);
  EXPECT_EQ(fromStream.compare(c), 0);

  ZTContainer fromChars;
  // With -1 no length is given, so the reader has to find the end of the text from its terminator.
  ASSERT_FALSE(fromChars.fromXML(xml.c_str(), -1).isError());
  EXPECT_EQ(fromChars.compare(c), 0);
}

// Rewriting can match the input exactly only because kAllKinds is already spelled as the writer
// would do it: names in code unit order, doubles with up to 17 significant digits such as
// 0.10000000000000001, and no blanks between tags. A member added there has to follow the same
// rules and raises the count of 14.
TEST(ZTXMLRoundTrip, EveryCollectionKindTravelsOnUnchanged) {
  ZTContainer c;
  ASSERT_EQ(c.fromXML(ZTString(kAllKinds)).getCode(), ZTError::eNoError);
  EXPECT_EQ(c.memberCount(), 14u);
  EXPECT_STREQ(c.members().find(u"ls")->value->typeName(), "class container::value::CSet<__int64>");
  // The static_cast is not checked at run time. The type name compared just before is what says
  // that this member really is a set of int64_t. The input holds 4 twice, and both have to be
  // kept.
  EXPECT_EQ(static_cast<const CSet<int64_t>&>(*c.members().find(u"ls")->value).elements.size(), 2u)
      << "the reader neither sorts nor removes repeats";
  EXPECT_EQ(str(written(c)), std::u16string(kAllKinds));
  // The stream is written from a copy, so the copy constructor is tested with all these collection
  // kinds too.
  ZTContainer copy(c);
  EXPECT_EQ(copy.compare(c), 0);
  std::shared_ptr<ZTMemBlock> block;
  ASSERT_EQ(copy.writeToMemBlock(block), ZTError::eNoError);
  ZTContainer back;
  ASSERT_FALSE(back.readFromMemBlock(block).isError());
  EXPECT_EQ(back.compare(c), 0);
}

// ---- the reader's lenient and refused inputs ---------------------------------------------------

std::u16string member(const std::u16string& value) {
  return u"<struct><member><name>v</name><value>" + value + u"</value></member></struct>";
}

using Check = std::function<void(const ZTContainer&)>;
// Returns a check for the table to run later, so the expected value is captured by copy. A
// captured reference would be dangling by the time the check runs.
Check int32Is(int32_t expected) {
  return [=](const ZTContainer& c) {
    int32_t v = 0;
    EXPECT_FALSE(c.getInt32(u"v", v).isError());
    EXPECT_EQ(v, expected);
  };
}
Check boolIs(bool expected) {
  return [=](const ZTContainer& c) {
    // Starting from the opposite value makes the check fail if getBool reports success without
    // storing anything.
    bool v = !expected;
    EXPECT_FALSE(c.getBool(u"v", v).isError());
    EXPECT_EQ(v, expected);
  };
}
Check doubleIs(double expected) {
  return [=](const ZTContainer& c) {
    // The lookup must succeed before the next line dereferences it. ASSERT leaves only this
    // lambda, so the remaining cases still run.
    ASSERT_NE(c.members().find(u"v"), nullptr);
    // Reads the value object directly and compares exactly, without a tolerance, so expected
    // values must be the very double the text converts to.
    EXPECT_EQ(static_cast<const CDoubleValue&>(*c.members().find(u"v")->value).value, expected);
  };
}
Check typeIs(const char* name) {
  // Captures only the pointer, so the name passed in has to outlive the check. The string literals
  // used in the table do.
  return [=](const ZTContainer& c) {
    ASSERT_NE(c.members().find(u"v"), nullptr);
    EXPECT_STREQ(c.members().find(u"v")->value->typeName(), name);
  };
}
Check stringIs(const std::u16string& expected) {
  return [=](const ZTContainer& c) {
    // The starting text differs from each expected one, so the empty string case cannot pass on an
    // output that was never stored.
    ZTString s(u"unset");
    EXPECT_FALSE(c.getString(u"v", s).isError());
    EXPECT_EQ(str(s), expected);
  };
}

// One row of the reader table. The code is 2000 for input the reader accepts and 2017 for input it
// refuses, and check may be left empty, as it is for the refused rows.
struct ReaderCase {
  const char* what;
  std::u16string input;
  ZTResultCode code;
  Check check;  // for accepted input
};

// Pins down how forgiving the reader is, so that a change in either direction is noticed. Tags are
// strict: no blanks between them, no attributes and one spelling of the declaration, yet closing
// tags may be missing. Integers take several signs and leading zeros and wrap, so 4294967297,
// which is 2^32 + 1, gives 1. A double uses the number at its start and ignores the rest.
// Shortened collection types such as s, bo and stru are taken, while integer, longer than int, is
// not.
TEST(ZTXMLReader, LenientAndRefusedInputs) {
  // These two sit on either side of the limit on the text of a double: 50 characters are accepted
  // and 51 are refused.
  const std::u16string fifty(50, u'1'), fiftyOne(51, u'1');
  const ReaderCase cases[] = {
      {"blank between tags", u"<struct> <member><name>v</name><value><int>1</int></value></member></struct>", 2017, {}},
      {"blank before the first tag", u" <struct></struct>", 2017, {}},
      {"boolean 7 is true", member(u"<boolean>7</boolean>"), 2000, boolIs(true)},
      {"boolean 0 is false", member(u"<boolean>0</boolean>"), 2000, boolIs(false)},
      {"boolean true is refused", member(u"<boolean>true</boolean>"), 2017, {}},
      {"int +-12", member(u"<int>+-12</int>"), 2000, int32Is(-12)},
      {"int 007", member(u"<int>007</int>"), 2000, int32Is(7)},
      {"int -0", member(u"<int>-0</int>"), 2000, int32Is(0)},
      {"int wraps", member(u"<int>4294967297</int>"), 2000, int32Is(1)},
      {"int 12a", member(u"<int>12a</int>"), 2017, {}},
      {"int lone minus", member(u"<int>-</int>"), 2017, {}},
      {"int lone plus", member(u"<int>+</int>"), 2017, {}},
      {"int with a blank", member(u"<int> 1</int>"), 2017, {}},
      {"int 1e3", member(u"<int>1e3</int>"), 2017, {}},
      {"int without text", member(u"<int></int>"), 2017, {}},
      {"double 1.5xyz", member(u"<double>1.5xyz</double>"), 2000, doubleIs(1.5)},
      {"double of 50 characters", member(u"<double>" + fifty + u"</double>"), 2000, doubleIs(std::stod(std::string(50, '1')))},
      {"double of 51 characters", member(u"<double>" + fiftyOne + u"</double>"), 2017, {}},
      {"double without digits", member(u"<double>x</double>"), 2017, {}},
      {"empty string", member(u"<string></string>"), 2000, stringIs(u"")},
      {"empty base64", member(u"<base64></base64>"), 2000,
       [](const ZTContainer& c) {
         // The block starts out with content, so a size of 0 afterwards shows that it was replaced
         // by the empty value.
         ZTMemBlock b(u"\x01\x02", 2);
         EXPECT_FALSE(c.getMemBlock(u"v", b).isError());
         EXPECT_EQ(b.size(), 0u);
       }},
      {"array type s is strings", member(u"<array><type>s</type><data><value><string>x</string></value></data></array>"),
       2000, typeIs("class container::value::CArray<class ZTArchiveString>")},
      {"array type bo is booleans", member(u"<array><type>bo</type><data></data></array>"), 2000,
       typeIs("class container::value::CArray<bool>")},
      {"set type stru is structs", member(u"<set><type>stru</type><data></data></set>"), 2000,
       typeIs("class container::value::CSet<class ZTArchiveContainer>")},
      {"array type integer", member(u"<array><type>integer</type><data></data></array>"), 2017, {}},
      {"array type x", member(u"<array><type>x</type><data></data></array>"), 2017, {}},
      {"duplicate member keeps the first",
       u"<struct><member><name>v</name><value><int>1</int></value></member>"
       u"<member><name>v</name><value><int>2</int></value></member></struct>",
       2000, int32Is(1)},
      {"ends after a member tag", u"<struct><member>", 2017, {}},
      {"ends inside a value", u"<struct><member><name>v</name><value><int>1", 2017, {}},
      {"empty input", u"", 2017, {}},
      {"text after the closing struct is ignored", member(u"<int>3</int>") + u"trailing <junk & more", 2000, int32Is(3)},
      {"empty member name", u"<struct><member><name></name><value><int>1</int></value></member></struct>", 2017, {}},
      {"closing tags may be missing", u"<struct><member><name>v<value><int>5</member></struct>", 2000, int32Is(5)},
      {"declaration and root are skipped", u"<?xml version=\"1.0\"?><ztxml>" + member(u"<int>4</int>") + u"</ztxml>", 2000,
       int32Is(4)},
      {"declaration spelled otherwise", u"<?xml version='1.0'?>" + member(u"<int>4</int>"), 2017, {}},
      {"key tag is refused", member(u"<key>1</key>"), 2017, {}},
      {"unknown tag", member(u"<integer>1</integer>"), 2017, {}},
      {"tag with an attribute", u"<struct a=\"1\"></struct>", 2017, {}},
      {"text where a tag belongs", u"<struct>text</struct>", 2017, {}},
      {"long minimum", member(u"<long>-9223372036854775808</long>"), 2000,
       [](const ZTContainer& c) {
         int64_t v = 0;
         EXPECT_FALSE(c.getInt64(u"v", v).isError());
         EXPECT_EQ(v, INT64_MIN);
       }},
      {"array element of another type", member(u"<array><type>int</type><data><value><string>x</string></value></data></array>"),
       2017, {}},
      {"result without message", member(u"<ztresult><int>2005</int><string></string></ztresult>"), 2000,
       [](const ZTContainer& c) {
         ZTResult r;
         EXPECT_FALSE(c.getResult(u"v", r).isError());
         EXPECT_EQ(r.getCode(), 2005);
       }},
  };
  for (const auto& k : cases) {
    ZTContainer c;
    // This member tells replacing from merging: after a successful read it has to be gone, since
    // the container then holds the document's members alone.
    c.setInt32(u"before", 1);
    const ZTResult r = c.fromXML(text(k.input));
    EXPECT_EQ(r.getCode(), k.code) << k.what;
    if (k.code == ZTError::eNoError) {
      EXPECT_EQ(c.isMember(u"before"), ZTStatus::eNo) << k.what;
      if (k.check) k.check(c);
    } else if (k.input.rfind(u"<struct>", 0) == 0) {
      // The rfind call with position 0 tests whether the input starts with the struct tag. Refused
      // inputs that start otherwise, such as the empty one or the one with a leading blank, are
      // left out here because a failure on the first token does not clear the container.
      EXPECT_EQ(c.memberCount(), 0u) << k.what << ": a failed read leaves the container empty";
    }
  }
}

// Found by the reader fuzz target: names that differ only after a zero unit became two members
// under one stored name, and a zero unit inside a string value cut its copies short.
TEST(ZTXMLReader, ZeroUnitsEndNamesAndTexts) {
  using namespace std::string_literals;
  // The s suffix builds the strings with their full length, zero units included. As plain literals
  // they would end at the first zero. Take care when editing: a digit from 0 to 7 right after \0
  // would become part of the escape.
  const std::u16string doc = u"<struct><member><name>n\0x</name><value><int>1</int></value></member>"s +
                             u"<member><name>n\0y</name><value><int>2</int></value></member>"s +
                             u"<member><name>s</name><value><string>ab\0cd</string></value></member></struct>"s;
  ZTContainer c;
  // The length is passed explicitly because the document contains zero units, and a search for the
  // terminator would stop inside the first name.
  ASSERT_EQ(c.fromXML(doc.c_str(), static_cast<int32_t>(doc.size())).getCode(), ZTError::eNoError);
  // Both n names are cut at the zero unit and become the same name, so the second counts as a
  // duplicate and is dropped. What remains is n and s.
  EXPECT_EQ(c.memberCount(), 2u);
  int32_t v = 0;
  EXPECT_FALSE(c.getInt32(u"n", v).isError());
  EXPECT_EQ(v, 1) << "the first of the two keeps its value";
  ZTString s;
  c.getString(u"s", s);
  EXPECT_EQ(str(s), u"ab");
  const ZTString once = written(c);
  ZTContainer back;
  ASSERT_FALSE(back.fromXML(once).isError());
  EXPECT_EQ(str(written(back)), str(once));
  EXPECT_EQ(back.compare(c), 0);
}

// Hostile order must not cost more than the writer's own order: names arrive descending here.
TEST(ZTXMLReader, ManyMembersInDescendingOrder) {
  std::u16string doc = u"<struct>";
  const int count = 50000;
  for (int i = count - 1; i >= 0; --i) {
    char16_t name[16];
    int n = 0;
    // Writes five digits with leading zeros, so 1234 becomes 01234. Equal length makes code unit
    // order the same as numeric order. The divisor starts at 10000, so count must not exceed
    // 100000, or names would repeat.
    for (int v = i, d = 10000; d; d /= 10) name[n++] = static_cast<char16_t>(u'0' + (v / d) % 10);
    doc += u"<member><name>" + std::u16string(name, static_cast<size_t>(n)) + u"</name><value><int>" +
           std::u16string(name, static_cast<size_t>(n)) + u"</int></value></member>";
  }
  doc += u"</struct>";
  ZTContainer c;
  ASSERT_FALSE(c.fromXML(doc.c_str(), static_cast<int32_t>(doc.size())).isError());
  ASSERT_EQ(c.memberCount(), static_cast<uint32_t>(count));
  std::vector<ZTString> names;
  c.getMemberNames(names);
  // A strict comparison proves both that the names are sorted and that none occurs twice. ASSERT
  // ends the test at the first wrong pair instead of reporting thousands.
  for (size_t i = 1; i < names.size(); ++i) ASSERT_LT(str(names[i - 1]), str(names[i])) << i;
  int32_t v = -1;
  // The leading zero does not make the value octal: 01234 reads as decimal 1234.
  EXPECT_FALSE(c.getInt32(u"01234", v).isError());
  EXPECT_EQ(v, 1234);
}

// A document that does not begin with a struct is refused before the old content is cleared. Once
// the struct tag has been accepted, a later failure leaves the container empty, as the table of
// refused inputs checks.
TEST(ZTXMLReader, FailureOnTheFirstTokenLeavesTheContainerUntouched) {
  ZTContainer c;
  c.setInt32(u"kept", 1);
  EXPECT_EQ(c.fromXML(ZTString(u"<member>")).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(c.isMember(u"kept"), ZTStatus::eYes);
}

TEST(ZTXMLReader, StreamReadReportsTheMessageAndStringReadOnlyTheCode) {
  ZTXMLArchive archive;
  ZTContainer c;
  const ZTResult fromString = archive.readFromString(ZTString(u"<struct><member><name>v</name><value><int>x"), c);
  EXPECT_EQ(fromString.getCode(), ZTError::eBadFormat);
  EXPECT_EQ(std::u16string(fromString.getMessage()), u"");
  // The result returned for a string carries the code alone. The message with the place of the
  // error stays in the archive and has to be fetched from there through getResult().
  EXPECT_NE(std::u16string(archive.getResult().getMessage()).find(u"Error returned at"), std::u16string::npos);

  ZTMemBlock block;
  ZTMemWriter w(&block);
  w.writeString(ZTString(u"<struct><int>"));
  ZTMemReader r(&block);
  const ZTResult fromStream = archive.readFromStream(c, r);
  EXPECT_EQ(fromStream.getCode(), ZTError::eBadFormat);
  EXPECT_NE(std::u16string(fromStream.getMessage()).find(u"Error returned at"), std::u16string::npos);
  // The counted text has been taken from the stream completely although parsing failed, so the
  // reader stands behind the bad document and not in the middle of it.
  EXPECT_EQ(r.remaining(), 0u);

  // The count announces 9 bytes but only one follows. This is reported as the end of the data, a
  // different code from the one for malformed text.
  const uint8_t shortCount[] = {0, 0, 0, 9, '<'};
  ZTMemBlock cut(shortCount, sizeof(shortCount));
  ZTMemReader cr(&cut);
  EXPECT_EQ(archive.readFromStream(c, cr).getCode(), ZTError::eEnd);
}

TEST(ZTXMLReader, DeepNestingIsRefusedNotFollowed) {
  // The innermost struct adds one level to the wrappers, so the first round nests exactly
  // kMaxDepth structs and must still be read. The second is far beyond the limit and has to come
  // back as an ordinary format error.
  for (const int depth : {ZTXMLArchive::kMaxDepth - 1, 100000}) {
    std::u16string doc;
    for (int i = 0; i < depth; ++i) doc += u"<struct><member><name>n</name><value>";
    doc += u"<struct></struct>";
    for (int i = 0; i < depth; ++i) doc += u"</value></member></struct>";
    ZTContainer c;
    EXPECT_EQ(c.fromXML(text(doc)).getCode(), depth < ZTXMLArchive::kMaxDepth ? 2000 : 2017) << depth;
  }
}

// ---- member names that would break the document ------------------------------------------------

TEST(ZTXMLWriter, RefusesNamesThatWouldBreakTheDocument) {
  const std::u16string names[] = {u"", u"a<b", u"a>b", u"<", u"name>"};
  for (const auto& name : names) {
    ZTContainer c;
    // A valid member stands beside the bad one. For name> the valid member even comes first in
    // writing order, so the test also shows that nothing already produced is handed out when the
    // refusal comes.
    c.setInt32(u"fine", 1);
    c.setInt32(text(name).c_str(), 2);
    int32_t code = 0;
    const ZTString out = written(c, false, &code);
    EXPECT_EQ(code, ZTError::eBadParameter) << narrow(name);
    EXPECT_EQ(out.length(), 0) << "nothing is handed out";
    ZTXMLArchive archive;
    // The old content has to disappear: on failure the output string is emptied, whereas the
    // memory block further down keeps what it had.
    ZTString again(u"old");
    archive.writeToString(c, again);
    EXPECT_NE(std::u16string(archive.getResult().getMessage()).find(u"Member name \"" + name + u"\""), std::u16string::npos)
        << narrow(archive.getResult().getMessage());
    EXPECT_EQ(again.length(), 0);
    std::shared_ptr<ZTMemBlock> block = std::make_shared<ZTMemBlock>(reinterpret_cast<const uint8_t*>("keep"), 4);
    EXPECT_EQ(c.writeToMemBlock(block), ZTError::eBadParameter);
    EXPECT_EQ(block->size(), 4u) << "the block is untouched";
  }
  ZTContainer ok;
  // Counterexample to the refused names: accented letters, blanks, dots, hyphens and underscores
  // are all allowed in a name.
  ok.setInt32(u"\u00e9t\u00e9 name.with-marks_1", 1);
  EXPECT_EQ(written(ok).length() > 0, true);
}

// Names are not escaped: what the writer puts between the name tags is the name itself, and it
// reads back unchanged.
TEST(ZTXMLWriter, NamesAreWrittenRawAndReadBackAsTheyAre) {
  // The reader must not decode names either. If it did, the name &amp; would come back as a single
  // ampersand and the comparison below would fail.
  const std::u16string names[] = {u"a&b", u"&amp;", u"it's \"q\"", u"tab\there", std::u16string(1, u'\x01'),
                                  u"del\x7f"};
  for (const auto& name : names) {
    ZTContainer c;
    c.setInt32(text(name).c_str(), 7);
    // Calls the archive directly instead of written(), because a raw ampersand or a control unit
    // in a name is not well-formed XML and the xmllint check there would reject the text.
    ZTXMLArchive archive;
    ZTString out;
    ASSERT_EQ(archive.writeToString(c, out), ZTError::eNoError) << narrow(name);
    EXPECT_EQ(str(out), u"<struct><member><name>" + name + u"</name><value><int>7</int></value></member></struct>")
        << narrow(name);
    ZTContainer back;
    ASSERT_FALSE(back.fromXML(out).isError()) << narrow(name);
    EXPECT_EQ(back.compare(c), 0) << narrow(name);
    int32_t v = 0;
    EXPECT_FALSE(back.getInt32(text(name).c_str(), v).isError()) << narrow(name);
    EXPECT_EQ(v, 7);
  }
}

}  // namespace
