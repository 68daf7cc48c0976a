// The message record: its accessors, its packet form byte for byte, the order by send time.
#include "screenshare/channels/PacketData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace packetdatatest {

// The sample's text is ASCII, whose UTF-8 form is its units.
std::string ascii(const ZTString& text) {
  std::string out;
  // Keeps the low byte of each unit, which is right only below 0x80, and stops at the first zero
  // unit.
  for (const char16_t* p = text.c_str(); *p; ++p) out.push_back(static_cast<char>(*p));
  return out;
}

PacketData sample() {
  ZTContainer message;
  message.setString(u"Text", u"hello");
  PacketData record;
  PacketData::setContent(record, message);
  // Wider than 32 bits on purpose: a timestamp cut to 32 bits would come back as 0x23456789.
  PacketData::setSendTimestamp(record, 0x123456789LL);
  return record;
}

TEST(PacketDataTest, PacketIsTheCountedXmlTextWithItsZero) {
  ZTString text;
  ASSERT_FALSE(PacketData::toText(sample(), text).isError());
  ZTMemBlockPtr packet;
  ASSERT_FALSE(PacketData::writePacket(text, packet).isError());
  const std::string utf8 = ascii(text);
  // The count includes the closing zero but not the four count bytes. A text of 10 characters
  // gives n = 11 and a packet of 15 bytes that starts with 0, 0, 0, 11, the highest byte first on
  // every host.
  const uint32_t n = static_cast<uint32_t>(utf8.size() + 1);
  ASSERT_EQ(packet->size(), 4 + n);
  const uint8_t* b = packet->data();
  EXPECT_EQ((std::vector<uint8_t>(b, b + 4)),
            (std::vector<uint8_t>{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 4), utf8.size()), utf8);
  EXPECT_EQ(b[4 + utf8.size()], 0);
  // The budget is two bytes per UTF-16 unit, without prefix or zero: 20 for that text of 10
  // characters, not the packet's 15.
  EXPECT_EQ(PacketData::budgetSize(text), static_cast<uint32_t>(text.length()) * 2);
}

TEST(PacketDataTest, RecordReadBackHasOnlyTheSentMembersUntilTheReaderAddsItsOwn) {
  ZTString text;
  ZTMemBlockPtr packet;
  ASSERT_FALSE(PacketData::toText(sample(), text).isError());
  ASSERT_FALSE(PacketData::writePacket(text, packet).isError());
  PacketData back;
  ASSERT_FALSE(PacketData::readPacket(packet, back).isError());
  // Content and send time are all that travels. Anchor, channel id and packet id are set by the
  // reader below, which brings the count to five.
  EXPECT_EQ(back.memberCount(), 2u);
  EXPECT_EQ(PacketData::getSendTimestamp(back), 0x123456789LL);
  ZTString said;
  EXPECT_FALSE(PacketData::getContent(back).getString(u"Text", said).isError());
  EXPECT_EQ(said, ZTString(u"hello"));
  PacketData::setAnchor(back, 4);
  PacketData::setChannelId(back, 12);
  PacketData::setPacketId(back, 99);
  EXPECT_EQ(back.memberCount(), 5u);
  EXPECT_EQ(PacketData::getAnchor(back), 4);
  EXPECT_EQ(PacketData::getChannelId(back), 12);
  EXPECT_EQ(PacketData::getPacketId(back), 99);
}

TEST(PacketDataTest, MissingMembersReadAsZeroAndEqualTimesAreUnordered) {
  PacketData empty;
  EXPECT_EQ(PacketData::getSendTimestamp(empty), 0);
  EXPECT_EQ(PacketData::getAnchor(empty), 0);
  EXPECT_EQ(PacketData::getContent(empty).memberCount(), 0u);
  PacketData late, same;
  PacketData::setSendTimestamp(late, 1);
  PacketData::setSendTimestamp(same, 1);
  // A record without a send time is ordered as time 0: older than 1 and, as the last check shows,
  // newer than -5.
  EXPECT_TRUE(PacketData::isOlderThan(empty, late));
  EXPECT_FALSE(PacketData::isOlderThan(late, empty));
  // The comparison is strict, so with equal times neither record is older; sorting with it relies
  // on that.
  EXPECT_FALSE(PacketData::isOlderThan(late, same));
  EXPECT_FALSE(PacketData::isOlderThan(same, late));
  PacketData negative;
  PacketData::setSendTimestamp(negative, -5);
  EXPECT_TRUE(PacketData::isOlderThan(negative, empty));
}

TEST(PacketDataTest, CutOrUnparsablePacketsAreRefused) {
  PacketData record;
  // The prefix announces 9 bytes but only 2 follow.
  const uint8_t cut[] = {0, 0, 0, 9, '<', 'a'};
  EXPECT_TRUE(PacketData::readPacket(std::make_shared<ZTMemBlock>(cut, 6), record).isError());
  // Here the prefix is right, 4 bytes with the closing zero, so the refusal has to come from
  // parsing the text and not from the length.
  const uint8_t junk[] = {0, 0, 0, 4, 'x', 'y', 'z', 0};
  EXPECT_TRUE(PacketData::readPacket(std::make_shared<ZTMemBlock>(junk, 8), record).isError());
  // A missing block must give an error result too, not a crash.
  EXPECT_TRUE(PacketData::readPacket(nullptr, record).isError());
}

}  // namespace packetdatatest
