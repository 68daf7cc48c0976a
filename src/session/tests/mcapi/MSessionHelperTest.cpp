// The endpoint session's events as the listener events the session's helper makes of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/dstate/StateEvents.h"
#include "session/mcapi/MSession.h"
#include "session/mcapi/MSessionHelper.h"
#include "session/mcast/GroupState.h"

namespace comm::mcapi {
namespace {

namespace mcast = session::mcast;

// Renders a whole list as one string, so that a case compares kinds, values, order and count in a
// single check. Each event becomes "kind:a,b,c" with a space between events: kind 3 with 0, 5 and
// 0 reads "3:0,5,0". An empty list gives the empty string.
std::string text(const ListenerEventList& made) {
  std::string out;
  for (const auto& e : made) {
    out += (out.empty() ? "" : " ") + std::to_string(e->kind) + ":" + std::to_string(e->a) + "," +
           std::to_string(e->b) + "," + std::to_string(e->c);
    if (e->kind == ListenerEventKind::eGenericMessage) {
      char name[64] = {};
      e->name.toUTF8(name, sizeof(name), nullptr, true);
      out += std::string("[") + name + "]";
    }
  }
  return out;
}

std::shared_ptr<const mcast::Event> sessionEvent(int32_t phase, uint32_t topMark) {
  mcast::SessionElement element;
  element.state.phase = phase;
  element.state.topMark = topMark;
  return std::make_shared<mcast::SessionEvent>(element, 0);
}

// The key carries the name in both forms of the command. A null value leaves the simple name and
// simple value unset, so the generic message cases show that "Hello" is taken from the key's own
// name.
std::shared_ptr<const mcast::Event> command(const char16_t* name, int64_t* value) {
  mcast::CommandKey key;
  key.name = name;
  mcast::CommandElement element(key, ZTContainer());
  if (value) {
    element.setSimpleName(name);
    element.setSimpleValue(*value);
  }
  return std::make_shared<mcast::CommandEvent>(element, 0);
}

TEST(MSessionHelperTest, EndpointEventsBecomeTheListenerEventsOfTheirKind) {
  MSession session(4805, MParticipantInfo());
  MSessionHelper helper(session);
  int64_t past = 1;
  mcast::ParticipantElement participant(1007, 1);
  participant.state.phase = 3;
  participant.active = 1;
  struct Case {
    const char* what;
    mcast::EventList events;
    const char* expected;
  };
  // The order of the cases matters, because one helper runs through all of them and remembers the
  // highest topMark. The second case raises it from 0 to 5; the third then sends 5 and 2 and gets
  // no kind 3 event for either. The phases 2, 3 and 4 come out as 0, 1 and 2.
  const std::vector<Case> cases{
      {"topMark 0 stays", {sessionEvent(2, 0)}, "0:0,0,0"},
      {"a higher topMark is a session event with code 0", {sessionEvent(3, 5)}, "0:1,0,0 3:0,5,0"},
      {"the same or a lower topMark is not", {sessionEvent(4, 5), sessionEvent(4, 2)}, "0:2,0,0 0:2,0,0"},
      {"a maintenance close in the past", {command(u"MaintenanceClose", &past)}, "3:2,1,0"},
      {"a generic message without a name", {command(u"GenMsg-", nullptr)}, "8:0,0,0[]"},
      {"a generic message", {command(u"GenMsg-Hello", nullptr)}, "8:0,0,0[Hello]"},
      {"another command makes nothing", {command(u"Other", nullptr)}, ""},
      {"a participant", {std::make_shared<mcast::ParticipantEvent>(participant, 0)}, "1:1007,1,1"},
      {"group 1 makes nothing", {std::make_shared<mcast::GroupEvent>(1, 3)}, ""},
  };
  for (const Case& c : cases) {
    // The list is new for each case while the helper is kept, so only the helper's memory carries
    // over.
    ListenerEventList made;
    helper.translate(c.events, made);
    EXPECT_EQ(text(made), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace comm::mcapi
