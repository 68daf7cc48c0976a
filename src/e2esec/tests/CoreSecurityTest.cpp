// The session-control core with session security as its coordinator, made through the default
// environment's maker: one core creates the keys and serves, another authenticates to it, and
// the first hears of the attempt as a core event.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "e2esec/ScalableSrpAke.h"
#include "e2esec/tests/SecurityFixture.h"
#include "e2esec/tests/SecurityHub.h"
#include "sessioncontrol/core/CCoreEvent.h"
#include "sessioncontrol/core/CCoreSession.h"
#include "sessioncontrol/core/CCoreSessionManager.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "testsupport/TvqEventually.h"

namespace e2esec {
namespace {

using namespace e2esectest;

// Hands out the hub's participants in order.
class HubProvider : public CRemotableObject<comm::mcapi::IMSessionProvider> {
 public:
  // Keeps a reference, so the hub must outlive the provider; the fixture below declares the hub
  // first for that reason.
  explicit HubProvider(SecurityHub& hub) : hub_(hub) {}
  ZTResult createSession(int64_t, const comm::mcapi::MParticipantInfo&, const ZTContainer&,
                         std::shared_ptr<comm::mcapi::IMSession>& session) override {
    // The first call gets participant 1 and the next one 2, so the order in which the cores join
    // decides their numbers. A null from the hub is reported as eNoMemory.
    const int32_t id = ++next_;
    session = hub_.at(id);
    return session ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
  }

 private:
  SecurityHub& hub_;
  std::atomic<int32_t> next_{0};
};

// Records the kinds of the events it hears. The lock lets the test poll heard while another thread
// delivers an event.
class Events : public ICoreEventListener {
 public:
  ZTResult handleCoreEvent(const CCoreEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    kinds_.push_back(event.getKind());
    return ZTError::eNoError;
  }
  bool heard(int32_t kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> kinds_;
};

// Both cores pass the same session number, 77, so that they join one session.
ZTContainer joinParameters() {
  ZTContainer parameters;
  parameters.setContainer(u"commParams", ZTContainer());
  parameters.setInt64(u"SessionId", 77);
  return parameters;
}

class CoreWithSessionSecurity : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to run before environment is called, since the default environment supplies the
    // coordinator maker that the cores use.
    installScalableSrpAke();
    for (int32_t id = 1; id <= 2; ++id) hub.groups[3]->members.insert(id);
  }
  // The maker is process-wide state; clearing it keeps session security out of tests that run
  // later.
  void TearDown() override { setDefaultCoordinatorMaker(nullptr); }
  CoreEnvironment environment() {
    CoreEnvironment e = defaultEnvironment();
    // Replaces only the provider lookup and leaves the rest of the default environment alone. The
    // lambda captures the fixture, so a core must not outlive it.
    e.findSessionProvider = [this](std::shared_ptr<comm::mcapi::IMSessionProvider>& p) {
      p = provider;
      return ZTResult(ZTError::eNoError);
    };
    return e;
  }

  SecurityHub hub{2};
  std::shared_ptr<HubProvider> provider = std::make_shared<HubProvider>(hub);
};

// The first core joins, creates the keys and becomes authenticator before the second one
// authenticates with the same secret. Success is judged by its effects: associations 1 and 2 are
// present at the second participant, and it is now a member of group 7.
TEST_F(CoreWithSessionSecurity, ASecondCoreAuthenticatesToTheFirstAndTakesItsAssociations) {
  CCoreSession first(environment()), second(environment());
  ASSERT_FALSE(first.init().isError());
  ASSERT_FALSE(second.init().isError());
  auto events = std::make_shared<Events>();
  int32_t listenerId = 0;
  ASSERT_FALSE(first.getSessionManager()->registerListener(events, listenerId).isError());

  int32_t a = 0, b = 0;
  ASSERT_FALSE(first.getSessionManager()->join(comm::mcapi::MParticipantInfo(), joinParameters(), a).isError());
  ASSERT_FALSE(first.getSessionManager()->createKeys(securityPolicy(a, a, u"shared secret")).isError());
  // The first participant is put into groups 7 and 8 by hand before it starts to serve.
  hub.groups[7]->members.insert(a);
  hub.groups[8]->members.insert(a);
  ASSERT_FALSE(first.getSessionManager()->becomeAuthenticator(securityPolicy(a, a, u"shared secret")).isError());

  ASSERT_FALSE(second.getSessionManager()->join(comm::mcapi::MParticipantInfo(), joinParameters(), b).isError());
  const ZTResult secured = second.getSessionManager()->authenticate(securityPolicy(b, a, u"shared secret"));
  // Does not stop the test on failure, so both cores still leave at the end.
  EXPECT_FALSE(secured.isError()) << secured.getCode();
  std::vector<uint8_t> spis;
  hub.at(b)->getSPIs(spis);
  EXPECT_EQ(spis, std::vector<uint8_t>({1, 2}));
  EXPECT_TRUE(hub.groups[7]->members.contains(b));
  // The event may arrive after authenticate has returned, so the test waits for it instead of
  // checking once.
  EXPECT_TRUE(tvqtest::eventually([&] { return events->heard(CoreEventKind::eAuthenticationSucceeded); }));

  EXPECT_FALSE(second.leave().isError());
  EXPECT_FALSE(first.leave().isError());
}

}  // namespace
}  // namespace e2esec
