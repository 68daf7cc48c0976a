// CCoreEventFilterSpec: which core events a listener wants. A kind (a wildcard 8, 13, 17 or 21
// takes its family) and, by kind, the setting name (9), the command id (10 to 13), the group id
// (14 to 17) and the participants that must all be in the event's set (14 to 21). A combined
// event (22) never matches as a whole.
//
// The order sorts by kind, then by what the kind is about: setting names, command ids as
// unsigned numbers, group ids, then the participant sets lexicographically.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/ZTString.h"
#include "sessioncontrol/core/CCoreEvent.h"

class CCoreEventFilterSpec {
 public:
  explicit CCoreEventFilterSpec(int32_t kind = 0) : kind(kind) {}
  CCoreEventFilterSpec(int32_t kind, int32_t id);
  // A setting's updates: kind 9.
  explicit CCoreEventFilterSpec(const ZTString& settingName);
  virtual ~CCoreEventFilterSpec() = default;
  CCoreEventFilterSpec(const CCoreEventFilterSpec&) = default;
  CCoreEventFilterSpec& operator=(const CCoreEventFilterSpec&) = default;

  bool matches(const CCoreEvent& event) const;
  bool operator<(const CCoreEventFilterSpec& other) const;
  bool operator==(const CCoreEventFilterSpec& other) const { return !(*this < other) && !(other < *this); }
  size_t hash() const;

  int32_t kind = 0;
  ParticipantSet participants;
  int32_t groupId = 0;
  ZTString settingName;
  int32_t commandId = 0;
};

struct CCoreEventFilterSpecHash {
  size_t operator()(const CCoreEventFilterSpec& spec) const { return spec.hash(); }
};
