/*
 * Decides whether a core event satisfies a listener's spec, and gives specs an order and a hash so
 * they can serve as container keys. Matching compares the kinds first and then the payload that
 * belongs to the event's kind; an event whose payload is absent does not match. Equality is
 * derived from the order, so two specs count as the same key when neither sorts before the other.
 */
#include "sessioncontrol/core/CCoreEventFilterSpec.h"

#include <algorithm>
#include <functional>
#include <string>


namespace {

// The event's kind comes first and the spec's second, and the wildcards work only in that
// direction. An event of kind 15 passes a spec of kind 17 because 15 lies in 14 to 16.
bool kindPasses(int32_t e, int32_t c) {
  if (e == c || c == CoreEventKind::eAnyParticipantsEvent) return true;
  if (c == CoreEventKind::eAnySessionEvent) return coreKindIn(e, 1, 7);
  if (c == CoreEventKind::eAnyGroupEvent) return coreKindIn(e, 14, 16);
  if (c == CoreEventKind::eAnySharedCommandEvent) return coreKindIn(e, 10, 12);
  return false;
}

bool containsAll(const ParticipantSet& set, const ParticipantSet& wanted) {
  // std::includes needs both ranges sorted. An empty wanted set is contained in every set, so a
  // spec without participants accepts whomever the event names.
  return std::includes(set.begin(), set.end(), wanted.begin(), wanted.end());
}
}  // namespace

CCoreEventFilterSpec::CCoreEventFilterSpec(int32_t kind, int32_t id) : kind(kind) {
  if (coreKindIn(kind, CoreEventKind::eSharedCommandReceived, CoreEventKind::eAnySharedCommandEvent)) {
    commandId = id;
  } else {
    groupId = id;
  }
}

CCoreEventFilterSpec::CCoreEventFilterSpec(const ZTString& settingName)
    : kind(CoreEventKind::eSettingUpdate), settingName(settingName) {}

bool CCoreEventFilterSpec::matches(const CCoreEvent& event) const {
  const int32_t e = event.getKind();
  if (!kindPasses(e, kind)) return false;
  if (coreKindIn(e, 1, 7)) return true;
  if (e == CoreEventKind::eSettingUpdate) {
    if (!event.hasUpdate()) return false;
    const CCoreSettingUpdate update = event.getUpdate();
    return update.hasName() && update.getName() == settingName;
  }
  if (e == CoreEventKind::eSharedCommandReceived || e == CoreEventKind::eSharedCommandStatus) {
    if (!event.hasPublishedInfo()) return false;
    const CCorePublishedInfo info = event.getPublishedInfo();
    return info.hasCommand() && info.getCommand() == commandId;
  }
  // A timeout carries its command directly, not inside published info as kinds 10 and 11 do.
  if (e == CoreEventKind::eSharedCommandTimeout) return event.hasCommand() && event.getCommand() == commandId;
  if (coreKindIn(e, 14, 16)) {
    if (!event.hasMembers()) return false;
    const CCoreGroupMembers members = event.getMembers();
    return members.getGroupId() == groupId && members.hasMembers() && containsAll(members.getMembers(), participants);
  }
  if (coreKindIn(e, 18, 20)) return event.hasParticipants() && containsAll(event.getParticipants(), participants);
  // A combined event ends here even for a spec of kind 22, although the equal kinds let it through
  // kindPasses.
  return false;
}

bool CCoreEventFilterSpec::operator<(const CCoreEventFilterSpec& other) const {
  if (kind != other.kind) return kind < other.kind;
  if (kind == CoreEventKind::eSettingUpdate) return settingName.compare(other.settingName).getCode() == ZTStatus::eLessThan;
  // The unsigned comparison puts negative ids last: -1 becomes 4294967295 and sorts after 5.
  if (coreKindIn(kind, 10, 13)) return static_cast<uint32_t>(commandId) < static_cast<uint32_t>(other.commandId);
  if (coreKindIn(kind, 14, 17) && groupId != other.groupId) return groupId < other.groupId;
  if (coreKindIn(kind, 14, 21))
    return std::lexicographical_compare(participants.begin(), participants.end(), other.participants.begin(),
                                        other.participants.end());
  return false;
}

size_t CCoreEventFilterSpec::hash() const {
  std::u16string text(settingName.c_str());
  // Participants stay out of the hash, so specs that differ only there collide and are told apart
  // by operator==.
  for (int32_t n : {kind, groupId, commandId}) {
    const std::string digits = std::to_string(n);
    text.append(digits.begin(), digits.end());
  }
  return std::hash<std::u16string>()(text);
}
