/*
 * Pins down the byte forms and edge cases of small helpers around the multicast session: id lists,
 * packet collection for an epoch, set arithmetic, high-water marks, time stamps, the server
 * definition and the engine counters. The cases are independent of each other. Those on bytes
 * write a record and compare the exact output, or read from hand-made bytes, including input that
 * ends too early.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/mcapi/MCSDefinition.h"
#include "pal/clock/PalClock.h"
#include "session/mcast/McastEngineStats.h"
#include "session/base/SetHelpers.h"
#include "session/base/SetSync.h"
#include "session/tests/base/RecordBytes.h"

namespace comm::session::mcast {
namespace {

using mcapi::Epoch;
using mcapi::EpochDelta;
using mcapi::Packet;
using sessiontest::Bytes;
using sessiontest::readerOf;
using sessiontest::written;

TEST(SortedIdPairBytes, WritesBothCountedListsAndCollapsesRepeatedIdsOnRead) {
  SortedIdPair pair{{1, 3}, {}};
  // Counts and ids are 32-bit and big-endian: count 2, ids 1 and 3, then count 0 for the empty
  // second list, 16 bytes in all.
  EXPECT_EQ(written(pair), (Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0}));
  SortedIdPair back;
  // The first list announces three ids, 3, 1 and 3, which the set reduces to {1, 3}; the count is
  // of ids in the bytes, not of distinct ones.
  ZTMemReader reader = readerOf({0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 9});
  ASSERT_FALSE(back.deserialize(reader).isError());
  EXPECT_EQ(back.first, (IdSet{1, 3}));
  EXPECT_EQ(back.second, (IdSet{9}));
  EXPECT_EQ(formatIdSet(back.first), u"{1,3}");
  EXPECT_EQ(formatIdSet(IdSet{}), u"{}");
  EXPECT_EQ(formatIdSet(IdSet{-2, 5}), u"{-2,5}");
}

TEST(SortedIdPairBytes, AListCutShortKeepsTheIdsThatWereRead) {
  struct Case {
    const char* what;
    Bytes bytes;
    IdSet first, second;
  };
  const Case cases[] = {
      {"first list short", {0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 2}, {2, 5}, {}},
      {"second list short", {0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0}, {4}, {8}},
      {"second count missing", {0, 0, 0, 1, 0, 0, 0, 4, 0, 0}, {4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old ids show that reading replaces both sets even when it fails. In the last case the
    // second count cannot be read, and 98 is gone all the same.
    SortedIdPair back{{99}, {98}};
    ZTMemReader reader = readerOf(c.bytes);
    EXPECT_EQ(back.deserialize(reader).getCode(), ZTError::eEnd);
    EXPECT_EQ(back.first, c.first);
    EXPECT_EQ(back.second, c.second);
  }
}

// The sync collects packets for epoch 3 of author 7, whose active ids are 1 and 2.
class SetSyncTest : public ::testing::Test {
 protected:
  std::shared_ptr<const Epoch> epoch = std::make_shared<Epoch>(3, 7, 0, 0, IdSet{1, 2}, IdSet{});
  std::shared_ptr<SetSync> sync;
  void SetUp() override { ASSERT_FALSE(SetSync::create({7, 925}, epoch, sync).isError()); }
  static std::shared_ptr<const Packet> packet(int32_t id, int32_t author = 7) {
    return std::make_shared<Packet>(id, author, nullptr);
  }
};

TEST_F(SetSyncTest, KeepsTheFirstPacketOfEachActiveIdOfTheAuthor) {
  auto first = packet(1);
  EXPECT_TRUE(sync->offer(first));
  // Refused in turn are a repeated id, an id that is not active, a packet by another author and a
  // null pointer.
  EXPECT_FALSE(sync->offer(packet(1)));
  EXPECT_FALSE(sync->offer(packet(3)));
  EXPECT_FALSE(sync->offer(packet(2, 8)));
  EXPECT_FALSE(sync->offer(nullptr));
  std::shared_ptr<const Packet> found;
  ASSERT_FALSE(sync->find(1, found).isError());
  EXPECT_EQ(found, first);
  EXPECT_EQ(sync->find(2, found).getCode(), ZTError::eNotFound);
  // A failed find also clears the result, which still held the first packet from the call before.
  EXPECT_FALSE(found);
  EXPECT_FALSE(sync->offerAll({}));
  EXPECT_TRUE(sync->offerAll(sync->packets()) || sync->offerAll({{2, packet(2)}}));
}

TEST_F(SetSyncTest, CreateTakesEpochsAndDeltasWithTheirEpochOnly) {
  std::shared_ptr<SetSync> made;
  EXPECT_EQ(SetSync::create({7, 925}, nullptr, made).getCode(), ZTError::eNullPointer);
  // A delta that carries no epoch has no active set to collect for, so it is refused.
  EXPECT_EQ(SetSync::create({7, 925}, std::make_shared<EpochDelta>(), made).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(SetSync::create({7, 925}, packet(1), made).getCode(), ZTError::eBadParameter);
  EXPECT_FALSE(made);
  auto delta = std::make_shared<EpochDelta>(epoch, 2, SortedIdPair{}, SortedIdPair{});
  ASSERT_FALSE(SetSync::create({7, 925}, delta, made).isError());
  EXPECT_EQ(made->reference(), epoch);
  // A sync made from a delta keeps the delta as its descriptor and the delta's epoch as its
  // reference. One made from a plain epoch has no descriptor.
  EXPECT_EQ(made->descriptor(), delta);
  EXPECT_FALSE(sync->descriptor());
}

TEST(MemberSets, ReplaceAndDiff) {
  IdSet c{1, 2, 3};
  // The second set is taken out and the first put in: {1, 2, 3} loses 2 and 3 and gains 8 and 9.
  replaceMembers(IdSet{8, 9}, IdSet{2, 3}, c);
  EXPECT_EQ(c, (IdSet{1, 8, 9}));
  IdSet added, removed;
  diffMembers(IdSet{1, 2}, IdSet{2, 3}, added, removed);
  EXPECT_EQ(added, (IdSet{3}));
  EXPECT_EQ(removed, (IdSet{1}));
}

// A mark moves only for a strictly greater value. After 10, the values 10, 0 and 9 change nothing,
// and 12 replaces 10 instead of joining it.
TEST(HighWaterMarks, RaisesOnlyUpwardAndKeepsTheCurrentValues) {
  HighWaterMarks marks;
  EXPECT_TRUE(marks.raise(5, 10));
  EXPECT_FALSE(marks.raise(5, 10));
  EXPECT_FALSE(marks.raise(5, 0));
  EXPECT_FALSE(marks.raise(5, 9));
  EXPECT_TRUE(marks.raise(5, 12));
  EXPECT_EQ(marks.values(), (IdSet{12}));
  EXPECT_EQ(marks.get(5), 12);
}

TEST(TimeStampVector, StampsSlotsOnTheCommClockAndIgnoresSlotsPastItsSize) {
  auto clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 50000000ull, 5000000);
  AdjustedTime time(clock);
  TimeStampVector stamps(2, &time);
  // A stamp of 0 means the current time, so the slot reads 5000000 from the clock.
  stamps.set(0, 0);
  EXPECT_EQ(stamps.get(0), 5000000);
  stamps.set(5, 77);
  EXPECT_EQ(stamps.get(5), 0);
  EXPECT_EQ(stamps.timeLeft(5000400), 400);
  // A time already past leaves 0, not a negative value.
  EXPECT_EQ(stamps.timeLeft(4000000), 0);
  EXPECT_EQ(stamps.timeLeft(0), 0);
  stamps.clear(0);
  EXPECT_EQ(stamps.get(0), 0);
}

TEST(MCSDefinitionBytes, RoundTripsAndRefusesCountsTheBytesCannotHold) {
  MCSDefinition definition{{}, {u"10.0.0.1", u"10.0.0.2"}, {5938}};
  const Bytes bytes = written(definition);
  // ISP count 4, IP count 4 and two strings of 4 + 9, port count 4 and one port 4.
  ASSERT_EQ(bytes.size(), 42u);
  // The first eight bytes are the ISP count of 0 and the IP count of 2.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 2}));
  MCSDefinition back;
  ZTMemReader reader = readerOf(bytes);
  ASSERT_FALSE(back.deserialize(reader).isError());
  EXPECT_TRUE(back.isps.empty());
  ASSERT_EQ(back.ips.size(), 2u);
  EXPECT_EQ(back.ips[1], u"10.0.0.2");
  EXPECT_EQ(back.ports, std::vector<int32_t>{5938});

  // The count claims far more strings than the four bytes after it can hold, so reading ends with
  // eEnd and no entries.
  ZTMemReader huge = readerOf({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  EXPECT_EQ(back.deserialize(huge).getCode(), ZTError::eEnd);
  EXPECT_TRUE(back.isps.empty());
}

TEST(McastEngineStats, DescribesItsThreeCounters) {
  McastEngineStats stats;
  stats.totalPeers = 4;
  stats::DescribePairs pairs;
  stats.describe(pairs, {});
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].first, u"totalPeers");
  EXPECT_EQ(pairs[1].second, u"4");
}

}  // namespace
}  // namespace comm::session::mcast
