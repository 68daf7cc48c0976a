/*
 * Translates endpoint events into listener events stamped with the session time and passes the
 * finished list to the session for delivery. One event can yield none, one or two listener events.
 * Group events skip the list and go straight to MSession::groupChanged(). The highest mark seen is
 * kept between calls, so a catch-up for a single listener advances it for later calls too.
 */
#include "session/mcapi/MSessionHelper.h"

#include "runtime/core/ZTLog.h"
#include "session/dstate/StateEvents.h"
#include "session/mcapi/MSession.h"
#include "session/mcast/GroupState.h"

namespace comm::mcapi {

namespace mcast = session::mcast;

namespace {

constexpr char16_t kGenericPrefix[] = u"GenMsg-";
// Has to equal the prefix length without the terminator: "GenMsg-Poll" is delivered under the name
// "Poll".
constexpr size_t kGenericPrefixLength = 7;

std::shared_ptr<ListenerEvent> makeEvent(int32_t kind, int32_t a, int32_t b, int32_t c, int64_t time) {
  auto event = std::make_shared<ListenerEvent>();
  event->kind = kind;
  event->a = a;
  event->b = b;
  event->c = c;
  event->time = time;
  return event;
}

}  // namespace

void MSessionHelper::handleEvents(const mcast::EventList& events, const IMSessionListener* target) {
  ListenerEventList made;
  translate(events, made);
  session_.deliverToListeners(made, target);
}

void MSessionHelper::translate(const mcast::EventList& events, ListenerEventList& made) {
  for (const auto& event : events) {
    int64_t now = 0;
    // A failed time read doesn't stop translation; the event then carries time 0.
    if (session_.sessionTime(now).isError()) now = 0;
    switch (event->type()) {
      case mcast::EventType::eCommand: {
        const auto& command = static_cast<const mcast::CommandEvent&>(*event).element();
        const ZTString& name = command.key().name;
        if (name == u"MaintenanceClose") {
          int64_t closeAt = 0;
          if (command.getSimpleValue(closeAt).isError()) break;
          // Milliseconds become whole seconds, with 1 as the least: 90500 ms ahead gives 90, while
          // 400 ms ahead or a time already past gives 1.
          int32_t seconds = static_cast<int32_t>((closeAt - now) / 1000);
          if (seconds <= 0) seconds = 1;
          made.push_back(makeEvent(ListenerEventKind::eSessionEvent, 2, seconds, 0, now));
        } else if (name.startsWith(kGenericPrefix) == ZTStatus::eYes) {
          auto generic = makeEvent(ListenerEventKind::eGenericMessage, 0, 0, 0, now);
          generic->name = name.substr(static_cast<int32_t>(kGenericPrefixLength));
          generic->parameters = command.body();
          made.push_back(generic);
        }
        break;
      }
      case mcast::EventType::eSession: {
        const auto& state = static_cast<const mcast::SessionEvent&>(*event).element().state;
        // Phases below 3 map to 0, phase 3 to 1 and later phases to 2.
        const int32_t status = state.phase < 3 ? 0 : (state.phase == 3 ? 1 : 2);
        made.push_back(makeEvent(ListenerEventKind::eSessionStatus, status, 0, 0, now));
        // Only a rise is reported: marks 4, 4, 6 starting from 0 make two events, with 4 and 6.
        // The status event above is made each time.
        if (state.topMark > topMark_) {
          topMark_ = state.topMark;
          made.push_back(makeEvent(ListenerEventKind::eSessionEvent, 0, static_cast<int32_t>(topMark_), 0, now));
        }
        break;
      }
      case mcast::EventType::eParticipant: {
        const auto& p = static_cast<const mcast::ParticipantEvent&>(*event).element();
        made.push_back(makeEvent(ListenerEventKind::eParticipantStatus, p.participantId, p.state.phase == 3 ? 1 : 0,
                                 p.active == 1 ? 1 : 0, now));
        break;
      }
      case mcast::EventType::eChannelNotify: {
        const auto& c = static_cast<const mcast::ChannelNotifyEvent&>(*event).element();
        made.push_back(makeEvent(ListenerEventKind::eChannelStatus, c.author, c.channelNumber, c.mode, now));
        break;
      }
      case mcast::EventType::eGroup: {
        const auto& g = static_cast<const mcast::GroupEvent&>(*event);
        // Changes to group 1 are not passed on.
        if (g.groupId() != 1) session_.groupChanged(g.groupId(), static_cast<int32_t>(g.changeCount()));
        break;
      }
      default:
        ztLog(ZTLogLevel::eError, nullptr, u"QELCrypto", u"MSessionHelper::handleEvents - bad event type %d",
              event->type());
    }
  }
}

}  // namespace comm::mcapi
