/*
 * Opens, uses and takes down the multicast and fan-in channels that carry security messages. After
 * init, one side calls createChannels and holds the roots, while the other calls joinChannels and
 * holds subscribed leaves. Messages to participants leave through multicast roots and arrive at
 * multicast leaves; messages to the organizer take the fan-in channels the other way, and
 * getNextEvent polls whichever end this side receives on. The state tables decide what may be
 * sent, opened or destroyed. Public methods take the recursive lock, and the private helpers rely
 * on their caller holding it.
 */
#include "e2esec/transport/ChannelSet.h"

#include "e2esec/auth/MSA.h"
#include "e2esec/messages/SecurityMessage.h"
#include "runtime/core/ZTLog.h"
#include "session/mcapi/IMSession.h"

namespace e2esec {
namespace {

using comm::mcapi::IMChannelReceivable;
using comm::session::IdSet;

constexpr const char16_t* csTag = u"*# e2esecurity";
constexpr int32_t kParticipantsGroup = 2;
constexpr int32_t kMode = 2;
constexpr int32_t kWeight = 10;

template <typename... Args>
void csLog(int32_t level, const char16_t* format, Args... args) {
  ztLog(level, csTag, kLogCategory, format, args...);
}

// The read access list given to each root created here, with kParticipantsGroup as its single
// entry.
IdSet readAccess() {
  IdSet acl;
  acl.insert(kParticipantsGroup);
  return acl;
}

// States 0 and 4 count as inactive; a channel in any other state stops the set from being created
// or joined again.
bool anyActive(const std::map<int32_t, int32_t>& states) {
  for (const auto& [channel, state] : states)
    if (state != 0 && state != 4) return true;
  return false;
}

// On a missing key the output is left untouched, so a caller that passes in a null pointer still
// has a null pointer afterwards.
template <typename Map>
ZTResult mapGet(const Map& map, int32_t key, typename Map::mapped_type& out) {
  const auto it = map.find(key);
  if (it == map.end()) {
    csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_mapGet: key not found");
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  out = it->second;
  return ZTError::eNoError;
}

}  // namespace

ChannelSet::ChannelSet(E2EClock clock) : clock_(std::move(clock)) {}

// Makes no call to unsubscribe or destroy channels; that happens in destroyChannels, which the
// owner has to call while the session is still usable.
ChannelSet::~ChannelSet() = default;

ZTResult ChannelSet::init(const std::shared_ptr<MSA>& msa) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!msa) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  msa_ = msa;
  mcast_ = Table();
  fanIn_ = Table();
  mcastRoots_.clear();
  mcastLeaves_.clear();
  fanInRoots_.clear();
  fanInLeaves_.clear();
  pollList_.clear();
  return ZTError::eNoError;
}

bool ChannelSet::isReady() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return ready_;
}

size_t ChannelSet::queuedBroadcasts() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return broadcasts_.size();
}

// Fills both channel lists and stores the broadcast persistence. A persistence of zero or less is
// refused with eBadParameter before it is stored, so removePackets works with a positive number of
// milliseconds.
ZTResult ChannelSet::extractPolicyParameters(const CSecPolicySpec& policy, std::vector<int32_t>& mcast,
                                             std::vector<int32_t>& fanIn) {
  csLog(ZTLogLevel::eDebug, u"*# e2eSecurity ChannelSet::_extractPolicyParameters ->");
  ZTResult r = policy.getMCastChannels(mcast);
  if (!r.isError()) r = policy.getFanInChannels(fanIn);
  int32_t persistence = 0;
  if (!r.isError()) r = policy.getPersistenceMS(persistence);
  if (r.isError()) return E2E_LOCATED(r);
  if (persistence <= 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  broadcastPacketPersistenceMs_ = persistence;
  csLog(ZTLogLevel::eDebug, u"*# e2eSecurity ChannelSet::_extractPolicyParameters broadcastPacketPersistenceMs %d",
        persistence);
  csLog(ZTLogLevel::eDebug, u"*# e2eSecurity ChannelSet::_extractPolicyParameters <-");
  return ZTError::eNoError;
}

ZTResult ChannelSet::verifyNoActiveChannels() const {
  if (anyActive(mcast_.states) || anyActive(fanIn_.states)) {
    csLog(ZTLogLevel::eError,
          u"*# e2eSecurity - ChannelSet::_checkIfActiveAllStates: Channels already created or joined");
    return ztErrorAt(ZTError::eExists, ZT_HERE);
  }
  return ZTError::eNoError;
}

// Sets up the sending and receiving ends of the side that owns the channels. The first failure
// ends the call, and channels created before it stay in the maps and tables until destroyChannels
// takes them down.
ZTResult ChannelSet::createChannels(const CSecPolicySpec& policy) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::createChannels ->");
  if (!msa_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = verifyNoActiveChannels();
  if (r.isError()) return r;
  policy_ = policy;
  std::vector<int32_t> mcast, fanIn;
  r = extractPolicyParameters(policy, mcast, fanIn);
  if (r.isError()) return r;
  for (const int32_t channel : mcast) {
    csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::createChannels: creating mcast channel %i", channel);
    r = createMCastChannel(channel);
    if (r.isError()) return E2E_LOCATED(r);
  }
  for (const int32_t channel : fanIn) {
    csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::createChannels: creating fanin channel %i", channel);
    r = createFanInChannel(channel);
    if (r.isError()) return E2E_LOCATED(r);
  }
  mcast_.numbers = mcast;
  fanIn_.numbers = fanIn;
  // The creating side receives on its fan-in roots, so those are the channels to poll, and
  // pollFanInRoots_ tells lookupReceivable which map to search.
  pollList_ = fanIn;
  pollPosition_ = 0;
  pollFanInRoots_ = true;
  // Set last, after every channel is up. Until then getNextEvent reports no event instead of
  // failing.
  ready_ = true;
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::createChannels <-");
  return ZTError::eNoError;
}

ZTResult ChannelSet::createMCastChannel(int32_t channel) {
  const auto& session = msa_->session();
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_createMCastChannel: initialized readACL");
  ZTResult r = session->setChannelSAs(channel, 0, 0);
  if (r.isError()) return E2E_LOCATED(r);
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> root;
  r = session->createMCastChannelRoot(channel, kMode, kWeight, false, readAccess(), root);
  if (r.isError()) return E2E_LOCATED(r);
  if (!root) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_createMCastChannel: _msa->createMCastChannelRoot succeeded");
  r = root->activate();
  if (r.isError()) return E2E_LOCATED(r);
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_createMCastChannel: mCastRoot activated (channel %i)", channel);
  // Root and state are recorded only once activation has succeeded, so a send that finds
  // kRootCreated also finds an activated root in mcastRoots_.
  mcastRoots_[channel] = root;
  mcast_.states[channel] = kRootCreated;
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_createMCastChannel: created channel channelId %d root", channel);
  return ZTError::eNoError;
}

ZTResult ChannelSet::createFanInChannel(int32_t channel) {
  const auto& session = msa_->session();
  ZTResult r = session->setChannelSAs(channel, 0, 0);
  if (r.isError()) return E2E_LOCATED(r);
  std::shared_ptr<comm::mcapi::IMFanInChannelRoot> root;
  r = session->createMFanInChannelRoot(channel, kWeight, readAccess(), root);
  if (r.isError()) return E2E_LOCATED(r);
  if (!root) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  r = root->activate();
  if (r.isError()) return E2E_LOCATED(r);
  fanInRoots_[channel] = root;
  fanIn_.states[channel] = kRootCreated;
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_createFanInChannel: created channel channelId %d root", channel);
  return ZTError::eNoError;
}

// The counterpart of createChannels for a side that attaches to channels owned by authorPartId. It
// follows the same order, with the lists and ready_ set only after every channel has been joined,
// but it polls the multicast channels, where the author's messages arrive.
ZTResult ChannelSet::joinChannels(const CSecPolicySpec& policy, int32_t authorPartId) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  csLog(ZTLogLevel::eDebug, u"*# e2eSecurity ChannelSet::joinChannels ->");
  if (!msa_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = verifyNoActiveChannels();
  if (r.isError()) return r;
  policy_ = policy;
  std::vector<int32_t> mcast, fanIn;
  r = extractPolicyParameters(policy, mcast, fanIn);
  if (r.isError()) return r;
  for (const int32_t channel : mcast) {
    r = joinMCastChannel(channel, authorPartId);
    if (r.isError()) return E2E_LOCATED(r);
  }
  for (const int32_t channel : fanIn) {
    r = joinFanInChannel(channel, authorPartId);
    if (r.isError()) return E2E_LOCATED(r);
  }
  mcast_.numbers = mcast;
  fanIn_.numbers = fanIn;
  pollList_ = mcast;
  pollPosition_ = 0;
  pollFanInRoots_ = false;
  ready_ = true;
  csLog(ZTLogLevel::eDebug, u"*# e2eSecurity ChannelSet::joinChannels <-");
  return ZTError::eNoError;
}

ZTResult ChannelSet::joinMCastChannel(int32_t channel, int32_t author) {
  const auto& session = msa_->session();
  ZTResult r = session->setChannelSAs(channel, 0, 0);
  if (r.isError()) return E2E_LOCATED(r);
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> leaf;
  r = session->createMCastChannelLeaf({author, channel}, kMode, leaf);
  if (r.isError()) return E2E_LOCATED(r);
  if (!leaf) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Recorded before subscribing, so that a leaf whose subscription fails is still known to
  // destroyAllLocked. The state moves to kLeafSubscribed only on success, and only that state
  // leads to an unsubscribe later.
  mcast_.states[channel] = kLeafCreated;
  mcastLeaves_[channel] = leaf;
  r = leaf->subscribe();
  if (r.isError()) return E2E_LOCATED(r);
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_joinMCastChannel: subscribed to PartId:channelId %d:%d", author,
        channel);
  mcast_.states[channel] = kLeafSubscribed;
  return ZTError::eNoError;
}

ZTResult ChannelSet::joinFanInChannel(int32_t channel, int32_t author) {
  const auto& session = msa_->session();
  ZTResult r = session->setChannelSAs(channel, 0, 0);
  if (r.isError()) return E2E_LOCATED(r);
  std::shared_ptr<comm::mcapi::IMFanInChannelLeaf> leaf;
  r = session->createMFanInChannelLeaf({author, channel}, leaf);
  if (r.isError()) return E2E_LOCATED(r);
  if (!leaf) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  fanIn_.states[channel] = kLeafCreated;
  fanInLeaves_[channel] = leaf;
  r = leaf->subscribe();
  if (r.isError()) return E2E_LOCATED(r);
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_joinFanInChannel: subscribed to PartId:channelId %d:%d", author,
        channel);
  // _sendToOrganizer accepts a channel only in this state, so nothing is sent through a leaf
  // before its subscription has succeeded.
  fanIn_.states[channel] = kLeafSubscribed;
  return ZTError::eNoError;
}

// A set is either the creating side, with fan-in roots, or the joining side, with multicast
// leaves. Having neither means nothing has been opened, and having both would leave it unclear
// which end to poll; each case gives eUnexpected.
ZTResult ChannelSet::sanityCheckChannelState() const {
  if (mcastLeaves_.empty() && fanInRoots_.empty()) {
    csLog(ZTLogLevel::eError, u"*# e2esecurity ChannelSet::_sanityCheckChannelState: channels uninitialized");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  if (!mcastLeaves_.empty() && !fanInRoots_.empty()) {
    csLog(ZTLogLevel::eError, u"*# e2esecurity ChannelSet::_sanityCheckChannelState: ambiguous channel state");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  return ZTError::eNoError;
}

// A channel named by the policy wins; otherwise the first entry of the list is used, so a list of
// 5 and 9 gives 5. The policy's number is not compared with the list here, but the send methods
// return eNotFound for a channel without a state.
ZTResult ChannelSet::defaultChannel(bool present, int32_t fromPolicy, const std::vector<int32_t>& list,
                                    int32_t& channel) const {
  ZTResult r = sanityCheckChannelState();
  if (r.isError()) return r;
  if (present) {
    csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_getDefaultChannel: returning policy default (%i)", fromPolicy);
    channel = fromPolicy;
    return ZTError::eNoError;
  }
  if (list.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  channel = list.front();
  csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::_getDefaultChannel: returning first in ordered channel list (%i)",
        channel);
  return ZTError::eNoError;
}

ZTResult ChannelSet::getConnectChannel(int32_t& channel) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  int32_t value = 0;
  // A policy without a connect channel is a normal case, so the error only selects the fallback.
  // That fallback is the first fan-in channel, since a connect message travels from a leaf to the
  // organizer's root.
  const bool present = !policy_.getConnectChannel(value).isError();
  return defaultChannel(present, value, fanIn_.numbers, channel);
}

ZTResult ChannelSet::getOrganizerChannel(int32_t& channel) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  int32_t value = 0;
  const bool present = !policy_.getDefaultFanInChannel(value).isError();
  return defaultChannel(present, value, fanIn_.numbers, channel);
}

ZTResult ChannelSet::getParticipantChannel(int32_t& channel) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  int32_t value = 0;
  const bool present = !policy_.getDefaultMCastChannel(value).isError();
  return defaultChannel(present, value, mcast_.numbers, channel);
}

// Works only on the joining side, because it needs a subscribed fan-in leaf. An unknown channel
// and an unsubscribed one both give eNotFound.
ZTResult ChannelSet::_sendToOrganizer(const SecurityMessage& message, int32_t channel) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto state = fanIn_.states.find(channel);
  if (state == fanIn_.states.end()) {
    csLog(ZTLogLevel::eError, u"*# e2eSecurity ChannelSet::_sendToOrganizer: couldn't get channel state (channel %i)",
          channel);
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  if (state->second != kLeafSubscribed) {
    csLog(ZTLogLevel::eError, u"*# e2eSecurity ChannelSet::_sendToOrganizer - Fan-in leaf not subscribed");
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  std::shared_ptr<ZTMemBlock> block;
  ZTResult r = message.toPayload(block);
  if (r.isError()) return E2E_LOCATED(r);
  csLog(ZTLogLevel::eDebug, u"*# e2eSecurity ChannelSet::_sendToOrganizer - %s", message.toTraceString(0).c_str());
  int32_t epoch = 0;
  return E2E_LOCATED(fanInLeaves_[channel]->send(block, epoch));
}

// Works only on the creating side. The record lists the packets this conversation still has on the
// channel, and each successful send replaces them, so one packet per record stays out at a time.
ZTResult ChannelSet::_sendToParticipant(const SecurityMessage& message, int32_t channel, PacketRecord& record) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto state = mcast_.states.find(channel);
  if (state == mcast_.states.end()) {
    // Nothing can be sent on a channel the set does not know, and the sender is told so.
    csLog(ZTLogLevel::eError, u"*# e2eSecurity ChannelSet::_sendToParticipant: couldn't get channel state (channel %i)",
          channel);
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  if (state->second != kRootCreated) {
    csLog(ZTLogLevel::eError, u"*# e2eSecurity ChannelSet::_sendToParticipant - Multicast root not created.");
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  const auto& session = msa_->session();
  std::shared_ptr<ZTMemBlock> block;
  ZTResult r = message.toPayload(block);
  int32_t packetId = 0;
  if (!r.isError()) r = session->createPacket(block, packetId);
  int32_t recipient = 0;
  if (!r.isError()) r = message.getRecipientPartId(recipient);
  if (r.isError()) return E2E_LOCATED(r);
  csLog(ZTLogLevel::eDebug, u"*# e2eSecurity ChannelSet::_sendToParticipant - [MCastPId=<%d>] %s", packetId,
        message.toTraceString(0).c_str());
  IdSet added;
  added.insert(packetId);
  int32_t epoch = 0;
  // One send withdraws the old packets and adds the new one. With 41 in the record and 42 just
  // created, it removes 41 and adds 42, after which 41 is destroyed and the record holds 42. If
  // the send fails, the record still lists 41.
  r = mcastRoots_[channel]->send(record.packets, added, epoch);
  if (r.isError()) return E2E_LOCATED(r);
  // Destroyed only after the send that withdrew them, since that send still refers to their ids. A
  // failure here is just logged, because the new message is already out.
  if (!record.packets.empty()) ztLogIfError(ZTLogLevel::eWarning, session->destroyPackets(record.packets), ZT_HERE);
  record.packets = added;
  record.changed = clock_.seconds();
  return ZTError::eNoError;
}

// Sends one message to the whole channel instead of a single recipient. No connection's record
// tracks such a packet; it goes into broadcasts_ and is withdrawn when its persistence time is
// over.
ZTResult ChannelSet::_broadcastToParticipants(int32_t channel, const SecurityMessage& original) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto state = mcast_.states.find(channel);
  if (state == mcast_.states.end()) {
    csLog(ZTLogLevel::eError,
          u"*# e2eSecurity ChannelSet::_broadcastToParticipants: couldn't get channel state (channel %i)", channel);
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  if (state->second != kRootCreated) {
    csLog(ZTLogLevel::eError, u"*# e2eSecurity ChannelSet::_broadcastToParticipants - Multicast root not created.");
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  // The broadcast flag is set on a copy, as the caller's message is const and must stay unmarked.
  SecurityMessage message(original);
  std::shared_ptr<ZTMemBlock> block;
  ZTResult r = message.setBroadcastFlag();
  if (!r.isError()) r = message.toPayload(block);
  int32_t packetId = 0;
  if (!r.isError()) r = msa_->session()->createPacket(block, packetId);
  IdSet added;
  added.insert(packetId);
  int32_t epoch = 0;
  if (!r.isError()) r = mcastRoots_[channel]->send(IdSet(), added, epoch);
  if (r.isError()) return E2E_LOCATED(r);
  csLog(ZTLogLevel::eDebug, u"*# e2eSecurity ChannelSet::_broadcastToParticipants - Broadcast packet %d on channel %d.",
        packetId, channel);
  // Entries are appended in sending order, so the oldest is at the front, and removePackets
  // depends on that to stop early. Each broadcast also clears out the expired ones before it.
  broadcasts_.push_back({clock_.micros(), packetId, channel});
  return removePackets(false);
}

ZTResult ChannelSet::removeExpiredPackets() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return removePackets(false);
}

// Withdraws and destroys expired broadcast packets, or every queued one when all is true. Problems
// are logged and the entry is dropped regardless, so one bad packet can't block the queue or keep
// the loop running.
ZTResult ChannelSet::removePackets(bool all) {
  const uint64_t now = clock_.micros();
  while (!broadcasts_.empty()) {
    const Broadcast oldest = broadcasts_.front();
    // Persistence is in milliseconds and the clock in microseconds. With 2000 ms, a packet sent at
    // 5,000,000 stays at 6,999,999 and goes at 7,000,000. The cast comes before the multiplication
    // so that a long persistence doesn't overflow 32 bits. The first unexpired entry ends the
    // loop, because those behind it are newer.
    if (!all && oldest.sentUs + static_cast<uint64_t>(broadcastPacketPersistenceMs_) * 1000 > now) break;
    const auto root = mcastRoots_.find(oldest.channel);
    if (root == mcastRoots_.end()) {
      csLog(ZTLogLevel::eError, u"*# e2eSecurity ChannelSet::_removePacket - error getting MCastRoot for channelId %d",
            oldest.channel);
    } else if (!root->second) {
      csLog(ZTLogLevel::eError, u"*# e2eSecurity ChannelSet::_removePacket - MCastRoot for channelId %d is NULL.",
            oldest.channel);
    } else {
      IdSet removed;
      removed.insert(oldest.packetId);
      int32_t epoch = 0;
      ztLogIfError(ZTLogLevel::eWarning, root->second->send(removed, IdSet(), epoch), ZT_HERE);
      if (msa_) ztLogIfError(ZTLogLevel::eWarning, msa_->session()->destroyPacket(oldest.packetId), ZT_HERE);
    }
    csLog(ZTLogLevel::eDebug, u"*# e2eSecurity ChannelSet::_removePacket - Removed packet %d from channel %d.",
          oldest.packetId, oldest.channel);
    broadcasts_.pop_front();
  }
  return ZTError::eNoError;
}

// Hides from getNextEvent which side this is by returning the fan-in root or the multicast leaf
// through their common receivable interface. If the channel isn't found, the output is null.
ZTResult ChannelSet::lookupReceivable(int32_t channel, std::shared_ptr<IMChannelReceivable>& out) const {
  if (pollFanInRoots_) {
    std::shared_ptr<comm::mcapi::IMFanInChannelRoot> root;
    const ZTResult r = mapGet(fanInRoots_, channel, root);
    out = root;
    return r;
  }
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> leaf;
  const ZTResult r = mapGet(mcastLeaves_, channel, leaf);
  out = leaf;
  return r;
}

// Returns at most one event, trying each polled channel no more than once. No error with a null
// event means that nothing was waiting or the channels aren't ready. A restart of 1 begins at the
// head of the list; other values continue where the last call stopped.
ZTResult ChannelSet::getNextEvent(std::shared_ptr<comm::mcapi::MReceiveEvent>& event,
                                  std::shared_ptr<IMChannelReceivable>& receivable, int32_t restart) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  event.reset();
  receivable.reset();
  if (!ready_) return ZTError::eNoError;
  if (!msa_ || pollList_.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = sanityCheckChannelState();
  if (r.isError()) return r;
  if (restart == 1) pollPosition_ = 0;
  for (size_t tried = 0; tried < pollList_.size(); ++tried) {
    if (pollPosition_ >= pollList_.size()) pollPosition_ = 0;
    const int32_t channel = pollList_[pollPosition_];
    std::shared_ptr<IMChannelReceivable> candidate;
    r = lookupReceivable(channel, candidate);
    if (r.isError()) return r;
    if (!candidate) {
      csLog(ZTLogLevel::eError, u"*# e2esecurity ChannelSet::getNextEvent: receivable is NULL");
      return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    }
    comm::types::ChannelUUId id;
    r = candidate->getUUID(id);
    if (r.isError()) return E2E_LOCATED(r);
    comm::mcapi::ChannelIdSet ids;
    ids.insert(id);
    std::shared_ptr<comm::mcapi::MReceiveEvent> got;
    // The timeout is zero because the lock is held here and further channels may have events
    // waiting. eTimeout therefore just means this channel is empty, and the loop moves on.
    r = msa_->session()->receive(ids, 0.0f, got);
    if (r.isError() && r.getCode() != ZTError::eTimeout) {
      csLog(ZTLogLevel::eError, u"*# e2esecurity ChannelSet::getNextEvent: _msa->receive failed unexpectedly");
      return E2E_LOCATED(r);
    }
    // Advanced before the event is returned, so a busy channel can't starve the others. With
    // channels 5, 6 and 7 and position 1, the order is 6, 7, 5; an event on 7 leaves position 0,
    // and the next call starts at 5.
    pollPosition_ = (pollPosition_ + 1) % pollList_.size();
    if (!r.isError() && got) {
      csLog(ZTLogLevel::eDebug, u"*# e2esecurity ChannelSet::getNextEvent: received event on channel (%i)", channel);
      event = std::move(got);
      receivable = std::move(candidate);
      return ZTError::eNoError;
    }
  }
  return ZTError::eNoError;
}

ZTResult ChannelSet::destroyChannels() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  csLog(ZTLogLevel::eDebug, u"ChannelSet::destroyChannels ->");
  destroyAllLocked();
  csLog(ZTLogLevel::eDebug, u"ChannelSet::destroyChannels <-");
  return ZTError::eNoError;
}

// Expects lock_ to be held. A repeated call finds empty maps and has nothing left to destroy, and
// since msa_ is kept, the set can be created or joined again afterwards.
void ChannelSet::destroyAllLocked() {
  // Has to come first, since withdrawing the queued broadcasts needs the multicast roots that are
  // destroyed below.
  removePackets(true);
  if (!msa_) {
    csLog(ZTLogLevel::eError, u"*# e2esecurity: ChannelSet::_destroyChannels: _msa is null. aborting.");
    return;
  }
  const auto& session = msa_->session();
  auto destroyAll = [&](auto& channels, Table& table) {
    for (auto& [number, channel] : channels) {
      // The count check keeps the lookup from inserting an entry for a channel without a state;
      // such a channel is treated as 0 and isn't passed to destroyMChannel.
      const int32_t state = table.states.count(number) ? table.states[number] : 0;
      if (!channel) {
        csLog(ZTLogLevel::eError, u"*# e2esecurity: ChannelSet::_destroyChannels: found null channel");
        continue;
      }
      if (state == kLeafSubscribed) {
        csLog(ZTLogLevel::eDebug, u"*# e2esecurity: ChannelSet::_unsubscribeChannels:  Unsubscribing channelId %d", number);
        // The lambda is instantiated for roots as well as leaves, and this test leaves the call
        // out for channel types without unsubscribe, which would otherwise not compile.
        if constexpr (requires { channel->unsubscribe(); }) {
          // A failed unsubscribe is only logged, and the channel is still destroyed below.
          if (channel->unsubscribe().isError())
            csLog(ZTLogLevel::eError, u"*# e2esecurity: ChannelSet::_unsubscribeChannels: Error unsubscribing channel %d.",
                  number);
        }
      }
      if (state >= kRootCreated && state <= kLeafSubscribed)
        ztLogIfError(ZTLogLevel::eWarning, session->destroyMChannel(channel), ZT_HERE);
    }
    channels.clear();
  };
  destroyAll(mcastRoots_, mcast_);
  destroyAll(mcastLeaves_, mcast_);
  // Cleared only after both multicast maps are done, because roots and leaves read their states
  // from the same table.
  mcast_ = Table();
  destroyAll(fanInRoots_, fanIn_);
  destroyAll(fanInLeaves_, fanIn_);
  fanIn_ = Table();
  pollList_.clear();
  pollPosition_ = 0;
  ready_ = false;
}

}  // namespace e2esec
