// The receive direction through every layer above framing, fed the same reads once as packet
// lists and once as trains: what reaches the channel's user, the acknowledgements sent back and
// the layers' state must not tell the two apart, for clean frames and for frames whose header
// bytes were damaged on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "comm/stack/PacketTrain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/tests/transport/ChainPeer.h"
#include "comm/transport/TransportChain.h"

namespace receive_train_test {
namespace {

using namespace comm::stack;
using comm::transport::Unframer;
using commtest::Bytes;
using commtest::EndpointStack;
using commtest::wireOf;

struct Peer : commtest::ChainPeer {
  comm::stats::LayerStats stats;
  Unframer unframer{false, comm::transport::kShortFrameLimit, stats};
};

// What the user got: per packet its null-ness of payload, its unread header bytes and payload.
Bytes received(const EndpointStack& user) {
  Bytes all;
  for (const auto& p : user.received) {
    all.push_back(p->payloadBlock() ? 1 : 0);
    const Bytes h = commtest::headerBytesOf(*p);
    const Bytes b = commtest::payloadOf(*p);
    all.push_back(static_cast<uint8_t>(h.size()));
    all.insert(all.end(), h.begin(), h.end());
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

// Damages one header byte of one frame (short frames: 2 length bytes, then the header length);
// the frames stay whole, so alignment is kept.
void damage(Bytes& wire, uint32_t seed) {
  std::vector<size_t> headed;
  for (size_t at = 0; at + 3 <= wire.size();) {
    const size_t length = size_t{wire[at]} << 8 | wire[at + 1];
    if (length < 3) return;
    if (wire[at + 2] > 0) headed.push_back(at);
    at += length;
  }
  if (headed.empty()) return;
  seed = seed * 1103515245u + 12345u;
  const size_t at = headed[(seed >> 16) % headed.size()];
  wire[at + 3 + (seed >> 8) % wire[at + 2]] ^= static_cast<uint8_t>(1u << ((seed >> 4) % 8));
}

// The bytes read in chunks of varying sizes, into one receiver as lists and the other as trains.
void deliver(Peer& list, Peer& train, const Bytes& wire, size_t chunk) {
  for (size_t at = 0; at < wire.size();) {
    const size_t n = std::min(chunk + at % 7, wire.size() - at);
    PacketList a{commtest::packet(Bytes(wire.begin() + at, wire.begin() + at + n))};
    PacketList b{commtest::packet(Bytes(wire.begin() + at, wire.begin() + at + n))};
    PacketList frames;
    ASSERT_FALSE(list.unframer.unframe(a, frames).isError());
    list.chain.keepAlive()->push(frames);
    PacketTrain cars;
    ASSERT_FALSE(train.unframer.unframe(b, cars).isError());
    train.chain.keepAlive()->pushTrain(cars);
    at += n;
  }
}

Bytes pullAck(Peer& p) {
  PacketList frames;
  p.chain.pull(frames);
  return wireOf(frames);
}

struct Case {
  size_t chunk;
  int damageEvery;  // pulls; 0: clean
};
void PrintTo(const Case& c, std::ostream* os) { *os << "reads of " << c.chunk << ", damage every " << c.damageEvery; }

class ReceiveTrainTest : public ::testing::TestWithParam<Case> {};

// Sizes across the fragment limit (series spanning reads), empty packets, and every layer's
// header damaged in turn: unknown protocols and channels, bad sequence numbers, fragments out of
// series, keep-alive marks.
TEST_P(ReceiveTrainTest, ListsAndTrainsDeliverTheSame) {
  const Case c = GetParam();
  Peer sender, list, train;
  const size_t sizes[] = {0, 1, 64, 2047, 2048, 2049, 5000, 16384, 1400, 40000, 3};
  size_t frames = 0;
  for (int burst = 0; burst < 4; ++burst) {
    for (size_t i = 0; i < std::size(sizes); ++i) {
      sender.user->send(commtest::pattern(sizes[(i + burst) % std::size(sizes)], static_cast<uint8_t>(i + burst)));
      sender.chain.notifyFromUser();
    }
    for (int round = 0; round < 100; ++round) {
      PacketList out;
      sender.chain.pull(out);
      if (out.empty()) break;
      Bytes wire = wireOf(out);
      if (c.damageEvery > 0 && round % c.damageEvery == 0) damage(wire, static_cast<uint32_t>(round * 31 + burst));
      deliver(list, train, wire, c.chunk);
      ++frames;
    }
    // A reconnection of the sender: everything unacknowledged comes again, some of it twice.
    sender.chain.retransmit()->handleInbound(StartEvent());
    for (int round = 0; round < 100; ++round) {
      PacketList out;
      sender.chain.pull(out);
      if (out.empty()) break;
      deliver(list, train, wireOf(out), c.chunk);
    }
    ASSERT_EQ(received(*list.user), received(*train.user)) << "burst " << burst;
    ASSERT_EQ(list.user->pushes, train.user->pushes);
    const Bytes ack = pullAck(list);
    ASSERT_EQ(ack, pullAck(train)) << "burst " << burst;
    // The acknowledgements come back to the sender, so its window keeps moving.
    PacketList back{commtest::packet(ack)};
    if (!ack.empty()) sender.chain.push(back);
  }
  EXPECT_GT(frames, 10u);
  EXPECT_FALSE(list.user->received.empty());
  EXPECT_EQ(list.chain.errors(), train.chain.errors());
  EXPECT_EQ(list.chain.retransmit()->receiveWindow().high, train.chain.retransmit()->receiveWindow().high);
  EXPECT_EQ(list.chain.retransmit()->retransmitMode(), train.chain.retransmit()->retransmitMode());
  EXPECT_EQ(list.chain.keepAlive()->lastReceive(), train.chain.keepAlive()->lastReceive());
  if (c.damageEvery == 0) {
    EXPECT_EQ(list.chain.errors(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, ReceiveTrainTest,
                         ::testing::Values(Case{8192, 0}, Case{1000, 0}, Case{5, 0}, Case{8192, 5}, Case{700, 3},
                                           Case{8192, 1}));

// A user that lets go of its packets as soon as it has read them (now and then one read's worth
// later): the layers join the next series into a packet handed up before, whether it comes out
// the same size, larger or smaller, or into a new one while that is still held. The bytes must be
// the ones the list form joins.
TEST(ReceiveTrainLetGoTest, SeriesJoinedIntoPacketsHandedUpBeforeBringTheListFormsBytes) {
  const size_t sizes[] = {5000, 5000, 16384, 2049, 40000, 4100, 4100, 16384, 3000, 2048, 9000, 9000, 1};
  for (size_t chunk : {size_t{8192}, size_t{1000}, size_t{5}}) {
    Peer sender, list, train;
    for (size_t i = 0; i < std::size(sizes); ++i)
      sender.user->send(commtest::pattern(sizes[i], static_cast<uint8_t>(i)));
    sender.chain.notifyFromUser();
    Bytes fromList, fromTrain;
    std::vector<const StackPacket*> seen;
    size_t again = 0;
    size_t reads = 0;
    const auto drain = [&](bool all) {
      // Every fifth read's packets are held until the next read.
      if (!all && reads % 5 == 2) return;
      for (const auto& p : train.user->received) {
        again += static_cast<size_t>(std::count(seen.begin(), seen.end(), p.get()));
        seen.push_back(p.get());
      }
      const Bytes a = received(*list.user);
      const Bytes b = received(*train.user);
      fromList.insert(fromList.end(), a.begin(), a.end());
      fromTrain.insert(fromTrain.end(), b.begin(), b.end());
      list.user->received.clear();
      train.user->received.clear();
    };
    for (int round = 0; round < 100; ++round) {
      PacketList out;
      sender.chain.pull(out);
      if (out.empty()) break;
      const Bytes wire = wireOf(out);
      for (size_t at = 0; at < wire.size(); at += chunk, ++reads) {
        const Bytes read(wire.begin() + static_cast<std::ptrdiff_t>(at),
                         wire.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, wire.size())));
        ASSERT_NO_FATAL_FAILURE(deliver(list, train, read, chunk));
        drain(false);
      }
    }
    drain(true);
    EXPECT_EQ(fromList, fromTrain) << "reads of " << chunk;
    size_t expected = 0;
    for (size_t size : sizes) expected += 2 + size;  // the flag and header length bytes, then the payload
    EXPECT_EQ(fromList.size(), expected) << "reads of " << chunk;
    EXPECT_GT(again, 0u) << "reads of " << chunk << ": some packet was handed up again";
    EXPECT_EQ(list.chain.errors(), 0u);
    EXPECT_EQ(train.chain.errors(), 0u);
  }
}

// A gathered frame is a load of its own; frames lying whole in a read are cars over it; a frame
// of only header bytes or only payload is the packet the list form makes.
TEST(UnframerTrainTest, FramesAsCarsAreThePacketsOfTheListForm) {
  // [len 16][hdr len][header][payload]: header and payload, header only, payload only, empty.
  const Bytes wire{0, 6, 2, 0xA1, 0xA2, 'x', 0, 4, 1, 0xB1, 0, 5, 0, 'y', 'z', 0, 3, 0,
                   0, 7, 1, 0xC1, 'a', 'b', 'c'};
  for (size_t cut = 1; cut <= wire.size(); ++cut) {
    comm::stats::LayerStats stats;
    Unframer a{false, comm::transport::kShortFrameLimit, stats};
    Unframer b{false, comm::transport::kShortFrameLimit, stats};
    PacketList chunks{commtest::packet(Bytes(wire.begin(), wire.begin() + cut)),
                      commtest::packet(Bytes(wire.begin() + cut, wire.end()))};
    PacketList frames;
    PacketTrain cars;
    ASSERT_FALSE(a.unframe(chunks, frames).isError());
    ASSERT_FALSE(b.unframe(chunks, cars).isError());
    ASSERT_EQ(frames.size(), 4u) << "cut " << cut;
    ASSERT_EQ(cars.size(), 4u) << "cut " << cut;
    for (size_t i = 0; i < 4; ++i) {
      StackPacketPtr made;
      ASSERT_EQ(cars.packetOf(i, made), ZTError::eNoError);
      EXPECT_EQ(made->payloadBlock() == nullptr, frames[i]->payloadBlock() == nullptr) << "cut " << cut;
      EXPECT_EQ(commtest::headerBytesOf(*made), commtest::headerBytesOf(*frames[i])) << "cut " << cut;
      EXPECT_EQ(commtest::payloadOf(*made), commtest::payloadOf(*frames[i])) << "cut " << cut;
    }
    EXPECT_LE(cars.loadCount(), 2u + 2u) << "one load per read, and one per gathered frame";
  }
}

// A frame whose header lies whole in its read and whose payload goes on in the next is a car
// over both reads, not a gathered load; copied into a train of its own (as a multiplexer splits
// a train by link) it still stands for the packet the list form makes.
TEST(UnframerTrainTest, AFrameCutInItsPayloadLiesInBothReads) {
  // Two frames with header and payload; the reads are cut inside the first one's payload, and
  // then right after the second one's header, whose payload spans a read of three bytes and one
  // more.
  const Bytes wire{0, 9, 2, 0xA1, 0xA2, 'a', 'b', 'c', 'd', 0, 9, 1, 0xB1, 'v', 'w', 'x', 'y', 'z'};
  const std::vector<size_t> cuts{6, 13, 16};
  comm::stats::LayerStats stats;
  Unframer a{false, comm::transport::kShortFrameLimit, stats};
  Unframer b{false, comm::transport::kShortFrameLimit, stats};
  PacketList frames;
  PacketTrain cars;
  size_t from = 0;
  for (size_t to : {cuts[0], cuts[1], cuts[2], wire.size()}) {
    // One read per push, as framing is given them.
    const PacketList chunk{commtest::packet(Bytes(wire.begin() + from, wire.begin() + to))};
    ASSERT_FALSE(a.unframe(chunk, frames).isError());
    ASSERT_FALSE(b.unframe(chunk, cars).isError());
    from = to;
  }
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(cars.size(), 2u);
  EXPECT_EQ(cars.payloadSize(0), 1u);
  EXPECT_EQ(cars.tailSize(0), 3u) << "the first frame's payload is in both reads";
  EXPECT_EQ(cars.tailSize(1), 0u) << "the second spans three reads: it is gathered";
  for (size_t i = 0; i < 2; ++i) {
    PacketTrain own;
    ASSERT_EQ(own.appendCars(cars, i, 1), ZTError::eNoError);
    for (PacketTrain* train : {&own, &cars}) {
      StackPacketPtr made;
      ASSERT_EQ(train->packetOf(train == &own ? 0 : i, made), ZTError::eNoError);
      EXPECT_EQ(commtest::headerBytesOf(*made), commtest::headerBytesOf(*frames[i])) << i;
      EXPECT_EQ(commtest::payloadOf(*made), commtest::payloadOf(*frames[i])) << i;
    }
  }
}

// Framing hands the unframer its reads as a spent list: each read's reference goes into the
// train or, for a frame cut by the end of the read, is kept for the next call. With the train
// emptied after every call, as framing does, the frames are still the list form's, for reads of
// every size.
TEST(UnframerTrainTest, ASpentListsReadsMakeTheListFormsFrames) {
  const Bytes wire{0, 9, 2, 0xA1, 0xA2, 'a', 'b', 'c', 'd', 0, 6, 2, 0xA1, 0xA2, 'x', 0, 4, 1, 0xB1,
                   0, 5, 0, 'y', 'z', 0, 3, 0, 0, 9, 1, 0xC1, 'v', 'w', 'x', 'y', 'z'};
  for (size_t read = 1; read <= wire.size(); ++read) {
    comm::stats::LayerStats stats;
    Unframer a{false, comm::transport::kShortFrameLimit, stats};
    Unframer b{false, comm::transport::kShortFrameLimit, stats};
    PacketList frames;
    PacketList made;
    PacketTrain cars;
    for (size_t from = 0; from < wire.size(); from += read) {
      const auto to = wire.begin() + static_cast<std::ptrdiff_t>(std::min(from + read, wire.size()));
      const Bytes bytes(wire.begin() + static_cast<std::ptrdiff_t>(from), to);
      const PacketList chunk{commtest::packet(bytes)};
      PacketList spent{commtest::packet(bytes)};
      ASSERT_FALSE(a.unframe(chunk, frames).isError());
      ASSERT_FALSE(b.unframeSpent(spent, cars).isError());
      spent.clear();
      for (size_t i = 0; i < cars.size(); ++i) {
        StackPacketPtr packet;
        ASSERT_EQ(cars.packetOf(i, packet), ZTError::eNoError) << "read " << read;
        made.push_back(std::move(packet));
      }
      cars.clear();
    }
    ASSERT_EQ(made.size(), frames.size()) << "read " << read;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(commtest::headerBytesOf(*made[i]), commtest::headerBytesOf(*frames[i]))
          << "read " << read << " frame " << i;
      EXPECT_EQ(commtest::payloadOf(*made[i]), commtest::payloadOf(*frames[i])) << "read " << read << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace receive_train_test
