// The packet mappers of one element type: PacketMapper keeps which packet of the channel's epoch
// carries which keys, so a change republishes only the packets it touches (and fills them up
// from partly filled ones); PacketOutputMapper publishes an output's changed keys with it, and
// PacketInputMapper reads another participant's state channel into an input's view.
//
// A packet is the element header and at most the element limit of elements in key order. Every
// count read from a packet is checked by the element reads themselves: nothing is reserved by
// it. Agent thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <queue>
#include <utility>
#include <vector>

#include "comm/logging/CommLog.h"
#include "comm/logging/LogTag.h"
#include "session/dstate/BasePacketMapper.h"
#include "session/dstate/ViewElement.h"
#include "session/dstate/ViewInputs.h"
#include "session/dstate/ViewOutputs.h"
#include "session/base/SetHelpers.h"

namespace comm::session::mcast::dstate {

struct PacketConfig {
  int32_t level = 0;
  uint16_t version = 0;
  uint32_t elementLimit = 1;
};

// packetKeys_ is the master record: taking a packet out of it goes together with listing the
// packet as removed, or with having seen it leave the epoch. keyPackets_ is the reverse index and
// is filled by publishing only.
template <class E>
class PacketMapper : public BasePacketMapper {
 public:
  using Key = typename E::Key;

  // A limit of 0 is raised to 1, because with 0 the loop in publishKeys() would take empty batches
  // and never end.
  PacketMapper(std::shared_ptr<IStateChannelService> service, std::shared_ptr<ViewProcessingStats> stats,
               types::ChannelUUId channel, const PacketConfig& config, pal::Clock* clock = nullptr)
      : BasePacketMapper(std::move(service), std::move(stats), channel, config.level, config.version, clock),
        limit_(config.elementLimit ? config.elementLimit : 1) {}

  // Republishes the packets of the changed keys; the first failure, the epoch still published.
  ZTResult publishKeys(const ComposedView<E>& view, const KeySet<E>& changed);
  // Reads the packets added since the last pull and drops the keys of the removed ones.
  ZTResult pullKeys(ComposedView<E>& view, KeySet<E>& changed);

  // An override must add the key of the element it read to `keys`; pullKeys() later uses that
  // record to know what to drop when the packet disappears.
  virtual ZTResult readElement(ComposedView<E>& view, KeySet<E>& keys, ZTMemReader& reader, uint16_t version);
  // 2022 when the view lacks a key of the batch.
  virtual ZTResult writeElements(const ComposedView<E>& view, const KeySet<E>& keys, ZTMemWriter& writer);

  const std::map<Key, int32_t>& keyPackets() const { return keyPackets_; }
  const std::map<int32_t, KeySet<E>>& packetKeys() const { return packetKeys_; }
  uint32_t elementLimit() const { return limit_; }

 private:
  using Partial = std::pair<uint32_t, int32_t>;  // element count, packet id; smallest on top
  ZTResult writePacket(const ComposedView<E>& view, const KeySet<E>& batch, IdSet& added);
  void refill(KeySet<E>& batch, KeySet<E>& rest, IdSet& removed);
  ZTResult readPacket(ComposedView<E>& view, int32_t packetId, KeySet<E>& changed);

  uint32_t limit_;
  std::map<Key, int32_t> keyPackets_;
  std::map<int32_t, KeySet<E>> packetKeys_;
  // May hold entries of packets replaced since, as a priority queue cannot erase from its middle;
  // refill() skips them when they surface.
  std::priority_queue<Partial, std::vector<Partial>, std::greater<Partial>> partial_;
};

template <class E>
ZTResult PacketMapper<E>::publishKeys(const ComposedView<E>& view, const KeySet<E>& changed) {
  KeySet<E> rest;
  IdSet added;
  IdSet removed;
  // Take a limit of 3, packet 7 with keys {1, 2, 3} and packet 8 with {4}. If key 2 changed, {1,
  // 2, 3} is written anew, 7 is removed and 8 stays. If key 2 has left the view, {1, 3} remains,
  // refill() adds 4 from packet 8, and one new packet replaces both 7 and 8.
  for (const Key& key : changed) {
    auto mapped = keyPackets_.find(key);
    if (mapped != keyPackets_.end()) {
      // The record may be gone already: when two changed keys share a packet, the first one takes
      // the record out and the second finds only its stale index entry. Their neighbours are in
      // `rest` by then.
      auto record = packetKeys_.find(mapped->second);
      if (record != packetKeys_.end()) {
        KeySet<E>::setUnion(rest, record->second, rest);
        removed.insert(record->first);
        packetKeys_.erase(record);
      }
    }
    if (view.contains(key)) {
      rest.insert(key);
    } else {
      keyPackets_.erase(key);
      // The union above may have brought this key back along with its old neighbours; left in
      // `rest`, it would make writeElements() fail for the whole batch.
      rest.erase(key);
    }
  }
  ZTResult kept = ZTError::eNoError;
  while (!rest.empty()) {
    const size_t take = std::min<size_t>(limit_, rest.size());
    std::vector<Key> first(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take));
    KeySet<E> batch = KeySet<E>::fromUnsorted(first);
    KeySet<E>::setDifference(rest, batch, rest);
    // This can push keys back into `rest`, for which the loop goes round again. A batch stays
    // below the limit only when both `rest` and partial_ have run out, so just the last one of a
    // call can be short.
    refill(batch, rest, removed);
    const ZTResult r = writePacket(view, batch, added);
    if (r.isError() && !kept.isError()) kept = r;
  }
  // Additions and removals go out in one call, so a key that moved to another packet is not
  // missing in between.
  const ZTResult published = publish(added, removed);
  return kept.isError() ? kept : published;
}

template <class E>
void PacketMapper<E>::refill(KeySet<E>& batch, KeySet<E>& rest, IdSet& removed) {
  while (batch.size() < limit_ && !partial_.empty()) {
    // The smallest packet comes first, as it costs the fewest repeated elements. With a limit of
    // 4, a batch of 3 and a partial packet of 2, one key fills the batch and the other goes to
    // `rest`.
    const Partial top = partial_.top();
    partial_.pop();
    auto record = packetKeys_.find(top.second);
    if (record == packetKeys_.end()) continue;  // republished since
    for (const Key& key : record->second) {
      if (batch.size() < limit_)
        batch.insert(key);
      else
        rest.insert(key);
    }
    removed.insert(record->first);
    packetKeys_.erase(record);
  }
}

template <class E>
ZTResult PacketMapper<E>::writePacket(const ComposedView<E>& view, const KeySet<E>& batch, IdSet& added) {
  std::shared_ptr<ZTMemBlock> block(new (std::nothrow) ZTMemBlock());
  if (!block) return ZTError::eNoMemory;
  ZTMemWriter writer(block);
  ZTResult r = writeHeader(writer, static_cast<uint16_t>(batch.size()));
  if (!r.isError()) r = writeElements(view, batch, writer);
  if (r.isError()) return r;
  std::shared_ptr<ChannelPacket> packet;
  r = createPacket(block, packet);
  if (r.isError()) return r;
  // The records change only once the packet exists, so a failed write leaves no id of a packet
  // that was never made. Assigning keyPackets_ also overwrites the stale entries of keys that
  // moved.
  added.insert(packet->id());
  for (const Key& key : batch) keyPackets_[key] = packet->id();
  packetKeys_[packet->id()] = batch;
  if (batch.size() < limit_) partial_.push({static_cast<uint32_t>(batch.size()), packet->id()});
  return ZTError::eNoError;
}

template <class E>
ZTResult PacketMapper<E>::writeElements(const ComposedView<E>& view, const KeySet<E>& keys, ZTMemWriter& writer) {
  const std::shared_ptr<ComposedView<E>> subset = view.subset(keys);
  if (!subset) return ZTError::eNoMemory;
  // Checked before the first element is written, because the header already states the size of the
  // whole batch.
  if (subset->size() < keys.size()) return ZTError::eVerifyFailed;
  const SerializationContext context{kind(), version(), static_cast<int32_t>(limit_)};
  for (const auto& entry : subset->entries()) {
    const ZTResult r = entry.second->serialize(writer, context);
    if (r.isError()) return r;
  }
  return ZTError::eNoError;
}

template <class E>
ZTResult PacketMapper<E>::pullKeys(ComposedView<E>& view, KeySet<E>& changed) {
  // Fetched ahead of receive(), since the difference between the earlier epoch and the new one
  // decides what is read and what is dropped. Without an earlier epoch every packet counts as
  // added.
  const std::shared_ptr<SetSync> previous = currentSync();
  std::shared_ptr<SetSync> next;
  const ZTResult received = receive(next);
  if (received.isError() || !next) return received;
  IdSet before;
  IdSet after;
  if (previous)
    for (const auto& entry : previous->packets()) before.insert(entry.first);
  for (const auto& entry : next->packets()) after.insert(entry.first);
  IdSet added;
  IdSet removed;
  // With packets {3, 4} before and {4, 6} after, only 6 is read and only 3 is dropped; 4 is not
  // read again.
  diffMembers(before, after, added, removed);
  ZTResult kept = ZTError::eNoError;
  // Added packets are read before removed ones are dropped. A key that moved from packet 3 to
  // packet 6 is then already in `changed` and survives; in the other order its element would be
  // erased and replaced by a new object.
  for (int32_t id : added) {
    const ZTResult r = readPacket(view, id, changed);
    if (r.isError() && !kept.isError()) kept = r;
  }
  for (int32_t id : removed) {
    auto record = packetKeys_.find(id);
    if (record == packetKeys_.end()) continue;
    for (const Key& key : record->second) {
      if (changed.contains(key)) continue;  // an added packet of this pull carries it now
      view.erase(key);
      changed.insert(key);
    }
    packetKeys_.erase(record);
  }
  return kept;
}

template <class E>
ZTResult PacketMapper<E>::readPacket(ComposedView<E>& view, int32_t packetId, KeySet<E>& changed) {
  std::shared_ptr<const ChannelPacket> packet;
  ZTResult r = lookup(packetId, packet);
  if (r.isError()) return r;
  if (!packet->data()) return ZTError::eNullPointer;
  ZTMemReader reader(std::shared_ptr<const ZTMemBlock>(packet->data()));
  uint32_t count = 0;
  uint16_t version = 0;
  r = readHeader(reader, count, version);
  if (r.isError()) return r;
  // The record is created before the elements are read, so keys taken in ahead of a failure are
  // remembered, reported as changed and dropped with the packet later.
  KeySet<E>& keys = packetKeys_[packetId];
  for (uint32_t i = 0; i < count && !r.isError(); ++i) r = readElement(view, keys, reader, version);
  // Bytes left after the last counted element make the packet invalid, although the elements read
  // so far stay in the view.
  if (!r.isError() && reader.remaining() != 0) r = ZTError::eBadProtocol;
  KeySet<E>::setUnion(changed, keys, changed);
  return r;
}

template <class E>
ZTResult PacketMapper<E>::readElement(ComposedView<E>& view, KeySet<E>& keys, ZTMemReader& reader, uint16_t version) {
  E element;
  // Reading into a temporary keeps a broken record from spoiling the element already held. On
  // success a held element is assigned in place, so those sharing its pointer see the new values.
  if (element.deserialize(reader, SerializationContext{kind(), version, 1}).isError()) return ZTError::eBadProtocol;
  const Key key = element.getKey();
  if (const std::shared_ptr<E> held = view.find(key)) {
    *held = element;
  } else {
    std::shared_ptr<E> stored(new (std::nothrow) E(element));
    if (!stored) return ZTError::eNoMemory;
    const ZTResult r = view.insert(stored);
    if (r.isError()) return r;
  }
  keys.insert(key);
  return ZTError::eNoError;
}

template <class E>
class PacketOutputMapper : public ComposedViewOutputMapper<E> {
 public:
  PacketOutputMapper(std::shared_ptr<IStateChannelService> service, std::shared_ptr<ViewProcessingStats> stats,
                     types::ChannelUUId channel, const PacketConfig& config,
                     std::shared_ptr<logging::deprecated::MCLogTag> logTag, pal::Clock* clock = nullptr)
      : mapper_(std::move(service), std::move(stats), channel, config, clock), logTag_(std::move(logTag)) {}

  void setVersion(uint16_t version) override { mapper_.raiseVersion(version); }
  ZTResult _push(const ComposedView<E>& view, const KeySet<E>& keys) override {
    const ZTResult r = mapper_.publishKeys(view, keys);
    if (r.isError() && logTag_)
      logging::logResult(r, ZTLogLevel::eError, *logTag_,
                         u"PacketOutputMapper::_push: failed to publish packets on channel %d:%d",
                         mapper_.channel().author, mapper_.channel().channel);
    return r;
  }
  PacketMapper<E>& mapper() { return mapper_; }

 private:
  PacketMapper<E> mapper_;
  std::shared_ptr<logging::deprecated::MCLogTag> logTag_;
};

template <class E>
class PacketInputMapper : public ComposedViewInputMapper<E> {
 public:
  // Read at `level`, one element per record; subscribe() ties the channel's arrivals to this
  // mapper's net.
  PacketInputMapper(std::shared_ptr<IStateChannelService> service, std::shared_ptr<ViewProcessingStats> stats,
                    types::ChannelUUId channel, int32_t level, std::shared_ptr<logging::deprecated::MCLogTag> logTag,
                    pal::Clock* clock = nullptr)
      : service_(service),
        mapper_(std::move(service), std::move(stats), channel, PacketConfig{level, 0, 1}, clock),
        logTag_(std::move(logTag)) {}

  // The service's answer; 2007 without a service.
  ZTResult subscribe() {
    if (!service_) return ZTError::eNotInitialized;
    return service_->subscribe(mapper_.channel(), this->net().createTarget());
  }
  void rearm() override { armed_ = true; }
  ZTResult _pull(ComposedView<E>& view, KeySet<E>& changed) override {
    if (!armed_) return ZTError::eNoError;
    // Cleared before the pull, so each arming allows one attempt: further calls, even after a
    // failure, do nothing until rearm().
    armed_ = false;
    const ZTResult r = mapper_.pullKeys(view, changed);
    if (r.isError() && logTag_)
      logging::logResult(r, ZTLogLevel::eError, *logTag_,
                         u"PacketInputMapper::_pull: failed to pull on SetSync for channel %d:%d",
                         mapper_.channel().author, mapper_.channel().channel);
    return r;
  }
  PacketMapper<E>& mapper() { return mapper_; }

 private:
  // Must stay declared ahead of mapper_: the constructor copies the service here and then moves it
  // into the mapper, and the reverse order would leave this pointer null.
  std::shared_ptr<IStateChannelService> service_;
  PacketMapper<E> mapper_;
  std::shared_ptr<logging::deprecated::MCLogTag> logTag_;
  // Starts true so that the first pull goes through without a rearm().
  bool armed_ = true;
};

}  // namespace comm::session::mcast::dstate
