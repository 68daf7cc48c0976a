// The records channel traffic travels in: packets, full epochs and epoch deltas, with their byte
// forms (integers big-endian), and the delta operations between two epochs of one author.
//
// Every record is a ChannelRecord. Epochs and deltas are the channel's descriptors (type 1 and 2):
// their header is the epoch number, the author, the time stamp and the integrity tag. A packet
// (type 3) is named by its id and author and carries its data to the end of the enclosing buffer.
// Records are built on one thread and then shared read-only.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "session/base/SortedIdPair.h"

namespace comm::mcapi {

using session::IdSet;
using session::SortedIdPair;

namespace RecordType {
inline constexpr int32_t eEpoch = 1;
inline constexpr int32_t eEpochDelta = 2;
inline constexpr int32_t ePacket = 3;
}  // namespace RecordType

class ChannelRecord {
 public:
  virtual int32_t typeId() const = 0;
  virtual bool isDescriptor() const = 0;
  // The author for every record here.
  virtual int32_t secondId() const = 0;
  virtual bool flag() const = 0;
  virtual ~ChannelRecord() = default;
  virtual ZTResult serialize(ZTMemWriter& writer) const = 0;
  // A first byte other than the record's type answers 2025 before anything else is read; a short
  // buffer answers the reader's failure (2014).
  virtual ZTResult deserialize(ZTMemReader& reader) = 0;
  virtual bool isValid() const { return true; }
};

class Packet : public ChannelRecord {
 public:
  Packet() = default;
  Packet(int32_t id, int32_t author, std::shared_ptr<ZTMemBlock> data, uint8_t spi = 0)
      : id_(id), author_(author), data_(std::move(data)), spi_(spi) {}
  int32_t typeId() const override { return RecordType::ePacket; }
  bool isDescriptor() const override { return false; }
  int32_t secondId() const override { return author_; }
  bool flag() const override { return spi_ != 0; }
  ZTResult serialize(ZTMemWriter& writer) const override;
  // Everything after the SPI byte is the data (an empty block when nothing follows).
  ZTResult deserialize(ZTMemReader& reader) override;

  int32_t id() const { return id_; }
  int32_t author() const { return author_; }
  const std::shared_ptr<ZTMemBlock>& data() const { return data_; }
  uint8_t spi() const { return spi_; }

 private:
  int32_t id_ = 0;
  int32_t author_ = 0;
  std::shared_ptr<ZTMemBlock> data_;
  uint8_t spi_ = 0;
};

// The shared header of epochs and deltas.
class EpochRecord : public ChannelRecord {
 public:
  bool isDescriptor() const override { return true; }
  int32_t secondId() const override { return author_; }
  bool flag() const override { return tag_ != 0; }

  int32_t number() const { return number_; }
  int32_t author() const { return author_; }
  int64_t timeStamp() const { return timeStamp_; }
  uint64_t tag() const { return tag_; }
  bool hasTag() const { return tag_ != 0; }
  void setTag(uint64_t tag) { tag_ = tag; }

 protected:
  EpochRecord() = default;
  EpochRecord(int32_t number, int32_t author, int64_t timeStamp, uint64_t tag)
      : number_(number), author_(author), timeStamp_(timeStamp), tag_(tag) {}
  // Type byte, flags and header; `flags` gains bit 0 for a tag.
  ZTResult writeHeader(ZTMemWriter& writer, uint8_t flags) const;
  ZTResult readHeader(ZTMemReader& reader, uint8_t& flags);

  int32_t number_ = 0;
  int32_t author_ = 0;
  int64_t timeStamp_ = 0;
  uint64_t tag_ = 0;
};

namespace EpochFlag {
inline constexpr uint8_t eTag = 1;
inline constexpr uint8_t eActive = 2;
inline constexpr uint8_t eRetired = 4;
}  // namespace EpochFlag

class Epoch : public EpochRecord {
 public:
  Epoch() = default;
  // The retired set loses every id that is also active.
  Epoch(int32_t number, int32_t author, int64_t timeStamp, uint64_t tag, IdSet active, IdSet retired);
  int32_t typeId() const override { return RecordType::eEpoch; }
  ZTResult serialize(ZTMemWriter& writer) const override;
  ZTResult deserialize(ZTMemReader& reader) override;

  const IdSet& active() const { return active_; }
  const IdSet& retired() const { return retired_; }

 private:
  IdSet active_;
  IdSet retired_;
};

class EpochDelta : public EpochRecord {
 public:
  EpochDelta() = default;
  EpochDelta(std::shared_ptr<const Epoch> epoch, int32_t baseNumber, SortedIdPair activeChanges,
             SortedIdPair retiredChanges);
  int32_t typeId() const override { return RecordType::eEpochDelta; }
  ZTResult serialize(ZTMemWriter& writer) const override;
  ZTResult deserialize(ZTMemReader& reader) override;

  int32_t baseNumber() const { return baseNumber_; }
  // The full new epoch; only in memory (a delta read from bytes has none).
  const std::shared_ptr<const Epoch>& epoch() const { return epoch_; }
  // first: ids added, second: ids removed.
  const SortedIdPair& activeChanges() const { return active_; }
  const SortedIdPair& retiredChanges() const { return retired_; }

 private:
  int32_t baseNumber_ = 0;
  std::shared_ptr<const Epoch> epoch_;
  SortedIdPair active_;
  SortedIdPair retired_;
};

// 2002 for a missing epoch; 2022 unless base is older than the new epoch and of its author.
ZTResult makeDelta(const std::shared_ptr<const Epoch>& newEpoch, const std::shared_ptr<const Epoch>& base,
                   std::shared_ptr<EpochDelta>& result);
// 2002 for a missing record; 2022 unless the delta is relative to this base of its author.
ZTResult applyDelta(const EpochDelta& delta, const std::shared_ptr<const Epoch>& base,
                    std::shared_ptr<Epoch>& result);

// Reads one record of any type, chosen by its first byte (2025 for an unknown type).
ZTResult readChannelRecord(ZTMemReader& reader, std::shared_ptr<ChannelRecord>& record);

}  // namespace comm::mcapi

namespace comm::session::mcast {
using ChannelPacket = mcapi::Packet;
}
