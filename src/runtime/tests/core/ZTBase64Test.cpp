/*
 * Checks base64 encoding and decoding from four sides: fixed vectors, the place of line breaks,
 * Python's own encoder, and round trips over many lengths. The helpers turn runtime strings and
 * blocks into standard containers, so that results compare and print easily. Targets mostly start
 * with old content, so a call that appends or leaves its target alone shows up as a wrong result.
 * The Python comparison needs an interpreter and is skipped without one; the other tests depend on
 * nothing outside the process.
 */
#include "runtime/core/ZTBase64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqShell.h"

using zttest::hex;
using zttest::narrow;

namespace {

// The target starts as "stale", so even empty input has to overwrite it. A failed encode is
// recorded with EXPECT because ASSERT cannot be used in a function that returns a value.
std::string encoded(const std::vector<uint8_t>& data, uint32_t lineLength) {
  ZTString text(u"stale");
  // An empty vector may have no data at all; a null start is a caller error.
  static const uint8_t nothing = 0;
  const uint8_t* begin = data.empty() ? &nothing : data.data();
  const ZTResult r = ZTBase64::encode(text, begin, begin + data.size(), lineLength);
  EXPECT_FALSE(r.isError());
  return narrow(text.c_str());
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Copies size() bytes. An empty block becomes an empty vector without its data pointer being used.
std::vector<uint8_t> content(const ZTMemBlock& b) {
  return b.size() ? std::vector<uint8_t>(b.data(), b.data() + b.size()) : std::vector<uint8_t>();
}

// The sequence of mt19937 is fixed by the C++ standard, so a length and a seed name the same bytes
// on every run and a failure can be repeated.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Each row goes through both encode forms and back through decode. "fo" is 16 bits, which fill
// three characters and leave one "=" of padding; "f" is 8 bits, two characters and two "=".
TEST(ZTBase64Encode, TestVectorsOfRfc4648) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"Man", "TWFu"},
      {"Ma", "TWE="},   {"M", "TQ=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoded(bytesOf(c.bytes), 0), c.text) << c.bytes;
    ZTString text;
    ASSERT_FALSE(ZTBase64::encode(text, c.bytes, -1).isError());
    EXPECT_EQ(narrow(text.c_str()), c.text) << "counted up to the zero byte";

    // Four junk bytes are in the block beforehand, so the empty row also proves that decoding
    // nothing clears the target.
    ZTMemBlock back("junk", 4);
    ASSERT_FALSE(ZTBase64::decode(back, ZTString(c.text)).isError()) << c.text;
    EXPECT_EQ(content(back), bytesOf(c.bytes)) << c.text;
  }
}

TEST(ZTBase64Encode, LineBreaksComeAfterWholeLinesWithInputLeft) {
  struct Case {
    size_t bytes;
    uint32_t line;
    std::vector<size_t> lineLengths;
  };
  // 57 bytes make 57 / 3 * 4 = 76 characters, exactly one line with no break behind it. One byte
  // more makes 80 characters, so a break follows the 76th and 4 are left. A line length of 0 turns
  // breaks off.
  const Case cases[] = {
      {57, 76, {76}},
      {58, 76, {76, 4}},
      {58, 75, {76, 4}},  // rounded up to a multiple of 4
      {114, 76, {76, 76}},
      {115, 76, {76, 76, 4}},
      {6, 1, {4, 4}},     // 1 behaves as 4
      {3, 1, {4}},
      {58, 0, {80}},
  };
  for (const Case& c : cases) {
    const std::string text = encoded(randomBytes(c.bytes, 7), c.line);
    std::vector<size_t> lengths;
    size_t start = 0;
    for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) lengths.push_back(at - start);
    // The rest after the last break counts as a line too. If the encoder ended its text with a
    // break, this would add a length of 0 and the comparison would fail.
    lengths.push_back(text.size() - start);
    EXPECT_EQ(lengths, c.lineLengths) << c.bytes << " bytes, line " << c.line;
  }
}

TEST(ZTBase64Encode, MatchesPythonAroundTheLineLength) {
  std::vector<std::vector<uint8_t>> inputs;
  for (size_t n : {57, 58, 0, 1, 2, 56, 59, 114, 115, 1000})
    for (uint32_t seed : {1u, 2u, 3u}) inputs.push_back(randomBytes(n, seed * 1000 + static_cast<uint32_t>(n)));
  // Hex digits behind an "x", so that no input is an empty argument.
  std::vector<std::string> args;
  for (const auto& in : inputs) {
    std::string a = "x" + hex(in);
    std::erase(a, ' ');
    args.push_back(a);
  }
  // The standard library's MIME form: 76-character lines; ours ends lines with CR LF and not the
  // text.
  const std::string script =
      "import base64,sys\n"
      "out=[]\n"
      "for a in sys.argv[1:]:\n"
      "  d=bytes.fromhex(a[1:])\n"
      "  out.append(base64.encodebytes(d).decode().rstrip(\"\\n\").replace(\"\\n\",\"\\r\\n\"))\n"
      "sys.stdout.write(\"|\".join(out))\n";
  std::string out;
  if (!tvqtest::python(script, args, out)) GTEST_SKIP() << "python3 is not available to check the base64 form";
  std::vector<std::string> expected;
  size_t start = 0;
  // "|" is not a base64 character, so it can only be a separator here. The last result has none
  // behind it and is added after the loop.
  for (size_t at; (at = out.find('|', start)) != std::string::npos; start = at + 1)
    expected.push_back(out.substr(start, at - start));
  expected.push_back(out.substr(start));
  // The loop below indexes both lists together, so a different count has to end the test here.
  ASSERT_EQ(expected.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(encoded(inputs[i], 76), expected[i]) << inputs[i].size() << " bytes";
    ZTMemBlock back;
    ZTString text;
    text.fromUTF8(expected[i].c_str());
    ASSERT_FALSE(ZTBase64::decode(back, text).isError());
    EXPECT_EQ(content(back), inputs[i]) << "decoding Python's lines of " << inputs[i].size() << " bytes";
  }
}

TEST(ZTBase64Decode, SkipsForeignUnitsStopsAtPaddingAndReportsALoneValue) {
  struct Case {
    const char16_t* text;
    ZTResultCode code;
    const char* bytes;
  };
  // The bytes are checked on errors as well. In "TWFuT" the first four characters give "Man"; the
  // lone T carries 6 bits, too few for a byte, so the code is eBadParameter while "Man" stays in
  // the output. In "TW=Fu==" decoding ends at the first "=", and the 12 bits before it give just
  // "M".
  const Case cases[] = {
      {u"TW\r\nFu", ZTError::eNoError, "Man"},
      {u" T W F u ", ZTError::eNoError, "Man"},
      {u"TW\u00e9Fu\u4e2d", ZTError::eNoError, "Man"},
      {u"TWE=TWFu", ZTError::eNoError, "Ma"},
      {u"TQ==garbage", ZTError::eNoError, "M"},
      {u"TWFuT", ZTError::eBadParameter, "Man"},
      {u"T", ZTError::eBadParameter, ""},
      {u"", ZTError::eNoError, ""},
      {u"====", ZTError::eNoError, ""},
      {u"TWFu\r\n", ZTError::eNoError, "Man"},             // a break after the last group
      {u"TQ==\r\n", ZTError::eNoError, "M"},               // padding that is not last
      {u"TW=Fu==", ZTError::eNoError, "M"},                // "=" inside, more padding behind
      {u"TWFuTWFu\tTWFu", ZTError::eNoError, "ManManMan"}, // a skip between whole groups
      {u"TWF\nuTWFu", ZTError::eNoError, "ManMan"},        // a skip inside a group
      {u"TWFuT=", ZTError::eBadParameter, "Man"},
  };
  for (const Case& c : cases) {
    ZTMemBlock out("junk", 4);
    EXPECT_EQ(ZTBase64::decode(out, ZTString(c.text)).getCode(), c.code) << narrow(c.text);
    EXPECT_EQ(content(out), bytesOf(c.bytes)) << narrow(c.text);
  }
}

// Every length around the group sizes, with and without line breaks, reads back as it was.
TEST(ZTBase64Decode, ReadsBackWhatWasEncoded) {
  for (uint32_t n = 0; n < 200; ++n) {
    const std::vector<uint8_t> data = randomBytes(n, 17 + n);
    // 4 puts a break between all groups, while 76 gives up to three breaks at the longest input:
    // 199 bytes are 268 characters.
    for (const uint32_t line : {0u, 4u, 76u}) {
      const std::string text = encoded(data, line);
      const std::u16string wide(text.begin(), text.end());
      ZTMemBlock out("junk", 4);
      ASSERT_FALSE(ZTBase64::decode(out, wide.c_str(), static_cast<int32_t>(wide.size())).isError()) << n;
      ASSERT_EQ(content(out), data) << n << " bytes, line " << line;
    }
  }
}

TEST(ZTBase64Decode, CountedTextAndCallerErrors) {
  ZTMemBlock out;
  ASSERT_FALSE(ZTBase64::decode(out, u"TWFuTWFu", 4).isError());
  EXPECT_EQ(content(out), bytesOf("Man"));
  // The block still holds "Man" from the call before, so this also shows that decode replaces its
  // target.
  ASSERT_FALSE(ZTBase64::decode(out, u"TWFu", -1).isError());
  EXPECT_EQ(content(out), bytesOf("Man"));
  EXPECT_EQ(ZTBase64::decode(out, nullptr, 4).getCode(), ZTError::eNullPointer);
  // -1 asks for the length to be found from the terminator; -2 has no such meaning and is refused.
  EXPECT_EQ(ZTBase64::decode(out, u"TWFu", -2).getCode(), ZTError::ePreconditionFailed);

  ZTString text;
  const uint8_t data[2] = {1, 2};
  EXPECT_EQ(ZTBase64::encode(text, nullptr, data + 2).getCode(), ZTError::eNullPointer);
  // The range runs backwards here: its end lies before its start.
  EXPECT_EQ(ZTBase64::encode(text, data + 2, data).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(ZTBase64::encode(text, "ab", -2).getCode(), ZTError::ePreconditionFailed);
}

}  // namespace
