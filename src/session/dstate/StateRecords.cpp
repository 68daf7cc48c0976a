/*
 * Keeps the session, participant and server load records, whose fields each move one way. Setters
 * pass through raiseTo or lowerTo, except the flags setter, which tests bits itself. merge feeds
 * another record's fields through those same setters, so a merged value obeys the same limits as
 * one set directly. addsTo compares two records without changing either. A new field therefore
 * needs its setter, its line in merge and a decision about addsTo.
 */
#include "session/dstate/StateRecords.h"

namespace comm::session::mcast {

namespace {

template <class T>
ZTResult raiseTo(T& field, T value) {
  // An equal value passes, so repeating a set succeeds: at 3, another 3 is accepted and 2 is
  // refused. Signed fields start at 0, so a negative value is refused from the outset.
  if (value < field) return ZTError::eBadParameter;
  field = value;
  return ZTError::eNoError;
}

ZTResult lowerTo(uint32_t& field, uint32_t value) {
  // Low marks start at 0xFFFFFFFF, so the first real value is accepted, and merging a record that
  // never had one cannot disturb a mark already lowered.
  if (value > field) return ZTError::eBadParameter;
  field = value;
  return ZTError::eNoError;
}

}  // namespace

ZTResult SessionStateRecord::setPhase(int32_t value) { return raiseTo(phase, value); }
ZTResult SessionStateRecord::setGrade(uint16_t value) {
  // The range is checked before the raise because grade cannot come down again: a stored 20 would
  // block every valid grade after it.
  if (value > 15) return ZTError::eBadParameter;
  return raiseTo(grade, value);
}
ZTResult SessionStateRecord::setLowMark(uint32_t value) { return lowerTo(lowMark, value); }
ZTResult SessionStateRecord::setHighMark(uint32_t value) { return raiseTo(highMark, value); }
ZTResult SessionStateRecord::setSignedMark(int32_t value) { return raiseTo(signedMark, value); }
ZTResult SessionStateRecord::setTopMark(uint32_t value) { return raiseTo(topMark, value); }

// Fields are settled independently: phase 2 with lowMark 50, merging phase 1 with lowMark 40, ends
// at phase 2 and lowMark 40.
void SessionStateRecord::merge(const SessionStateRecord& other) {
  setPhase(other.phase);
  setGrade(other.grade);
  setLowMark(other.lowMark);
  setHighMark(other.highMark);
  setSignedMark(other.signedMark);
  setTopMark(other.topMark);
}

bool SessionStateRecord::addsTo(const SessionStateRecord& target) const {
  // The comparisons are strict, so equal records add nothing. lowMark is tested the other way
  // round because there the smaller value is the advance.
  return target.phase < phase || target.grade < grade || lowMark < target.lowMark || target.highMark < highMark ||
         target.signedMark < signedMark || target.topMark < topMark;
}

ZTResult ParticipantStateRecord::setPhase(int32_t value) { return raiseTo(phase, value); }
ZTResult ParticipantStateRecord::setRole(int32_t value) { return raiseTo(role, value); }
ZTResult ParticipantStateRecord::setAuthority(int32_t value) { return raiseTo(authority, value); }
ZTResult ParticipantStateRecord::setDismissed(int32_t value) { return raiseTo(dismissed, value); }
ZTResult ParticipantStateRecord::setLowMark(uint32_t value) { return lowerTo(lowMark, value); }
ZTResult ParticipantStateRecord::setHighMark(uint32_t value) { return raiseTo(highMark, value); }
ZTResult ParticipantStateRecord::setRegisteredValue(int32_t value) { return raiseTo(registeredValue, value); }
ZTResult ParticipantStateRecord::setFlags(uint32_t value) {
  if ((value & flags) != flags) return ZTError::eBadParameter;
  flags = value;
  return ZTError::eNoError;
}

void ParticipantStateRecord::merge(const ParticipantStateRecord& other) {
  setPhase(other.phase);
  setRole(other.role);
  setAuthority(other.authority);
  setDismissed(other.dismissed);
  setLowMark(other.lowMark);
  setHighMark(other.highMark);
  setRegisteredValue(other.registeredValue);
  setFlags(other.flags);
}

bool ParticipantStateRecord::addsTo(const ParticipantStateRecord& target) const {
  return target.phase < phase || target.role < role || target.authority < authority || target.dismissed < dismissed ||
         lowMark < target.lowMark || target.highMark < highMark || (flags & ~target.flags) != 0;
}

ZTResult MCSLoad::setLoadA(int32_t value) { return raiseTo(loadA, value); }
ZTResult MCSLoad::setLoadB(uint32_t value) { return raiseTo(loadB, value); }

void MCSLoad::merge(const MCSLoad& other) {
  setLoadA(other.loadA);
  setLoadB(other.loadB);
}

// One higher half is enough: 5 and 1 add to a target of 3 and 9, and the merge leaves 5 and 9, a
// pair neither side held.
bool MCSLoad::addsTo(const MCSLoad& target) const { return target.loadA < loadA || target.loadB < loadB; }

}  // namespace comm::session::mcast
