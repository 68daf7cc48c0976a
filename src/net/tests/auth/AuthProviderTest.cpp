// The Authentication Provider service in a library context: its installer, the providers and
// their credential modes, the factories it makes, the prompt the context links to it, and the
// authenticator a connection attempt gets for a spec's authentication choice.
#include "net/auth/JAuthenticationProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/core/DOdivLibrary.h"
#include "net/inet/InetAPI.h"
#include "net/tests/auth/AuthTestSupport.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqSysRoot.h"

namespace authprovidertest {
namespace {

using namespace comm::dodiv;
using authtest::AuthContext;
using authtest::narrow;

constexpr uint16_t kProxyPort = 3128;

std::string providersOf(const JAuthenticationProvider& provider) {
  std::string text;
  for (const auto& authenticator : provider.authenticators()) {
    if (!text.empty()) text += " ";
    text += narrow(authenticator->schemeName()) + ":" + std::to_string(authenticator->credentialKinds());
  }
  return text;
}

TEST(AuthProviderInstallTest, ASecondInstallIsRefusedWith2009) {
  zttest::LogCaptureScope captured;
  AuthContext auth(JSspiLibrary::absent());
  EXPECT_TRUE(captured.capture->contains(u"Installing Authentication Provider service"));
  EXPECT_EQ(auth.context().install(std::make_shared<JAuthProviderInstaller>()).getCode(), ZTError::eExists);
  bool warned = false;
  for (const auto& line : captured.capture->lines())
    warned = warned || (line.find(u" W: ") != std::u16string::npos &&
                        line.find(u"Authentication Provider service already installed") != std::u16string::npos);
  EXPECT_TRUE(warned) << "at the warning level";
}

struct ModeCase {
  const char* name;
  uint8_t flagOne;
  const char* providers;  // scheme:credential mode, in the service's order
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class AuthProviderModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AuthProviderModeTest, FlagOneDecidesWhetherNtlmMayUseTheLogon) {
  AuthContext auth(JSspiLibrary::absent(), GetParam().flagOne);
  EXPECT_EQ(providersOf(auth.provider()), GetParam().providers);
}

INSTANTIATE_TEST_SUITE_P(Flags, AuthProviderModeTest,
                         ::testing::Values(ModeCase{"flag one 0", 0, "NTLM:3 Basic:2"},
                                           ModeCase{"flag one 1", 1, "NTLM:2 Basic:2"}),
                         tvqtest::CaseNames());

struct FactoryCase {
  const char* name;
  int32_t scheme;
  uint32_t kind;
  const char* made;  // the factory's scheme, or "none"
};
void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }

class AuthFactoryTest : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(AuthFactoryTest, TheSchemeAndTheKindChooseTheProvider) {
  AuthContext auth(JSspiLibrary::absent(), 0);
  JAuthFactoryRequest request;
  request.value = 77;
  request.scheme = GetParam().scheme;
  request.kind = GetParam().kind;
  request.challenge = u"challenge";
  const auto factory = auth.provider().createFactory(request, u"10.0.0.1 : 8080");
  EXPECT_EQ(factory ? narrow(factory->schemeName()) : "none", GetParam().made);
  if (!factory) return;
  EXPECT_EQ(factory->value(), 77);
  EXPECT_EQ(narrow(factory->proxyAddress()), "10.0.0.1 : 8080");
  EXPECT_EQ(narrow(factory->challenge()), "challenge");
  EXPECT_TRUE(factory->matches(u"ntlm TlRM") || factory->matches(u"BASIC realm=\"x\""));
}

INSTANTIATE_TEST_SUITE_P(Requests, AuthFactoryTest,
                         ::testing::Values(FactoryCase{"Basic with user credentials", 1, 2, "Basic"},
                                           FactoryCase{"Basic cannot use the logon", 1, 1, "none"},
                                           FactoryCase{"NTLM with the logon", 2, 1, "NTLM"},
                                           FactoryCase{"NTLM with user credentials", 2, 2, "NTLM"},
                                           FactoryCase{"an unknown scheme", 3, 2, "none"},
                                           FactoryCase{"no kind", 1, 0, "none"}),
                         tvqtest::CaseNames());

class AuthenticatorForSpecTest : public ::testing::Test {
 protected:
  std::shared_ptr<ConnSpec> spec(int32_t scheme, int32_t kind, const char16_t* challenge) {
    auto s = authtest::specThrough(kProxyPort, scheme, challenge);
    s->auth.state = kind;
    return s;
  }
  AuthContext auth_{JSspiLibrary::absent(), 0};
  JScheduler scheduler_;
};

TEST_F(AuthenticatorForSpecTest, ASpecWithoutAChoiceHasNoAuthenticator) {
  EXPECT_FALSE(auth_.core().authenticatorFor(ConnSpec()));
  EXPECT_FALSE(auth_.core().authenticatorFor(*spec(1, 1, u"Basic")));
}

// The session's first value comes at its start, from credentials kept for the proxy's address.
TEST_F(AuthenticatorForSpecTest, TheSpecsChoiceMakesSessionsThatSendAtTheirStart) {
  JStoredCredentials stored;
  stored.credentials = authtest::credentials("a", "b");
  auth_.store().storeCredentials(authtest::key(u"Basic", u"127.0.0.1 : 3128"), JCredentialsKey(), stored);
  const auto authenticator = auth_.core().authenticatorFor(*spec(1, 2, u"Basic realm=\"corp\""));
  ASSERT_TRUE(authenticator);
  EXPECT_EQ(authenticator->schemeId(), 1);
  EXPECT_EQ(authenticator->servedStatus(), 407);
  EXPECT_TRUE(authenticator->canAnswer(u"basic realm=\"other\""));
  EXPECT_FALSE(authenticator->canAnswer(u"NTLM"));

  struct Heard : JAuthSessionListener {
    std::string text;
    void onAuthToken(const ZTString& token) override { text += "token " + narrow(token); }
    void onAuthFailed(const ZTResult& r) override { text += "failed " + std::to_string(r.getCode()); }
    void onAuthAborted() override { text += "aborted"; }
    void onAuthFinished() override { text += "finished"; }
  } heard;
  const auto session = authenticator->newSession();
  ASSERT_TRUE(session);
  session->start(scheduler_, &heard, 1000);
  EXPECT_EQ(heard.text, "token Basic YTpi");
  session->challenge(u"Basic realm=\"corp\"");
  EXPECT_EQ(heard.text, "token Basic YTpifailed 2006");
}

TEST_F(AuthenticatorForSpecTest, TheServiceListsItsSchemesButMakesNoSessionForThem) {
  const auto list = auth_.core().authServices()->authenticators();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->schemeId(), 2);
  EXPECT_EQ(list[1]->schemeId(), 1);
  EXPECT_FALSE(list[1]->newSession());
}

TEST_F(AuthenticatorForSpecTest, WithoutThePromptServiceAnAcquisitionFailsWith2007) {
  ASSERT_FALSE(auth_.context().removeUserCredentials(auth_.prompt).isError());
  authtest::CallbackLog log;
  auth_.provider().acquireCredentials(authtest::key(u"Basic", u"corp"), JCredentialsKey(), scheduler_, 1000, &log);
  EXPECT_EQ(log.events, std::vector<std::string>{"failed 2007 User credentials UI not installed"});
}

// The product's start flag 0 keeps its data under the current user and lets NTLM use the logon.
TEST(AuthProviderStartTest, TheNetworkStartInstallsTheProviderInContextZero) {
  tvqtest::SysRoot root;
  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError);
  const auto provider =
      std::dynamic_pointer_cast<JAuthenticationProvider>(DOdivLibrary::getService(0, ServiceId::eAuthProvider));
  ASSERT_TRUE(provider);
  EXPECT_EQ(providersOf(*provider), "NTLM:3 Basic:2");
  InetAPI::shutdown();
  while (DOdivLibrary::startCount() > 0) DOdivLibrary::stop();
}

}  // namespace
}  // namespace authprovidertest
