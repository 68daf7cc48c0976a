/*
 * Drives the mappers that turn a keyed view into published packets and back, over a loopback
 * service. An output mapper packs the elements of the changed keys into packets and publishes an
 * epoch, recorded as a pair of sets: packet ids added and packet ids removed. An input mapper on
 * the same service pulls those packets into a second view and reports the keys it touched. Packet
 * ids count up across a service, so the expected sets depend on the order of the publish calls.
 * The last tests cover two mappers that need no service: one hands elements to a paired input, the
 * other posts events.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "session/dstate/PacketMappers.h"
#include "session/dstate/StateElements.h"
#include "session/dstate/StateEvents.h"
#include "session/dstate/ViewMappers.h"
#include "session/tests/dstate/DStateFakes.h"

namespace comm::session::mcast::dstate {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::LoopbackService;
using View = ComposedView<ParticipantElement>;
using Keys = KeySet<ParticipantElement>;

constexpr types::ChannelUUId kStateChannel{7, 923};

// The type stays 5, so elements made here for one id agree on identity and differ only in phase.
std::shared_ptr<ParticipantElement> participant(int32_t id, int32_t phase = 0) {
  auto p = std::make_shared<ParticipantElement>(id, 5);
  p->state.phase = phase;
  return p;
}

// The keys of each packet of the mapper's records, in packet-id order.
std::vector<Keys> records(const PacketMapper<ParticipantElement>& mapper) {
  std::vector<Keys> out;
  for (const auto& entry : mapper.packetKeys()) out.push_back(entry.second);
  return out;
}

class PacketMappersTest : public ::testing::Test {
 protected:
  // Declared before the mapper because members are initialised in declaration order and the
  // mapper's initialiser reads it.
  std::shared_ptr<LoopbackService> service = std::make_shared<LoopbackService>();
  // Level 2, version 15 and at most two keys per packet. The first two show up in the packet
  // header, the limit in the groups that records() returns.
  PacketMapper<ParticipantElement> out{service, nullptr, kStateChannel, PacketConfig{2, 15, 2}};
  View view;
};

TEST_F(PacketMappersTest, LimitTwoPacksAndRepublishesOnlyTouchedPackets) {
  for (int32_t id : {1, 2, 3}) view.insert(participant(id));
  // Three keys at two per packet give packet 1 = {1, 2} and packet 2 = {3}, both in one epoch.
  ASSERT_FALSE(out.publishKeys(view, Keys{1, 2, 3}).isError());
  ASSERT_EQ(service->published.size(), 1u);
  EXPECT_EQ(service->published[0].first, (IdSet{1, 2}));
  EXPECT_EQ(records(out), (std::vector<Keys>{{1, 2}, {3}}));

  // Key 1 changes: {1, 2} is republished whole; the new packet is full, so {3} stays.
  ASSERT_FALSE(out.publishKeys(view, Keys{1}).isError());
  // Packet 3 replaces packet 1. The records follow packet ids, so {3} (id 2) now comes before {1,
  // 2} (id 3).
  EXPECT_EQ(service->published[1], (std::pair<IdSet, IdSet>{{3}, {1}}));
  EXPECT_EQ(records(out), (std::vector<Keys>{{3}, {1, 2}}));

  // Key 3 changes: its stale heap entry is dropped in the refill, the new {3} is partial again.
  ASSERT_FALSE(out.publishKeys(view, Keys{3}).isError());
  EXPECT_EQ(service->published[2], (std::pair<IdSet, IdSet>{{4}, {2}}));
  EXPECT_EQ(records(out), (std::vector<Keys>{{1, 2}, {3}}));

  // Key 2 deleted: {1, 2} goes, and {1} is refilled with the partial {3}.
  view.erase(2);
  // The mapper is told just that key 2 changed and learns of the deletion from its absence in the
  // view, so the erase has to come first.
  ASSERT_FALSE(out.publishKeys(view, Keys{2}).isError());
  EXPECT_EQ(service->published[3], (std::pair<IdSet, IdSet>{{5}, {3, 4}}));
  EXPECT_EQ(records(out), (std::vector<Keys>{{1, 3}}));
}

TEST_F(PacketMappersTest, DeletingFromAFullPacketLeavesTheRest) {
  for (int32_t id : {1, 2}) view.insert(participant(id));
  ASSERT_FALSE(out.publishKeys(view, Keys{1, 2}).isError());
  view.erase(2);
  ASSERT_FALSE(out.publishKeys(view, Keys{2}).isError());
  // Key 1 moves to packet 2 in the epoch that removes packet 1; removing packet 1 alone would lose
  // key 1 for the readers.
  EXPECT_EQ(service->published[1], (std::pair<IdSet, IdSet>{{2}, {1}}));
  EXPECT_EQ(records(out), (std::vector<Keys>{{1}}));
}

TEST_F(PacketMappersTest, PacketsStartWithTheVersionedHeader) {
  view.insert(participant(1));
  ASSERT_FALSE(out.publishKeys(view, Keys{1}).isError());
  const auto& data = *service->packets.at(1)->data();
  // The header is three big-endian 16-bit numbers: version 15, level 2, count 1. The other 28
  // bytes are the participant at level 2.
  ASSERT_EQ(data.size(), 6u + 28u);
  EXPECT_EQ(Bytes(data.data(), data.data() + 6), (Bytes{0x00, 0x0F, 0x00, 0x02, 0x00, 0x01}));

  // Version 12 selects the shorter header, which has level and count but no version. Its packet
  // gets id 2 because both mappers take ids from one service.
  PacketMapper<ParticipantElement> old{service, nullptr, kStateChannel, PacketConfig{2, 12, 1}};
  ASSERT_FALSE(old.publishKeys(view, Keys{1}).isError());
  const auto& older = *service->packets.at(2)->data();
  EXPECT_EQ(Bytes(older.data(), older.data() + 4), (Bytes{0x00, 0x02, 0x00, 0x01}));
}

TEST_F(PacketMappersTest, FailedBatchesStillPublishTheEpoch) {
  view.insert(participant(1));
  service->makePackets = false;
  EXPECT_EQ(out.publishKeys(view, Keys{1}).getCode(), ZTError::eNoMemory);
  ASSERT_EQ(service->published.size(), 1u);
  EXPECT_TRUE(service->published[0].first.empty());
}

TEST_F(PacketMappersTest, ReadsBackWhatWasPublished) {
  for (int32_t id : {1, 2, 3}) view.insert(participant(id, id));
  ASSERT_FALSE(out.publishKeys(view, Keys{1, 2, 3}).isError());
  // The reader's config says version 0, yet it reads packets written at version 15: the form comes
  // from the packet, not from the config.
  PacketMapper<ParticipantElement> in{service, nullptr, kStateChannel, PacketConfig{2, 0, 1}};
  View read;
  Keys changed;
  ASSERT_FALSE(in.pullKeys(read, changed).isError());
  EXPECT_EQ(changed, (Keys{1, 2, 3}));
  ASSERT_TRUE(read.find(3));
  EXPECT_EQ(read.find(3)->state.phase, 3);
  const auto held = read.find(1);

  // Key 1 moves to a new packet in the same epoch that removes its old one: it survives, the
  // element object is kept and assigned in place.
  view.find(1)->state.phase = 9;
  ASSERT_FALSE(out.publishKeys(view, Keys{1}).isError());
  changed.clear();
  ASSERT_FALSE(in.pullKeys(read, changed).isError());
  // Key 2 is reported although its state is the same, because it shares the rewritten packet with
  // key 1. A changed key was read again; its value need not differ.
  EXPECT_EQ(changed, (Keys{1, 2}));
  EXPECT_EQ(read.find(1), held);
  EXPECT_EQ(held->state.phase, 9);

  view.erase(3);
  ASSERT_FALSE(out.publishKeys(view, Keys{3}).isError());
  changed.clear();
  ASSERT_FALSE(in.pullKeys(read, changed).isError());
  EXPECT_EQ(changed, (Keys{3}));
  EXPECT_FALSE(read.contains(3));
}

struct BadPacket {
  const char* what;
  Bytes bytes;
};

TEST_F(PacketMappersTest, BadPacketsAnswer2025AndOthersStillRead) {
  const Bytes element = bytesOf(*participant(4), 2);
  auto packet = [&](Bytes header, int copies, Bytes tail = {}) {
    for (int i = 0; i < copies; ++i) header.insert(header.end(), element.begin(), element.end());
    header.insert(header.end(), tail.begin(), tail.end());
    return header;
  };
  // Four rows are wrong by length. The level 1 row is not: a participant takes 28 bytes at level 1
  // and at level 2, and the two differ just in what the last field means, so the level in the
  // header has to be checked.
  const BadPacket cases[] = {
      {"count 2, three elements", packet({0, 15, 0, 2, 0, 2}, 3)},
      {"count 3, two elements", packet({0, 15, 0, 2, 0, 3}, 2)},
      {"level 1 for a level-2 reader", packet({0, 15, 0, 1, 0, 1}, 1)},
      {"a byte left over", packet({0, 15, 0, 2, 0, 1}, 1, {0})},
      {"short header", {0, 15, 0}},
  };
  for (const BadPacket& c : cases) {
    auto fresh = std::make_shared<LoopbackService>();
    PacketMapper<ParticipantElement> in{fresh, nullptr, kStateChannel, PacketConfig{2, 0, 1}};
    fresh->inject(c.bytes);
    fresh->fresh = false;
    fresh->inject(packet({0, 2, 0, 1}, 1));  // a good old-form packet beside it
    View read;
    Keys changed;
    EXPECT_EQ(in.pullKeys(read, changed).getCode(), ZTError::eBadProtocol) << c.what;
    EXPECT_TRUE(read.contains(4)) << c.what;
  }
}

TEST(TiedAndEventMappersTest, TieSharesElementsAndCarriesDeletions) {
  TiedOutputMapper<ParticipantElement> tie(nullptr);
  View source;
  source.insert(participant(1));
  source.insert(participant(2));
  ASSERT_FALSE(tie._push(source, Keys{1, 2}).isError());
  View target;
  Keys changed;
  ASSERT_FALSE(tie.inputMapper()->_pull(target, changed).isError());
  // Compares pointers: both views hold the same object, so a state change made through one is
  // visible through the other without a push.
  EXPECT_EQ(target.find(1), source.find(1));
  source.erase(2);
  ASSERT_FALSE(tie._push(source, Keys{2}).isError());
  changed.clear();
  ASSERT_FALSE(tie.inputMapper()->_pull(target, changed).isError());
  EXPECT_EQ(changed, (Keys{2}));
  EXPECT_FALSE(target.contains(2));
  changed.clear();
  // With no push since the last pull, this one succeeds and reports no keys.
  EXPECT_FALSE(tie.inputMapper()->_pull(target, changed).isError());
  EXPECT_TRUE(changed.empty());
}

TEST(TiedAndEventMappersTest, EventMapperPostsOneEventPerPresentKey) {
  EventMgr events;
  testing::EventSink sink;
  events.addListener(&sink, EventType::eParticipant);
  std::shared_ptr<EventOutputMapper<ParticipantElement, ParticipantEvent>> mapper;
  EXPECT_EQ((EventOutputMapper<ParticipantElement, ParticipantEvent>::create(nullptr, &events, 4, mapper).getCode()),
            ZTError::eBadParameter);
  ASSERT_FALSE(
      (EventOutputMapper<ParticipantElement, ParticipantEvent>::create(nullptr, &events, 1, mapper).isError()));
  View view;
  view.insert(participant(3, 2));
  // Key 2 is not in the view, so of these two keys just 3 yields an event.
  ASSERT_FALSE(mapper->_push(view, Keys{2, 3}).isError());
  ASSERT_FALSE(mapper->_push(view, Keys{8}).isError());  // only deleted keys: an empty list
  events.runQuantum();
  ASSERT_EQ(sink.events.size(), 1u);
  const auto& event = static_cast<const ParticipantEvent&>(*sink.events[0]);
  EXPECT_EQ(event.element().participantId, 3);
  EXPECT_EQ(event.source(), 0);
}

}  // namespace
}  // namespace comm::session::mcast::dstate
