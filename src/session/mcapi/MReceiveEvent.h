// MReceiveEvent: what a session's receive hands out, one record per channel event, and its byte
// form (integers big-endian): the kind byte, the channel id as one 64-bit value (author in the
// upper half), then the kind's fields.
//
//   0 result          code, then an empty message string (read: the code only)
//   1 epoch           epoch number, removed ids, added ids (each set a count and the ids)
//   2 new packet      packet id
//   3 packet          author, data (4-byte length, bytes)
//   4 value, result   a 32-bit value, then a result as for kind 0
//   5 slotted packet  author, slot number, data
//
// Only kinds 1, 2, 3 and 5 are made by this system; 0 and 4 are read and written for peers that
// send them. Records are made on one thread and then shared read-only.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "session/base/SessionIds.h"
#include "session/base/SortedVectorSet.h"

namespace comm::mcapi {

using session::IdSet;

namespace ReceiveEventKind {
inline constexpr uint8_t eResult = 0;
inline constexpr uint8_t eEpoch = 1;
inline constexpr uint8_t eNewPacket = 2;
inline constexpr uint8_t ePacket = 3;
inline constexpr uint8_t eValueResult = 4;
inline constexpr uint8_t eSlottedPacket = 5;
}  // namespace ReceiveEventKind

class MReceiveEvent {
 public:
  virtual ~MReceiveEvent() = default;
  uint8_t kind() const { return kind_; }
  const types::ChannelUUId& channel() const { return channel_; }

  ZTResult serialize(ZTMemWriter& writer) const;
  // Reads the kind byte again: 2026 for a kind other than this record's.
  ZTResult deserialize(ZTMemReader& reader);
  // Peeks the kind, makes the record of that kind and lets it read itself; 2026 for a kind
  // outside 0 to 5. Nothing is handed out on a failure.
  static ZTResult fromBytes(ZTMemReader& reader, std::shared_ptr<MReceiveEvent>& out);

 protected:
  MReceiveEvent(uint8_t kind, types::ChannelUUId channel) : kind_(kind), channel_(channel) {}
  virtual ZTResult writeBody(ZTMemWriter& writer) const = 0;
  virtual ZTResult readBody(ZTMemReader& reader) = 0;

 private:
  uint8_t kind_;
  types::ChannelUUId channel_;
};

class MResultEvent : public MReceiveEvent {
 public:
  explicit MResultEvent(types::ChannelUUId channel = {}, ZTResultCode code = ZTError::eNoError)
      : MReceiveEvent(ReceiveEventKind::eResult, channel), code_(code) {}
  ZTResultCode code() const { return code_; }

 protected:
  ZTResult writeBody(ZTMemWriter& writer) const override;
  ZTResult readBody(ZTMemReader& reader) override;

 private:
  ZTResultCode code_;
};

class MEpochEvent : public MReceiveEvent {
 public:
  MEpochEvent(types::ChannelUUId channel = {}, int32_t epoch = 0, IdSet removed = {}, IdSet added = {})
      : MReceiveEvent(ReceiveEventKind::eEpoch, channel),
        epoch_(epoch),
        removed_(std::move(removed)),
        added_(std::move(added)) {}
  int32_t epoch() const { return epoch_; }
  const IdSet& removed() const { return removed_; }
  const IdSet& added() const { return added_; }

 protected:
  ZTResult writeBody(ZTMemWriter& writer) const override;
  ZTResult readBody(ZTMemReader& reader) override;

 private:
  int32_t epoch_;
  IdSet removed_;
  IdSet added_;
};

class MNewPacketEvent : public MReceiveEvent {
 public:
  explicit MNewPacketEvent(types::ChannelUUId channel = {}, int32_t packetId = 0)
      : MReceiveEvent(ReceiveEventKind::eNewPacket, channel), packetId_(packetId) {}
  int32_t packetId() const { return packetId_; }

 protected:
  ZTResult writeBody(ZTMemWriter& writer) const override;
  ZTResult readBody(ZTMemReader& reader) override;

 private:
  int32_t packetId_;
};

// Kinds 3 and 5: a packet's data as the application sees it. Writing one without data answers
// 2002.
class MPacketEvent : public MReceiveEvent {
 public:
  explicit MPacketEvent(types::ChannelUUId channel = {}, int32_t author = 0, ZTMemBlockPtr data = nullptr)
      : MReceiveEvent(ReceiveEventKind::ePacket, channel), author_(author), data_(std::move(data)) {}
  int32_t author() const { return author_; }
  const ZTMemBlockPtr& data() const { return data_; }

 protected:
  MPacketEvent(uint8_t kind, types::ChannelUUId channel, int32_t author, ZTMemBlockPtr data)
      : MReceiveEvent(kind, channel), author_(author), data_(std::move(data)) {}
  ZTResult writeBody(ZTMemWriter& writer) const override;
  ZTResult readBody(ZTMemReader& reader) override;
  ZTResult writeData(ZTMemWriter& writer) const;
  ZTResult readData(ZTMemReader& reader);
  void setAuthor(int32_t author) { author_ = author; }

 private:
  int32_t author_;
  ZTMemBlockPtr data_;
};

class MValueResultEvent : public MReceiveEvent {
 public:
  explicit MValueResultEvent(types::ChannelUUId channel = {}, int32_t value = 0, ZTResultCode code = ZTError::eNoError)
      : MReceiveEvent(ReceiveEventKind::eValueResult, channel), value_(value), code_(code) {}
  int32_t value() const { return value_; }
  ZTResultCode code() const { return code_; }

 protected:
  ZTResult writeBody(ZTMemWriter& writer) const override;
  ZTResult readBody(ZTMemReader& reader) override;

 private:
  int32_t value_;
  ZTResultCode code_;
};

class MSlottedPacketEvent : public MPacketEvent {
 public:
  explicit MSlottedPacketEvent(types::ChannelUUId channel = {}, int32_t author = 0, int32_t slot = 0,
                               ZTMemBlockPtr data = nullptr)
      : MPacketEvent(ReceiveEventKind::eSlottedPacket, channel, author, std::move(data)), slot_(slot) {}
  int32_t slot() const { return slot_; }

 protected:
  ZTResult writeBody(ZTMemWriter& writer) const override;
  ZTResult readBody(ZTMemReader& reader) override;

 private:
  int32_t slot_;
};

}  // namespace comm::mcapi
