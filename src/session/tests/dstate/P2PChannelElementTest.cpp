#include "session/dstate/P2PChannelElement.h"

#include <gtest/gtest.h>

#include <memory>

#include "session/tests/dstate/DStateFakes.h"

namespace comm::session::mcast::dstate {
namespace {

using sessiontest::readerOf;
using testing::Bytes;
using testing::bytesOf;

P2PChannelElement advertisedRecord() {
  const IdSet first{1, 3};
  P2PChannelElement e(ChannelElement({7, 500}, 1, &first, nullptr), true);
  e.left = {0, 2, 1, 0};
  e.right = {1, 1, 2, 2};
  return e;
}

TEST(P2PChannelElementTest, SideByteReadsTwoBitsPerValue) {
  // Channel element (3 ints, two counts), then the two side bytes, the flags and a reserved byte.
  Bytes bytes = {0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 0, 0x29, 0x29, 0, 0x7F};
  P2PChannelElement e;
  ZTMemReader reader = readerOf(bytes);
  ASSERT_FALSE(e.deserialize(reader, SerializationContext{3, 15, 1}).isError());
  for (const P2PSide* side : {&e.left, &e.right}) {
    EXPECT_EQ(side->asserted, 2);
    EXPECT_EQ(side->mirrored, 2);
    EXPECT_EQ(side->pending, 1);
  }
  EXPECT_EQ(e.left.index, 0);
  EXPECT_EQ(e.right.index, 1);
  EXPECT_FALSE(e.advertised);
  EXPECT_EQ(e.mode, 5);
}

TEST(P2PChannelElementTest, RoundTripKeepsSidesListsAndFlag) {
  const P2PChannelElement e = advertisedRecord();
  const Bytes bytes = bytesOf(e, 3);
  ASSERT_EQ(bytes.size(), 16u + 8u + 4u);
  EXPECT_EQ(bytes[24], 0x24);  // asserted 2, mirrored 1
  EXPECT_EQ(bytes[25], 0x1A);  // asserted 1, mirrored 2, pending 2
  EXPECT_EQ(bytes[26], 1);
  EXPECT_EQ(bytes[27], 0);
  P2PChannelElement back;
  ZTMemReader reader = readerOf(bytes);
  ASSERT_FALSE(back.deserialize(reader, SerializationContext{3, 15, 1}).isError());
  EXPECT_EQ(bytesOf(back, 3), bytes);
  ASSERT_TRUE(back.list1);
  EXPECT_EQ(*back.list1, (IdSet{1, 3}));
  EXPECT_TRUE(back.advertised);
  EXPECT_TRUE(bytesOf(e, 0).empty());
}

TEST(P2PChannelElementTest, ReservedByteIsRequired) {
  Bytes bytes = bytesOf(advertisedRecord(), 3);
  bytes.pop_back();
  P2PChannelElement back;
  ZTMemReader reader = readerOf(bytes);
  EXPECT_TRUE(back.deserialize(reader, SerializationContext{3, 15, 1}).isError());
}

TEST(P2PChannelElementTest, ListsOnlyWhenAdvertisedAndCloneKeepsTheWholeRecord) {
  const IdSet first{1, 2};
  const P2PChannelElement plain(ChannelElement({7, 500}, 1, &first, nullptr), false);
  EXPECT_FALSE(plain.list1);
  const P2PChannelElement e = advertisedRecord();
  const std::unique_ptr<BaseViewElement> copy = e.clone();
  const auto* typed = dynamic_cast<const P2PChannelElement*>(copy.get());
  ASSERT_NE(typed, nullptr) << "a clone must not be cut down to the channel element";
  EXPECT_EQ(bytesOf(*typed, 3), bytesOf(e, 3));
}

}  // namespace
}  // namespace comm::session::mcast::dstate
