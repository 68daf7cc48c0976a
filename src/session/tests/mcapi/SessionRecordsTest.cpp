// The records that cross processes with the session interfaces: the participant description and
// the receive events, in their byte forms.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "session/mcapi/IMSessionProvider.h"
#include "session/mcapi/MParticipantInfo.h"
#include "session/mcapi/MReceiveEvent.h"

namespace comm::mcapi {
namespace {

std::shared_ptr<ZTMemBlock> bytesOf(const MReceiveEvent& event, ZTResult& r) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  r = event.serialize(writer);
  return block;
}

std::shared_ptr<ZTMemBlock> blockOf(std::vector<uint8_t> bytes) {
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(MParticipantInfoTest, ByteFormRoundTripsAndPinsTheLayout) {
  MParticipantInfo info;
  info.participantId = 0x01020304;
  info.joinValue = 3;
  info.value2 = 0x1FF;  // only the low byte travels
  info.value3 = 7;
  info.flag1 = true;
  info.flag2 = false;
  info.joinBlock.assign("ab", 2);
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ASSERT_FALSE(info.serialize(writer).isError());
  const std::vector<uint8_t> expected{1, 2, 3, 4, 3, 0xFF, 7, 1, 0, 0, 0, 0, 2, 'a', 'b'};
  ASSERT_EQ(block->size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(block->data(), block->data() + block->size()), expected);

  MParticipantInfo back;
  ZTMemReader reader(block);
  ASSERT_FALSE(back.deserialize(reader).isError());
  EXPECT_EQ(back.participantId, info.participantId);
  EXPECT_EQ(back.joinValue, 3u);
  EXPECT_EQ(back.value2, 0xFFu);
  EXPECT_EQ(back.value3, 7u);
  EXPECT_TRUE(back.flag1);
  EXPECT_FALSE(back.flag2);
  EXPECT_TRUE(back.joinBlock == info.joinBlock);
}

TEST(MParticipantInfoTest, AFlagByteOfTwoReadsTrueAndAShortOrOverlongBlockFails) {
  MParticipantInfo back;
  ZTMemReader reader(blockOf({0, 0, 0, 9, 1, 0, 0, 2, 2, 0, 0, 0, 0}));
  ASSERT_FALSE(back.deserialize(reader).isError());
  EXPECT_TRUE(back.flag1);
  EXPECT_TRUE(back.flag2);
  EXPECT_EQ(back.participantId, 9);

  MParticipantInfo truncated;
  ZTMemReader shortReader(blockOf({0, 0, 0, 9, 1, 0}));
  EXPECT_TRUE(truncated.deserialize(shortReader).isError());
  // A join block claiming more bytes than follow.
  ZTMemReader overlong(blockOf({0, 0, 0, 9, 1, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF, 1}));
  EXPECT_TRUE(truncated.deserialize(overlong).isError());
}

TEST(MParticipantInfoTest, OnlyJoinValuesTwoAndThreePassUnchanged) {
  for (uint32_t v : {0u, 1u, 4u, 255u}) {
    MParticipantInfo info;
    info.joinValue = v;
    EXPECT_EQ(info.effectiveJoinValue(), 1u) << v;
  }
  for (uint32_t v : {2u, 3u}) {
    MParticipantInfo info;
    info.joinValue = v;
    EXPECT_EQ(info.effectiveJoinValue(), v);
  }
}

TEST(MReceiveEventTest, AKindOneEventWithEmptySetsIsTwentyOneBytes) {
  ZTResult r;
  const auto bytes = bytesOf(MEpochEvent({5, -2}, 9), r);
  ASSERT_FALSE(r.isError());
  ASSERT_EQ(bytes->size(), 21u);
  // The channel: author in the upper half, a negative number stays in the lower one.
  const std::vector<uint8_t> head{1, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 9};
  EXPECT_EQ(std::vector<uint8_t>(bytes->data(), bytes->data() + head.size()), head);
}

TEST(MReceiveEventTest, EveryKindRoundTripsThroughFromBytes) {
  const types::ChannelUUId channel{1001, 40};
  const std::vector<std::shared_ptr<MReceiveEvent>> events{
      std::make_shared<MResultEvent>(channel, 2024),
      std::make_shared<MEpochEvent>(channel, 3, IdSet{1, 2}, IdSet{4, 5, 6}),
      std::make_shared<MNewPacketEvent>(channel, 77),
      std::make_shared<MPacketEvent>(channel, 1002, blockOf({1, 2, 3})),
      std::make_shared<MValueResultEvent>(channel, -5, 6007),
      std::make_shared<MSlottedPacketEvent>(channel, 1003, 12, blockOf({9})),
  };
  for (const auto& event : events) {
    ZTResult r;
    const auto bytes = bytesOf(*event, r);
    ASSERT_FALSE(r.isError()) << int(event->kind());
    ZTMemReader reader(bytes);
    std::shared_ptr<MReceiveEvent> back;
    ASSERT_FALSE(MReceiveEvent::fromBytes(reader, back).isError()) << int(event->kind());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind(), event->kind());
    EXPECT_EQ(back->channel(), channel);
    EXPECT_EQ(reader.remaining(), 0u);
    ZTResult again;
    const auto rewritten = bytesOf(*back, again);
    EXPECT_TRUE(*rewritten == *bytes) << int(event->kind());
  }
  auto slotted = std::make_shared<MSlottedPacketEvent>(channel, 1003, 12, blockOf({9}));
  ZTResult r;
  ZTMemReader reader(bytesOf(*slotted, r));
  std::shared_ptr<MReceiveEvent> back;
  ASSERT_FALSE(MReceiveEvent::fromBytes(reader, back).isError());
  const auto* read = dynamic_cast<const MSlottedPacketEvent*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->author(), 1003);
  EXPECT_EQ(read->slot(), 12);
}

TEST(MReceiveEventTest, UnknownOrMismatchedKindsAnswer2026AndAPacketWithoutDataCannotBeWritten) {
  std::shared_ptr<MReceiveEvent> back;
  ZTMemReader six(blockOf({6, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(MReceiveEvent::fromBytes(six, back).getCode(), ZTError::eInvalidType);
  EXPECT_FALSE(back);
  ZTMemReader two(blockOf({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  MEpochEvent epoch;
  EXPECT_EQ(epoch.deserialize(two).getCode(), ZTError::eInvalidType);
  ZTResult r;
  bytesOf(MPacketEvent({1, 1}, 1, nullptr), r);
  EXPECT_EQ(r.getCode(), ZTError::eNullPointer);
  // A set count that the bytes cannot hold is refused before anything is reserved.
  ZTMemReader huge(blockOf({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(MReceiveEvent::fromBytes(huge, back).isError());
}

// The interfaces can be implemented locally: a provider that hands out nothing.
class NoSessions : public CRemotableObject<IMSessionProvider> {
 public:
  ZTResult createSession(int64_t, const MParticipantInfo&, const ZTContainer&, std::shared_ptr<IMSession>& out) override {
    out.reset();
    return ZTError::ePreconditionFailed;
  }
};

TEST(MSessionInterfacesTest, ALocalProviderIsNoProxyAndAlive) {
  NoSessions provider;
  EXPECT_FALSE(provider.isProxy());
  EXPECT_EQ(provider.isAlive().getCode(), ZTStatus::eYes);
  EXPECT_LT(provider.getObjectId(), 0);
}

}  // namespace
}  // namespace comm::mcapi
