/*
 * Checks how views from several sources become one element, and how the helpers connect that to
 * channels. The composer tests work without a helper: Sources lists what each input holds for one
 * key, and compose folds that list into current and tells through changed whether it altered
 * anything. The participant helper tests run the longer path, in which a packet injected into a
 * fake core is pulled by processViews, composed into the helper's view and raised as an event.
 * Setters fill a separate local element, which the same pass publishes after initLocalView and
 * activate.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "session/dstate/ElementHeader.h"
#include "session/dstate/StateHelpers.h"
#include "session/dstate/ViewCollection.h"
#include "session/tests/dstate/DStateFakes.h"

namespace comm::session::mcast::dstate {
namespace {

using testing::FakeCore;

// The inputs a composer sees, in the order of the add calls. The order matters: when neither of
// two versions is newer, the first one seen stays.
template <class E>
struct Sources {
  std::shared_ptr<LocalViewInput<E>> add(int32_t participantId, std::shared_ptr<E> element, uint8_t preferred = 0) {
    auto input = std::make_shared<LocalViewInput<E>>(participantId, EntityType::eMcs);
    input->setPreferred(preferred);
    if (element) input->sourceView()->insert(element);
    inputs.push_back(input);
    return input;
  }
  // Gives one entry per input, even for an input without an element for the key, as after add with
  // nullptr. Entries hold raw input pointers, so a list must not outlive this object.
  VersionList<E> list(const typename E::Key& key) const {
    VersionList<E> out;
    for (const auto& input : inputs) out.push_back({input.get(), input->visibleView()->find(key)});
    return out;
  }
  std::vector<std::shared_ptr<LocalViewInput<E>>> inputs;
};

// Key and value name are fixed, so commands from different sources compete for one key. The test
// passes the source's number as the value and can then read the winner from the composed element.
std::shared_ptr<CommandElement> command(int32_t author, uint32_t counter, int64_t value) {
  auto c = std::make_shared<CommandElement>(CommandKey{77, u"mute"}, ZTContainer());
  c->setVersion({author, counter});
  c->setSimpleName(u"v");
  c->setSimpleValue(value);
  return c;
}

TEST(ComposersTest, VersionedNewestWinsAndTiesGoToTheLowestPositiveAuthor) {
  struct Case {
    // Given as {author, counter}. The author is independent of the server that delivers the
    // command, so in the third row server 8 delivers author 4.
    ElementVersion fromServer3;
    ElementVersion fromServer8;
    int64_t winner;
  };
  // Against author 0 neither version is newer at equal counters: the first seen stays.
  const Case cases[] = {{{3, 2}, {8, 5}, 8}, {{3, 5}, {8, 2}, 3}, {{9, 4}, {4, 4}, 8}, {{0, 4}, {6, 4}, 3}};
  // Rows one and two are decided by counter 5 over 2, once for either source. In row three the
  // counters tie at 4 and author 4 beats author 9.
  for (const Case& c : cases) {
    Sources<CommandElement> s;
    s.add(3, command(c.fromServer3.author, c.fromServer3.counter, 3));
    s.add(8, command(c.fromServer8.author, c.fromServer8.counter, 8));
    VersionedComposer<CommandElement> composer(nullptr, true);
    std::shared_ptr<CommandElement> current;
    bool changed = false;
    ASSERT_FALSE(composer.compose(s.list(CommandKey{77, u"mute"}), current, changed).isError());
    ASSERT_TRUE(changed && current);
    int64_t value = 0;
    current->getSimpleValue(value);
    EXPECT_EQ(value, c.winner);
    // Composing again changes nothing; an older version never replaces a newer one.
    const auto held = current;
    ASSERT_FALSE(composer.compose(s.list(CommandKey{77, u"mute"}), current, changed).isError());
    // changed goes in as true from the first call, so compose has to reset it and not merely set
    // it.
    EXPECT_FALSE(changed);
    EXPECT_EQ(current, held);
  }
}

TEST(ComposersTest, AggregateParticipantTakesMaximumPhaseAndAnyInactive) {
  Sources<ParticipantElement> s;
  auto a = std::make_shared<ParticipantElement>(12, 5);
  a->state.phase = 2;
  a->active = 1;
  auto b = std::make_shared<ParticipantElement>(12, 5);
  b->state.phase = 3;
  b->active = 0;
  s.add(3, a);
  s.add(8, b);
  auto stats = std::make_shared<DStateStats>();
  AggregateParticipantComposer composer(99, stats, nullptr, true);
  std::shared_ptr<ParticipantElement> current;
  bool changed = false;
  ASSERT_FALSE(composer.compose(s.list(12), current, changed).isError());
  ASSERT_TRUE(changed);
  // The phase is the maximum of 2 and 3. One inactive source is enough to make the result
  // inactive, although the other reports 1.
  EXPECT_EQ(current->state.phase, 3);
  EXPECT_EQ(current->active, 0);

  // Every source drops the key: composition never deletes.
  Sources<ParticipantElement> gone;
  gone.add(3, nullptr);
  ASSERT_FALSE(composer.compose(gone.list(12), current, changed).isError());
  EXPECT_FALSE(changed);
  EXPECT_EQ(current->state.phase, 3);

  // A source that disagrees on the identity is counted, not followed.
  auto other = std::make_shared<ParticipantElement>(12, 6);
  Sources<ParticipantElement> odd;
  odd.add(3, other);
  ASSERT_FALSE(composer.compose(odd.list(12), current, changed).isError());
  // The source says type 6 and the held element type 5: the counter goes up and the element keeps
  // its type.
  EXPECT_EQ(stats->composer.aggregate, 1u);
  EXPECT_EQ(current->participantType, 5);
}

TEST(ComposersTest, OnlyTheTiedInputMakesNoAggregate) {
  Sources<SessionElement> s;
  auto session = std::make_shared<SessionElement>();
  session->state.phase = 4;
  // The preferred mark of 1 is what the composers react to. With true as last argument the
  // composer makes nothing from this input alone; with false it takes it.
  s.add(0, session, 1);
  std::shared_ptr<SessionElement> current;
  bool changed = false;
  AggregateSessionComposer avoiding(nullptr, nullptr, true);
  ASSERT_FALSE(avoiding.compose(s.list(0), current, changed).isError());
  EXPECT_FALSE(current);
  AggregateSessionComposer taking(nullptr, nullptr, false);
  ASSERT_FALSE(taking.compose(s.list(0), current, changed).isError());
  ASSERT_TRUE(current);
  EXPECT_EQ(current->state.phase, 4);
}

TEST(ComposersTest, ServerReportsComeFromTheOwnInputElseTheMaximum) {
  auto server = [](int32_t loadA, int32_t report) {
    auto e = std::make_shared<MCSElement>();
    e->serverId = 3;
    e->load.loadA = loadA;
    e->reportA = report;
    return e;
  };
  Sources<MCSElement> s;
  s.add(3, server(2, 1));
  s.add(8, server(4, 7));
  std::shared_ptr<MCSElement> current;
  bool changed = false;
  // The composer's own id is 12. No input has that id yet, so the report is the maximum, 7. The
  // input of server 3, which the element describes, gets no precedence.
  AggregateMCSComposer composer(12, nullptr, nullptr, true);
  ASSERT_FALSE(composer.compose(s.list(3), current, changed).isError());
  EXPECT_EQ(current->state(), 4);
  EXPECT_EQ(current->reportA, 7);
  // Once input 12 exists its report is taken as it stands, so the composed report falls from 7 to
  // 1.
  s.add(12, server(0, 1));
  ASSERT_FALSE(composer.compose(s.list(3), current, changed).isError());
  EXPECT_TRUE(changed);
  EXPECT_EQ(current->reportA, 1);
}

struct ChannelCase {
  int32_t number;
  ZTResultCode code;
  int32_t mode;
  IdSet list1;
  IdSet list2;
};

TEST(StateHelpersTest, InfrastructureChannels) {
  // The number decides mode and lists: 905, 925 and 943 get mode 1 and fill the first list, 995
  // gets mode 5 and fills the second. 930 is refused and ends with mode 1 and no lists.
  const ChannelCase cases[] = {
      {905, ZTError::eNoError, 1, {1}, {}},           {925, ZTError::eNoError, 1, {1, 2}, {}},
      {943, ZTError::eNoError, 1, {1, 2}, {}},        {995, ZTError::eNoError, 5, {}, {1, 2}},
      {930, ZTError::ePreconditionFailed, 1, {}, {}},
  };
  for (const ChannelCase& c : cases) {
    ChannelElement channel;
    EXPECT_EQ(buildInfrastructureChannel({7, c.number}, channel).getCode(), c.code) << c.number;
    EXPECT_EQ(channel.mode, c.mode) << c.number;
    // A null list is compared as an empty one, so a row cannot tell the two apart.
    EXPECT_EQ(channel.list1 ? *channel.list1 : IdSet{}, c.list1) << c.number;
    EXPECT_EQ(channel.list2 ? *channel.list2 : IdSet{}, c.list2) << c.number;
  }
}

// A server's participant view arrives on {server, 923}; the helper composes it, raises events
// and lets the endpoint publish its own changes on 943.
class ParticipantHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Added before the first processViews, because that pass raises the event the tests count.
    core.events.addListener(&sink, EventType::eParticipant);
    ASSERT_FALSE(helper.init().isError());
    ASSERT_FALSE(helper.registerSource(3, EntityType::eMcs).isError());
    ParticipantElement own(12, 5);
    own.state.phase = 3;
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(block);
    // Version 15, level 2, one element. Version and level must agree with those given to serialize
    // below, since the reader decodes the element by the header.
    writeElementHeader(writer, 15, 2, 1);
    own.serialize(writer, {2, 15, 0});
    core.service->inject(testing::Bytes(block->data(), block->data() + block->size()));
    ASSERT_FALSE(helper.processViews().isError());
  }
  FakeCore core;
  testing::EventSink sink;
  // Declared last, so it is destroyed before the core it points to.
  ParticipantStateHelper helper{&core, nullptr};
};

TEST_F(ParticipantHelperTest, ReadsTheServersChannelAtLevelTwo) {
  ASSERT_EQ(core.subscribedChannels.size(), 1u);
  EXPECT_EQ(core.subscribedChannels[0], (types::ChannelUUId{3, 923}));
  // Registering the same source again succeeds without a second subscription. Unregistering the
  // unknown source 55 below succeeds as well.
  EXPECT_EQ(helper.registerSource(3, EntityType::eMcs).getCode(), ZTError::eNoError);
  EXPECT_EQ(core.subscribedChannels.size(), 1u);
  ASSERT_TRUE(helper.getView()->find(12));
  EXPECT_EQ(helper.getView()->find(12)->state.phase, 3);
  core.events.runQuantum();
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(helper.unregisterSource(55).getCode(), ZTError::eNoError);
  ASSERT_FALSE(helper.unregisterSource(3).isError());
  ASSERT_FALSE(helper.processViews().isError());
  EXPECT_TRUE(helper.getView()->find(12));  // never deleted by composition
}

TEST_F(ParticipantHelperTest, SettersChangeTheLocalElementOneWay) {
  ASSERT_FALSE(helper.registerLocal(12, 3, 0).isError());
  std::shared_ptr<ParticipantElement> local;
  ASSERT_FALSE(helper.prepareLocalElement(12, local).isError());
  EXPECT_EQ(local->state.phase, 2);  // starts from the neutral record, not the aggregate's 3
  EXPECT_EQ(local->state.registeredValue, 3);
  ASSERT_FALSE(helper.setRole(12, 2).isError());
  ASSERT_FALSE(helper.setRole(12, 3).isError());
  EXPECT_EQ(helper.setRole(12, 1).getCode(), ZTError::eBadParameter);
  // local is the very element the setters change, so the accepted role 3 shows through it and the
  // refused 1 leaves no trace.
  EXPECT_EQ(local->state.role, 3);
  ASSERT_FALSE(helper.addFlags(12, 4).isError());
  // Flags accumulate: 4 and then 1 gives 5.
  ASSERT_FALSE(helper.addFlags(12, 1).isError());
  EXPECT_EQ(local->state.flags, 5u);
  // No element was set up for 40, and the setter reports that instead of creating one.
  EXPECT_EQ(helper.setDismissed(40).getCode(), ZTError::eNotFound);
}

TEST_F(ParticipantHelperTest, LocalViewIsPublishedOnceAtLevelOne) {
  // The change is made before initLocalView and must still go out in the pass below.
  ASSERT_FALSE(helper.setAuthority(12, 1).isError());
  ASSERT_FALSE(helper.initLocalView().isError());
  ASSERT_FALSE(helper.initLocalView().isError());
  ASSERT_FALSE(helper.activate().isError());
  // initLocalView ran twice, yet the channel is activated and unblocked once.
  EXPECT_EQ(core.activated, (std::vector<types::ChannelUUId>{{12, 943}}));
  EXPECT_EQ(core.unblocked, (std::vector<types::ChannelUUId>{{12, 943}}));
  const size_t before = core.service->published.size();
  ASSERT_FALSE(helper.processViews().isError());
  ASSERT_EQ(core.service->published.size(), before + 1);
  const auto& packet = core.service->packets.at(*core.service->published.back().first.begin());
  EXPECT_EQ(packet->data()->size(), 6u + 28u);
  EXPECT_EQ(packet->data()->data()[1], 0x0F);
  // A participant has the same length at levels 1 and 2, so this byte is what shows that the
  // endpoint publishes level 1, while the server's packet in SetUp used level 2.
  EXPECT_EQ(packet->data()->data()[3], 1);
}

TEST(StateHelpersTest, CommandHelperReadsChannel920) {
  FakeCore core;
  CommandStateHelper commands(&core, nullptr);
  ASSERT_FALSE(commands.init().isError());
  ASSERT_FALSE(commands.registerSource(3, EntityType::eMcs).isError());
  EXPECT_EQ(core.service->subscribed, (std::vector<types::ChannelUUId>{{3, 920}}));
  // One server was registered, yet the aggregate has two inputs: one of them was not asked for by
  // a registerSource call here.
  EXPECT_EQ(commands.helper().collection(CollectionIndex::eAggregate)->typedInputs().size(), 2u);
  ASSERT_FALSE(commands.registerSource(40, EntityType::eEp).isError());
  EXPECT_EQ(commands.helper().collection(CollectionIndex::eEndpoints)->typedInputs().size(), 1u);
}

}  // namespace
}  // namespace comm::session::mcast::dstate
