#include "session/mcast/UserPool.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast {

UserPool::UserPool(routing::mcast::MCastEngine& engine) : engine_(engine), cursor_(others_.end()) {}

ZTResult UserPool::makePeer(std::unique_ptr<UserPeer>& out) {
  routing::mcast::EngineFactory* factory = engine_.factory();
  const int32_t number = factory ? factory->nextNumber() : 0;
  out.reset(new (std::nothrow) UserPeer(engine_, times_));
  ZTResult result = out ? out->init(number) : ZTResult(ZTError::eNoMemory);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_init: failed to initialize instance for user-peer %d",
                       number);
    out.reset();
  }
  return result;
}

ZTResult UserPool::init() {
  if (!times_) times_.reset(new (std::nothrow) routing::mcast::UserPeerTimes());
  if (!times_) return ZTError::eNoMemory;
  return makePeer(primary_);
}

ZTResult UserPool::setPrimaryParticipantId(int32_t id) {
  if (primaryId_ != 0 || others_.count(id) != 0) return ZTError::eExists;
  if (!primary_) return ZTError::eNotInitialized;
  primaryId_ = id;
  primary_->setParticipantId(id);
  return ZTError::eNoError;
}

ZTResult UserPool::addParticipant(int32_t id) {
  if (id == primaryId_ || others_.count(id) != 0) return ZTError::eExists;
  const bool atEnd = cursor_ == others_.end();
  std::unique_ptr<UserPeer> peer;
  ZTResult result = makePeer(peer);
  if (result.isError()) return result;
  peer->setParticipantId(id);
  others_.emplace(id, std::move(peer));
  if (atEnd) cursor_ = others_.begin();
  return ZTError::eNoError;
}

ZTResult UserPool::getUserPeer(int32_t id, UserPeer*& out) const {
  if (primary_ && id == primaryId_) {
    out = primary_.get();
    return ZTError::eNoError;
  }
  auto at = others_.find(id);
  if (at == others_.end()) return ZTError::eNotFound;
  out = at->second.get();
  return ZTError::eNoError;
}

int32_t UserPool::nextParticipantId() {
  if (others_.empty()) return primaryId_;
  if (cursor_ == others_.end()) cursor_ = others_.begin();
  const int32_t id = cursor_->first;
  if (++cursor_ == others_.end()) cursor_ = others_.begin();
  return id;
}

UserPeer* UserPool::nextUserPeer() {
  if (others_.empty()) return primary_.get();
  if (cursor_ == others_.end()) cursor_ = others_.begin();
  UserPeer* peer = cursor_->second.get();
  if (++cursor_ == others_.end()) cursor_ = others_.begin();
  return peer;
}

std::vector<int32_t> UserPool::participantIds() const {
  std::vector<int32_t> ids;
  if (primaryId_ != 0) ids.push_back(primaryId_);
  for (const auto& [id, peer] : others_) ids.push_back(id);
  return ids;
}

EpochPublisher::EpochPublisher(UserPeer& peer, AdjustedTime* clock)
    : peer_(peer), clock_(clock ? clock : &AdjustedTime::instance()) {}

std::shared_ptr<mcapi::Packet> EpochPublisher::makePacket(const ChannelUUId& channel,
                                                          std::shared_ptr<ZTMemBlock> data) {
  auto packet = std::make_shared<mcapi::Packet>(peer_.nextSequenceNumber(), peer_.participantId(),
                                                      std::move(data), 0);
  channels_[channel].pending[packet->id()] = packet;
  return packet;
}

ZTResult EpochPublisher::makeEpoch(const ChannelUUId& channel, const session::IdSet& active,
                                   std::shared_ptr<const mcapi::Epoch>& out) {
  if (peer_.participantId() == 0) return ZTError::ePreconditionFailed;
  ChannelEntry& entry = channels_[channel];
  ++entry.counter;
  out.reset(new (std::nothrow) mcapi::Epoch(entry.counter, peer_.participantId(),
                                            clock_->now(TimeUnit::eMilliseconds), 0, active, session::IdSet()));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult EpochPublisher::epochFromChanges(const ChannelUUId& channel, const session::IdSet& added,
                                          const session::IdSet& removed, std::shared_ptr<const mcapi::Epoch>& out) {
  session::IdSet active = added;
  auto at = channels_.find(channel);
  if (at != channels_.end() && at->second.last) {
    session::IdSet kept;
    session::IdSet::setDifference(at->second.last->active(), removed, kept);
    session::IdSet::setUnion(kept, added, active);
  }
  return makeEpoch(channel, active, out);
}

ZTResult EpochPublisher::publish(const ChannelUUId& channel, const std::shared_ptr<const mcapi::Epoch>& epoch,
                                 const std::vector<std::shared_ptr<const mcapi::Packet>>& extra) {
  if (!epoch) return ZTError::eNullPointer;
  mcapi::EpochCarrier carrier(channel, epoch);
  ChannelEntry& entry = channels_[channel];
  for (int32_t id : epoch->active()) {
    auto at = entry.pending.find(id);
    if (at == entry.pending.end()) continue;
    carrier.addPacket(at->second);
    entry.pending.erase(at);
  }
  for (const auto& packet : extra) carrier.addPacket(packet);
  ZTResult result = peer_.sendEpoch(carrier);
  if (result.isError()) return result;
  entry.last = epoch;
  return ZTError::eNoError;
}

ZTResult EpochPublisher::publishChanges(const ChannelUUId& channel, const session::IdSet& added,
                                        const session::IdSet& removed) {
  std::shared_ptr<const mcapi::Epoch> epoch;
  ZTResult result = epochFromChanges(channel, added, removed, epoch);
  return result.isError() ? result : publish(channel, epoch, {});
}

ZTResult EpochPublisher::publishPackets(const ChannelUUId& channel,
                                        const std::vector<std::shared_ptr<const mcapi::Packet>>& packets) {
  session::IdSet active;
  for (const auto& packet : packets)
    if (packet) active.insert(packet->id());
  std::shared_ptr<const mcapi::Epoch> epoch;
  ZTResult result = makeEpoch(channel, active, epoch);
  return result.isError() ? result : publish(channel, epoch, packets);
}

size_t EpochPublisher::pendingCount(const ChannelUUId& channel) const {
  auto at = channels_.find(channel);
  return at == channels_.end() ? 0 : at->second.pending.size();
}

std::shared_ptr<const mcapi::Epoch> EpochPublisher::lastPublished(const ChannelUUId& channel) const {
  auto at = channels_.find(channel);
  return at == channels_.end() ? nullptr : at->second.last;
}

}  // namespace comm::session::mcast
