/*
 * Pins the byte layouts of packets, epochs and epoch deltas, the set arithmetic behind deltas, the
 * reader that chooses a record type, the carrier that gathers an epoch's packets, and the delivery
 * flags by mode. Most cases build a record, turn it into bytes with written() and read those back
 * through readerOf(), so layout and round trip are checked together. The epoch() helper supplies
 * the epochs, with author 7 unless a case needs a different one.
 */
#include "session/base/ChannelRecords.h"

#include <gtest/gtest.h>

#include <memory>

#include "session/base/EpochCarrier.h"
#include "session/tests/base/RecordBytes.h"

namespace comm::mcapi {
namespace {

using sessiontest::Bytes;
using sessiontest::readerOf;
using sessiontest::written;

std::shared_ptr<const Epoch> epoch(int32_t number, IdSet active, IdSet retired = {}, uint64_t tag = 0,
                                   int32_t author = 7) {
  // The time stamp is derived from the number, so epoch 4 carries 1004 and two epochs with
  // different numbers also differ in time.
  return std::make_shared<Epoch>(number, author, 1000 + number, tag, std::move(active), std::move(retired));
}

TEST(PacketBytes, WritesTypeIdsSpiAndDataAndReadsTheRestAsData) {
  const uint8_t payload[] = {0xAB, 0xCD};
  Packet packet(7, 9, std::make_shared<ZTMemBlock>(payload, 2), 1);
  const Bytes bytes = written(packet);
  // One type byte, the id and the author as four big-endian bytes each, and one spi byte make ten
  // bytes ahead of the payload. No payload length is written, which is why the reader takes
  // everything left as data.
  EXPECT_EQ(bytes, (Bytes{3, 0, 0, 0, 7, 0, 0, 0, 9, 1, 0xAB, 0xCD}));
  EXPECT_EQ(written(Packet(7, 9, nullptr, 1)), (Bytes{3, 0, 0, 0, 7, 0, 0, 0, 9, 1}));

  Packet back;
  ZTMemReader reader = readerOf(bytes);
  ASSERT_FALSE(back.deserialize(reader).isError());
  EXPECT_EQ(back.id(), 7);
  EXPECT_EQ(back.author(), 9);
  EXPECT_EQ(back.spi(), 1);
  ASSERT_TRUE(back.data());
  EXPECT_EQ(*back.data(), *packet.data());
}

TEST(PacketBytes, TenBytesGiveAnEmptyPayloadAndShortOrForeignBytesAreRefused) {
  Packet back;
  ZTMemReader ten = readerOf({3, 0, 0, 0, 1, 0, 0, 0, 2, 0});
  ASSERT_FALSE(back.deserialize(ten).isError());
  // Reading yields an empty block rather than a null pointer, although a packet written with null
  // data gives the same ten-byte form.
  ASSERT_TRUE(back.data());
  EXPECT_EQ(back.data()->size(), 0u);

  ZTMemReader foreign = readerOf({2, 0, 0, 0, 1, 0, 0, 0, 2, 0});
  EXPECT_EQ(back.deserialize(foreign).getCode(), ZTError::eBadProtocol);
  // Seven bytes hold the type, the whole id and only two of the author's four bytes, so the read
  // runs out in the middle of a field.
  ZTMemReader shortBytes = readerOf({3, 0, 0, 0, 1, 0, 0});
  EXPECT_EQ(back.deserialize(shortBytes).getCode(), ZTError::eEnd);
}

TEST(EpochBytes, RoundTripsAndDropsActiveIdsFromTheRetiredSet) {
  // Id 2 is in both sets and active wins, so retired keeps only 3. The sizes below count the sets
  // after that.
  auto e = epoch(4, {1, 2, 5}, {2, 3}, 0x1122334455667788ull);
  EXPECT_EQ(e->retired(), (IdSet{3}));
  const Bytes bytes = written(*e);
  // Header 18, tag 8, active 4 + 12, retired 4 + 4.
  ASSERT_EQ(bytes.size(), 50u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], EpochFlag::eTag | EpochFlag::eActive | EpochFlag::eRetired);

  Epoch back;
  ZTMemReader reader = readerOf(bytes);
  ASSERT_FALSE(back.deserialize(reader).isError());
  EXPECT_EQ(back.number(), 4);
  EXPECT_EQ(back.author(), 7);
  EXPECT_EQ(back.timeStamp(), 1004);
  EXPECT_EQ(back.tag(), 0x1122334455667788ull);
  EXPECT_EQ(back.active(), e->active());
  EXPECT_EQ(back.retired(), e->retired());
  // With a zero tag and empty sets, only the 18 header bytes remain.
  EXPECT_EQ(written(*epoch(4, {})).size(), 18u);
}

TEST(EpochBytes, ACountBeyondTheBytesLeftIsRefusedBeforeReserving) {
  // Active flag with a count of 2^30 and no ids behind it.
  Bytes bytes{1, EpochFlag::eActive, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0};
  Epoch back;
  ZTMemReader reader = readerOf(bytes);
  // The 22 bytes end right after the count. 2^30 ids of four bytes would need 4 GiB, so the count
  // has to be compared with the remaining bytes before memory is set aside for it.
  EXPECT_EQ(back.deserialize(reader).getCode(), ZTError::eEnd);
  EXPECT_TRUE(back.active().empty());
}

TEST(EpochDeltas, EqualSetsWriteOnlyTheHeaderAndTheBaseNumber) {
  std::shared_ptr<EpochDelta> delta;
  // Equal sets leave nothing to list, so the size is the 18-byte header plus four bytes for the
  // base number. The tag of 99 in the second delta adds eight more, giving 30.
  ASSERT_FALSE(makeDelta(epoch(2, {1, 2}, {0}), epoch(1, {1, 2}, {0}), delta).isError());
  EXPECT_EQ(written(*delta).size(), 22u);
  ASSERT_FALSE(makeDelta(epoch(2, {1, 2}, {}, 99), epoch(1, {1, 2}), delta).isError());
  EXPECT_EQ(written(*delta).size(), 30u);
}

TEST(EpochDeltas, ApplyingMakeDeltaToItsBaseGivesTheNewEpochBackAlsoAfterTheBytes) {
  auto e1 = epoch(1, {1, 2, 3}, {10});
  // Against e1, ids 4 and 6 are new and 1 has left the active set. Id 1 turns up in the retired
  // set, 11 joins it and 10 drops out, so both sets change in both directions.
  auto e2 = epoch(5, {2, 3, 4, 6}, {1, 11}, 0xFEED);
  std::shared_ptr<EpochDelta> delta;
  ASSERT_FALSE(makeDelta(e2, e1, delta).isError());
  EXPECT_EQ(delta->activeChanges().first, (IdSet{4, 6}));
  EXPECT_EQ(delta->activeChanges().second, (IdSet{1}));

  EpochDelta read;
  ZTMemReader reader = readerOf(written(*delta));
  ASSERT_FALSE(read.deserialize(reader).isError());
  // The delta is applied once as built and once as read from its bytes; a field lost in
  // serialization would fail only the second pass.
  for (const EpochDelta* d : {delta.get(), &read}) {
    std::shared_ptr<Epoch> e;
    ASSERT_FALSE(applyDelta(*d, e1, e).isError());
    EXPECT_EQ(e->number(), 5);
    EXPECT_EQ(e->author(), 7);
    EXPECT_EQ(e->timeStamp(), e2->timeStamp());
    EXPECT_EQ(e->tag(), 0xFEEDu);
    EXPECT_EQ(e->active(), e2->active());
    EXPECT_EQ(e->retired(), e2->retired());
  }
}

TEST(EpochDeltas, RefusesMissingEqualOrNewerBasesOtherAuthorsAndWrongKinds) {
  std::shared_ptr<EpochDelta> delta;
  EXPECT_EQ(makeDelta(nullptr, epoch(1, {}), delta).getCode(), ZTError::eNullPointer);
  // The base must have a strictly lower number than the new epoch, so 2 over 2 and 2 over 3 are
  // refused, as is a base by author 8.
  EXPECT_EQ(makeDelta(epoch(2, {}), epoch(2, {}), delta).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(makeDelta(epoch(2, {}), epoch(3, {}), delta).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(makeDelta(epoch(2, {}), epoch(1, {}, {}, 0, 8), delta).getCode(), ZTError::eVerifyFailed);

  // A delta from 2 to 3 fits base number 2 of the same author only; base 1 is refused although it
  // is older.
  ASSERT_FALSE(makeDelta(epoch(3, {1}), epoch(2, {}), delta).isError());
  std::shared_ptr<Epoch> e;
  EXPECT_EQ(applyDelta(*delta, epoch(1, {}), e).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(applyDelta(*delta, epoch(2, {}, {}, 0, 8), e).getCode(), ZTError::eVerifyFailed);

  EpochDelta read;
  // These are the bytes of a full epoch, whose leading type byte is not the one a delta starts
  // with.
  ZTMemReader reader = readerOf(written(*epoch(1, {1})));
  EXPECT_EQ(read.deserialize(reader).getCode(), ZTError::eBadProtocol);
}

TEST(ChannelRecordReader, PicksTheRecordByItsFirstByte) {
  for (const Bytes& bytes : {written(*epoch(1, {1})), written(Packet(1, 7, nullptr))}) {
    std::shared_ptr<ChannelRecord> record;
    ZTMemReader reader = readerOf(bytes);
    ASSERT_FALSE(readChannelRecord(reader, record).isError());
    EXPECT_EQ(record->typeId(), bytes[0]);
    // For both records the second id is the author, 7 here.
    EXPECT_EQ(record->secondId(), 7);
  }
  std::shared_ptr<ChannelRecord> record;
  ZTMemReader reader = readerOf({4, 0});
  EXPECT_EQ(readChannelRecord(reader, record).getCode(), ZTError::eBadProtocol);
}

TEST(EpochCarrier, TakesActivePacketsOfTheAuthorOncePerIdInAscendingOrder) {
  // The channel's author is 7 and the epoch lists 1, 2 and 5. The second packet 1 is a duplicate,
  // 3 is not active, and 2 comes from author 8, so these three are refused. Packets 5 and 1 arrive
  // in that order but are listed as 1, 5.
  EpochCarrier carrier({7, 3}, epoch(1, {1, 2, 5}));
  EXPECT_TRUE(carrier.addPacket(std::make_shared<Packet>(5, 7, nullptr)));
  EXPECT_TRUE(carrier.addPacket(std::make_shared<Packet>(1, 7, nullptr)));
  EXPECT_FALSE(carrier.addPacket(std::make_shared<Packet>(1, 7, nullptr)));
  EXPECT_FALSE(carrier.addPacket(std::make_shared<Packet>(3, 7, nullptr)));
  EXPECT_FALSE(carrier.addPacket(std::make_shared<Packet>(2, 8, nullptr)));
  ASSERT_EQ(carrier.packets().size(), 2u);
  EXPECT_EQ(carrier.packets()[0]->id(), 1);
  EXPECT_EQ(carrier.packets()[1]->id(), 5);
}

TEST(DeliveryFlags, ByModeAndRefusedModes) {
  const struct {
    int32_t mode;
    DeliveryFlags flags;
  } cases[] = {{1, {0, 1, 1, 0}}, {2, {0, 1, 0, 0}}, {3, {0, 1, 0, 1}}, {5, {1, 0, 1, 0}}, {6, {1, 1, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    DeliveryFlags flags;
    ASSERT_FALSE(DeliveryFlags::forMode(c.mode, flags).isError());
    EXPECT_EQ(flags, c.flags);
  }
  DeliveryFlags flags;
  // Mode 4 is a gap between accepted modes, while 0 and 7 lie just outside them, so a plain range
  // check would not pass.
  for (int32_t mode : {0, 4, 7})
    EXPECT_EQ(DeliveryFlags::forMode(mode, flags).getCode(), ZTError::eBadParameter) << mode;
  EXPECT_TRUE(DeliveryFlags().epochDelivery());
  EXPECT_FALSE(DeliveryFlags().packetEvents());
}

}  // namespace
}  // namespace comm::mcapi
