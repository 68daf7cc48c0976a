/*
 * Holds a PacketTrain to the bytes that separate StackPackets would give. cut() builds both forms
 * from one payload block, pushBelow() gives them the same headers, and carBytes() and
 * packetBytes() flatten them for comparison. Other tests fix how a train takes loads and cars,
 * pops received headers, refuses bad ranges, joins or splits with other trains and passes through
 * a StackLink. A successful unpack() or pushTrain() empties the train, so car bytes must be read
 * before either call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "comm/stack/PacketTrain.h"
#include "comm/stack/StackLink.h"
#include "comm/tests/stack/StackTestSupport.h"

namespace packet_train_test {
namespace {

using namespace comm::stack;
using commtest::Bytes;

using ByteA = ByteHeader<struct TrainTagA>;
using ByteB = ByteHeader<struct TrainTagB>;

// A fixed header of four bytes, as the sequence headers are.
struct Word : PacketHeader {
  static constexpr uint32_t kFixedSize = 4;
  explicit Word(uint32_t value = 0) : value(value) {}
  ZTResult write(ZTMemWriter& writer) const override { return writer.writeUInt32(value); }
  ZTResult read(ZTMemReader& reader) override { return reader.readUInt32(value); }
  ZTResult clone(std::shared_ptr<PacketHeader>& out) const override { return cloneHeader(*this, out); }
  uint32_t fixedSize() const override { return kFixedSize; }
  void writeFixed(uint8_t* out) const override { putUInt32(out, value); }
  // Returns the number of bytes consumed. Zero means too few bytes, and value then keeps what it
  // had.
  uint32_t readFixed(const uint8_t* in, uint32_t size) override {
    if (size < 4) return 0;
    value = getUInt32(in);
    return 4;
  }
  uint32_t value;
};

// What a car puts on the wire: its headers, then its payload.
Bytes carBytes(const PacketTrain& train, size_t i) {
  Bytes out(train.headerSize(i));
  train.writeHeaders(i, out.data());
  out.insert(out.end(), train.payloadData(i), train.payloadData(i) + train.payloadSize(i));
  return out;
}

// The header part includes window bytes not yet popped, so a received packet compares equal only
// when its unread rest matches too.
Bytes packetBytes(const StackPacket& p) {
  Bytes out = commtest::headerBytesOf(p);
  const Bytes payload = commtest::payloadOf(p);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A user packet with two headers pushed above the layer that cuts it.
StackPacketPtr userPacket(size_t size) {
  // The header pushed last goes out first, so the word stands before the byte 0x41 and the payload
  // follows both.
  StackPacketPtr p = commtest::packet(commtest::pattern(size, 3));
  p->pushFixed(ByteA(0x41));
  p->pushFixed(Word(0x01020304));
  return p;
}

// The layers below push a flag byte and a numbered word on every piece.
void pushBelow(PacketTrain& train, size_t i, uint8_t flag, uint32_t seq) {
  // A failed ASSERT here leaves only this helper, not the test that called it. The order matters:
  // the word is pushed last and so stands in front of the flag on the wire.
  ASSERT_EQ(train.pushFixed(i, ByteB(flag)), ZTError::eNoError);
  ASSERT_EQ(train.pushFixed(i, Word(seq)), ZTError::eNoError);
}
void pushBelow(StackPacket& p, uint8_t flag, uint32_t seq) {
  ASSERT_EQ(p.pushFixedCode(ByteB(flag)), ZTError::eNoError);
  ASSERT_EQ(p.pushFixedCode(Word(seq)), ZTError::eNoError);
}

// Cuts a user packet into pieces both ways: as cars of one train and as packets of their own
// (the first a copy of the packet, the rest slices of its block, as fragmentation makes them).
struct Cut {
  PacketTrain train;
  PacketList single;
};
Cut cut(size_t size, uint32_t piece) {
  Cut out;
  StackPacketPtr p = userPacket(size);
  StackPacketPtr copy;
  // The clone is taken before anything is pushed below, so it has the two upper headers and can
  // gain its own lower ones without touching the packet that becomes the load.
  EXPECT_FALSE(p->clone(copy).isError());
  const auto block = p->payloadBlock();
  const int32_t load = out.train.addLoad(p);
  EXPECT_EQ(load, 0);
  uint32_t at = 0;
  // The body runs once even for size 0, which gives one empty car that still carries headers. For
  // size 12 and piece 5 the ranges are 0+5, 5+5 and 10+2.
  do {
    const uint32_t n = std::min<uint32_t>(piece, static_cast<uint32_t>(size) - at);
    // Only the car at offset 0 carries the load's own headers; on later cars they would be sent
    // again.
    EXPECT_EQ(out.train.addCar(0, at, n, at == 0), ZTError::eNoError);
    StackPacketPtr s = at == 0 ? copy : StackPacket::slice(block, at, n);
    if (at == 0) {
      // The clone still covers the whole payload and must be narrowed to the first piece.
      EXPECT_FALSE(s->setPayloadRange(block, 0, n).isError());
    }
    // The flag is 1 while bytes remain and 3 on the last piece. Size 12 gives flags 1, 1, 3 with
    // words 100, 105, 110; size 5 gives a single 3.
    const uint8_t flag = static_cast<uint8_t>(at + n < size ? 1 : 3);
    pushBelow(out.train, out.train.size() - 1, flag, 100 + at);
    pushBelow(*s, flag, 100 + at);
    out.single.push_back(s);
    at += n;
  } while (at < size);
  return out;
}

// The parameter is the payload size in bytes. With pieces of 5, the sizes 0, 1, 5, 12, 15 and 16
// make 1, 1, 1, 3, 3 and 4 cars.
class TrainCutTest : public ::testing::TestWithParam<size_t> {};

TEST_P(TrainCutTest, CarsPutTheBytesOfTheSinglePacketsAndUnpackIntoThem) {
  Cut c = cut(GetParam(), 5);
  ASSERT_EQ(c.train.size(), c.single.size());
  for (size_t i = 0; i < c.train.size(); ++i) EXPECT_EQ(carBytes(c.train, i), packetBytes(*c.single[i])) << i;
  PacketList unpacked{nullptr};  // what was in the list before stays in front
  EXPECT_EQ(c.train.unpack(unpacked), ZTError::eNoError);
  EXPECT_TRUE(c.train.empty());
  EXPECT_EQ(c.train.loadCount(), 0u);
  ASSERT_EQ(unpacked.size(), c.single.size() + 1);
  EXPECT_EQ(unpacked[0], nullptr);
  for (size_t i = 0; i < c.single.size(); ++i) {
    ASSERT_TRUE(unpacked[i + 1]);
    EXPECT_EQ(packetBytes(*unpacked[i + 1]), packetBytes(*c.single[i])) << i;
    // Equal bytes alone would not show whether the headers are still separate entries, so their
    // count is compared as well.
    EXPECT_EQ(unpacked[i + 1]->headerCount(), c.single[i]->headerCount()) << i;
  }
}

// No payload, one piece, a piece exactly full, pieces with a short last one.
INSTANTIATE_TEST_SUITE_P(Sizes, TrainCutTest, ::testing::Values(0, 1, 5, 12, 15, 16));

TEST(PacketTrainTest, UnpackHandsOnASoleLoadAndCopiesAShared) {
  StackPacketPtr sole = userPacket(8);
  // The address is noted now because the move below leaves `sole` null and the train as the only
  // holder.
  StackPacket* soleAt = sole.get();
  StackPacketPtr shared = userPacket(8);
  const Bytes before = packetBytes(*shared);
  PacketTrain train;
  ASSERT_EQ(train.append(std::move(sole)), ZTError::eNoError);
  ASSERT_EQ(train.append(shared), ZTError::eNoError);
  for (size_t i = 0; i < 2; ++i) ASSERT_EQ(train.pushFixed(i, ByteB(9)), ZTError::eNoError);
  PacketList out;
  ASSERT_EQ(train.unpack(out), ZTError::eNoError);
  ASSERT_EQ(out.size(), 2u);
  // With no other holder the very same object comes out, with the car's new header added to it.
  EXPECT_EQ(out[0].get(), soleAt);
  EXPECT_NE(out[1].get(), shared.get());
  EXPECT_EQ(packetBytes(*shared), before);  // the caller's packet has not gained the header
  Bytes expected = before;
  // The byte 9 was pushed last and so leads the wire bytes.
  expected.insert(expected.begin(), 9);
  EXPECT_EQ(packetBytes(*out[0]), expected);
  EXPECT_EQ(packetBytes(*out[1]), expected);
}

TEST(PacketTrainTest, ReceivedFramesPopTheirHeadersInOrderAndUnpackWithTheRest) {
  // Two frames in one chunk: [word][byte][payload].
  const Bytes chunk{0, 0, 0, 7, 0x21, 'a', 'b', 0, 0, 0, 8, 0x22, 0x23, 'c'};
  StackPacketPtr read = commtest::packet(chunk);
  PacketTrain train;
  ASSERT_EQ(train.addLoad(read), 0);
  // The arguments after the load are header offset, header length, payload offset and payload
  // length. Frame one has headers at 0 to 4 and payload at 5 and 6; frame two has headers at 7 to
  // 12 and payload at 13.
  ASSERT_EQ(train.addFrame(0, 0, 5, 5, 2), ZTError::eNoError);
  ASSERT_EQ(train.addFrame(0, 7, 6, 13, 1), ZTError::eNoError);
  Word word;
  // A peek must not consume: the loop below still pops the same 8 from car 1.
  ASSERT_EQ(train.peekFixed(1, word), ZTError::eNoError);
  EXPECT_EQ(word.value, 8u);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(train.popFixed(i, word), ZTError::eNoError);
    EXPECT_EQ(word.value, 7u + i);
  }
  ByteA byte;
  ASSERT_EQ(train.popFixed(0, byte), ZTError::eNoError);
  EXPECT_EQ(byte.value, 0x21);
  // Word and byte used up the five header bytes of car 0. The payload that follows in the same
  // chunk must not be read as a header.
  EXPECT_EQ(train.popFixed(0, byte), ZTError::eEnd);
  EXPECT_EQ(carBytes(train, 0), (Bytes{'a', 'b'}));
  // Popped bytes no longer belong to the car, while its two unread header bytes still come before
  // the payload.
  EXPECT_EQ(carBytes(train, 1), (Bytes{0x22, 0x23, 'c'}));
  PacketList out;
  ASSERT_EQ(train.unpack(out), ZTError::eNoError);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(commtest::payloadOf(*out[0]), (Bytes{'a', 'b'}));
  EXPECT_FALSE(out[0]->hasContent());
  // Header bytes left unread in the car stay readable in the unpacked packet, so parsing can go on
  // there.
  ASSERT_EQ(out[1]->popFixedCode(byte), ZTError::eNoError);
  EXPECT_EQ(byte.value, 0x22);
  EXPECT_EQ(packetBytes(*out[1]), (Bytes{0x23, 'c'}));
}

TEST(PacketTrainTest, AFullRoomOrAWrongSizeIsRefusedAndChangesNothing) {
  PacketTrain train;
  ASSERT_EQ(train.append(commtest::packet({1, 2})), ZTError::eNoError);
  // Fills the room with four-byte words. The slots must allow at least kCarRoom / 4 headers, or
  // this loop would fail before the room is full.
  for (uint32_t n = 0; n < PacketTrain::kCarRoom / Word::kFixedSize; ++n)
    ASSERT_EQ(train.pushFixed(0, Word(n)), ZTError::eNoError);
  const Bytes full = carBytes(train, 0);
  EXPECT_EQ(train.pushFixed(0, ByteA(1)), ZTError::eNoMemory);
  ByteA byte;
  // The top header is a four-byte word. Popping it as one byte would split it, so it is refused
  // and left in place.
  EXPECT_EQ(train.popFixed(0, byte), ZTError::eBadFormat);
  EXPECT_EQ(carBytes(train, 0), full);
  Word word;
  ASSERT_EQ(train.popFixed(0, word), ZTError::eNoError);
  // Words were numbered from 0 and come off last first, so the top one holds the count minus one.
  EXPECT_EQ(word.value, PacketTrain::kCarRoom / Word::kFixedSize - 1);
  // Slots run out before the room does for one-byte headers.
  PacketTrain bytes;
  ASSERT_EQ(bytes.append(commtest::packet({1})), ZTError::eNoError);
  for (uint32_t n = 0; n < PacketTrain::kCarSlots; ++n) ASSERT_EQ(bytes.pushFixed(0, ByteA(1)), ZTError::eNoError);
  EXPECT_EQ(bytes.pushFixed(0, ByteA(1)), ZTError::eNoMemory);
}

TEST(PacketTrainTest, RangesOutsideTheBlockOrLoadsUnknownAreRefused) {
  PacketTrain train;
  EXPECT_EQ(train.addLoad(nullptr), -1);
  // Even an empty range needs a known load, and load 0 does not exist yet.
  EXPECT_EQ(train.addCar(0, 0, 0, true), ZTError::eBadParameter);
  ASSERT_EQ(train.addLoad(commtest::packet({1, 2, 3})), 0);
  // The block has three bytes and 2 + 2 reaches 4.
  EXPECT_EQ(train.addCar(0, 2, 2, false), ZTError::eBadParameter);
  // An offset past the end is refused even with length 0. The last check below shows that offset
  // 3, exactly the end, is allowed.
  EXPECT_EQ(train.addCar(0, 4, 0, false), ZTError::eBadParameter);
  // Here the header range is at fault, as 1 + 3 reaches 4; the payload range 0 + 1 would fit.
  EXPECT_EQ(train.addFrame(0, 1, 3, 0, 1), ZTError::eBadParameter);
  EXPECT_EQ(train.append(nullptr), ZTError::eBadParameter);
  EXPECT_TRUE(train.empty());
  EXPECT_EQ(train.addCar(0, 3, 0, false), ZTError::eNoError);
}

TEST(PacketTrainTest, AppendingATrainKeepsEachCarOnItsOwnLoad) {
  PacketTrain a;
  PacketTrain b;
  ASSERT_EQ(a.append(commtest::packet({1})), ZTError::eNoError);
  ASSERT_EQ(b.append(commtest::packet({2, 2})), ZTError::eNoError);
  ASSERT_EQ(b.append(commtest::packet({3, 3, 3})), ZTError::eNoError);
  // The loads of `b` come after the one in `a`, so its cars must be pointed at the new load
  // numbers. An old number 0 would make the car {2, 2} read the block {1}.
  ASSERT_EQ(a.append(b), ZTError::eNoError);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.loadCount(), 0u);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a.loadCount(), 3u);
  // Car i holds i + 1 bytes of value i + 1, so a car on a wrong load shows in both length and
  // content.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(carBytes(a, i), Bytes(i + 1, static_cast<uint8_t>(i + 1)));
  EXPECT_EQ(a.append(a), ZTError::eBadParameter);
  EXPECT_EQ(a.size(), 3u);
}

// Three packets: one in three pieces, one whole, one in two; moved in runs that cut the first
// and the last between their pieces.
TEST(PacketTrainTest, MovedCarsTakeTheLoadsOnlyTheyUseAndShareTheRest) {
  PacketTrain from;
  // Cars 0 to 2 lie on load 0, car 3 on load 1, and cars 4 and 5 on load 2.
  const size_t pieces[] = {3, 1, 2};
  std::vector<StackPacketPtr> packets;
  for (size_t n : pieces) {
    packets.push_back(userPacket(4 * n));
    const int32_t load = from.addLoad(packets.back());
    for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(from.addCar(load, 4 * k, 4, k == 0), ZTError::eNoError);
  }
  std::vector<Bytes> expected;
  for (size_t i = 0; i < from.size(); ++i) expected.push_back(carBytes(from, i));
  PacketTrain a, b, c;
  ASSERT_EQ(a.moveCars(from, 0, 2), ZTError::eNoError);  // the first packet's first two pieces
  ASSERT_EQ(b.moveCars(from, 2, 3), ZTError::eNoError);  // its last, the whole one, the next one's first
  ASSERT_EQ(c.moveCars(from, 5, 1), ZTError::eNoError);
  EXPECT_EQ(a.loadCount(), 1u);
  // This run holds car 2 of load 0, car 3 of load 1 and car 4 of load 2, hence three loads.
  EXPECT_EQ(b.loadCount(), 3u);
  // Shared at a cut, moved where the run held all of a load's cars.
  EXPECT_EQ(from.load(0), packets[0]);
  // The moved load leaves a null entry behind, so the load after it keeps its number 2.
  EXPECT_EQ(from.load(1), nullptr);
  EXPECT_EQ(from.load(2), packets[2]);
  EXPECT_EQ(b.load(1), packets[1]);
  size_t i = 0;
  for (PacketTrain* t : {&a, &b, &c})
    for (size_t k = 0; k < t->size(); ++k) EXPECT_EQ(carBytes(*t, k), expected[i++]);
  // The source still counts its six cars after the moves, which is why the range checks below work
  // with 5 and 6.
  EXPECT_EQ(i, from.size());
  // Two cars from index 5 would need a seventh. Zero cars from index 6, the end, are accepted
  // below.
  EXPECT_EQ(a.moveCars(from, 5, 2), ZTError::eBadParameter);
  EXPECT_EQ(a.moveCars(a, 0, 1), ZTError::eBadParameter);
  EXPECT_EQ(a.moveCars(from, 6, 0), ZTError::eNoError);
  EXPECT_EQ(a.size(), 2u);
}

TEST(PacketTrainTest, APacketWithoutPayloadTravelsAsAnEmptyCar) {
  StackPacketPtr bare;
  // This packet has no payload block at all, unlike userPacket(0), whose block is empty.
  ASSERT_FALSE(makePacket(nullptr, bare).isError());
  bare->pushFixed(ByteA(5));
  PacketTrain train;
  ASSERT_EQ(train.append(bare), ZTError::eNoError);
  EXPECT_EQ(carBytes(train, 0), (Bytes{5}));
}

// Takes only packets, as every layer that does not know trains.
class ListOnly : public commtest::EndpointStack {};

TEST(TrainLinkTest, ATargetOfPacketsGetsTheTrainUnpackedAndAnswersPullsWithCars) {
  auto top = std::make_shared<ListOnly>();
  auto link = std::make_shared<StackLink>();
  top->attachLower(link);
  Cut c = cut(12, 5);
  ASSERT_EQ(link->pushTrain(c.train).getCode(), ZTError::eNoError);
  EXPECT_TRUE(c.train.empty());
  // The whole train arrives as one push of a list, not one call for each car.
  EXPECT_EQ(top->pushes, 1);
  ASSERT_EQ(top->received.size(), c.single.size());
  for (size_t i = 0; i < c.single.size(); ++i) EXPECT_EQ(packetBytes(*top->received[i]), packetBytes(*c.single[i]));

  top->outgoing = {userPacket(3), nullptr, userPacket(0)};
  // Taken before the pull, which removes the packets from `outgoing`.
  const Bytes first = packetBytes(*top->outgoing[0]);
  PacketTrain pulled;
  ASSERT_EQ(link->pullTrain(pulled).getCode(), ZTError::eNoError);
  EXPECT_EQ(top->pulls, 1);
  // The null entry makes no car, while the packet with an empty payload does.
  ASSERT_EQ(pulled.size(), 2u);
  EXPECT_TRUE(pulled.car(0).carriesHeaders);
  EXPECT_EQ(carBytes(pulled, 0), first);

  link->clearTarget();
  // Without a target the push fails and the train keeps its cars, so the caller still has them.
  EXPECT_EQ(link->pushTrain(pulled).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(pulled.size(), 2u);
  top->attachLower(nullptr);
}

}  // namespace
}  // namespace packet_train_test
