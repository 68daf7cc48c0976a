// The texts of proxy authentication: the realm of a challenge, the challenges of a response, the
// scheme token and the strict reading of a challenge's Base64 token.
#include "net/auth/JAuthChallenge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http/JHttpMessage.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "runtime/core/ZTMemBlock.h"
#include "testsupport/TvqCaseNames.h"

namespace authtextstest {
namespace {

using namespace comm::dodiv;
using authtest::narrow;

struct RealmCase {
  const char* name;
  const char16_t* challenge;
  const char* realm;
};
// GoogleTest finds this overload through the namespace of the type and uses it to print a failing
// parameter. Without it the output would be the raw bytes of the struct.
void PrintTo(const RealmCase& c, std::ostream* os) { *os << c.name; }

class RealmTest : public ::testing::TestWithParam<RealmCase> {};

TEST_P(RealmTest, TheRealmIsReadFromTheParameters) {
  EXPECT_EQ(narrow(extractRealm(GetParam().challenge)), GetParam().realm);
}

// A quoted realm runs to its closing quote, so the comma in "tvq test, proxy" is kept, while an
// unquoted one ends at a comma or a line end. In "Basic\r\n realm=x\r\ny" the first line break is
// skipped as a blank before the parameter and the second one ends the value, which leaves "x". The
// cases without a realm and the one with an empty realm both expect an empty text, so a caller
// cannot tell the two apart from the result.
INSTANTIATE_TEST_SUITE_P(
    Challenges, RealmTest,
    ::testing::Values(RealmCase{"quoted", u"Basic realm=\"proxy\"", "proxy"},
                      RealmCase{"quoted with a comma stays whole", u"Basic realm=\"tvq test, proxy\"", "tvq test, proxy"},
                      RealmCase{"unquoted ends at a comma", u"Basic realm=proxy, charset=UTF-8", "proxy"},
                      RealmCase{"unquoted ends at a line end", u"Basic\r\n realm=x\r\ny", "x"},
                      RealmCase{"quote without its end takes the rest", u"Basic realm=\"open", "open"},
                      RealmCase{"the tag's case counts", u"Basic Realm=\"x\"", ""},
                      RealmCase{"no realm parameter", u"Basic charset=UTF-8", ""},
                      RealmCase{"a scheme alone", u"NTLM", ""},
                      RealmCase{"nothing after the blanks", u"Basic   ", ""},
                      RealmCase{"an empty realm", u"Basic realm=", ""}),
    tvqtest::CaseNames());

struct ResponseCase {
  const char* name;
  int32_t status;
  std::vector<std::pair<const char16_t*, const char16_t*>> headers;
  // The expected return value: the status whose header was read, or 0 when the status asks for no
  // authentication.
  int32_t collected;
  const char* values;  // "|" between them
};
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

class ChallengeCollectionTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ChallengeCollectionTest, TheStatusChoosesTheHeader) {
  const ResponseCase& c = GetParam();
  JHttpResponse response;
  response.setStatus(c.status, u"HTTP/1.1", u"reason");
  for (const auto& [name, value] : c.headers) response.headers().appendReceived(name, value);
  // The list starts with an entry so that the test notices if collectChallenges appends instead of
  // replacing. The 302 case expects an empty list, so the old entry must go even when nothing is
  // collected.
  std::vector<ZTString> values{u"left over"};
  EXPECT_EQ(collectChallenges(response, values), c.collected);
  std::string joined;
  // Joining keeps the order of the values, so the 407 case also fails if the two proxy challenges
  // come back swapped.
  for (const ZTString& v : values) joined += (joined.empty() ? "" : "|") + narrow(v);
  EXPECT_EQ(joined, c.values);
}

// Every case gets the headers of both kinds, which leaves the status as the only thing that can
// decide between them.
const std::vector<std::pair<const char16_t*, const char16_t*>> kBothHeaders{
    {u"WWW-Authenticate", u"Basic realm=\"server\""},
    {u"Proxy-Authenticate", u"NTLM"},
    {u"Proxy-Authenticate", u"Basic realm=\"proxy\""}};

INSTANTIATE_TEST_SUITE_P(
    Responses, ChallengeCollectionTest,
    ::testing::Values(ResponseCase{"407 takes the proxy's, in order", 407, kBothHeaders, 407, "NTLM|Basic realm=\"proxy\""},
                      ResponseCase{"401 takes the server's", 401, kBothHeaders, 401, "Basic realm=\"server\""},
                      ResponseCase{"302 has none", 302, kBothHeaders, 0, ""}),
    tvqtest::CaseNames());

struct TokenCase {
  const char* name;
  const char16_t* text;
  bool decodes;
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class AuthTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(AuthTokenTest, OnlyWholeBase64Decodes) {
  // Only the return value is compared; the decoded bytes are not looked at.
  ZTMemBlock bytes;
  EXPECT_EQ(decodeAuthToken(GetParam().text, bytes), GetParam().decodes);
}

// Padding may be left out, but when present it must complete a group of four: "QQ" and "QQ=="
// decode, "QQ=" does not. "QUJDR" is one full group plus a single unit, whose six bits are too few
// for a byte. Blanks and line breaks are refused rather than skipped, and an empty text counts as
// no token.
INSTANTIATE_TEST_SUITE_P(
    Tokens, AuthTokenTest,
    ::testing::Values(TokenCase{"an NTLM message", u"TlRMTVNTUAACAAAA", true},
                      TokenCase{"padded", u"QQ==", true},
                      TokenCase{"unpadded pair", u"QQ", true},
                      TokenCase{"one unit left over", u"QUJDR", false},
                      TokenCase{"units outside the alphabet", u"@@@@", false},
                      TokenCase{"a blank inside", u"QUJD QUJD", false},
                      TokenCase{"a line break at the end", u"QUJD\r\n", false},
                      TokenCase{"padding inside", u"QQ==QQ==", false},
                      TokenCase{"three padding units", u"Q===", false},
                      TokenCase{"padding short of a group", u"QQ=", false},
                      TokenCase{"empty", u"", false}),
    tvqtest::CaseNames());

// An unknown scheme number gives an empty name, while an unknown credential kind gives the word
// "unknown".
TEST(AuthNamesTest, SchemesAndKindsHaveTheirLogNames) {
  EXPECT_EQ(narrow(authSchemeName(1)), "Basic");
  EXPECT_EQ(narrow(authSchemeName(2)), "NTLM");
  EXPECT_EQ(narrow(authSchemeName(3)), "");
  EXPECT_EQ(narrow(credentialKindName(1)), "logon");
  EXPECT_EQ(narrow(credentialKindName(2)), "user");
  EXPECT_EQ(narrow(credentialKindName(0)), "unknown");
  EXPECT_EQ(narrow(challengeScheme(u" \tNTLM TlRMTVNT")), "NTLM");
  // The second argument limits how many units are read, so three units of "Negotiate" give "Neg".
  EXPECT_EQ(narrow(challengeScheme(u"Negotiate", 3)), "Neg");
  EXPECT_EQ(narrow(challengeScheme(u"  \r\n")), "");
}

}  // namespace
}  // namespace authtextstest
