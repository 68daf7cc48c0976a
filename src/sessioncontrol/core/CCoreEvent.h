// CCoreEvent: one thing that happened in a support session, as the core reports it. A container
// with "Kind" and the one payload member of its kind, so it copies, serialises and crosses
// processes like any container:
//
//   kinds 1-7   session events, no payload          kind 9   "Update" {Name, Value, Participant}
//   kinds 10-11 "PublishedInfo" {Command, Publisher, Data}    kind 12  "Command" (the id)
//   kinds 14-16 "Members" {GroupId, Members}         kinds 18-20 "Participants" (id set)
//   kind 22     "Events": the combined events, each a whole event, the filter's own one last
//
// Kinds 8, 13, 17 and 21 are the families' wildcards and appear only in filter specs.
// Accessors never fail the caller: a missing or mistyped member is logged as a warning and the
// empty value answered.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTString.h"

using ParticipantSet = std::set<int32_t>;

namespace CoreEventKind {
inline constexpr int32_t eSessionJoinStarted = 1;
inline constexpr int32_t eAuthenticationSucceeded = 2;
inline constexpr int32_t eAuthenticationFailed = 3;
inline constexpr int32_t eSessionStatus1 = 4;
inline constexpr int32_t eSessionStatus2 = 5;
inline constexpr int32_t eFatalError = 6;
inline constexpr int32_t eEndpointSecStatus2 = 7;
inline constexpr int32_t eAnySessionEvent = 8;
inline constexpr int32_t eSettingUpdate = 9;
inline constexpr int32_t eSharedCommandReceived = 10;
inline constexpr int32_t eSharedCommandStatus = 11;
inline constexpr int32_t eSharedCommandTimeout = 12;
inline constexpr int32_t eAnySharedCommandEvent = 13;
inline constexpr int32_t eGroupMembers = 14;
inline constexpr int32_t eGroupMembersAdded = 15;
inline constexpr int32_t eGroupMembersRemoved = 16;
inline constexpr int32_t eAnyGroupEvent = 17;
inline constexpr int32_t eParticipantsJoined = 18;
inline constexpr int32_t eParticipantsLeft = 19;
inline constexpr int32_t eParticipantsFlagged = 20;
inline constexpr int32_t eAnyParticipantsEvent = 21;
inline constexpr int32_t eCombinedEvents = 22;
}  // namespace CoreEventKind

inline bool coreKindIn(int32_t kind, int32_t first, int32_t last) { return kind >= first && kind <= last; }

// The "Update" payload of kind 9.
class CCoreSettingUpdate : public ZTContainer {
 public:
  CCoreSettingUpdate() = default;
  CCoreSettingUpdate(const ZTString& name, int32_t participant, const ZTContainer& value);
  explicit CCoreSettingUpdate(const ZTContainer& other) : ZTContainer(other) {}
  ZTString getName() const;
  void setName(const ZTString& name);
  bool hasName() const;
  ZTContainer getValue() const;
  void setValue(const ZTContainer& value);
  int32_t getParticipant() const;
  void setParticipant(int32_t participant);
};

// The "PublishedInfo" payload of kinds 10 and 11.
class CCorePublishedInfo : public ZTContainer {
 public:
  CCorePublishedInfo() = default;
  CCorePublishedInfo(int32_t command, int32_t publisher, const ZTContainer& data);
  explicit CCorePublishedInfo(const ZTContainer& other) : ZTContainer(other) {}
  int32_t getCommand() const;
  void setCommand(int32_t command);
  bool hasCommand() const;
  int32_t getPublisher() const;
  void setPublisher(int32_t publisher);
  ZTContainer getData() const;
  void setData(const ZTContainer& data);
};

// The "Members" payload of kinds 14 to 16.
class CCoreGroupMembers : public ZTContainer {
 public:
  CCoreGroupMembers() = default;
  CCoreGroupMembers(int32_t groupId, const ParticipantSet& members);
  explicit CCoreGroupMembers(const ZTContainer& other) : ZTContainer(other) {}
  int32_t getGroupId() const;
  void setGroupId(int32_t groupId);
  ParticipantSet getMembers() const;
  void setMembers(const ParticipantSet& members);
  bool hasMembers() const;
};

class CCoreEvent : public ZTContainer {
 public:
  // An event without "Kind": what a filter holds when it holds nothing.
  CCoreEvent() = default;
  // Copies every member: a received container becomes an event again.
  explicit CCoreEvent(const ZTContainer& other) : ZTContainer(other) {}
  // Kinds 1 to 7.
  explicit CCoreEvent(int32_t kind);
  // Kind 9.
  explicit CCoreEvent(const CCoreSettingUpdate& update);
  // Kinds 10 and 11.
  CCoreEvent(int32_t kind, const CCorePublishedInfo& info);
  // Kind 12.
  static CCoreEvent commandTimeout(int32_t command);
  // Kinds 14 to 16.
  CCoreEvent(int32_t kind, const CCoreGroupMembers& members);
  // Kinds 18 to 20.
  CCoreEvent(int32_t kind, const ParticipantSet& participants);
  // Kind 22.
  explicit CCoreEvent(const std::vector<ZTContainer>& events);

  int32_t getKind() const;
  bool hasKind() const;
  ParticipantSet getParticipants() const;
  CCoreGroupMembers getMembers() const;
  CCoreSettingUpdate getUpdate() const;
  int32_t getCommand() const;
  CCorePublishedInfo getPublishedInfo() const;
  std::vector<ZTContainer> getEvents() const;

  bool hasParticipants() const;
  bool hasMembers() const;
  bool hasUpdate() const;
  bool hasPublishedInfo() const;
  bool hasCommand() const;

  bool isSessionEvent() const;
  bool isGroupEvent() const;
  bool isSharedCommandEvent() const;
  bool isParticipantsEvent() const;
};

// Reads that log a failure as a warning at the caller's file and answer the empty value.
namespace corepayload {
int32_t readInt32(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn);
int64_t readInt64(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn);
bool readBool(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn);
ZTString readString(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn);
ZTMemBlock readBlock(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn);
ZTContainer readContainer(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line,
                          const char* fn);
ParticipantSet readSet(const ZTContainer& c, const char16_t* key, const char16_t* file, int32_t line, const char* fn);
bool has(const ZTContainer& c, const char16_t* key);
}  // namespace corepayload
