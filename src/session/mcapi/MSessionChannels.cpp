// MSession's channels, receive and packets.
#include <algorithm>
#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "comm/schedule/SchedulingService.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTClock.h"
#include "session/mcapi/FlagResult.h"
#include "session/mcapi/MSession.h"
#include "session/mcapi/MSessionChannels.h"

namespace comm::mcapi {

// Without a gate, callers get a reference to one function-local SessionGate built on nullptr, so
// they need no null test. That object is shared by every session in the process.
SessionGate& MSession::ChannelHost::gate() {
  static SessionGate closed(nullptr);
  return session_.gate_ ? *session_.gate_ : closed;
}

bool MSession::ChannelHost::isJoined() const { return session_.joined_; }

bool MSession::ChannelHost::isLeaving() const { return session_.leaving_; }

// routing_ exists only once attachReceivePath() has created it; until then noRouting_ answers, so
// channel code can call routing() at any time, including from forgetReceived().
adapt::IChannelRouting& MSession::ChannelHost::routing() {
  if (session_.routing_) return *session_.routing_;
  return session_.noRouting_;
}

adapt::SecurityAdaptor& MSession::ChannelHost::security() { return *session_.security_; }

PacketStore& MSession::ChannelHost::store() { return session_.store_; }

// A channel's input can sit in two places, the receiver's queue and the routing's record of what
// was handed over, so both are cleared. receiver_ is null until the join has attached the receive
// path.
void MSession::ChannelHost::forgetReceived(const types::ChannelUUId& id) {
  if (session_.receiver_) session_.receiver_->dropQueued(id);
  // Not carried (the session never received on it) is nothing to forget.
  routing().forgetHanded(id);
}

// Null when there is no endpoint or the endpoint has no core, so callers have to test the result,
// as activateSharedChannel() does.
session::mcast::IConnectionMgr* MSession::ChannelHost::connections() {
  auto* core = session_.endpoint_ ? session_.endpoint_->getCore() : nullptr;
  return core ? core->connectionMgr() : nullptr;
}

session::mcast::IGroupStateMgr* MSession::GroupHost::groups() {
  auto* core = session_.endpoint_ ? session_.endpoint_->getCore() : nullptr;
  return core ? core->groupStateMgr() : nullptr;
}

session::mcast::IParticipantStateMgr* MSession::GroupHost::participants() {
  auto* core = session_.endpoint_ ? static_cast<mcast::EPSessionCore*>(session_.endpoint_->getCore()) : nullptr;
  return core ? core->participantStateMgr() : nullptr;
}

// Input the agent hands over inside its iteration wakes the receivers once the iteration has
// let the session go: woken at once, they would only wait for it.
void MSession::ReceiveWaker::notify(uint64_t, int32_t) {
  // Without a gate or a scheduling service there is no iteration to wait for, and the receivers
  // are woken directly at the end.
  AgentServices* services = session_.gate_ ? session_.gate_->services() : nullptr;
  schedule::SchedulingService* scheduling = services ? services->schedulingService() : nullptr;
  if (scheduling) {
    // One wake-up is enough for everything the iteration hands over.
    if (deferred_.exchange(true)) return;
    const bool later = scheduling->afterIteration([this] {
      // Cleared before the wake-up, so that input arriving while the receivers are being woken
      // schedules a wake-up of its own instead of being taken as covered by this one.
      deferred_ = false;
      return session_.wakeReceivers();
    });
    if (later) return;
    // The callback was not accepted, so nothing else would clear the flag. Left set, it would make
    // each later notify() return early and leave receivers to their wait slices.
    deferred_ = false;
  }
  session_.wakeReceivers();
}

// Called from finishJoin() once participant_.participantId is set, because the routing is created
// for that id. The routing comes first since the receiver is built on it, and the listener is
// registered last, when all the objects it leads to exist.
ZTResult MSession::attachReceivePath() {
  auto* core = endpoint_ ? static_cast<mcast::EPSessionCore*>(endpoint_->getCore()) : nullptr;
  if (!core) return ZTError::eNullPointer;
  ZTResult r = SessionRouting::create(*core, participant_.participantId, routing_);
  if (r.isError()) return MC_FLAG_RESULT(r);
  receiver_.reset(new (std::nothrow) adapt::ReceiveAdaptor(*routing_, *security_, store_));
  waker_.reset(new (std::nothrow) ReceiveWaker(*this));
  if (!receiver_ || !waker_) return ZTError::eNoMemory;
  // The peer gets a raw pointer while waker_ keeps ownership, so the waker has to live as long as
  // it is registered.
  routing_->peer().addReadyListener(waker_.get());
  return ZTError::eNoError;
}

// ---- channels

template <class Body>
ZTResult MSession::channelOp(Body&& body) {
  // All create calls and activateSharedChannel() pass through here: first the check, then the
  // guard, then the body. The guard is held until the body has returned, and the body runs before
  // channelOp() returns, so lambdas may capture their arguments by reference.
  ZTResult checked = channelCheck();
  if (checked.isError()) return checked;
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  return body();
}

// The author of a root is this session's own participant id, which finishJoin() fills in; leaves
// take the full channel id from the caller instead.
ZTResult MSession::createMCastChannelRoot(int32_t number, int32_t mode, int32_t weight, bool preserve,
                                          const IdSet& groups, std::shared_ptr<MCastChannelRoot>& out) {
  return channelOp([&]() -> ZTResult {
    return channels_->createMCastRoot(participant_.participantId, number, mode, weight, preserve, groups, out);
  });
}

ZTResult MSession::createMCastChannelLeaf(const types::ChannelUUId& id, int32_t mode,
                                          std::shared_ptr<MCastChannelLeaf>& out) {
  return channelOp([&]() -> ZTResult {
    return channels_->createMCastLeaf(id, mode, out);
  });
}

ZTResult MSession::createMFanInChannelRoot(int32_t number, int32_t weight, const IdSet& groups,
                                           std::shared_ptr<MFanInChannelRoot>& out) {
  return channelOp([&]() -> ZTResult {
    return channels_->createFanInRoot(participant_.participantId, number, weight, groups, out);
  });
}

ZTResult MSession::createMFanInChannelLeaf(const types::ChannelUUId& id, std::shared_ptr<MFanInChannelLeaf>& out) {
  return channelOp([&]() -> ZTResult {
    return channels_->createFanInLeaf(id, out);
  });
}

ZTResult MSession::createMSharedChannelLeaf(int32_t number, std::shared_ptr<MSharedChannelLeaf>& out) {
  return channelOp([&]() -> ZTResult {
    return channels_->createSharedLeaf(number, out);
  });
}

ZTResult MSession::activateSharedChannel(int32_t number, const IdSet& first, const IdSet& second) {
  return channelOp([&]() -> ZTResult {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"MSession::activateSharedChannel: %d:%d", MSharedChannelLeaf::kAuthor,
          number);
    auto* connections = channelHost_->connections();
    if (!connections) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
    const ZTResult r = connections->activateChannel({MSharedChannelLeaf::kAuthor, number}, 6, true, &first, &second);
    // Only a plain eNoError passes unchanged. Other codes, including those that isError() might
    // not count as errors, go through MC_FLAG_RESULT.
    return r.getCode() == ZTError::eNoError ? r : MC_FLAG_RESULT(r);
  });
}

// Unlike the create calls this does not run channelCheck(), so a state in which no channel may be
// created does not by itself keep an existing one from being closed.
ZTResult MSession::destroyMChannel(const IMChannel* channel) {
  if (!channel) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  return channels_->close(channel);
}

// A failed check or a gate that can't be taken is also answered with eNo, so eNo does not prove
// that the channel was closed.
ZTResult MSession::isMChannelCreated(const types::ChannelUUId& id) {
  if (channelCheck().isError()) return ZTStatus::eNo;
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTStatus::eNo;
  return channels_->isOpen(id) ? ZTStatus::eYes : ZTStatus::eNo;
}

// ---- groups

ZTResult MSession::getGroup(int32_t groupId, std::shared_ptr<MGroup>& group) {
  if (!joined_) return ZTError::ePreconditionFailed;
  if (ended_) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  // The lookup inserts an empty entry for a new id. There is one MGroup per id, so repeated calls
  // share the same object.
  auto& entry = groups_[groupId];
  if (!entry) entry.reset(new (std::nothrow) MGroup(groupId, *groupHost_));
  if (!entry) {
    // The empty entry must not stay behind: groupChanged() calls through each entry it finds
    // without testing it for null.
    groups_.erase(groupId);
    return ZTError::eNoMemory;
  }
  group = entry;
  return ZTError::eNoError;
}

// Only the joined state and the gate are checked. The entry in groups_ stays, and a later
// getGroup() with that id returns the same MGroup.
ZTResult MSession::destroyGroup() {
  if (!joined_) return ZTError::ePreconditionFailed;
  ServiceGuard guard(*gate_);
  return guard.held() ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eBadStatus);
}

// Reached from MSessionHelper::translate(). Changes to groups that were never requested through
// getGroup() have no entry and are dropped.
void MSession::groupChanged(int32_t groupId, int32_t version) {
  auto found = groups_.find(groupId);
  if (found != groups_.end()) found->second->membersChanged(version);
}

ZTResult MSession::notifyValidInteraction(const ZTString& interaction) {
  if (!joined_) return ZTError::ePreconditionFailed;
  if (ended_) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  // Flags add up over calls and the whole set is sent each time: "Authentication" followed by an
  // unlisted name sends 2 and then 2 | 1 = 3.
  if (interaction == ZTString(u"Authentication")) {
    interactionFlags_ |= 2;
  } else if (interaction == ZTString(u"ScreenSharing")) {
    interactionFlags_ |= 4;
  } else {
    interactionFlags_ |= 1;
  }
  // The flag is already recorded at this point, so if the call fails here the next successful one
  // still sends it.
  auto* participants = groupHost_->participants();
  if (!participants) return MC_FLAG_ERROR(ZTError::ePreconditionFailed);
  return participants->addFlags(participant_.participantId, interactionFlags_);
}

// ---- receive

ZTResult MSession::receive(const ChannelIdSet& channels, float timeoutMs, bool secure,
                           std::shared_ptr<MReceiveEvent>& event) {
  if (!gate_) return ZTError::eBadStatus;
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  return receiveLocked(guard, channels, timeoutMs, secure, event);
}

// The guard must be held on entry but may be released on return, as in the ended branch or after a
// failed unlock or relock. Each round tries to receive under the guard, then lets the session go
// for one wait slice and takes it back.
ZTResult MSession::receiveLocked(ServiceGuard& guard, const ChannelIdSet& channels, float timeoutMs, bool secure,
                                 std::shared_ptr<MReceiveEvent>& event) {
  if (!joined_) return ZTError::ePreconditionFailed;
  const int64_t limitMs = ReceiveTiming::limitMs(timeoutMs);
  if (ended_) {
    // The session is let go before the sleep, which can last a minute: a time-out of 90000 ms
    // sleeps 60000 ms, and a negative one returns at once.
    guard.unlock();
    // An ended session answers after the caller's time; one that waits without limit is not put to sleep forever.
    if (timeoutMs >= 0) ZTSleep(static_cast<int32_t>(std::min<int64_t>(limitMs, ReceiveTiming::kEndedSleepCapMs)));
    return ZTError::eTimeout;
  }
  event.reset();
  // An empty channel set succeeds with a null event, so a caller can't take eNoError alone as
  // proof of an event.
  if (channels.empty()) return ZTError::eNoError;
  std::vector<types::ChannelUUId> asked(channels.begin(), channels.end());
  const int64_t start = static_cast<int64_t>(clock_->monotonicMicros() / 1000);
  for (;;) {
    std::vector<types::ChannelUUId> candidates;
    // Re-read each round: a wait lets other calls change subscriptions.
    ZTResult r = channels_->candidates(asked, candidates);
    if (r.isError()) return r;
    if (!receiver_) return ZTError::ePreconditionFailed;
    // Having no candidate counts as incomplete, not as a failure, because a channel may become one
    // during the wait.
    r = candidates.empty() ? ZTResult(ZTError::eIncomplete) : receiver_->receiveEvent(candidates, event, secure);
    if (r.getCode() == ZTError::eNoError && event) return r;
    if (r.getCode() != ZTError::eNoError && r.getCode() != ZTError::eIncomplete) return r;
    // The limit is tested after the attempt, so a time-out of 0 still polls once before it returns
    // eTimeout.
    const int64_t remaining = limitMs - (static_cast<int64_t>(clock_->monotonicMicros() / 1000) - start);
    if (remaining <= 0) return ZTError::eTimeout;
    // The receive lock is taken before the session is let go: input handed over in between
    // wakes this wait instead of passing it by.
    receiveLock_.enter();
    if ((r = guard.unlock()).isError()) {
      receiveLock_.leave();
      return r;
    }
    // With 120 ms left and no wake-up the waits are about 50, 50 and 20 ms.
    receiveCondition_.wait(receiveLock_, static_cast<int32_t>(std::min<int64_t>(remaining, ReceiveTiming::kWaitSliceMs)));
    receiveLock_.leave();
    // receiveLock_ has been left by now, so this thread never waits for the session while holding
    // the lock that guards the condition.
    r = guard.relock();
    if (r.isError()) return r;
    if (!guard.held()) return ZTError::eBadStatus;
    // Both flags may have changed while the session was let go. leave() clears joined_ and then
    // wakes the receivers, which end here with eTimeout.
    if (!joined_ || ended_) return ZTError::eTimeout;
  }
}

// ---- packets

ZTResult MSession::createPacket(const ZTMemBlockPtr& data, int32_t& packetId) {
  if (!joined_) return ZTError::ePreconditionFailed;
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  // The store gets a block object of its own instead of the caller's pointer, and null data
  // becomes a default-constructed block.
  auto copy = data ? std::make_shared<ZTMemBlock>(*data) : std::make_shared<ZTMemBlock>();
  auto packet = store_.createOwn(participant_.participantId, copy);
  if (!packet) return ZTError::eNoMemory;
  packetId = packet->id();
  return ZTError::eNoError;
}

// Each block takes the guard separately in createPacket(), so other calls can run in between. Ids
// are appended to packetIds without clearing it. If the third of five blocks fails, the first two
// packets stay in the store and their ids in the list, ready for destroyPackets().
ZTResult MSession::createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) {
  if (!joined_) return ZTError::ePreconditionFailed;
  if (data.size() > ReceiveTiming::kMaxPacketsPerCall) return MC_FLAG_ERROR(ZTError::eBadParameter);
  for (const auto& block : data) {
    int32_t id = 0;
    ZTResult r = createPacket(block, id);
    if (r.isError()) return r;
    packetIds.push_back(id);
  }
  return ZTError::eNoError;
}

ZTResult MSession::destroyPackets(const IdSet& packetIds) {
  if (!joined_) return ZTError::ePreconditionFailed;
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  // The author is fixed to this participant, so packets of others can't be named here. Nothing
  // destroy() may report is looked at, so an unknown id does not fail the call.
  for (int32_t id : packetIds) store_.destroy(participant_.participantId, id, true);
  return ZTError::eNoError;
}

ZTResult MSession::getPacket(int32_t author, int32_t packetId, bool secure, ZTMemBlockPtr& data) {
  if (!joined_) return ZTError::ePreconditionFailed;
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  return getPacketLocked(author, packetId, secure, data);
}

// The caller must hold the guard. On an error data is left as it was.
ZTResult MSession::getPacketLocked(int32_t author, int32_t packetId, bool secure, ZTMemBlockPtr& data) {
  auto packet = store_.find(author, packetId);
  if (!packet) return ZTMulticastError::eNoSuchPacket;
  // A packet without data yields a new block, so data is not null after success.
  const ZTMemBlockPtr stored = packet->data() ? packet->data() : std::make_shared<ZTMemBlock>();
  // Own packets are kept as made; SPI 0 means the author sent it unprotected.
  if (!secure || author == participant_.participantId || packet->spi() == 0) {
    data = stored;
    return ZTError::eNoError;
  }
  if (!security_) return ZTError::ePreconditionFailed;
  // Processing writes to a separate block, which leaves the stored packet's block in place and
  // reaches the caller only if it succeeds.
  auto plain = std::make_shared<ZTMemBlock>();
  ZTResult r = security_->processMulticast(*packet, *plain);
  if (r.isError()) return r;
  data = plain;
  return ZTError::eNoError;
}

ZTResult MSession::getPackets(int32_t author, const std::vector<int32_t>& packetIds, std::vector<ZTMemBlockPtr>& data) {
  if (!joined_) return ZTError::ePreconditionFailed;
  if (packetIds.size() > ReceiveTiming::kMaxPacketsPerCall) return MC_FLAG_ERROR(ZTError::eBadParameter);
  // One guard covers the whole batch, which is why the loop uses getPacketLocked().
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  size_t at = 0;
  for (int32_t id : packetIds) {
    ZTMemBlockPtr block;
    ZTResult r = getPacketLocked(author, id, true, block);
    if (r.isError()) return MC_FLAG_RESULT(r);
    // Existing entries are overwritten before new ones are added: with one entry and three ids,
    // entry 0 is replaced and two are appended. Surplus entries keep their old blocks, and after a
    // failure the ones already written remain.
    if (at < data.size()) {
      data[at] = block;
    } else {
      data.push_back(block);
    }
    ++at;
  }
  return ZTError::eNoError;
}

}  // namespace comm::mcapi
