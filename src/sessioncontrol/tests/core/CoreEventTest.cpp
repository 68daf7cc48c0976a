// Core events and their filter specs: payloads by kind, the matching rule, the order
// and the hash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sessioncontrol/core/CCoreEventFilterSpec.h"

namespace {

// What id means depends on the kind: the cases below use it as a group for 15 and 17 and as a
// command for 13. Leaving participants empty sets no condition on them.
CCoreEventFilterSpec spec(int32_t kind, int32_t id = 0, ParticipantSet participants = {}) {
  CCoreEventFilterSpec s(kind, id);
  s.participants = std::move(participants);
  return s;
}

// The value is an empty container because the matching cases turn on the name alone.
CCoreEvent settingEvent(const char16_t* name) {
  return CCoreEvent(CCoreSettingUpdate(name, 4, ZTContainer()));
}

CCoreEvent groupEvent(int32_t kind, int32_t group, ParticipantSet members) {
  return CCoreEvent(kind, CCoreGroupMembers(group, members));
}

CCoreEvent commandEvent(int32_t kind, int32_t command) {
  return CCoreEvent(kind, CCorePublishedInfo(command, 3, ZTContainer()));
}

// One loop runs all rows, so the text in what is needed to tell which row failed.
struct MatchCase {
  const char* what;
  CCoreEvent event;
  CCoreEventFilterSpec spec;
  bool matches;
};

// A spec's participants must all be in the event: {9} is within {2,9}, but {9,11} is not, as 11 is
// missing. A spec can also accept events of another kind, as 17 does for a group event of kind 15,
// while the group id must still agree. Setting names are compared with case.
TEST(CoreEventFilterTest, MatchingRuleByKindAndPayload) {
  CCoreEventFilterSpec chat(ZTString(u"ChatStatus"));
  CCoreEventFilterSpec chatLower(ZTString(u"chatstatus"));
  // The payload carries no command. Its row checks that an absent command is not taken for command
  // 0.
  CCoreEvent noCommand(CoreEventKind::eSharedCommandReceived, CCorePublishedInfo());
  // Its rows check that a combined event is not matched by 8 or 21, although both accept a plain
  // event of kind 3.
  CCoreEvent combined(std::vector<ZTContainer>{CCoreEvent(CoreEventKind::eAuthenticationFailed)});
  const std::vector<MatchCase> cases = {
      {"kind 3 against 8", CCoreEvent(3), spec(8), true},
      {"kind 3 against 3", CCoreEvent(3), spec(3), true},
      {"kind 3 against 21", CCoreEvent(3), spec(21), true},
      {"kind 3 against 2", CCoreEvent(3), spec(2), false},
      {"group 7 {3,5} against (15,g7,{})", groupEvent(15, 7, {3, 5}), spec(15, 7), true},
      {"group 7 {3,5} against (17,g7,{5})", groupEvent(15, 7, {3, 5}), spec(17, 7, {5}), true},
      {"group 7 {3,5} against (17,g8)", groupEvent(15, 7, {3, 5}), spec(17, 8), false},
      {"group 7 {3,5} against (17,g7,{4})", groupEvent(15, 7, {3, 5}), spec(17, 7, {4}), false},
      {"joined {2,9} against (21,{9})", CCoreEvent(18, ParticipantSet{2, 9}), spec(21, 0, {9}), true},
      {"joined {2,9} against (21,{9,11})", CCoreEvent(18, ParticipantSet{2, 9}), spec(21, 0, {9, 11}), false},
      {"setting against its name", settingEvent(u"ChatStatus"), chat, true},
      {"setting against another case", settingEvent(u"ChatStatus"), chatLower, false},
      {"timeout 5 against (13,5)", CCoreEvent::commandTimeout(5), spec(13, 5), true},
      {"timeout 5 against (13,6)", CCoreEvent::commandTimeout(5), spec(13, 6), false},
      {"status 5 against (13,5)", commandEvent(11, 5), spec(13, 5), true},
      {"received without command", noCommand, spec(13, 0), false},
      {"combined against 22", combined, spec(22), false},
      {"combined against 21", combined, spec(21), false},
      {"combined against 8", combined, spec(8), false},
  };
  for (const MatchCase& c : cases) EXPECT_EQ(c.spec.matches(c.event), c.matches) << c.what;
}

TEST(CoreEventFilterTest, OrderComparesCommandIdsUnsignedAndHashesEqualSpecsAlike) {
  // Read as unsigned, -1 is 4294967295, so it sorts after 1.
  EXPECT_TRUE(spec(13, 1) < spec(13, -1));
  EXPECT_FALSE(spec(13, -1) < spec(13, 1));
  EXPECT_TRUE(spec(2) < spec(3));
  EXPECT_TRUE(spec(17, 7, {1}) < spec(17, 7, {1, 2}));
  // The id is compared before the participants: 7 against 8 decides, although {9} alone would sort
  // after {1}.
  EXPECT_TRUE(spec(17, 7, {9}) < spec(17, 8, {1}));
  const CCoreEventFilterSpec a(ZTString(u"ExpertInfo"));
  const CCoreEventFilterSpec b(ZTString(u"ExpertInfo"));
  EXPECT_TRUE(a == b);
  // Specs that compare equal must hash alike, or a hashed container would miss the entry when
  // looked up with an equal spec.
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_TRUE(CCoreEventFilterSpec(ZTString(u"A")) < CCoreEventFilterSpec(ZTString(u"B")));
}

TEST(CoreEventTest, PayloadsReadBackAndMissingMembersAnswerEmpty) {
  const CCoreEvent event(CoreEventKind::eSharedCommandStatus, CCorePublishedInfo(7, 12, ZTContainer()));
  EXPECT_EQ(event.getKind(), 11);
  EXPECT_TRUE(event.isSharedCommandEvent());
  EXPECT_EQ(event.getPublishedInfo().getCommand(), 7);
  EXPECT_EQ(event.getPublishedInfo().getPublisher(), 12);
  EXPECT_FALSE(event.hasUpdate());
  EXPECT_TRUE(event.getParticipants().empty());
  // The command 7 belongs to the published info. The event's own command is a separate member,
  // absent here, and so reads as 0.
  EXPECT_EQ(event.getCommand(), 0);

  // Passing through a bare container and back must keep kind and payload, since this is how events
  // are nested in a combined one.
  const CCoreEvent copy{ZTContainer(groupEvent(16, 8, {2}))};
  EXPECT_TRUE(copy.isGroupEvent());
  EXPECT_EQ(copy.getMembers().getMembers(), ParticipantSet{2});

  const CCoreEvent combined(std::vector<ZTContainer>{CCoreEvent(1), CCoreEvent(18, ParticipantSet{4})});
  const std::vector<ZTContainer> inner = combined.getEvents();
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_EQ(CCoreEvent(inner[1]).getParticipants(), ParticipantSet{4});
}

// A kind must be built with the constructor for its payload: a setting update needs its update,
// and group members need more than a bare participant set. A mismatch ends the process, so each
// statement runs in a child process of the death test.
TEST(CoreEventDeathTest, ConstructorOutsideItsFamilyStops) {
  EXPECT_DEATH(CCoreEvent(CoreEventKind::eSettingUpdate), "");
  EXPECT_DEATH(CCoreEvent(CoreEventKind::eGroupMembers, ParticipantSet{1}), "");
}

}  // namespace
