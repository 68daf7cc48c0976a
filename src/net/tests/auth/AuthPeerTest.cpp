// Proxy authentication through peers on 127.0.0.1: squid asking for Basic (basic_ncsa_auth over
// a password file the test writes), and a loopback proxy that checks each NTLM handshake with
// gss-ntlmssp's acceptor against a user file (NTLM_USER_FILE). Both through the HTTP proxy stage
// and through the whole authenticated connection with its prompt.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/auth/JAuthChallenge.h"
#include "net/auth/JAuthResolveConnector.h"
#include "net/proxy/JHttpProxyStage.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "pal/net/PalSocket.h"
#include "testsupport/TvqEventually.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTimeScale.h"

namespace authpeertest {
namespace {

using namespace comm::dodiv;
using authtest::narrow;

const char* const kSquidRealm = "tvq test, proxy";

int32_t deadline() { return 20000 * static_cast<int32_t>(tvqtest::timeScale()); }

// Records the challenges of the proxy's last answer, as a connection attempt does.
class Challenges : public JHttpProxyResponseObserver {
 public:
  void onProxyResponse(const JHttpResponse& response, const ZTResult&) override { collectChallenges(response, values); }
  std::vector<ZTString> values;
};

// What the authenticated connection told its listener.
class Resolved : public JAuthResolveListener {
 public:
  void onAuthResolveConnected(JAuthResolveConnector&, const std::shared_ptr<JSocket>& socket) override {
    text = "connected";
    this->socket = socket;
  }
  void onAuthResolveFailed(JAuthResolveConnector&, const ZTResult& r) override {
    text = "failed " + std::to_string(r.getCode()) + " " + zttest::narrow(r.getMessage());
  }
  void onAuthResolveTimedOut(JAuthResolveConnector&) override { text = "timed out"; }
  std::string text;
  std::shared_ptr<JSocket> socket;
};

// The peer tests' pieces: the context, a spec through the proxy and the keeping of credentials.
class PeerFixture {
 protected:
  PeerFixture(std::shared_ptr<JSspiLibrary> library, uint8_t flagOne) : auth_(std::move(library), flagOne) {}

  void keepForProxy(const char16_t* scheme, uint16_t proxyPort, const char* user, const char* password,
                    const char* domain = "") {
    JStoredCredentials stored;
    stored.credentials = authtest::credentials(user, password, domain);
    const std::string address = "127.0.0.1 : " + std::to_string(proxyPort);
    auth_.store().storeCredentials(authtest::key(scheme, ZTString(address.c_str()).c_str()), JCredentialsKey(), stored);
  }
  // The proxy stage alone, with the authenticator for the spec.
  std::string throughStage(uint16_t proxyPort, uint16_t target, const std::shared_ptr<ConnSpec>& spec,
                           std::shared_ptr<JHttpProxyResponseObserver> observer = nullptr) {
    auto stage = std::make_shared<JHttpProxyStage>(dodivtest::loopback(), target, auth_.core().authenticatorFor(*spec),
                                                   std::move(observer));
    proxytest::ProxyAttempt attempt;
    return attempt.run(proxyPort, {stage}, deadline());
  }
  std::string resolve(uint16_t proxyPort, uint16_t target, std::vector<ZTString> challenges) {
    auto spec = authtest::specThrough(proxyPort);
    spec->TargetPort = target;
    JAuthResolveConnector connector(auth_.core(), &resolved_);
    connector.setProxy(dodivtest::loopback(), proxyPort,
                       std::make_shared<const std::vector<ZTString>>(std::move(challenges)));
    connector.setSpec(spec, dodivtest::loopback());
    JScheduler scheduler;
    connector.start(scheduler, deadline());
    if (!authtest::runUntil(scheduler, [&] { return !resolved_.text.empty(); })) return "hung";
    if (resolved_.socket) resolved_.socket->close();
    return resolved_.text;
  }

  authtest::AuthContext auth_;
  Resolved resolved_;
};

// ---- squid ----

struct PasswordCase {
  const char* name;
  const char* password;
  const char* outcome;
};
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class SquidFixture : public ::testing::Test, public PeerFixture {
 protected:
  SquidFixture() : PeerFixture(JSspiLibrary::absent(), 1) {}
  void SetUp() override {
    const std::string missing = proxytest::ProxyProcess::missing(proxytest::ProxyKind::eSquid);
    if (!missing.empty()) GTEST_SKIP() << missing;
    const std::optional<std::string> hash = tvqtest::shellFirstLine("openssl passwd -apr1 s3cret");
    if (!hash) GTEST_SKIP() << "the openssl command line is not installed";
    ASSERT_TRUE(squid_.startSquid("alice:" + *hash + "\n", kSquidRealm)) << squid_.log();
    // Its ready line can come before a loaded machine lets it take connections.
    ASSERT_TRUE(tvqtest::eventually([&] {
      const int32_t probe = pal::net::createSocket(true);
      const bool open = probe >= 0 && pal::net::connect(probe, dodivtest::loopback(), squid_.port()) == 0;
      pal::net::closeSocket(probe);
      return open;
    })) << squid_.log();
    // squid's connect lands in the backlog: nothing has to accept it.
    listener_ = pal::net::listenTcp(dodivtest::loopback(), 0, 8);
    uint32_t address = 0;
    pal::net::localName(listener_, address, target_);
  }
  void TearDown() override {
    if (listener_ >= 0) pal::net::closeSocket(listener_);
  }
  std::string challenge() const { return std::string("Basic realm=\"") + kSquidRealm + "\""; }

  proxytest::ProxyProcess squid_;
  int32_t listener_ = -1;
  uint16_t target_ = 0;
};

class SquidBasicTest : public SquidFixture, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(SquidBasicTest, OnlyTheRightPasswordGetsThrough) {
  keepForProxy(u"Basic", squid_.port(), "alice", GetParam().password);
  const auto spec = authtest::specThrough(squid_.port(), 1, ZTString(challenge().c_str()).c_str());
  EXPECT_EQ(throughStage(squid_.port(), target_, spec), GetParam().outcome) << squid_.log();
  const bool kept = auth_.store().hasCredentials(
      authtest::key(u"Basic", ZTString(("127.0.0.1 : " + std::to_string(squid_.port())).c_str()).c_str()),
      JCredentialsKey());
  EXPECT_EQ(kept, GetParam().outcome == std::string("ok")) << "refused credentials are dropped";
}

INSTANTIATE_TEST_SUITE_P(Passwords, SquidBasicTest,
                         ::testing::Values(PasswordCase{"right", "s3cret", "ok"},
                                           PasswordCase{"wrong", "s3cre7",
                                                        "failed 2006 Invalid user credentials for Basic authentication"}),
                         tvqtest::CaseNames());

class SquidConnectorTest : public SquidFixture {};

TEST_F(SquidConnectorTest, TheChallengeSquidSendsLeadsThroughOnePrompt) {
  auto heard = std::make_shared<Challenges>();
  EXPECT_EQ(throughStage(squid_.port(), target_, authtest::specThrough(squid_.port()), heard),
            "failed 4005 No authenticator");
  ASSERT_EQ(heard->values.size(), 1u);
  EXPECT_EQ(narrow(heard->values[0]), challenge());
  EXPECT_EQ(narrow(extractRealm(heard->values[0])), kSquidRealm) << "the quoted realm keeps its comma";

  authtest::Server target(authtest::answerPings, 1);
  authtest::FakePrompt::Answer typed;
  typed.user = "alice";
  typed.password = "s3cret";
  auth_.prompt->answerWith(typed);
  EXPECT_EQ(resolve(squid_.port(), target.port(), heard->values), "connected") << squid_.log();
  EXPECT_EQ(auth_.prompt->shown(), std::vector<std::string>{std::string("Basic|") + kSquidRealm});
}

// ---- NTLM ----

class NtlmPeerFixture : public PeerFixture {
 protected:
  explicit NtlmPeerFixture(uint8_t flagOne) : PeerFixture(nullptr, flagOne) {}
  authtest::NtlmUserFile users_{"TESTDOM:alice:s3cret\n"};
};

class NtlmStageTest : public ::testing::TestWithParam<PasswordCase>, public NtlmPeerFixture {
 protected:
  NtlmStageTest() : NtlmPeerFixture(1) {}
  void SetUp() override {
    const std::string missing = authtest::ntlmMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_P(NtlmStageTest, TheProxyVerifiesTheTypeThreeMessage) {
  authtest::NtlmProxy proxy;
  keepForProxy(u"NTLM", proxy.port(), "alice", GetParam().password, "TESTDOM");
  EXPECT_EQ(throughStage(proxy.port(), 5938, authtest::specThrough(proxy.port(), 2, u"NTLM")), GetParam().outcome);
  EXPECT_EQ(proxy.received(), (std::vector<int>{1, 3}));
  const bool right = GetParam().outcome == std::string("ok");
  EXPECT_EQ(proxy.outcomes(), std::vector<std::string>{right ? "TESTDOM\\alice" : "refused"});
}

INSTANTIATE_TEST_SUITE_P(Passwords, NtlmStageTest,
                         ::testing::Values(PasswordCase{"right", "s3cret", "ok"},
                                           PasswordCase{"wrong", "s3cre7",
                                                        "failed 2006 Invalid user credentials for NTLM authentication"}),
                         tvqtest::CaseNames());

struct KindCase {
  const char* name;
  uint8_t flagOne;    // 0: the logged-on user may be used
  bool typed;         // the prompt gives the user file's credentials
  const char* prompts;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class NtlmConnectorTest : public ::testing::TestWithParam<KindCase>, public NtlmPeerFixture {
 protected:
  NtlmConnectorTest() : NtlmPeerFixture(GetParam().flagOne) {}
  void SetUp() override {
    const std::string missing = authtest::ntlmMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_P(NtlmConnectorTest, TheAuthenticatedConnectionGetsThrough) {
  authtest::NtlmProxy proxy;
  authtest::FakePrompt::Answer typed;
  typed.user = "alice";
  typed.password = "s3cret";
  typed.domain = "TESTDOM";
  auth_.prompt->answerWith(typed);
  EXPECT_EQ(resolve(proxy.port(), 5938, {u"NTLM"}), "connected");
  EXPECT_EQ(proxy.outcomes(), std::vector<std::string>{"TESTDOM\\alice"});
  EXPECT_EQ(proxy.received(), (std::vector<int>{1, 3}));
  const std::string prompts = auth_.prompt->shown().empty() ? "" : auth_.prompt->shown()[0];
  EXPECT_EQ(prompts, std::string(GetParam().prompts) + (GetParam().typed ? std::to_string(proxy.port()) : ""));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NtlmConnectorTest,
                         ::testing::Values(KindCase{"the logged-on user", 0, false, ""},
                                           KindCase{"typed credentials", 1, true, "NTLM|127.0.0.1 : "}),
                         tvqtest::CaseNames());

}  // namespace
}  // namespace authpeertest
