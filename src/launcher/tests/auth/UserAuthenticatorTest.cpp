// Broker login of a person: the ticket kept for the process, the stored login in the user's
// protected store, and what an invalid-login answer forgets.
#include "launcher/auth/UserAuthenticator.h"

#include <gtest/gtest.h>

#include "launcher/tests/LauncherTestSupport.h"
#include "launcher/tests/broker/BrokerSrpServer.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "testsupport/TvqSysRoot.h"

namespace {

using launchertest::same;

// Runs password logins through UserAuthenticator against a scripted broker and checks the three
// places where a login can leave a trace: the process-wide ticket, the stored login and the
// listener. The fixture passes createBAT, initBAT and finishBAT to one SRP server that holds the
// password, while code_ and withBat_ choose how the exchange goes wrong. The ticket is static and
// would outlive a fixture, so it is emptied before and after each test.
class LoginListener : public IUserAuthenticatorListener {
 public:
  void userAuthenticatedEvent(const ZTString& email, const ZTContainer&, int32_t context) override {
    ++authenticated;
    lastEmail = email;
    lastContext = context;
  }
  void tokenClearedEvent() override { ++cleared; }
  int authenticated = 0, cleared = 0, lastContext = -1;
  ZTString lastEmail;
};

class UserAuthenticatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserAuthenticator::setBAT(u"");
    scope_.broker->on(u"createBAT", [this](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      ZTResult r = server_.step(true, in, out);
      // Added next to what the SRP step wrote; without this key a login ends after createBAT.
      out.setInt64(u"BATKey", 1);
      return r;
    });
    scope_.broker->on(u"initBAT", [this](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      // Any code other than 2000 replaces the SRP step, so the login is refused before finishBAT
      // could issue a ticket.
      return code_ != 2000 ? ZTResult(code_) : server_.step(false, in, out);
    });
    scope_.broker->on(u"finishBAT", [this](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      ZTResult r = server_.step(false, in, out);
      // With withBat_ false the password proof still runs as usual and just the ticket is missing
      // from the reply.
      if (withBat_) out.setString(u"BAT", u"ticket-9");
      return r;
    });
  }
  void TearDown() override { UserAuthenticator::setBAT(u""); }
  static bool stored() {
    ZTString email, password;
    return !UserAuthenticator::loadStoredLogin(email, password).isError();
  }

  tvqtest::SysRoot root_;
  launchertest::FakeBrokerScope scope_;
  launchertest::BrokerSrpServer server_{"pw-right"};
  int32_t code_ = 2000;
  bool withBat_ = true;
  LoginListener listener_;
  // Declared after listener_, whose address it takes, so it is built later and destroyed first.
  UserAuthenticator auth_{&listener_};
};

TEST_F(UserAuthenticatorTest, ALoginKeepsTheTicketAndCanStoreTheLogin) {
  ZTContainer reply;
  ASSERT_FALSE(auth_.authenticateUser(u"exp@example.org", u"pw-right", true, 7, reply).isError());
  EXPECT_TRUE(UserAuthenticator::hasBAT());
  EXPECT_TRUE(same(UserAuthenticator::getBAT(), u"ticket-9"));
  EXPECT_EQ(listener_.authenticated, 1);
  EXPECT_EQ(listener_.lastContext, 7);
  ZTString email, password;
  ASSERT_FALSE(UserAuthenticator::loadStoredLogin(email, password).isError());
  EXPECT_TRUE(same(email, u"exp@example.org"));
  EXPECT_TRUE(same(password, u"pw-right"));

  // Every login here yields the same ticket text, so the old one must go first to prove that the
  // stored login fetched a new one.
  UserAuthenticator::setBAT(u"");
  ASSERT_FALSE(auth_.authenticateWithStoredCredentials(reply).isError());
  EXPECT_TRUE(same(UserAuthenticator::getBAT(), u"ticket-9"));
}

TEST_F(UserAuthenticatorTest, AnInvalidStoredLoginIsForgotten) {
  UserAuthenticator::saveStoredLogin(u"exp@example.org", u"pw-right");
  UserAuthenticator::setBAT(u"older");
  // The stored password is right, so it is the code alone that makes the login count as invalid.
  code_ = 7401;
  ZTContainer reply;
  ZTResult r = auth_.authenticateWithStoredCredentials(reply);
  EXPECT_EQ(r.getCode(), 7401);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"BAT & Credentials cleared"), std::u16string::npos);
  EXPECT_FALSE(UserAuthenticator::hasBAT());
  EXPECT_FALSE(stored());
  EXPECT_EQ(listener_.cleared, 1);
}

TEST_F(UserAuthenticatorTest, AnInvalidTypedLoginForgetsNothing) {
  UserAuthenticator::saveStoredLogin(u"exp@example.org", u"pw-right");
  UserAuthenticator::setBAT(u"older");
  code_ = 7401;
  ZTContainer reply;
  EXPECT_EQ(auth_.authenticateUser(u"exp@example.org", u"pw-right", true, 0, reply).getCode(), 7401);
  EXPECT_TRUE(same(UserAuthenticator::getBAT(), u"older"));
  EXPECT_TRUE(stored());
}

TEST_F(UserAuthenticatorTest, ALoginWithoutATicketLeavesTheOldOne) {
  UserAuthenticator::setBAT(u"older");
  withBat_ = false;
  ZTContainer reply;
  EXPECT_TRUE(auth_.authenticateUser(u"exp@example.org", u"pw-right", true, 0, reply).isError());
  EXPECT_TRUE(same(UserAuthenticator::getBAT(), u"older"));
  // The flag asked for the login to be stored, but a login that ends without a ticket must not
  // reach the store.
  EXPECT_FALSE(stored());
  EXPECT_EQ(listener_.authenticated, 0);
}

}  // namespace
