// Proxy authentication against proxies that answer with what no proxy should: a challenge header
// of a mebibyte, a token that is no Base64, a 407 for every request without end. Each attempt
// must end with an error, after a bounded number of requests, with its registration ended.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/auth/JAuthChallenge.h"
#include "net/auth/JBasicAuth.h"
#include "net/proxy/JHttpProxyStage.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqTimeScale.h"

namespace authhostiletest {
namespace {

using namespace comm::dodiv;
using authtest::ScriptedProxy;

constexpr uint16_t kTargetPort = 5938;
constexpr size_t kMiB = 1u << 20;

int32_t deadline() { return 20000 * static_cast<int32_t>(tvqtest::timeScale()); }

// The same type 2 message for every request: the one the acceptor made for the first type 1.
ScriptedProxy::Answer endlessNtlm() {
  auto acceptor = std::make_shared<authtest::NtlmAcceptor>();
  auto type2 = std::make_shared<std::string>();
  return [acceptor, type2](const std::string& request) {
    const std::string authorization = proxytest::authorizationOf(request);
    if (type2->empty() && authorization.rfind("NTLM ", 0) == 0) {
      std::vector<uint8_t> answer;
      acceptor->step(authtest::unbase64(authorization.substr(5)), answer);
      *type2 = authtest::base64(answer);
    }
    return authtest::response407({"NTLM " + *type2});
  };
}

ScriptedProxy::Answer always(const std::string& response) {
  return [response](const std::string&) { return response; };
}

struct HostileCase {
  const char* name;
  int32_t scheme;
  const char16_t* challenge;
  bool needsNtlm;
  std::function<ScriptedProxy::Answer()> proxy;
  const char* outcome;  // how the outcome begins
  size_t maxRequests;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class AuthHostileProxyTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    if (GetParam().needsNtlm) {
      const std::string missing = authtest::ntlmMissing();
      if (!missing.empty()) GTEST_SKIP() << missing;
    }
  }
  authtest::NtlmUserFile users_{"TESTDOM:alice:s3cret\n"};
  authtest::AuthContext auth_{nullptr, 1};
};

TEST_P(AuthHostileProxyTest, TheAttemptEndsInAnErrorSoon) {
  const HostileCase& c = GetParam();
  ScriptedProxy proxy(c.proxy(), 1);
  JStoredCredentials stored;
  stored.credentials = authtest::credentials("alice", "s3cret", "TESTDOM");
  const std::string address = "127.0.0.1 : " + std::to_string(proxy.port());
  auth_.store().storeCredentials(authtest::key(authSchemeName(c.scheme), ZTString(address.c_str()).c_str()),
                                 JCredentialsKey(), stored);
  const auto spec = authtest::specThrough(proxy.port(), c.scheme, c.challenge);
  auto stage = std::make_shared<JHttpProxyStage>(dodivtest::loopback(), kTargetPort,
                                                 auth_.core().authenticatorFor(*spec), nullptr);
  proxytest::ProxyAttempt attempt;
  const std::string outcome = attempt.run(proxy.port(), {stage}, deadline());
  EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << outcome;
  EXPECT_LE(proxy.authorizations().size(), c.maxRequests);
  EXPECT_EQ(attempt.scheduler().monitoredSockets(), 0u);
}

const std::string kHugeChallenge =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"" + std::string(kMiB, 'r') +
    "\"\r\nContent-Length: 0\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Proxies, AuthHostileProxyTest,
    ::testing::Values(
        HostileCase{"a mebibyte challenge header", 1, u"Basic realm=\"corp\"", false,
                    [] { return always(kHugeChallenge); }, "failed ", 1},
        HostileCase{"a token that is no Base64", 2, u"NTLM", true,
                    [] { return always(authtest::response407({"NTLM !!no*base64!!"})); },
                    "failed 4005 Failed to base64-decode the authentication challenge", 1},
        HostileCase{"407 without end for Basic", 1, u"Basic realm=\"corp\"", false,
                    [] { return always(authtest::response407({"Basic realm=\"corp\""})); },
                    "failed 2006 Invalid user credentials for Basic authentication", 1},
        HostileCase{"407 without end for NTLM", 2, u"NTLM", true, [] { return endlessNtlm(); },
                    "failed 4005 Unexpected error updating the security context for NTLM authentication", 2}),
    tvqtest::CaseNames());

TEST(AuthHostileSessionTest, AMebibyteChallengeGivenToASessionIsReadOnce) {
  JBasicAuthSession session(nullptr);
  const std::u16string realm(kMiB, u'r');
  const ZTString challenge = ZTString(u"Basic realm=\"") + ZTString(realm.c_str()) + ZTString(u"\"");
  ASSERT_FALSE(session.parseChallenge(challenge).isError());
  EXPECT_EQ(session.realm().length(), static_cast<int32_t>(kMiB));
  EXPECT_EQ(extractRealm(challenge).length(), static_cast<int32_t>(kMiB));
  EXPECT_EQ(challengeScheme(ZTString(realm.c_str()), 64).length(), 64) << "what a log line shows of it";
}

}  // namespace
}  // namespace authhostiletest
