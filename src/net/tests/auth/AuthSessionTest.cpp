// The auth sessions on their own: the Basic value, realms and refusals; the NTLM session's
// checks of the proxy's challenges (they need no security package), a missing package, and a
// full type 1/2/3 handshake against GSSAPI's NTLM acceptor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/auth/JBasicAuth.h"
#include "net/auth/JNtlmAuth.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"

namespace authsessiontest {
namespace {

using namespace comm::dodiv;
using authtest::credentials;
using authtest::key;

constexpr const char16_t* kProxy = u"10.0.0.1 : 8080";

// A session of `Session` over a store of its own, with its reports recorded.
template <class Session>
class SessionFixture : public ::testing::Test {
 protected:
  template <class... Extra>
  void make(Extra&&... extra) {
    session = std::make_shared<Session>(store, std::forward<Extra>(extra)...);
    session->setListener(&log);
  }
  std::string begin(const char16_t* challenge) {
    const ZTResult begun = session->begin(kProxy, challenge);
    if (begun.isError()) return "begin " + std::to_string(begun.getCode()) + " " + zttest::narrow(begun.getMessage());
    session->requestCredentials(scheduler);
    return log.last();
  }
  void keep(const JCredentialsKey& k, const JCredentials& c) {
    JStoredCredentials stored;
    stored.credentials = c;
    store->storeCredentials(k, JCredentialsKey(), stored);
  }

  std::shared_ptr<JCredentialsStorePool> store = JCredentialsStorePool::make();
  JScheduler scheduler;
  authtest::HandshakeLog log;
  std::shared_ptr<Session> session;
};

// ---- Basic ----

class BasicSessionTest : public SessionFixture<JBasicAuthSession> {
 protected:
  void SetUp() override { make(); }
};

TEST_F(BasicSessionTest, TheValueIsTheBase64OfUserColonPassword) {
  keep(key(u"Basic", u"WallyWorld"), credentials("Aladdin", "open sesame"));
  EXPECT_EQ(begin(u"Basic realm=\"WallyWorld\""), "send Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_TRUE(session->realmKey() == key(u"Basic", u"WallyWorld"));
  EXPECT_TRUE(session->addressKey() == key(u"Basic", kProxy));
}

TEST_F(BasicSessionTest, OneLetterEachGivesFourBase64Characters) {
  keep(key(u"Basic", u"r"), credentials("a", "b"));
  EXPECT_EQ(begin(u"Basic realm=\"r\""), "send Basic YTpi");
}

TEST_F(BasicSessionTest, TheAddressKeyServesWhenTheRealmKeyHasNothing) {
  keep(key(u"Basic", kProxy), credentials("a", "b"));
  EXPECT_EQ(begin(u"Basic realm=\"elsewhere\""), "send Basic YTpi");
}

TEST_F(BasicSessionTest, WithoutStoredCredentialsTheSessionFailsWith2008) {
  EXPECT_EQ(begin(u"Basic realm=\"r\""), "failure 2008 No credentials");
}

TEST_F(BasicSessionTest, ASecondChallengeRefusesTheCredentialsAndDropsThem) {
  keep(key(u"Basic", u"r"), credentials("a", "b"));
  keep(key(u"Basic", kProxy), credentials("a", "b"));
  ASSERT_EQ(begin(u"Basic realm=\"r\""), "send Basic YTpi");
  session->continueHandshake(u"Basic realm=\"r\"");
  EXPECT_EQ(log.last(), "failure 2006 Invalid user credentials for Basic authentication");
  EXPECT_FALSE(store->hasCredentials(key(u"Basic", u"r"), JCredentialsKey()));
  EXPECT_FALSE(store->hasCredentials(key(u"Basic", kProxy), JCredentialsKey()));
}

TEST_F(BasicSessionTest, AnotherSchemesChallengeIsNotSupported) {
  EXPECT_EQ(begin(u"NTLM TlRMTVNT"), "begin 2025 Basic auth not supported");
  EXPECT_EQ(session->parseChallenge(u"Digest realm=\"r\"").getCode(), ZTError::eBadProtocol);
}

TEST(BasicLogonTest, TheLoggedOnUserIsNoCredentialForBasic) {
  auto session = std::make_shared<JBasicAuthSession>(std::make_shared<JLoggedOnUserSource>());
  authtest::HandshakeLog log;
  session->setListener(&log);
  JScheduler scheduler;
  ASSERT_FALSE(session->begin(kProxy, u"Basic realm=\"r\"").isError());
  session->requestCredentials(scheduler);
  EXPECT_EQ(log.events, std::vector<std::string>{"no credentials"});
}

struct BasicRealmCase {
  const char* name;
  const char16_t* challenge;
  const char* realm;
};
void PrintTo(const BasicRealmCase& c, std::ostream* os) { *os << c.name; }

class BasicRealmTest : public ::testing::TestWithParam<BasicRealmCase> {};

TEST_P(BasicRealmTest, TheQuotedRealmOrUnspecified) {
  JBasicAuthSession session(nullptr);
  ASSERT_FALSE(session.parseChallenge(GetParam().challenge).isError());
  EXPECT_EQ(authtest::narrow(session.realm()), GetParam().realm);
}

INSTANTIATE_TEST_SUITE_P(Challenges, BasicRealmTest,
                         ::testing::Values(BasicRealmCase{"lower-case scheme", u"basic realm=\"Proxy Zone\"", "Proxy Zone"},
                                           BasicRealmCase{"a comma inside", u"Basic realm=\"a, b\"", "a, b"},
                                           BasicRealmCase{"the scheme alone", u"Basic", "unspecified realm"},
                                           BasicRealmCase{"empty quotes", u"Basic realm=\"\"", "unspecified realm"},
                                           BasicRealmCase{"unquoted", u"Basic realm=plain", "unspecified realm"}),
                         tvqtest::CaseNames());

// ---- NTLM: the challenge checks ----

class NtlmChallengeTest : public SessionFixture<JNtlmAuthSession> {
 protected:
  void SetUp() override { make(JSspiLibrary::absent()); }
};

TEST_F(NtlmChallengeTest, WithoutTheSecurityPackageTheHandshakeFailsWith4005) {
  keep(key(u"NTLM", u""), credentials("alice", "s3cret", "TESTDOM"));
  EXPECT_EQ(begin(u"NTLM"), "failure 4005 Failed to acquire SSPI credentials for NTLM authentication");
}

TEST_F(NtlmChallengeTest, ABareSchemeRefusesTheCredentialsAndDropsThem) {
  keep(key(u"NTLM", u""), credentials("alice", "s3cret", "TESTDOM"));
  ASSERT_FALSE(session->begin(kProxy, u"NTLM").isError());
  for (const char16_t* bare : {u"NTLM", u"NTLM  \t"}) {
    log.events.clear();
    session->continueHandshake(bare);
    EXPECT_EQ(log.last(), "failure 2006 Invalid user credentials for NTLM authentication");
  }
  EXPECT_FALSE(store->hasCredentials(key(u"NTLM", u""), key(u"NTLM", kProxy)));
}

TEST_F(NtlmChallengeTest, ATokenThatDoesNotDecodeFailsWith4005) {
  ASSERT_FALSE(session->begin(kProxy, u"NTLM").isError());
  for (const char16_t* challenge : {u"NTLM @@@@", u"NTLM TlRM TVNT", u"NTLM QUJDR"}) {
    log.events.clear();
    session->continueHandshake(challenge);
    EXPECT_EQ(log.last(), "failure 4005 Failed to base64-decode the authentication challenge");
  }
}

TEST_F(NtlmChallengeTest, AnotherWordIsASchemeMismatch) {
  zttest::LogCaptureScope captured;
  ASSERT_FALSE(session->begin(kProxy, u"NTLM").isError());
  session->continueHandshake(u"NTLMX TlRMTVNT");
  EXPECT_EQ(log.events, std::vector<std::string>{"no credentials"});
  EXPECT_TRUE(captured.capture->contains(
      u"Mismatch between auth factory and auth session schemes: expected=\"NTLM\" received=\"NTLMX\""));
}

TEST_F(NtlmChallengeTest, TheSchemesLetterCaseDoesNotMatter) {
  ASSERT_FALSE(session->begin(kProxy, u"ntlm").isError());
  session->continueHandshake(u"ntlm TlRMTVNTUAACAAAA");
  // Past the checks: only the missing package stops it.
  EXPECT_EQ(log.last(), "failure 4005 Unexpected error updating the security context for NTLM authentication, "
                        "errno=-2146893051");
  EXPECT_TRUE(session->realm().empty());
  EXPECT_EQ(session->contextRequirements(), 0x0001821Du);
  EXPECT_EQ(session->dataRepresentation(), 16u);
}

// ---- NTLM through gss-ntlmssp ----

class NtlmHandshakeTest : public SessionFixture<JNtlmAuthSession> {
 protected:
  void SetUp() override {
    const std::string missing = authtest::ntlmMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    make(JSspiLibrary::load());
  }
  // The client's messages through the acceptor; the acceptor's verdict on the type 3.
  std::string handshake(authtest::NtlmAcceptor& acceptor) {
    const std::string first = begin(u"NTLM");
    if (first.rfind("send NTLM ", 0) != 0) return first;
    const std::vector<uint8_t> type1 = authtest::unbase64(first.substr(10));
    std::vector<uint8_t> type2;
    if (authtest::ntlmType(type1) != 1 || !acceptor.step(type1, type2)) return "type 1 refused";
    session->continueHandshake(ZTString(u"NTLM ") + ZTString(authtest::base64(type2).c_str()));
    const std::string second = log.last();
    if (second.rfind("send NTLM ", 0) != 0) return second;
    const std::vector<uint8_t> type3 = authtest::unbase64(second.substr(10));
    std::vector<uint8_t> none;
    if (authtest::ntlmType(type3) != 3) return "no type 3";
    return acceptor.step(type3, none) && acceptor.complete() ? "verified " + acceptor.user() : "refused";
  }
  authtest::NtlmUserFile users_{"TESTDOM:alice:s3cret\n"};
};

TEST_F(NtlmHandshakeTest, TheTypeThreeMessageIsVerifiedByTheAcceptor) {
  keep(key(u"NTLM", u""), credentials("alice", "s3cret", "TESTDOM"));
  authtest::NtlmAcceptor acceptor;
  EXPECT_EQ(handshake(acceptor), "verified TESTDOM\\alice");
}

TEST_F(NtlmHandshakeTest, AWrongPasswordIsRefusedByTheAcceptor) {
  keep(key(u"NTLM", u""), credentials("alice", "wrong", "TESTDOM"));
  authtest::NtlmAcceptor acceptor;
  EXPECT_EQ(handshake(acceptor), "refused");
}

TEST_F(NtlmHandshakeTest, TheLoggedOnUserNeedsNoStoredCredentials) {
  session = std::make_shared<JNtlmAuthSession>(std::make_shared<JLoggedOnUserSource>(), JSspiLibrary::load());
  session->setListener(&log);
  authtest::NtlmAcceptor acceptor;
  EXPECT_EQ(handshake(acceptor), "verified TESTDOM\\alice") << "gss-ntlmssp's default is the user file's user";
}

TEST_F(NtlmHandshakeTest, AChallengeOfAMebibyteEndsInAFailure) {
  keep(key(u"NTLM", u""), credentials("alice", "s3cret", "TESTDOM"));
  ASSERT_EQ(begin(u"NTLM").rfind("send NTLM ", 0), 0u);
  const std::string token = authtest::base64(std::vector<uint8_t>(1 << 20, 'N'));
  session->continueHandshake(ZTString(u"NTLM ") + ZTString(token.c_str()));
  EXPECT_EQ(log.last().rfind("failure 4005 Unexpected error updating the security context", 0), 0u) << log.last();
}

}  // namespace
}  // namespace authsessiontest
