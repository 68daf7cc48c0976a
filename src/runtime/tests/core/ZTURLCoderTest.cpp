/*
 * Encodes and decodes URL text and judges e-mail addresses against tables of expected answers.
 * Round trips run first within the coder and then against Python's urllib, with the data passed as
 * hex digits and matched line by line. Refused addresses come with a numbered reason, which is
 * checked from UTF-8 and, where the bytes allow it, again from 16-bit text.
 */
#include "runtime/core/ZTURLCoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqShell.h"

using zttest::narrow;

namespace {

// The output starts with old text, so a call that appends to it or leaves it alone on empty input
// would fail the comparison. decoded does the same.
std::u16string encoded(const char16_t* text, bool plus) {
  ZTString out(u"stale");
  EXPECT_FALSE(ZTURLCoder::encode(out, ZTString(text), plus).isError());
  return out.c_str();
}

std::u16string decoded(const char16_t* text) {
  ZTString out(u"stale");
  EXPECT_FALSE(ZTURLCoder::decode(out, ZTString(text)).isError());
  return out.c_str();
}

TEST(ZTURLCoderEncode, KeepsTheUnreservedSetAndEscapesEverythingElse) {
  struct Case {
    const char16_t* text;
    bool plus;
    const char16_t* coded;
  };
  // The flag changes only how a space is written; a real plus sign is escaped as %2b, so the two
  // cannot be confused. Hex digits are lower-case, and a character outside the basic plane is
  // coded one surrogate at a time, giving six escapes.
  const Case cases[] = {
      {u"a b&c", true, u"a+b%26c"},
      {u"a b&c", false, u"a%20b%26c"},
      {u"a+b&c", true, u"a%2bb%26c"},
      {u"~", false, u"%7e"},
      {u"\u00e9", false, u"%c3%a9"},
      {u"\U0001F600", false, u"%ed%a0%bd%ed%b8%80"},
      {u"AZaz09-_.!'()*", false, u"AZaz09-_.!'()*"},
      {u"/?#[]@%=\t\x7f", false, u"%2f%3f%23%5b%5d%40%25%3d%09%7f"},
      {u"", true, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(encoded(c.text, c.plus), c.coded) << narrow(c.text);
}

TEST(ZTURLCoderDecode, PlusDigitsInEitherCaseAndShortEscapes) {
  struct Case {
    const char16_t* coded;
    const char16_t* text;
  };
  // An escape without two digits stays as plain text. %00 decodes to a zero, and as the helper
  // reads up to the first zero, "a%00b" compares as "a".
  const Case cases[] = {
      {u"a+b", u"a b"},        {u"%2F", u"/"},        {u"%2f", u"/"},
      {u"%c3%a9", u"\u00e9"},  {u"%C3%A9", u"\u00e9"}, {u"a%2bb%26c", u"a+b&c"},
      {u"abc%", u"abc%"},      {u"abc%4", u"abc%4"},  {u"a%00b", u"a"},
      {u"", u""},
      // Characters that arrive unencoded stay whole.
      {u"\u00e9t\u00e9+%c3%a9", u"\u00e9t\u00e9 \u00e9"}, {u"\u20ac\U0001F600", u"\u20ac\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded(c.coded), c.text) << narrow(c.coded);
}

TEST(ZTURLCoderRoundTrip, DecodeUndoesEncode) {
  const char16_t* texts[] = {u"a+b&c", u"~", u"\u00e9t\u00e9 100% s\u00fbr", u"key=value&k2=v 2",
                             u"\u4e2d\u6587\U0001F600", u"+ +%"};
  for (const char16_t* t : texts)
    for (bool plus : {false, true}) {
      // decode is not told which form was used: it must turn both %20 and + into a space.
      ZTString coded, back;
      ASSERT_FALSE(ZTURLCoder::encode(coded, ZTString(t), plus).isError());
      ASSERT_FALSE(ZTURLCoder::decode(back, coded).isError());
      EXPECT_TRUE(back == t) << narrow(t) << (plus ? " with +" : "");
    }
}

TEST(ZTURLCoderRoundTrip, AgreesWithPythonsUrllib) {
  // Texts of the basic plane (Python's UTF-8 codec refuses the runtime's split surrogates).
  std::mt19937 gen(42);
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  const char16_t pool[] = u"aZ09 -_.!'()*~+&=%/?#\u00e9\u00fc\u20ac\u4e2d";
  std::vector<ZTString> texts;
  for (int i = 0; i < 20; ++i) {
    std::u16string t;
    // The array size in bytes is halved to get units, and one is taken off so that the terminator
    // is never picked.
    for (int k = 0; k < 12; ++k) t += pool[gen() % (sizeof(pool) / 2 - 1)];
    texts.emplace_back(t.c_str());
  }
  std::vector<std::string> args;
  for (const ZTString& t : texts) {
    ZTString coded;
    ASSERT_FALSE(ZTURLCoder::encode(coded, t, true).isError());
    // Handed over as hex digits: the coding keeps quotes and brackets that the shell would read.
    std::string digits;
    for (const char c : narrow(coded.c_str())) {
      static const char hexDigits[] = "0123456789abcdef";
      // The cast keeps a byte above 0x7f from becoming a negative index where char is signed.
      digits += hexDigits[static_cast<uint8_t>(c) >> 4];
      digits += hexDigits[c & 15];
    }
    args.push_back(digits);
  }
  // Python decodes our form, and codes the text its own way for us to decode.
  const std::string script =
      "import sys,urllib.parse as u\n"
      "for a in sys.argv[1:]:\n"
      "  t=u.unquote_plus(bytes.fromhex(a).decode())\n"
      "  print(t.encode().hex(), u.quote_plus(t))\n";
  std::string out;
  if (!tvqtest::python(script, args, out)) GTEST_SKIP() << "python3 is not available to check the URL form";
  // Python prints one line for each argument in the order given, so lines and texts are matched by
  // position.
  size_t start = 0;
  for (const ZTString& t : texts) {
    const size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    // The hex text and Python's coding are split at the first space; neither contains one, since
    // quote_plus writes spaces as plus signs.
    const std::string textHex = line.substr(0, line.find(' '));
    const std::string theirs = line.substr(line.find(' ') + 1);
    // Both sides are compared as UTF-8 bytes in hex, so no terminal encoding can get in between.
    const ZTUTF8String utf8(t);
    std::string ourHex;
    for (int i = 0; i < utf8.byteLength(); ++i) {
      static const char digits[] = "0123456789abcdef";
      const auto b = static_cast<uint8_t>(utf8.data()[i]);
      ourHex += digits[b >> 4];
      ourHex += digits[b & 15];
    }
    EXPECT_EQ(textHex, ourHex) << "Python decoded our coding of " << narrow(t.c_str()) << " differently";
    ZTString back;
    ZTString theirCoding;
    // The two codings are not compared directly: Python writes upper-case hex and escapes
    // characters such as ! and * that encode keeps. Only the decoded text has to agree.
    theirCoding.fromUTF8(theirs.c_str());
    ASSERT_FALSE(ZTURLCoder::decode(back, theirCoding).isError());
    EXPECT_TRUE(back == t) << "decoding Python's " << theirs;
  }
}

TEST(ZTURLCoderSecure, CodedSecretsStaySecure) {
  ZTString secret(true);
  secret.assign(u"p w");
  ZTString coded, back;
  // The coded form still reveals the secret, so the flag has to pass to the output here and back
  // again on decoding.
  ZTURLCoder::encode(coded, secret, true);
  EXPECT_TRUE(coded.isSecure());
  ZTURLCoder::decode(back, coded);
  EXPECT_TRUE(back.isSecure());
}

TEST(ZTURLCoderEmail, AcceptsWellFormedAddresses) {
  // Quoted parts may stand next to dotted ones, a space is allowed in quotes only after a
  // backslash, and two dots in a row are accepted before the @ though not after it.
  const char16_t* good[] = {
      u"first.last@example.com",   u"a..b@x.y",       u"a@b.c",           u"\"quoted\"@x.y",
      u"\"a\\ b\"@x.y",            u"a.\"b\"@x.y",     u"\"a\".b@x.y",     u"j\u00fcrgen@m\u00fcller.de",
      u"a+tag@sub.example.org",
  };
  for (const char16_t* g : good) {
    // A value that is no reason code, so any write to it on success would show.
    int32_t reason = -7;
    EXPECT_EQ(ZTURLCoder::isValidEmailAddress(ZTString(g), &reason).getCode(), ZTStatus::eYes) << narrow(g);
    EXPECT_EQ(reason, -7) << "the reason is left alone on success: " << narrow(g);
  }
  EXPECT_EQ(ZTURLCoder::isValidEmailAddress(ZTString(u"a@b.c"), nullptr).getCode(), ZTStatus::eYes);
}

TEST(ZTURLCoderEmail, EveryReasonForARefusal) {
  // Both strings sit exactly at their limit, 64 bytes before the @ and 251 + 4 = 255 after it. One
  // byte more gives reason 4 or 8.
  const std::string local64(64, 'a');
  const std::string domain255 = std::string(251, 'b') + ".com";
  struct Case {
    std::string address;  // UTF-8 as it would come in
    int32_t reason;
  };
  // In the first entry the literal is split after \x80, because the b that follows would otherwise
  // be read as another hex digit.
  const Case cases[] = {
      {"a\x80" "b@x.y", 1},
      {"a@x\xff.y", 1},
      {"\"a\xc3\"@x.y", 1},
      {"", 2},
      {"abc", 2},
      {"@x.y", 3},
      {local64 + "a@x.y", 4},
      {".a@x.y", 5},
      {"a b@x.y", 6},
      {"a(b@x.y", 6},
      {"a\\b@x.y", 6},
      {"\"a b\"@x.y", 6},
      {"\"a\tb\"@x.y", 6},
      {"a@", 7},
      {"a@b" + domain255, 8},
      {"a@x..y", 9},
      {"a@x", 9},
      {"a@.x", 9},
      {"a@x.", 9},
      {"a@x y.z", 10},
      {"a@x@y.z", 10},
      {"a@x,y.z", 10},
      {"a.@x.y", 11},
      {"\"abc@x.y", 11},
      {"\"a\"b@x.y", 11},
  };
  for (const Case& c : cases) {
    int32_t reason = 0;
    EXPECT_EQ(ZTURLCoder::isValidEmailAddressUtf8(c.address.c_str(), &reason).getCode(), ZTStatus::eNo)
        << c.address;
    EXPECT_EQ(reason, c.reason) << c.address;
    // Every case that is valid UTF-8 gives the same answer from 16-bit text.
    if (c.reason != 1) {
      ZTString text;
      text.fromUTF8(c.address.c_str());
      int32_t wide = 0;
      EXPECT_EQ(ZTURLCoder::isValidEmailAddress(text, &wide).getCode(), ZTStatus::eNo) << c.address;
      EXPECT_EQ(wide, c.reason) << c.address;
    }
  }
  // The limits themselves pass.
  int32_t reason = 0;
  EXPECT_EQ(ZTURLCoder::isValidEmailAddressUtf8((local64 + "@x.y").c_str(), &reason).getCode(), ZTStatus::eYes);
  EXPECT_EQ(ZTURLCoder::isValidEmailAddressUtf8(("a@" + domain255).c_str(), &reason).getCode(), ZTStatus::eYes);
}

TEST(ZTURLCoderEmail, LongAddressesAreCutAtACharacter) {
  // 2,000 units of a three-byte character: only whole characters of the first 1,277 bytes count.
  const std::u16string domain(2000, u'\u20ac');
  // The cut also removes ".com", and a domain without a dot alone would be reason 9. The expected
  // 8 shows that the length is judged first.
  const std::u16string address = u"a@" + domain + u".com";
  int32_t reason = 0;
  EXPECT_EQ(ZTURLCoder::isValidEmailAddress(ZTString(address.c_str()), &reason).getCode(), ZTStatus::eNo);
  EXPECT_EQ(reason, 8);
  std::string bytes = "a@";
  for (int i = 0; i < 2000; ++i) bytes += "\xe2\x82\xac";
  reason = 0;
  EXPECT_EQ(ZTURLCoder::isValidEmailAddressUtf8(bytes.c_str(), &reason).getCode(), ZTStatus::eNo);
  EXPECT_EQ(reason, 8) << "a character cut by the limit is dropped, not taken as malformed";
}

}  // namespace
