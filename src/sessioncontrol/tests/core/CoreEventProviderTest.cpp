// The event provider's subscriptions: filters per filter spec, waiting subscriptions and their
// combined events, registration with the sources at start.
#include <gtest/gtest.h>

#include "sessioncontrol/core/CCoreEventProvider.h"
#include "sessioncontrol/tests/core/CoreTestSupport.h"

namespace {

using namespace coretest;

const CCoreEventFilterSpec kChat{ZTString(u"ChatStatus")};
const CCoreEventFilterSpec kExpert{ZTString(u"ExpertInfo")};

// The 2 is the same for each setting built here and describe leaves it out, so two of these events
// differ in the tests only by name and value.
CCoreEvent setting(const char16_t* name, int32_t n) { return CCoreEvent(CCoreSettingUpdate(name, 2, value(n))); }

// The names and values inside an event, combined or not: "ExpertInfo=1 ChatStatus=2".
std::string describe(const CCoreEvent& event) {
  std::string out;
  const auto one = [&out](const CCoreEvent& e) {
    const CCoreSettingUpdate update = e.getUpdate();
    if (!out.empty()) out += ' ';
    const ZTString name = update.getName();
    // Each UTF-16 unit is narrowed to one char, which keeps the text right for plain ASCII setting
    // names such as the two used here.
    for (const char16_t* c = name.c_str(); *c; ++c) out += static_cast<char>(*c);
    out += '=' + std::to_string(valueOf(update.getValue()));
  };
  if (event.getKind() == CoreEventKind::eCombinedEvents) {
    out = "[";
    // The inner events are stored as containers, so each is wrapped as an event again before its
    // update can be read.
    for (const ZTContainer& inner : event.getEvents()) one(CCoreEvent(inner));
    out += "]";
    // The opening bracket makes out non-empty, so the first inner event gets a leading space: "[
    // ExpertInfo=1 ChatStatus=2]". Erasing index 1 removes it. A combined event with nothing
    // inside gives "[]", where index 1 is the bracket and nothing is erased.
    out.erase(1, out[1] == ' ' ? 1 : 0);
  } else {
    one(event);
  }
  return out;
}

class EventProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    participant = &fixture.add();
    ASSERT_FALSE(participant->core->createEventProvider(consumer, provider).isError());
  }
  // Subscribes to both specs and makes ChatStatus wait for ExpertInfo. start has to come last,
  // because the provider refuses any further configuration after it.
  void waitChatForExpert() {
    ASSERT_FALSE(provider->addListener(kChat).isError());
    ASSERT_FALSE(provider->addListener(kExpert).isError());
    ASSERT_FALSE(provider->addPrerequisite(kChat, kExpert).isError());
    ASSERT_FALSE(provider->start().isError());
  }
  // Feeds the event straight to the spec's filter on the test's own thread, past the real sources.
  // The spec must already be known to the provider, since findFilter answers null for others. The
  // tests read the result at once, so delivery has to be finished when handleCoreEvent returns.
  void hand(const CCoreEventFilterSpec& spec, const CCoreEvent& event) {
    ASSERT_FALSE(provider->findFilter(spec)->handleCoreEvent(event).isError());
  }
  std::vector<std::string> delivered() {
    std::vector<std::string> out;
    for (const CCoreEvent& event : consumer->events()) out.push_back(describe(event));
    return out;
  }

  CoreFixture fixture;
  Participant* participant = nullptr;
  std::shared_ptr<Recorder> consumer = std::make_shared<Recorder>();
  std::shared_ptr<CCoreEventProvider> provider;
};

// ChatStatus=1 is held because no ExpertInfo has come yet. ExpertInfo=2 releases it and travels
// only inside the pair. Nothing is held when 3 arrives, so it goes out alone, and ChatStatus=4 is
// then paired with that latest value at once.
TEST_F(EventProviderTest, OwnEventFirstGivesOneCombinedEventAndTheAwaitedOneNotAlone) {
  waitChatForExpert();
  hand(kChat, setting(u"ChatStatus", 1));
  EXPECT_TRUE(consumer->events().empty());
  hand(kExpert, setting(u"ExpertInfo", 2));
  hand(kExpert, setting(u"ExpertInfo", 3));
  hand(kChat, setting(u"ChatStatus", 4));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"[ExpertInfo=2 ChatStatus=1]", "ExpertInfo=3",
                                                   "[ExpertInfo=3 ChatStatus=4]"}));
}

TEST_F(EventProviderTest, AwaitedEventFirstIsDeliveredAloneAndTheOwnOneCombined) {
  waitChatForExpert();
  hand(kExpert, setting(u"ExpertInfo", 1));
  hand(kChat, setting(u"ChatStatus", 2));
  EXPECT_EQ(delivered(), (std::vector<std::string>{"ExpertInfo=1", "[ExpertInfo=1 ChatStatus=2]"}));
}

// The second held event replaces the first, so ChatStatus=1 does not reach the consumer at all.
TEST_F(EventProviderTest, WithTwoOwnEventsHeldOnlyTheSecondIsCombined) {
  waitChatForExpert();
  hand(kChat, setting(u"ChatStatus", 1));
  hand(kChat, setting(u"ChatStatus", 2));
  hand(kExpert, setting(u"ExpertInfo", 3));
  EXPECT_EQ(delivered(), std::vector<std::string>{"[ExpertInfo=3 ChatStatus=2]"});
}

// ExpertInfo is named only as a prerequisite here, yet it has a filter that hand can reach. Its
// latest value is kept for the pair: 2 replaces 1 before ChatStatus=3 arrives.
TEST_F(EventProviderTest, AnOnlyAwaitedSpecFeedsItsDependentsAndDeliversNothingItself) {
  ASSERT_FALSE(provider->addListener(kChat).isError());
  ASSERT_FALSE(provider->addPrerequisite(kChat, kExpert).isError());
  ASSERT_FALSE(provider->start().isError());
  hand(kExpert, setting(u"ExpertInfo", 1));
  hand(kExpert, setting(u"ExpertInfo", 2));
  hand(kChat, setting(u"ChatStatus", 3));
  EXPECT_EQ(delivered(), std::vector<std::string>{"[ExpertInfo=2 ChatStatus=3]"});
}

TEST_F(EventProviderTest, ConfigurationAfterStartAnswers2021) {
  ASSERT_FALSE(provider->addListener(kChat).isError());
  ASSERT_FALSE(provider->start().isError());
  EXPECT_EQ(provider->addPrerequisite(kChat, kExpert).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(provider->addListener(kExpert).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(provider->start().getCode(), ZTError::ePreconditionFailed);
  // Both refused calls named kExpert, so a null filter shows that neither left one behind.
  EXPECT_EQ(provider->findFilter(kExpert), nullptr) << "nothing changed";
  hand(kChat, setting(u"ChatStatus", 1));
  EXPECT_EQ(delivered(), std::vector<std::string>{"ChatStatus=1"});
}

TEST_F(EventProviderTest, EventsAfterTheConsumerIsGoneAreDropped) {
  ASSERT_FALSE(provider->addListener(kChat).isError());
  ASSERT_FALSE(provider->start().isError());
  // With the consumer gone there is no delivery to inspect. What is checked is that
  // handleCoreEvent still answers without an error.
  consumer.reset();
  hand(kChat, setting(u"ChatStatus", 1));
}

TEST_F(EventProviderTest, StartRegistersEachSpecOnceWithItsSource) {
  ASSERT_FALSE(fixture.join(*participant).isError());
  CCoreEventFilterSpec group(CoreEventKind::eGroupMembersAdded, 7);
  ASSERT_FALSE(provider->addListener(CCoreEventFilterSpec(CoreEventKind::eAnySessionEvent)).isError());
  // The same spec is added twice on purpose; the single session status reported below must still
  // arrive as one event.
  ASSERT_FALSE(provider->addListener(CCoreEventFilterSpec(CoreEventKind::eAnySessionEvent)).isError());
  ASSERT_FALSE(provider->addListener(kChat).isError());
  ASSERT_FALSE(provider->addListener(group).isError());
  ASSERT_FALSE(provider->start().isError());
  participant->core->getSettingsManager()->setGlobalValue(u"ChatStatus", value(5));
  fixture.hub.reportSessionStatus(2);
  int32_t version = 0;
  fixture.hub.group(7)->setMembers(comm::mcapi::IdSet{3}, 0, version);
  // These events come through the real sources and the hub's delivery thread, not through hand, so
  // the test has to wait for them.
  ASSERT_TRUE(consumer->awaitCount(3));
  std::vector<int32_t> kinds = consumer->kinds();
  // The order between the sources is not part of the check, so the kinds are sorted before
  // comparing. Group 7 reports on registration as well as on the change, yet a single 15 is
  // expected.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<int32_t>{5, 9, 15}));
  EXPECT_EQ(fixture.hub.group(7)->listenerCount(), 1u);
}

}  // namespace
