// The stand-in relaying user channels between two endpoints, in memory: two endpoint rigs, each
// wired to its own ServerLink on one ServerState, pumped both ways on a manual clock. What one
// endpoint publishes on a multicast, fan-in or shared channel reaches the other through the
// server's routing engine, in order; a subscription that comes before the advertisement waits for
// it; what the access lists or the author rule refuse travels nowhere.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../ServerLink.h"
#include "../ServerState.h"
#include "EndpointRig.h"
#include "pal/clock/PalClock.h"

namespace {

using standin::testing::EndpointRig;
namespace mcast = comm::session::mcast;
namespace routing = comm::routing::mcast;
using comm::session::IdSet;
using comm::types::ChannelUUId;

constexpr int32_t kServer = 7;
constexpr int32_t kA = 1000;
constexpr int32_t kB = 1001;
constexpr int32_t kLinkNumber = 2000000500;
constexpr int kRounds = 300;
constexpr uint64_t kWallFileTime = pal::kFileTimeUnixEpoch + 17000000000000000ull;
// Group 2: every participant with a role; 3: role above 2.
const IdSet kEveryone{2};

struct Side {
  Side(standin::ServerState& state, int32_t participant, comm::AdjustedTime* time)
      : link(state, participant, {participant, kLinkNumber}), rig(participant, kServer, time) {}
  standin::ServerLink link;
  EndpointRig rig;
};

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(state.init().getCode(), ZTError::eNoError);
    for (auto* side : {&a, &b}) {
      ASSERT_EQ(state.admit(side->rig.participantId(), 1).getCode(), ZTError::eNoError);
      ASSERT_EQ(side->link.init().getCode(), ZTError::eNoError);
      ASSERT_EQ(side->rig.init({kServer, standin::ServerLink::linkNumber(side->rig.participantId())}, kLinkNumber)
                    .getCode(),
                ZTError::eNoError);
    }
  }
  void exchange() {
    state.runQuantum();
    for (auto* side : {&a, &b}) {
      side->link.runQuantum();
      side->rig.runQuantum();
      std::vector<uint8_t> bytes;
      side->link.transport().pullBytes(bytes);
      side->rig.transport().pushBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
      bytes.clear();
      side->rig.transport().pullBytes(bytes);
      side->link.transport().pushBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
  }
  // Bounded: a few hundred rounds are far more than any exchange here needs.
  void pump(int rounds = kRounds) {
    for (int i = 0; i < rounds; ++i) exchange();
  }
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < kRounds && !done(); ++i) exchange();
    return done();
  }
  // The author's side publishes the channel (advertised over its link); a shared channel has no
  // author, its members subscribe it.
  void advertise(Side& side, const mcast::ChannelElement& channel) {
    if (channel.author == mcast::kSharedChannelAuthor) {
      ASSERT_NO_FATAL_FAILURE(join(side, channel));
    } else {
      ASSERT_EQ(side.rig.activateChannel(channel).getCode(), ZTError::eNoError);
    }
    ASSERT_EQ(side.rig.agreement().carryUnblock(channel, true).getCode(), ZTError::eNoError);
  }
  void subscribe(Side& side, const mcast::ChannelElement& channel) {
    ASSERT_EQ(side.rig.subscribeChannel(channel).getCode(), ZTError::eNoError);
  }
  // One epoch per text, each adding its packet.
  void publish(Side& side, const ChannelUUId& channel, const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      auto block = std::make_shared<ZTMemBlock>(text.data(), static_cast<uint32_t>(text.size()));
      auto packet = side.rig.publisher().makePacket(channel, block);
      ASSERT_TRUE(packet);
      ASSERT_EQ(side.rig.publisher().publishPackets(channel, {packet}).getCode(), ZTError::eNoError);
    }
  }
  // The packet data the side's user peer received on the channel so far, in arrival order: the
  // packets an epoch carries, then those that came after it.
  std::vector<std::string>& drain(Side& side, const ChannelUUId& channel, std::vector<std::string>& got) {
    std::vector<routing::RoutingEvent> events;
    side.rig.userPeer().receive(channel, events);
    const auto add = [&got](const std::shared_ptr<const comm::mcapi::Packet>& packet) {
      if (packet && packet->data())
        got.emplace_back(reinterpret_cast<const char*>(packet->data()->data()), packet->data()->size());
    };
    for (const auto& event : events) {
      if (event.carrier)
        for (const auto& packet : event.carrier->packets()) add(packet);
      add(event.packet);
    }
    return got;
  }
  // The side takes part in a channel it did not author (the author rule holds for its user peer).
  void join(Side& side, const mcast::ChannelElement& channel) {
    comm::mcapi::DeliveryFlags flags;
    ASSERT_EQ(comm::mcapi::DeliveryFlags::forMode(channel.mode, flags).getCode(), ZTError::eNoError);
    ASSERT_EQ(side.rig.userPeer().subscribe(channel.channel(), routing::ChannelParams::fromFlags(flags)).getCode(),
              ZTError::eNoError);
  }
  // Each text published as its own epoch (which retires the one before) and carried before the
  // next goes; what the receiver got, in order.
  std::vector<std::string> relay(Side& sender, Side& receiver, const ChannelUUId& channel,
                                 const std::vector<std::string>& texts) {
    std::vector<std::string> got;
    for (const auto& text : texts) {
      publish(sender, channel, {text});
      const size_t before = got.size();
      pumpUntil([&] { return drain(receiver, channel, got).size() > before; });
    }
    pump(5);
    drain(receiver, channel, got);
    return got;
  }

  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(kWallFileTime, 1000000000);
  comm::AdjustedTime time{manual};
  standin::ServerState state{standin::StateOptions{kServer, 1, 0, 1000}, &time};
  Side a{state, kA, &time};
  Side b{state, kB, &time};
};

struct RelayCase {
  const char* name;
  int32_t mode;
  int32_t author;           // 0: endpoint A
  bool subscribeFirst;      // the leaf asks before the root advertised
  bool fromLeaf;            // the leaf sends, the root receives
};

class RelayModes : public RelayTest, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(RelayModes, TheOtherEndpointReceivesInOrder) {
  const RelayCase& c = GetParam();
  const ChannelUUId id{c.author ? c.author : kA, 40};
  const bool second = c.mode == 5 || c.mode == 6;
  const mcast::ChannelElement channel(id, c.mode, c.mode != 5 ? &kEveryone : nullptr, second ? &kEveryone : nullptr);
  if (c.subscribeFirst) {
    ASSERT_NO_FATAL_FAILURE(subscribe(b, channel));
    pump(20);
  }
  ASSERT_NO_FATAL_FAILURE(advertise(a, channel));
  if (!c.subscribeFirst) {
    ASSERT_NO_FATAL_FAILURE(subscribe(b, channel));
  }
  Side& sender = c.fromLeaf ? b : a;
  Side& receiver = c.fromLeaf ? a : b;
  ASSERT_TRUE(pumpUntil([&] {
    return sender.link.agreement()->receives(id) && receiver.link.agreement()->sends(id);
  })) << "both links agreed on the direction";
  EXPECT_EQ(relay(sender, receiver, id, {"one", "two", "three"}), (std::vector<std::string>{"one", "two", "three"}));
  std::vector<std::string> own;
  EXPECT_TRUE(drain(sender, id, own).empty()) << "nothing comes back to its sender";
  if (c.mode == 6) {
    EXPECT_EQ(relay(b, a, id, {"back"}), std::vector<std::string>{"back"}) << "a shared channel carries both ways";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, RelayModes,
    ::testing::Values(RelayCase{"MulticastRootToLeaf", 1, 0, false, false},
                      RelayCase{"MulticastLeafAskedFirst", 1, 0, true, false},
                      RelayCase{"FanInLeafToRoot", 5, 0, false, true},
                      RelayCase{"FanInLeafAskedFirst", 5, 0, true, true},
                      RelayCase{"SharedAmongMembers", 6, mcast::kSharedChannelAuthor, false, false},
                      RelayCase{"SharedJoinedFirst", 6, mcast::kSharedChannelAuthor, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayTest, ALeafTheAccessListRefusesGetsNothing) {
  const IdSet seniors{3};  // role above 2; both endpoints joined with role 1
  const ChannelUUId id{kA, 41};
  ASSERT_NO_FATAL_FAILURE(advertise(a, mcast::ChannelElement(id, 1, &seniors, nullptr)));
  ASSERT_NO_FATAL_FAILURE(subscribe(b, mcast::ChannelElement(id, 1, &seniors, nullptr)));
  pump();
  EXPECT_FALSE(b.link.agreement()->sends(id));
  publish(a, id, {"secret"});
  pump(50);
  std::vector<std::string> got;
  EXPECT_TRUE(drain(b, id, got).empty());
}

TEST_F(RelayTest, NobodyAdvertisesAnotherEndpointsChannel) {
  const ChannelUUId id{kA, 42};
  const mcast::ChannelElement channel(id, 1, &kEveryone, nullptr);
  ASSERT_NO_FATAL_FAILURE(join(b, channel));
  ASSERT_EQ(b.rig.agreement().carryUnblock(channel, true).getCode(), ZTError::eNoError);
  pump();
  EXPECT_FALSE(state.channelRecord(id)) << "only the author speaks for its channel";
  EXPECT_FALSE(state.engine().hasChannel(id));
}

TEST_F(RelayTest, ASubscriptionMadeFirstWaitsAndOnlySoManyWait) {
  for (int32_t number = 100; number < 100 + static_cast<int32_t>(standin::ServerLink::kMaxWaiting) + 10; ++number)
    ASSERT_NO_FATAL_FAILURE(subscribe(b, mcast::ChannelElement({kA, number}, 1, &kEveryone, nullptr)));
  pump(40);
  EXPECT_EQ(b.link.waitingCount(), standin::ServerLink::kMaxWaiting);
  const ChannelUUId id{kA, 100};
  ASSERT_NO_FATAL_FAILURE(advertise(a, mcast::ChannelElement(id, 1, &kEveryone, nullptr)));
  ASSERT_TRUE(pumpUntil([&] { return b.link.agreement()->sends(id); })) << "the waiting one is answered";
  EXPECT_EQ(b.link.waitingCount(), standin::ServerLink::kMaxWaiting - 1);
}

}  // namespace
