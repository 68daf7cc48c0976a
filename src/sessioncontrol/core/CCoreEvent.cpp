#include "sessioncontrol/core/CCoreEvent.h"

#include "runtime/core/ZTMemBlock.h"
#include "sessioncontrol/core/CoreAssert.h"

namespace corepayload {
namespace {
template <typename T, typename Read>
T readOr(const char16_t* file, int32_t line, const char* fn, Read read) {
  T value{};
  const ZTResult r = read(value);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, r, file, line, fn);
    return T{};
  }
  return value;
}
}  // namespace

int32_t readInt32(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn) {
  return readOr<int32_t>(file, line, fn, [&](int32_t& v) { return c.getInt32(key, v); });
}
int64_t readInt64(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn) {
  return readOr<int64_t>(file, line, fn, [&](int64_t& v) { return c.getInt64(key, v); });
}
bool readBool(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn) {
  return readOr<bool>(file, line, fn, [&](bool& v) { return c.getBool(key, v); });
}
ZTString readString(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn) {
  return readOr<ZTString>(file, line, fn, [&](ZTString& v) { return c.getString(key, v); });
}
ZTMemBlock readBlock(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn) {
  return readOr<ZTMemBlock>(file, line, fn, [&](ZTMemBlock& v) { return c.getMemBlock(key, v); });
}
ZTContainer readContainer(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line,
                          const char* fn) {
  return readOr<ZTContainer>(file, line, fn, [&](ZTContainer& v) { return c.getContainer(key, v); });
}
ParticipantSet readSet(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn) {
  return readOr<ParticipantSet>(file, line, fn, [&](ParticipantSet& v) { return c.getInt32Set(key, v); });
}
bool has(const ZTContainer& c, const char16_t* key) { return c.isMember(key) == ZTStatus::eYes; }
}  // namespace corepayload

using namespace corepayload;

namespace {
constexpr const char16_t* kKind = u"Kind";
constexpr const char16_t* kParticipants = u"Participants";
constexpr const char16_t* kMembers = u"Members";
constexpr const char16_t* kUpdate = u"Update";
constexpr const char16_t* kCommand = u"Command";
constexpr const char16_t* kPublishedInfo = u"PublishedInfo";
constexpr const char16_t* kEvents = u"Events";
constexpr const char16_t* kName = u"Name";
constexpr const char16_t* kValue = u"Value";
constexpr const char16_t* kParticipant = u"Participant";
constexpr const char16_t* kPublisher = u"Publisher";
constexpr const char16_t* kData = u"Data";
constexpr const char16_t* kGroupId = u"GroupId";

}  // namespace

CCoreSettingUpdate::CCoreSettingUpdate(const ZTString& name, int32_t participant, const ZTContainer& value) {
  setName(name);
  setValue(value);
  setParticipant(participant);
}
ZTString CCoreSettingUpdate::getName() const { return readString(*this, kName, ZT_HERE); }
void CCoreSettingUpdate::setName(const ZTString& name) { setString(kName, name); }
bool CCoreSettingUpdate::hasName() const { return has(*this, kName); }
ZTContainer CCoreSettingUpdate::getValue() const { return readContainer(*this, kValue, ZT_HERE); }
void CCoreSettingUpdate::setValue(const ZTContainer& value) { setContainer(kValue, value); }
int32_t CCoreSettingUpdate::getParticipant() const { return readInt32(*this, kParticipant, ZT_HERE); }
void CCoreSettingUpdate::setParticipant(int32_t participant) { setInt32(kParticipant, participant); }

CCorePublishedInfo::CCorePublishedInfo(int32_t command, int32_t publisher, const ZTContainer& data) {
  setCommand(command);
  setPublisher(publisher);
  setData(data);
}
int32_t CCorePublishedInfo::getCommand() const { return readInt32(*this, kCommand, ZT_HERE); }
void CCorePublishedInfo::setCommand(int32_t command) { setInt32(kCommand, command); }
bool CCorePublishedInfo::hasCommand() const { return has(*this, kCommand); }
int32_t CCorePublishedInfo::getPublisher() const { return readInt32(*this, kPublisher, ZT_HERE); }
void CCorePublishedInfo::setPublisher(int32_t publisher) { setInt32(kPublisher, publisher); }
ZTContainer CCorePublishedInfo::getData() const { return readContainer(*this, kData, ZT_HERE); }
void CCorePublishedInfo::setData(const ZTContainer& data) { setContainer(kData, data); }

CCoreGroupMembers::CCoreGroupMembers(int32_t groupId, const ParticipantSet& members) {
  setGroupId(groupId);
  setMembers(members);
}
int32_t CCoreGroupMembers::getGroupId() const { return readInt32(*this, kGroupId, ZT_HERE); }
void CCoreGroupMembers::setGroupId(int32_t groupId) { setInt32(kGroupId, groupId); }
ParticipantSet CCoreGroupMembers::getMembers() const { return readSet(*this, kMembers, ZT_HERE); }
void CCoreGroupMembers::setMembers(const ParticipantSet& members) { setInt32Set(kMembers, members); }
bool CCoreGroupMembers::hasMembers() const { return has(*this, kMembers); }

CCoreEvent::CCoreEvent(int32_t kind) {
  CORE_REQUIRE(coreKindIn(kind, CoreEventKind::eSessionJoinStarted, CoreEventKind::eEndpointSecStatus2));
  setInt32(kKind, kind);
}

CCoreEvent::CCoreEvent(const CCoreSettingUpdate& update) {
  setInt32(kKind, CoreEventKind::eSettingUpdate);
  setContainer(kUpdate, update);
}

CCoreEvent::CCoreEvent(int32_t kind, const CCorePublishedInfo& info) {
  CORE_REQUIRE(kind == CoreEventKind::eSharedCommandReceived || kind == CoreEventKind::eSharedCommandStatus);
  setInt32(kKind, kind);
  setContainer(kPublishedInfo, info);
}

CCoreEvent CCoreEvent::commandTimeout(int32_t command) {
  CCoreEvent event;
  event.setInt32(kKind, CoreEventKind::eSharedCommandTimeout);
  event.setInt32(kCommand, command);
  return event;
}

CCoreEvent::CCoreEvent(int32_t kind, const CCoreGroupMembers& members) {
  CORE_REQUIRE(coreKindIn(kind, CoreEventKind::eGroupMembers, CoreEventKind::eGroupMembersRemoved));
  setInt32(kKind, kind);
  setContainer(kMembers, members);
}

CCoreEvent::CCoreEvent(int32_t kind, const ParticipantSet& participants) {
  CORE_REQUIRE(coreKindIn(kind, CoreEventKind::eParticipantsJoined, CoreEventKind::eParticipantsFlagged));
  setInt32(kKind, kind);
  setInt32Set(kParticipants, participants);
}

CCoreEvent::CCoreEvent(const std::vector<ZTContainer>& events) {
  setInt32(kKind, CoreEventKind::eCombinedEvents);
  setContainerArray(kEvents, events);
}

int32_t CCoreEvent::getKind() const { return readInt32(*this, kKind, ZT_HERE); }
bool CCoreEvent::hasKind() const { return has(*this, kKind); }
ParticipantSet CCoreEvent::getParticipants() const { return readSet(*this, kParticipants, ZT_HERE); }
CCoreGroupMembers CCoreEvent::getMembers() const { return CCoreGroupMembers(readContainer(*this, kMembers, ZT_HERE)); }
CCoreSettingUpdate CCoreEvent::getUpdate() const { return CCoreSettingUpdate(readContainer(*this, kUpdate, ZT_HERE)); }
int32_t CCoreEvent::getCommand() const { return readInt32(*this, kCommand, ZT_HERE); }
CCorePublishedInfo CCoreEvent::getPublishedInfo() const {
  return CCorePublishedInfo(readContainer(*this, kPublishedInfo, ZT_HERE));
}
std::vector<ZTContainer> CCoreEvent::getEvents() const {
  std::vector<ZTContainer> events;
  const ZTResult r = getContainerArray(kEvents, events);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    events.clear();
  }
  return events;
}

bool CCoreEvent::hasParticipants() const { return has(*this, kParticipants); }
bool CCoreEvent::hasMembers() const { return has(*this, kMembers); }
bool CCoreEvent::hasUpdate() const { return has(*this, kUpdate); }
bool CCoreEvent::hasPublishedInfo() const { return has(*this, kPublishedInfo); }
bool CCoreEvent::hasCommand() const { return has(*this, kCommand); }

bool CCoreEvent::isSessionEvent() const {
  return coreKindIn(getKind(), CoreEventKind::eSessionJoinStarted, CoreEventKind::eEndpointSecStatus2);
}
bool CCoreEvent::isGroupEvent() const {
  return coreKindIn(getKind(), CoreEventKind::eGroupMembers, CoreEventKind::eGroupMembersRemoved);
}
bool CCoreEvent::isSharedCommandEvent() const {
  return coreKindIn(getKind(), CoreEventKind::eSharedCommandReceived, CoreEventKind::eSharedCommandTimeout);
}
bool CCoreEvent::isParticipantsEvent() const {
  return coreKindIn(getKind(), CoreEventKind::eParticipantsJoined, CoreEventKind::eParticipantsFlagged);
}
