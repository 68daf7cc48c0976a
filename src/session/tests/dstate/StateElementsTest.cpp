/*
 * Pins the byte layouts, ordering and merge rules of the state elements. Many tests write an
 * element at some level with bytesOf, then compare the bytes or read them back into another
 * element; the level decides which fields travel, and numbers are big-endian. The other tests need
 * no bytes: they cover range texts, the order of command keys and versions, and records whose
 * setters and merges move a value in one direction.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "session/dstate/ChannelElement.h"
#include "session/dstate/CommandElement.h"
#include "session/dstate/StateElements.h"
#include "session/tests/dstate/DStateFakes.h"

namespace comm::session::mcast::dstate {
namespace {

using sessiontest::readerOf;
using testing::Bytes;
using testing::bytesOf;

TEST(StateElementsTest, ParticipantLevelsHaveTheirSizesAndFields) {
  ParticipantElement p(0x01020304, 5);
  p.state.phase = 2;
  p.state.role = 3;
  p.state.authority = 4;
  p.state.dismissed = 1;
  p.state.flags = 0xA0;
  p.active = 1;
  p.state.lowMark = 9;
  p.state.highMark = 10;
  p.state.registeredValue = 11;
  const Bytes level1 = bytesOf(p, 1);
  // Seven 32-bit fields: id, type, phase, role, authority, dismissed and flags.
  const Bytes expected1 = {1, 2, 3, 4, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0xA0};
  EXPECT_EQ(level1, expected1);
  const Bytes level2 = bytesOf(p, 2);
  ASSERT_EQ(level2.size(), 28u);
  EXPECT_EQ(level2[27], 1);  // active in place of flags
  // Level 3 has the six fields common to levels 1 and 2, then flags, active, both marks and the
  // registered value: 11 fields of 4 bytes make 44. Level 4 is 24 bytes, the size of six fields,
  // and level 0 writes nothing.
  ASSERT_EQ(bytesOf(p, 3).size(), 44u);
  EXPECT_EQ(bytesOf(p, 4).size(), 24u);
  EXPECT_TRUE(bytesOf(p, 0).empty());

  for (int32_t level : {1, 2, 3}) {
    ParticipantElement back;
    ZTMemReader reader = readerOf(bytesOf(p, level));
    ASSERT_FALSE(back.deserialize(reader, {level, 15, 1}).isError()) << level;
    EXPECT_EQ(back.participantId, p.participantId);
    // A field that the level leaves out keeps its default in the reading element: flags at level
    // 2, active at level 1, the registered value at levels 1 and 2.
    EXPECT_EQ(back.state.flags, level == 2 ? 0u : 0xA0u);
    EXPECT_EQ(back.active, level == 1 ? 0 : 1);
    EXPECT_EQ(back.state.registeredValue, level == 3 ? 11 : 0);
  }
}

TEST(StateElementsTest, ServerSessionAndChannelSizes) {
  MCSElement server;
  server.serverId = 3;
  server.load = {2, 5};
  EXPECT_EQ(bytesOf(server, 1), (Bytes{0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 5}));
  SessionElement session;
  session.sessionId = 0x0102030405060708;
  session.state.phase = 1;
  session.state.topMark = 2;
  const Bytes twenty = bytesOf(session, 2);
  // Eight bytes of id and three 32-bit numbers, the last two being phase 1 and topMark 2.
  EXPECT_EQ(twenty, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2}));
  const ChannelElement channel({7, 943}, 1, nullptr, nullptr);
  // 943 is 0x03AF. With both lists null the element ends in four zero bytes.
  EXPECT_EQ(bytesOf(channel, 1), (Bytes{0, 0, 0, 7, 0, 0, 0x03, 0xAF, 0, 0, 0, 1, 0, 0, 0, 0}));
  // The first number fills the high 32 bits and the second the low ones, so {7, 943} becomes
  // 30064772015 and such keys sort by the first number before the second.
  EXPECT_EQ(channel.getKey(), (int64_t{7} << 32) | 943);
}

TEST(StateElementsTest, FullLevelsRoundTrip) {
  MCSElement server;
  server.serverId = 4;
  server.label = u"east";
  server.definitionA = MCSDefinition::oneHost(u"10.0.0.1", 443);
  server.definitionB = MCSDefinition::oneHost(u"10.0.0.2", 80);
  ASSERT_FALSE(server.setRange(5, 7).isError());
  server.reportA = 2;
  MCSElement back;
  ZTMemReader reader = readerOf(bytesOf(server, 3));
  // The server's label, definitions and range travel at level 3, while the session below carries
  // its properties at level 1: a level number has no common meaning across element types.
  ASSERT_FALSE(back.deserialize(reader, {3, 15, 1}).isError());
  EXPECT_TRUE(back.sameIdentity(server));
  EXPECT_EQ(back.rangeText, ZTString(u"5,6,7"));
  EXPECT_EQ(back.reportA, 2);

  SessionElement session;
  session.sessionId = 9;
  session.properties.values[7] = 8;
  session.properties.text = u"t";
  session.properties.blob.assign(reinterpret_cast<const uint8_t*>("ab"), 2);
  session.state.grade = 15;
  SessionElement sback;
  ZTMemReader sreader = readerOf(bytesOf(session, 1));
  ASSERT_FALSE(sback.deserialize(sreader, {1, 15, 1}).isError());
  EXPECT_TRUE(sback.sameIdentity(session));
  EXPECT_EQ(sback.state, session.state);

  const IdSet groups{3, 1};
  const ChannelElement channel({7, 950}, 4, &groups, &groups);
  ChannelElement cback;
  ZTMemReader creader = readerOf(bytesOf(channel, 1));
  ASSERT_FALSE(cback.deserialize(creader, {1, 15, 1}).isError());
  ASSERT_TRUE(cback.list1 && cback.list2);
  EXPECT_EQ(*cback.list1, groups);
  // Compares pointers: the reader builds its own sets and does not share those of the source
  // element.
  EXPECT_NE(cback.list1, channel.list1);
}

TEST(StateElementsTest, ChannelCountsBeyondTheBytesFailBeforeReserving) {
  // The last four bytes hold the list counts at their largest and no ids follow. Counts have to be
  // compared with the bytes left before memory is reserved, or these 16 bytes could ask for a huge
  // allocation.
  Bytes bytes = {0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
  ChannelElement channel;
  ZTMemReader reader = readerOf(bytes);
  EXPECT_EQ(channel.deserialize(reader, {1, 15, 1}).getCode(), ZTError::eEnd);
  EXPECT_FALSE(channel.list1);
}

// One text with its expected result; both bounds stay 0 when the text is refused.
struct RangeCase {
  const char16_t* text;
  ZTResultCode code;
  uint16_t low;
  uint16_t high;
  const char16_t* rebuilt;
};

TEST(StateElementsTest, RangeTextsParse) {
  // Two numbers are the ends of a range, which is written out in full: 5,9 gives 5,6,7,8,9. Ends
  // in falling order are swapped, so 3,1 gives 1 to 3. A bound of 0 fails, and so does 70000,
  // which does not fit in 16 bits.
  const RangeCase cases[] = {
      {u"5,9", ZTError::eNoError, 5, 9, u"5,6,7,8,9"}, {u"7", ZTError::eNoError, 7, 7, u"7"},
      {u"3,1", ZTError::eNoError, 1, 3, u"1,2,3"},     {u"0,4", ZTError::eBadFormat, 0, 0, u""},
      {u"", ZTError::eBadFormat, 0, 0, u""},           {u"-2", ZTError::eBadFormat, 0, 0, u""},
      {u"1,70000", ZTError::eBadFormat, 0, 0, u""},
  };
  for (const RangeCase& c : cases) {
    MCSElement server;
    EXPECT_EQ(server.parseRange(c.text).getCode(), c.code) << std::u16string(c.text).size();
    EXPECT_EQ(server.rangeLow, c.low);
    EXPECT_EQ(server.rangeHigh, c.high);
    EXPECT_EQ(server.rangeText, ZTString(c.rebuilt));
  }
  MCSElement server;
  EXPECT_FALSE(server.parseRange(u"x").getCode() == ZTError::eNoError);
  EXPECT_EQ(server.setRange(0, 4).getCode(), ZTError::eBadFormat);
  // Unlike parseRange, setRange does not swap its bounds: low above high is an error.
  EXPECT_EQ(server.setRange(5, 4).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(server.state(), 0);
}

TEST(StateElementsTest, CommandKeysOrderByIdThenName) {
  const CommandKey five{5, u""};
  const CommandKey fiveX{5, u"x"};
  EXPECT_TRUE(five == fiveX);
  EXPECT_TRUE((CommandKey{5, u"a"} < CommandKey{5, u"b"}));
  // The signed id is compared before the name, so -1 sorts before 0 although z comes after a.
  EXPECT_TRUE((CommandKey{-1, u"z"} < CommandKey{0, u"a"}));
  EXPECT_FALSE((CommandKey{5, u"b"} < CommandKey{5, u"a"}));
}

TEST(StateElementsTest, VersionsCompareByCounterThenLowestPositiveAuthor) {
  // Versions are {author, counter}. The higher counter wins whatever the author, so {7, 3} beats
  // {2, 2}. At equal counters the lower author wins, but it must be positive: {2, 3} beats {7, 3}
  // and {0, 3} does not. A version is not newer than itself.
  EXPECT_TRUE((ElementVersion{7, 3}.isNewer(ElementVersion{2, 2})));
  EXPECT_TRUE((ElementVersion{2, 3}.isNewer(ElementVersion{7, 3})));
  EXPECT_FALSE((ElementVersion{7, 3}.isNewer(ElementVersion{2, 3})));
  EXPECT_FALSE((ElementVersion{0, 3}.isNewer(ElementVersion{7, 3})));
  EXPECT_FALSE((ElementVersion{7, 3}.isNewer(ElementVersion{7, 3})));
  CommandElement command;
  ASSERT_FALSE(command.assign({2, 3}).isError());
  // A version that is not newer is refused and the held one stays.
  EXPECT_EQ(command.assign({7, 3}).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(command.version(), (ElementVersion{2, 3}));
}

TEST(StateElementsTest, CommandsRoundTripSimpleAndGeneral) {
  CommandElement simple(CommandKey{77, u"mute"}, ZTContainer());
  int64_t value = 0;
  // Without a simple name the answer is eBadStatus, whatever the body holds.
  EXPECT_EQ(simple.getSimpleValue(value).getCode(), ZTError::eBadStatus);
  ASSERT_FALSE(simple.setSimpleName(u"value").isError());
  EXPECT_TRUE(simple.getSimpleValue(value).isError());  // the member is missing
  EXPECT_TRUE(bytesOf(simple, 2).empty());
  ASSERT_FALSE(simple.setSimpleValue(-3).isError());
  simple.setVersion({4, 9});
  CommandElement back;
  ZTMemReader reader = readerOf(bytesOf(simple, 2));
  ASSERT_FALSE(back.deserialize(reader, {2, 15, 1}).isError());
  EXPECT_TRUE(back.isSimple());
  ASSERT_FALSE(back.getSimpleValue(value).isError());
  EXPECT_EQ(value, -3);
  EXPECT_EQ(back.version(), (ElementVersion{4, 9}));
  EXPECT_TRUE(back.getKey() == (CommandKey{77, u"mute"}));

  CommandElement general(CommandKey{77, u"cfg"}, ZTContainer());
  general.body().setString(u"mode", u"fast");
  ZTMemReader greader = readerOf(bytesOf(general, 2));
  // back still holds the simple command read above, so reading a general one must also clear the
  // simple state.
  ASSERT_FALSE(back.deserialize(greader, {2, 15, 1}).isError());
  EXPECT_FALSE(back.isSimple());
  ZTString mode;
  ASSERT_FALSE(back.body().getString(u"mode", mode).isError());
  EXPECT_EQ(mode, ZTString(u"fast"));
  // An empty body travels as an empty string and reads back empty.
  const Bytes empty = bytesOf(CommandElement(CommandKey{1, u"n"}, ZTContainer()), 2);
  ASSERT_EQ(empty.size(), 1u + 8 + 8 + 6 + 5);
  ZTMemReader ereader = readerOf(empty);
  ASSERT_FALSE(back.deserialize(ereader, {2, 15, 1}).isError());
  EXPECT_EQ(back.body().memberCount(), 0u);
}

TEST(StateElementsTest, RecordsMoveOneWay) {
  ParticipantStateRecord target;
  target.flags = 0x3;
  target.lowMark = 20;
  ParticipantStateRecord other;
  other.flags = 0x4;
  other.lowMark = 10;
  other.phase = 3;
  EXPECT_TRUE(other.addsTo(target));
  target.merge(other);
  // Flags are not combined: 0x3 merged with 0x4 stays 0x3, neither the union 0x7 nor the larger
  // value. The low mark falls to the smaller value, 20 to 10, and the phase rises to the larger.
  EXPECT_EQ(target.flags, 0x3u);
  EXPECT_EQ(target.lowMark, 10u);
  EXPECT_EQ(target.phase, 3);
  EXPECT_EQ(target.setPhase(2).getCode(), ZTError::eBadParameter);
  ParticipantStateRecord onlyRegistered;
  onlyRegistered.registeredValue = 9;
  // Set equal to the target's mark so that the registered value is the one thing left that could
  // count as an addition. It does not.
  onlyRegistered.lowMark = target.lowMark;
  EXPECT_FALSE(onlyRegistered.addsTo(target));

  SessionStateRecord session;
  EXPECT_EQ(session.setGrade(16).getCode(), ZTError::eBadParameter);
  EXPECT_FALSE(session.setGrade(15).isError());
  // A new record accepts the largest value; after that the mark may fall to 4 but not rise to 5.
  EXPECT_EQ(session.setLowMark(0xFFFFFFFF).getCode(), ZTError::eNoError);
  EXPECT_FALSE(session.setLowMark(4).isError());
  EXPECT_EQ(session.setLowMark(5).getCode(), ZTError::eBadParameter);
  MCSLoad load{2, 1};
  // Merges field by field: max(2, 1) = 2 and max(1, 3) = 3.
  load.merge(MCSLoad{1, 3});
  EXPECT_EQ(load, (MCSLoad{2, 3}));
}

}  // namespace
}  // namespace comm::session::mcast::dstate
