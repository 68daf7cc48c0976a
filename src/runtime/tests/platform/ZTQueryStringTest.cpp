#include "runtime/platform/ZTQueryString.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/ZTLog.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqShell.h"

namespace {

using zttest::narrow;

// What Python's urllib.parse makes of a query text under the same rules: pairs without "=" are
// skipped, the last value of a key wins, keys in order, empty values left out of the text. Blanks
// decode from "+", and encoding keeps A-Z a-z 0-9 - _ . ! ' ( ) * with lower-case hex digits.
// Arguments come in threes (text, decode, encode); each case's answer starts with a "#" line.
const char* kPythonQuery = R"(import re, sys, urllib.parse as p
args = sys.argv[1:]
for n in range(0, len(args), 3):
    text, decode, encode = args[n], args[n + 1] == "1", args[n + 2] == "1"
    d = {}
    for pair in text.split("&"):
        if "=" not in pair:
            continue
        k, v = pair.split("=", 1)
        if decode:
            k, v = p.unquote_plus(k), p.unquote_plus(v)
        d[k] = v
    q = lambda t: re.sub("%[0-9A-F]{2}", lambda m: m.group(0).lower(), p.quote(t, safe="-_.!\x27()*")) if encode else t
    items = sorted(d.items())
    out = ""
    for i, (k, v) in enumerate(items):
        if v:
            out += q(k) + "=" + q(v) + ("&" if i < len(items) - 1 else "")
    print("#")
    print(out.encode().hex())
    for k, v in items:
        print(k.encode().hex(), v.encode().hex())
)";

std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string utf8(const ZTString& s) {
  std::string out(static_cast<size_t>(s.length()) * 3 + 1, '\0');
  int32_t written = 0;
  s.toUTF8(out.data(), static_cast<uint32_t>(out.size()), &written, false);
  out.resize(static_cast<size_t>(written));
  return out;
}

TEST(ZTQueryString, AgreesWithPythonsUrllib) {
  const struct {
    const char* text;
    bool decode;
    bool encode;
    const char* expected;  // our own expectation, checked against Python too
  } cases[] = {
      {"a=1&b=2&a=3", false, false, "a=3&b=2"},
      {"a=1&x&b=", false, false, "a=1&"},
      {"k=v=w", false, false, "k=v=w"},
      {"a%3Db=c%26d", true, true, "a%3db=c%26d"},
      {"a%3Db=c%26d", false, true, "a%253Db=c%2526d"},
      {"name=J%C3%BCrgen+M%C3%BCller&city=K%C3%B6ln", true, true, "city=K%c3%b6ln&name=J%c3%bcrgen%20M%c3%bcller"},
      {"x=%E2%82%AC%20%21%27%28%29%2A", true, true, "x=%e2%82%ac%20!'()*"},
      {"&&a=1&&", false, false, "a=1"},
      {"=v&k=", false, false, "=v&"},
      {"B=2&a=1&A=0", false, false, "A=0&B=2&a=1"},
      {"", false, false, ""},
  };
  std::vector<std::string> args;
  for (const auto& c : cases) {
    const ZTQueryString q(ZTString(c.text), c.decode);
    EXPECT_EQ(utf8(q.encode(c.encode)), c.expected) << c.text;
    args.insert(args.end(), {c.text, c.decode ? "1" : "0", c.encode ? "1" : "0"});
  }

  std::string out;
  if (!tvqtest::python(kPythonQuery, args, out)) GTEST_SKIP() << "python3 is not available";
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  for (const auto& c : cases) {
    ASSERT_EQ(line, "#") << "Python's answers end early";
    const ZTQueryString q(ZTString(c.text), c.decode);
    std::getline(lines, line);
    EXPECT_EQ(utf8(q.encode(c.encode)), fromHex(line)) << "Python encodes " << c.text << " differently";
    size_t entries = 0;
    while (std::getline(lines, line) && line != "#") {
      ++entries;
      const std::string key = fromHex(line.substr(0, line.find(' ')));
      const std::string value = fromHex(line.substr(line.find(' ') + 1));
      ZTString got;
      ASSERT_EQ(q.getValue(ZTString(key.c_str()), got).getCode(), ZTError::eNoError) << "key " << key << " of " << c.text;
      EXPECT_EQ(utf8(got), value) << "key " << key << " of " << c.text;
    }
    EXPECT_EQ(q.size(), entries) << c.text;
  }
}

TEST(ZTQueryString, PairsWithoutEqualsAreLoggedAndSkipped) {
  ztEnableDebugLines(true);
  zttest::LogCaptureScope log;
  const ZTQueryString q(ZTString(u"a=1&x&b="), false);
  EXPECT_TRUE(log.capture->contains(u"ZTQueryString::update() - Search for = in query key-value pair failed (x)"));
  ztEnableDebugLines(false);
  EXPECT_EQ(q.size(), 2u);
  ZTString value(u"stale");
  EXPECT_EQ(q.getValue(u"b", value).getCode(), ZTError::eNoError);
  EXPECT_TRUE(value.empty());
  EXPECT_EQ(q.getValue(u"x", value).getCode(), ZTError::eNotFound);
}

TEST(ZTQueryString, IndexingUpdatingAndCopying) {
  ZTQueryString q;
  EXPECT_TRUE(q.operator[](ZTString(u"new")).empty());
  EXPECT_EQ(q.size(), 1u) << "indexing inserts an empty value";
  q[ZTString(u"Key")] = u"v 1";
  q.update(ZTString(u"key=2&Key=3"), false);
  ZTQueryString copy(q);
  q[ZTString(u"Key")] = u"changed";

  ZTString value;
  ASSERT_EQ(copy.getValue(u"Key", value).getCode(), ZTError::eNoError);
  EXPECT_EQ(std::u16string(value.c_str()), u"3");
  ASSERT_EQ(copy.getValue(ZTString(u"key"), value).getCode(), ZTError::eNoError) << "keys keep their case";
  EXPECT_EQ(std::u16string(value.c_str()), u"2");
  // "new" sorts last and has no value: left out, but the entry before it keeps its "&".
  EXPECT_EQ(std::u16string(copy.encode(false).c_str()), u"Key=3&key=2&");
  EXPECT_EQ(std::u16string(q.encode(true).c_str()), u"Key=changed&key=2&");

  ZTQueryString assigned;
  assigned = copy;
  EXPECT_EQ(std::u16string(assigned.encode(false).c_str()), u"Key=3&key=2&");
}

}  // namespace
