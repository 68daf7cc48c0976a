// The session, participant and server (MCS) elements of the replicated state. Each carries an
// identity that composition compares across sources and a mergeable state record (StateRecords.h).
// The byte forms depend on the level: the endpoint reads all three at level 2 and writes
// participants at level 1; the other levels are the servers'.
#pragma once

#include <array>
#include <cstdint>

#include "comm/mcapi/MCSDefinition.h"
#include "runtime/core/ZTMemBlock.h"
#include "session/dstate/StateRecords.h"
#include "session/dstate/ViewElement.h"

namespace comm::session::mcast {

class SessionProperties {
 public:
  virtual ~SessionProperties() = default;
  // Blobs compare by size only; propertyWord is not compared.
  friend bool operator==(const SessionProperties& a, const SessionProperties& b) {
    return a.blob.size() == b.blob.size() && a.mode == b.mode && a.values == b.values && a.text == b.text;
  }

  int32_t propertyWord = 0;  // copied, never serialized
  ZTMemBlock blob;
  int32_t mode = 3;
  std::array<int32_t, 8> values{};
  ZTString text;
};

class SessionElement : public dstate::ComposedViewElement<SessionElement, int64_t> {
 public:
  int64_t getKey() const override { return sessionId; }
  // Level 2 carries the id, the word, phase and topMark (20 bytes); other levels everything.
  ZTResult serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const override;
  ZTResult deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) override;
  bool sameIdentity(const SessionElement& other) const {
    return sessionId == other.sessionId && sessionWord == other.sessionWord && properties == other.properties;
  }

  int64_t sessionId = 0;
  int32_t sessionWord = 0;
  SessionProperties properties;
  SessionStateRecord state;
};

class ParticipantElement : public dstate::ComposedViewElement<ParticipantElement, int64_t> {
 public:
  ParticipantElement() = default;
  ParticipantElement(int32_t id, int32_t type) : participantId(id), participantType(type) {}
  int64_t getKey() const override { return participantId; }
  // Levels 1 and 2: 28 bytes (flags, or active), level 3: 44, above 3: the first six fields.
  ZTResult serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const override;
  ZTResult deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) override;
  bool sameIdentity(const ParticipantElement& other) const {
    return participantId == other.participantId && participantType == other.participantType;
  }

  int32_t participantId = 0;
  int32_t participantType = 0;
  ParticipantStateRecord state;
  int32_t active = 0;
};

class MCSElement : public dstate::ComposedViewElement<MCSElement, int64_t> {
 public:
  int64_t getKey() const override { return serverId; }
  // Level 1: id and load (12 bytes); 2 adds the reports and definitionB; 3 everything.
  ZTResult serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const override;
  ZTResult deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) override;
  bool sameIdentity(const MCSElement& other) const;

  // 2017 for a low bound of 0 or a high bound below it; else rangeText is the run low..high.
  ZTResult setRange(uint16_t low, uint16_t high);
  // Comma-separated numbers; their smallest and largest become the range. 2017 for an empty
  // text, a number of 0 or less, or one past the 16-bit bounds.
  ZTResult parseRange(const ZTString& text);

  // What the router, the endpoint and the group state read as the server's state: loadA
  // (0 invalid, 2 running, 3 and 4 going away).
  int32_t state() const { return load.loadA; }

  int32_t serverId = 0;
  ZTString label;
  MCSDefinition definitionA;
  MCSDefinition definitionB;
  ZTString rangeText;
  uint16_t rangeLow = 0;
  uint16_t rangeHigh = 0;
  MCSLoad load;
  int32_t reportA = 0;
  int32_t reportB = 0;
};

}  // namespace comm::session::mcast
