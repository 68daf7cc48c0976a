#include "session/base/ChannelRecords.h"

#include <new>

namespace comm::mcapi {

namespace {

ZTResult expectType(ZTMemReader& reader, int32_t type) {
  uint8_t first = 0;
  ZTResult r = reader.readUInt8(first);
  if (r.isError()) return r;
  return first == type ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eBadProtocol);
}

}  // namespace

ZTResult Packet::serialize(ZTMemWriter& writer) const {
  ZTResult r = writer.writeUInt8(static_cast<uint8_t>(typeId()));
  if (!r.isError()) r = writer.writeInt32(id_);
  if (!r.isError()) r = writer.writeInt32(author_);
  if (!r.isError()) r = writer.writeUInt8(spi_);
  if (!r.isError() && data_ && data_->size() > 0) r = writer.writeBytes(data_->data(), data_->size());
  return r;
}

ZTResult Packet::deserialize(ZTMemReader& reader) {
  ZTResult r = expectType(reader, typeId());
  if (!r.isError()) r = reader.readInt32(id_);
  if (!r.isError()) r = reader.readInt32(author_);
  if (!r.isError()) r = reader.readUInt8(spi_);
  if (r.isError()) return r;
  auto data = std::shared_ptr<ZTMemBlock>(new (std::nothrow) ZTMemBlock());
  if (!data) return ZTError::eNoMemory;
  const uint32_t left = reader.remaining();
  if (left > 0) {
    ZTMemWriter writer(data);
    r = writer.copyFrom(reader, left);
    if (r.isError()) return r;
  }
  data_ = std::move(data);
  return ZTError::eNoError;
}

ZTResult EpochRecord::writeHeader(ZTMemWriter& writer, uint8_t flags) const {
  if (tag_ != 0) flags |= EpochFlag::eTag;
  ZTResult r = writer.writeUInt8(static_cast<uint8_t>(typeId()));
  if (!r.isError()) r = writer.writeUInt8(flags);
  if (!r.isError()) r = writer.writeInt32(number_);
  if (!r.isError()) r = writer.writeInt32(author_);
  if (!r.isError()) r = writer.writeInt64(timeStamp_);
  if (!r.isError() && tag_ != 0) r = writer.writeUInt64(tag_);
  return r;
}

ZTResult EpochRecord::readHeader(ZTMemReader& reader, uint8_t& flags) {
  tag_ = 0;
  ZTResult r = expectType(reader, typeId());
  if (!r.isError()) r = reader.readUInt8(flags);
  if (!r.isError()) r = reader.readInt32(number_);
  if (!r.isError()) r = reader.readInt32(author_);
  if (!r.isError()) r = reader.readInt64(timeStamp_);
  if (!r.isError() && (flags & EpochFlag::eTag)) r = reader.readUInt64(tag_);
  return r;
}

Epoch::Epoch(int32_t number, int32_t author, int64_t timeStamp, uint64_t tag, IdSet active, IdSet retired)
    : EpochRecord(number, author, timeStamp, tag), active_(std::move(active)) {
  IdSet::setDifference(retired, active_, retired_);
}

ZTResult Epoch::serialize(ZTMemWriter& writer) const {
  uint8_t flags = 0;
  if (!active_.empty()) flags |= EpochFlag::eActive;
  if (!retired_.empty()) flags |= EpochFlag::eRetired;
  ZTResult r = writeHeader(writer, flags);
  if (!r.isError() && !active_.empty()) r = session::writeIdSet(writer, active_);
  if (!r.isError() && !retired_.empty()) r = session::writeIdSet(writer, retired_);
  return r;
}

ZTResult Epoch::deserialize(ZTMemReader& reader) {
  active_.clear();
  retired_.clear();
  uint8_t flags = 0;
  ZTResult r = readHeader(reader, flags);
  if (!r.isError() && (flags & EpochFlag::eActive)) r = session::readIdSet(reader, active_);
  IdSet retired;
  if (!r.isError() && (flags & EpochFlag::eRetired)) r = session::readIdSet(reader, retired);
  if (r.isError()) return r;
  IdSet::setDifference(retired, active_, retired_);
  return ZTError::eNoError;
}

EpochDelta::EpochDelta(std::shared_ptr<const Epoch> epoch, int32_t baseNumber, SortedIdPair activeChanges,
                       SortedIdPair retiredChanges)
    : baseNumber_(baseNumber), epoch_(std::move(epoch)), active_(std::move(activeChanges)),
      retired_(std::move(retiredChanges)) {
  if (epoch_) {
    number_ = epoch_->number();
    author_ = epoch_->author();
    timeStamp_ = epoch_->timeStamp();
    tag_ = epoch_->tag();
  }
}

ZTResult EpochDelta::serialize(ZTMemWriter& writer) const {
  uint8_t flags = 0;
  if (!active_.empty()) flags |= EpochFlag::eActive;
  if (!retired_.empty()) flags |= EpochFlag::eRetired;
  ZTResult r = writeHeader(writer, flags);
  if (!r.isError()) r = writer.writeInt32(baseNumber_);
  if (!r.isError() && !active_.empty()) r = active_.serialize(writer);
  if (!r.isError() && !retired_.empty()) r = retired_.serialize(writer);
  return r;
}

ZTResult EpochDelta::deserialize(ZTMemReader& reader) {
  active_ = SortedIdPair();
  retired_ = SortedIdPair();
  epoch_.reset();
  uint8_t flags = 0;
  ZTResult r = readHeader(reader, flags);
  if (!r.isError()) r = reader.readInt32(baseNumber_);
  if (!r.isError() && (flags & EpochFlag::eActive)) r = active_.deserialize(reader);
  if (!r.isError() && (flags & EpochFlag::eRetired)) r = retired_.deserialize(reader);
  return r;
}

namespace {

SortedIdPair changes(const IdSet& now, const IdSet& before) {
  SortedIdPair pair;
  IdSet::setDifference(now, before, pair.first);
  IdSet::setDifference(before, now, pair.second);
  return pair;
}

IdSet applied(const IdSet& base, const SortedIdPair& change) {
  IdSet kept;
  IdSet::setDifference(base, change.second, kept);
  IdSet::setUnion(kept, change.first, kept);
  return kept;
}

}  // namespace

ZTResult makeDelta(const std::shared_ptr<const Epoch>& newEpoch, const std::shared_ptr<const Epoch>& base,
                   std::shared_ptr<EpochDelta>& result) {
  if (!newEpoch || !base) return ZTError::eNullPointer;
  if (base->number() >= newEpoch->number() || base->author() != newEpoch->author()) return ZTError::eVerifyFailed;
  result = std::shared_ptr<EpochDelta>(new (std::nothrow) EpochDelta(
      newEpoch, base->number(), changes(newEpoch->active(), base->active()),
      changes(newEpoch->retired(), base->retired())));
  return result ? ZTError::eNoError : ZTError::eNoMemory;
}

ZTResult applyDelta(const EpochDelta& delta, const std::shared_ptr<const Epoch>& base,
                    std::shared_ptr<Epoch>& result) {
  if (!base) return ZTError::eNullPointer;
  if (delta.baseNumber() != base->number() || delta.author() != base->author()) return ZTError::eVerifyFailed;
  result = std::shared_ptr<Epoch>(new (std::nothrow) Epoch(delta.number(), delta.author(), delta.timeStamp(),
                                                           delta.tag(), applied(base->active(), delta.activeChanges()),
                                                           applied(base->retired(), delta.retiredChanges())));
  return result ? ZTError::eNoError : ZTError::eNoMemory;
}

ZTResult readChannelRecord(ZTMemReader& reader, std::shared_ptr<ChannelRecord>& record) {
  record.reset();
  uint8_t type = 0;
  ZTResult r = reader.readUInt8(type, false);
  if (r.isError()) return r;
  std::shared_ptr<ChannelRecord> made;
  switch (type) {
    case RecordType::eEpoch:
      made = std::make_shared<Epoch>();
      break;
    case RecordType::eEpochDelta:
      made = std::make_shared<EpochDelta>();
      break;
    case RecordType::ePacket:
      made = std::make_shared<Packet>();
      break;
    default:
      return ZTError::eBadProtocol;
  }
  r = made->deserialize(reader);
  if (r.isError()) return r;
  record = std::move(made);
  return ZTError::eNoError;
}

}  // namespace comm::mcapi
