// The mergeable state records inside the session, participant and server elements. Each field
// moves in one direction only (most rise, the low marks fall, flags gain bits): a setter that
// would move a field back answers 2005 and changes nothing, and a merge applies every setter with
// the other record's values, ignoring refusals. The neutral record starts a merge.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

namespace comm::session::mcast {

struct SessionStateRecord {
  int32_t phase = 0;
  uint16_t grade = 0;  // 0 to 15
  uint32_t lowMark = 0xFFFFFFFF;
  uint32_t highMark = 0;
  int32_t signedMark = 0;
  uint32_t topMark = 0;

  ZTResult setPhase(int32_t value);
  ZTResult setGrade(uint16_t value);
  ZTResult setLowMark(uint32_t value);
  ZTResult setHighMark(uint32_t value);
  ZTResult setSignedMark(int32_t value);
  ZTResult setTopMark(uint32_t value);
  void merge(const SessionStateRecord& other);
  // Whether merging this record would move any field of `target`.
  bool addsTo(const SessionStateRecord& target) const;
  void reset() { *this = SessionStateRecord(); }
  friend bool operator==(const SessionStateRecord&, const SessionStateRecord&) = default;
};

struct ParticipantStateRecord {
  int32_t phase = 0;
  int32_t role = 0;
  int32_t authority = 0;
  int32_t dismissed = 0;
  uint32_t lowMark = 0xFFFFFFFF;
  uint32_t highMark = 0;
  int32_t registeredValue = 0;
  uint32_t flags = 0;

  ZTResult setPhase(int32_t value);
  ZTResult setRole(int32_t value);
  ZTResult setAuthority(int32_t value);
  ZTResult setDismissed(int32_t value);
  ZTResult setLowMark(uint32_t value);
  ZTResult setHighMark(uint32_t value);
  ZTResult setRegisteredValue(int32_t value);
  // Refused when `value` lacks a bit already set.
  ZTResult setFlags(uint32_t value);
  void merge(const ParticipantStateRecord& other);
  // registeredValue alone never adds.
  bool addsTo(const ParticipantStateRecord& target) const;
  void reset() { *this = ParticipantStateRecord(); }
  friend bool operator==(const ParticipantStateRecord&, const ParticipantStateRecord&) = default;
};

// A server's load pair; both rise.
struct MCSLoad {
  int32_t loadA = 0;
  uint32_t loadB = 0;

  ZTResult setLoadA(int32_t value);
  ZTResult setLoadB(uint32_t value);
  void merge(const MCSLoad& other);
  bool addsTo(const MCSLoad& target) const;
  void reset() { *this = MCSLoad(); }
  friend bool operator==(const MCSLoad&, const MCSLoad&) = default;
};

}  // namespace comm::session::mcast
