#include <gtest/gtest.h>

#include <algorithm>

#include "comm/stack/PacketTrain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/FramingStack.h"

namespace framer_train_test {
namespace {

using namespace comm::stack;
using comm::transport::Framer;
using commtest::Bytes;

using Flag = ByteHeader<struct FramerTrainFlagTag>;
using Mark = ByteHeader<struct FramerTrainMarkTag>;

// A pull as the layers below fragmentation would hand it to the framer: a large packet cut into
// cars, a whole packet, one without payload, and one whose headers pass the frame's limit.
PacketTrain pull(uint32_t size, uint32_t piece) {
  PacketTrain train;
  StackPacketPtr large = commtest::packet(commtest::pattern(size, 5));
  large->pushFixed(Mark(0x61));
  const int32_t load = train.addLoad(large);
  for (uint32_t at = 0; at < size || at == 0; at += piece) {
    EXPECT_EQ(train.addCar(static_cast<uint32_t>(load), at, std::min(piece, size - at), at == 0), ZTError::eNoError);
    const size_t car = train.size() - 1;
    train.car(car).seq = static_cast<uint16_t>(at / piece);
    EXPECT_EQ(train.pushFixed(car, Flag(at + piece < size ? 1 : 3)), ZTError::eNoError);
    EXPECT_EQ(train.pushFixed(car, Mark(static_cast<uint8_t>(at / piece))), ZTError::eNoError);
    if (size == 0) break;
  }
  StackPacketPtr whole = commtest::packet({9, 8, 7});
  whole->pushFixed(Mark(0x62));
  EXPECT_EQ(train.append(whole), ZTError::eNoError);
  StackPacketPtr bare;
  EXPECT_FALSE(makePacket(nullptr, bare).isError());
  bare->pushFixed(Flag(0));
  EXPECT_EQ(train.append(bare), ZTError::eNoError);
  StackPacketPtr tooLong = commtest::packet({1});
  const Bytes filler(comm::transport::kMaxFrameHeader, 0x55);
  EXPECT_FALSE(tooLong->pushBytes(filler.data(), static_cast<uint32_t>(filler.size())).isError());
  EXPECT_EQ(train.append(tooLong), ZTError::eNoError);
  EXPECT_EQ(train.pushFixed(train.size() - 1, Flag(0)), ZTError::eNoError);
  return train;
}

struct Framed {
  ZTResultCode code = 0;
  int64_t drops = 0;
  Bytes bytes;
};

// What the framer makes of a train, or of a list of packets.
template <class Load>
Framed frameWith(bool longFrames, const Load& load) {
  comm::stats::LayerStats stats;
  Framer framer(longFrames, longFrames ? comm::transport::kDefaultMaxFrameSize : comm::transport::kShortFrameLimit,
                stats);
  PacketList out;
  Framed f;
  f.code = framer.frame(load, out).getCode();
  f.drops = stats.drops;
  for (auto& p : out) {
    const Bytes b = commtest::payloadOf(*p);
    f.bytes.insert(f.bytes.end(), b.begin(), b.end());
  }
  return f;
}

Framed frameList(bool longFrames, PacketTrain& train) {
  PacketList packets;
  EXPECT_EQ(train.unpack(packets), ZTError::eNoError);
  return frameWith(longFrames, packets);
}

struct Case {
  bool longFrames;
  uint32_t size;
  uint32_t piece;
};

class FramerTrainTest : public commtest::LoggingTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FramerTrainTest, ATrainIsFramedToTheBytesOfItsPacketsFramedOneByOne) {
  const Case c = GetParam();
  PacketTrain asTrain = pull(c.size, c.piece);
  PacketTrain asList = pull(c.size, c.piece);
  const Framed train = frameWith(c.longFrames, asTrain);
  const Framed list = frameList(c.longFrames, asList);
  EXPECT_EQ(train.code, ZTError::eBadFormat);  // the car whose headers pass 255 bytes
  EXPECT_EQ(train.code, list.code);
  EXPECT_EQ(train.drops, 1);
  EXPECT_EQ(train.drops, list.drops);
  EXPECT_FALSE(train.bytes.empty());
  EXPECT_EQ(train.bytes, list.bytes);
}

// 2 KiB fragments of 16 KiB and of a size between the limits, short and long frames, no payload.
INSTANTIATE_TEST_SUITE_P(Pulls, FramerTrainTest,
                         ::testing::Values(Case{false, 16384, 2048}, Case{false, 5000, 2048}, Case{true, 5000, 2048},
                                           Case{false, 0, 2048}, Case{true, 2048, 2048}));

TEST(FramerTrainFrameTest, AnEmptyTrainMakesNoFrame) {
  comm::stats::LayerStats stats;
  Framer framer(false, comm::transport::kShortFrameLimit, stats);
  PacketTrain train;
  PacketList out;
  EXPECT_EQ(framer.frame(train, out).getCode(), ZTError::eNoError);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace framer_train_test
