/*
 * Agrees with one neighbour, channel by channel, on which end may send, by exchanging records over
 * a pair of link channels. A record has a left and a right side, each with a pending (requested),
 * an asserted (set at this end) and a mirrored (asserted by the neighbour) value. Local requests
 * pass through requestCarry and carryLocal and go out when the record is marked; the neighbour's
 * records reach handleViewChange, which runs syncRecord, then handleChange. An end switches its
 * own sending only once the neighbour has asserted the same value. Records cannot be made until
 * init has built the views.
 */
#include "session/mcast/P2PChannelHelper.h"

#include <new>
#include <string>

#include "comm/logging/CommLog.h"
#include "session/dstate/PacketMappers.h"
#include "session/mcast/ChannelHelper.h"

namespace comm::session::mcast {

namespace {

constexpr int32_t kLinkLevel = 3;
constexpr uint32_t kLinkRecordsPerPacket = 5;

logging::SimpleTag p2pTag(const P2PLinkRecord& link) {
  const std::string text =
      "P2PChannelHelper[" + std::to_string(link.participantId) + "," + std::to_string(link.neighborId) + "]::";
  // The text holds only ASCII letters, digits and punctuation, so widening it character by
  // character is enough.
  return logging::SimpleTag(ZTString(std::u16string(text.begin(), text.end()).c_str()));
}

}  // namespace

P2PChannelHelper::P2PChannelHelper(IChannelSessionCore* core, ChannelHelper& channels, const P2PLinkRecord& link)
    : core_(core), channels_(channels), link_(link), tag_(p2pTag(link)) {}

// The listener in the peer collection holds a plain pointer to this object, so the collections
// must leave the engine before it dies.
P2PChannelHelper::~P2PChannelHelper() { dropViews(); }

// The end with the lower participant id is left. Ends 5 and 9 both take 5 as left, so a side means
// the same direction in both ends' records and values can be copied across without swapping.
bool P2PChannelHelper::localIsLeft() const { return core_->participantId() < link_.participantId; }

// This end's own record, which it may change; null before the views exist or when the channel was
// never requested.
std::shared_ptr<P2PChannelElement> P2PChannelHelper::localRecord(const types::ChannelUUId& channel) const {
  return localInput_ ? localInput_->sourceView()->find(channelElementKey(channel)) : nullptr;
}

// The neighbour's record as last received, used for comparison and never written to here.
std::shared_ptr<P2PChannelElement> P2PChannelHelper::peerRecord(const types::ChannelUUId& channel) const {
  return peerInput_ ? peerInput_->visibleView()->find(channelElementKey(channel)) : nullptr;
}

void P2PChannelHelper::dropViews() {
  dstate::ViewProcessingEngine& engine = channels_.p2pEngine();
  // Removal from the engine comes before the resets, while the pointers still name the
  // collections. The local input and its mapper are deliberately not reset.
  if (localCollection_) engine.remove(*localCollection_);
  if (peerCollection_) engine.remove(*peerCollection_);
  localCollection_.reset();
  peerCollection_.reset();
  localOutput_.reset();
  peerInput_.reset();
  peerOutput_.reset();
  peerListener_.reset();
}

// Stops at the first failure, so the neighbour's link channel is created and subscribed only after
// our own is active.
ZTResult P2PChannelHelper::linkChannels(ChannelElement& local, ChannelElement& peer) {
  ZTResult r = dstate::buildInfrastructureChannel(link_.localChannel, local);
  if (!r.isError()) r = dstate::buildInfrastructureChannel(link_.peerChannel, peer);
  if (!r.isError()) r = channels_.activate(local);
  if (!r.isError()) r = channels_.create(peer);
  if (!r.isError()) r = channels_.subscribe(peer);
  return r;
}

// Builds two chains. This end's records go from local input through local output to the packet
// mapper on our link channel; packets on the neighbour's link channel go through the peer mapper,
// input and output to the listener, which calls handleViewChange.
ZTResult P2PChannelHelper::buildViews() {
  // A second init must not leave the earlier collections running in the engine beside the new
  // ones; this end's records and its publisher stay, so the neighbour keeps one consistent view.
  dropViews();
  const std::shared_ptr<dstate::IStateChannelService> service = core_->channelService();
  const auto& stats = channels_.p2pEngine().stats();
  auto outTag = std::make_shared<logging::deprecated::MCLogTag>(tag_.text());
  localCollection_.reset(new (std::nothrow) dstate::ComposedViewCollection<P2PChannelElement>());
  peerCollection_.reset(new (std::nothrow) dstate::ComposedViewCollection<P2PChannelElement>());
  // Made once and then kept, since it holds the records; a new input would lose every negotiated
  // state.
  if (!localInput_)
    localInput_.reset(new (std::nothrow)
                          dstate::LocalViewInput<P2PChannelElement>(core_->participantId(), core_->entityType()));
  if (!localMapper_)
    localMapper_.reset(new (std::nothrow) dstate::PacketOutputMapper<P2PChannelElement>(
        service, stats, link_.localChannel,
        dstate::PacketConfig{kLinkLevel, core_->getVersion(), kLinkRecordsPerPacket}, outTag));
  auto peerMapper = std::shared_ptr<dstate::PacketInputMapper<P2PChannelElement>>(
      new (std::nothrow)
          dstate::PacketInputMapper<P2PChannelElement>(service, stats, link_.peerChannel, kLinkLevel, outTag));
  if (!localCollection_ || !peerCollection_ || !localInput_ || !localMapper_ || !peerMapper) return ZTError::eNoMemory;
  localOutput_.reset(new (std::nothrow)
                         dstate::DirectViewOutput<P2PChannelElement>(kOutputId, localInput_->visibleView()));
  peerInput_.reset(new (std::nothrow) dstate::ManagedViewInput<P2PChannelElement>(link_.participantId, 0, peerMapper));
  if (!localOutput_ || !peerInput_) return ZTError::eNoMemory;
  peerOutput_.reset(new (std::nothrow)
                        dstate::DirectViewOutput<P2PChannelElement>(kOutputId, peerInput_->visibleView()));
  peerListener_.reset(new (std::nothrow) dstate::ListenerOutputMapper<P2PChannelElement>(kOutputId, this));
  if (!peerOutput_ || !peerListener_) return ZTError::eNoMemory;
  // Subscribing comes before the collections are wired and added, so a failure here leaves nothing
  // running in the engine.
  ZTResult r = peerMapper->subscribe();
  if (r.isError()) return r;
  localOutput_->addMapper(localMapper_);
  localCollection_->addInput(localInput_);
  localCollection_->addOutput(localOutput_);
  peerOutput_->addMapper(peerListener_);
  peerCollection_->addInput(peerInput_);
  peerCollection_->addOutput(peerOutput_);
  // Added last, when both chains are complete, so the engine does not process a collection that
  // lacks its input or output.
  channels_.p2pEngine().add(localCollection_);
  channels_.p2pEngine().add(peerCollection_);
  return ZTError::eNoError;
}

// The order matters: views before records, since create needs the local input, and the neighbour's
// link channel before our own.
ZTResult P2PChannelHelper::init(bool unblockAtStart) {
  ChannelElement local;
  ChannelElement peer;
  ZTResult r = linkChannels(local, peer);
  if (!r.isError()) r = buildViews();
  Record localLink;
  Record peerLink;
  if (!r.isError()) r = create(local, false, localLink);
  if (!r.isError()) r = create(peer, false, peerLink);
  if (!r.isError()) r = carryUnblock(peer, peerLink->advertised);
  if (r.isError()) return r;
  // The neighbour's confirmation of our own link channel is taken as given.
  if (unblockAtStart) localSide(*localLink).mirrored = CarryValue::eUnblock;
  return carryUnblock(local, localLink->advertised);
}

// Finds or makes the record. An existing one is returned unchanged: the channel's mode and the
// advertised flag passed in count only at creation.
ZTResult P2PChannelHelper::create(const ChannelElement& channel, bool advertised, Record& out) {
  out = localRecord(channel.channel());
  if (out) return ZTError::eNoError;
  ZTResult r = localInput_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotInitialized);
  if (!r.isError()) {
    out.reset(new (std::nothrow) P2PChannelElement(channel, advertised));
    r = out ? localInput_->sourceView()->insert(out) : ZTResult(ZTError::eNoMemory);
  }
  if (r.isError()) {
    out.reset();
    logging::logResult(r, ZTLogLevel::eError, tag_, u"_create: failed to create element for channel %d:%d",
                       channel.author, channel.channelNumber);
  }
  return r;
}

ZTResult P2PChannelHelper::carryBlock(const ChannelElement& channel, bool advertised) {
  return carrySomeblock(channel, advertised, CarryValue::eBlock);
}

ZTResult P2PChannelHelper::carryUnblock(const ChannelElement& channel, bool advertised) {
  return carrySomeblock(channel, advertised, CarryValue::eUnblock);
}

// One unblocked direction is enough to count as not blocked. A channel without a record counts as
// blocked.
bool P2PChannelHelper::isCarryBlocked(const types::ChannelUUId& channel) const {
  const Record record = localRecord(channel);
  return !record || (record->left.asserted != CarryValue::eUnblock && record->right.asserted != CarryValue::eUnblock);
}

// Reports the request still waiting for the neighbour, not the state in force. Unblock wins if the
// sides differ, as with left block and right unblock; once both are confirmed the answer is none.
int32_t P2PChannelHelper::getCarryMode(const types::ChannelUUId& channel) const {
  const Record record = localRecord(channel);
  if (!record) return CarryValue::eNone;
  for (int32_t value : {CarryValue::eUnblock, CarryValue::eBlock})
    if (record->left.pending == value || record->right.pending == value) return value;
  return CarryValue::eNone;
}

// Hands out copies of this end's records, so the caller can change them without touching the
// negotiation.
void P2PChannelHelper::getPeerChannels(View& out) const {
  if (!localInput_) return;
  for (const auto& entry : localInput_->sourceView()->entries()) {
    std::shared_ptr<P2PChannelElement> copy(new (std::nothrow) P2PChannelElement(*entry.second));
    if (copy) out.insert(copy);
  }
}

// Changing a record in place does not publish it; marking its key tells the view that there is
// something to send.
void P2PChannelHelper::markChanged(const P2PChannelElement& record) {
  if (localInput_) localInput_->markKey(record.getKey());
}

// Turns one action into a value for each side, depending on who sends in the mode. For modes 1 to
// 4 the author's end gets the action and the other end block; mode 5 is the reverse, and mode 6
// gives both ends the action. At end 5 with neighbour 9, unblocking a mode 1 channel of author 5
// gives left unblock, right block.
ZTResult P2PChannelHelper::flowRequest(int32_t action, const P2PChannelElement& record, int32_t& left,
                                       int32_t& right) const {
  // Our link channel counts as ours by its id too, whatever author its record carries.
  const bool localAuthor = record.author == core_->participantId() || record.channel() == link_.localChannel;
  int32_t local = CarryValue::eBlock;
  int32_t peer = CarryValue::eBlock;
  if (record.mode == 6) {
    local = peer = action;
  } else if (record.mode >= 1 && record.mode <= 4) {
    (localAuthor ? local : peer) = action;
  } else if (record.mode == 5) {
    (localAuthor ? peer : local) = action;
  } else {
    logging::logLevel(ZTLogLevel::eError, tag_,
                      u"_getFlowCarryRequestParams: invalid or unhandled mode %d for channel %d:%d", record.mode,
                      record.author, record.channelNumber);
    return ZTError::eInvalidType;
  }
  left = localIsLeft() ? local : peer;
  right = localIsLeft() ? peer : local;
  return ZTError::eNoError;
}

// True when both ends have asserted and seen the same values on both sides, so nothing is still
// under way. Pending values are not compared, and without a record from the neighbour it is false.
bool P2PChannelHelper::isInSync(const P2PChannelElement& record) const {
  const Record peer = peerRecord(record.channel());
  return peer && peer->left.asserted == record.left.asserted && peer->left.mirrored == record.left.mirrored &&
         peer->right.asserted == record.right.asserted && peer->right.mirrored == record.right.mirrored;
}

ZTResult P2PChannelHelper::carrySomeblock(const ChannelElement& channel, bool advertised, int32_t action) {
  const ZTResult r = requestCarry(channel, advertised, action);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, tag_,
                       action == CarryValue::eBlock ? u"carryBlock: failed to block %schannel %d:%d with mode %d"
                                                    : u"carryUnblock: failed to unblock %schannel %d:%d with mode %d",
                       advertised ? u"advertised " : u"", channel.author, channel.channelNumber, channel.mode);
  return r;
}

// Records the wish as pending, does what can be done at once and publishes the record; the rest
// follows when the neighbour's answer reaches syncRecord.
ZTResult P2PChannelHelper::requestCarry(const ChannelElement& channel, bool advertised, int32_t action) {
  Record record;
  ZTResult r = create(channel, advertised, record);
  if (r.isError()) {
    logging::logResult(r, ZTLogLevel::eError, tag_, u"_carrySomeblock: failed to create channel %d:%d", channel.author,
                       channel.channelNumber);
    return r;
  }
  int32_t left = 0;
  int32_t right = 0;
  // The stored record's mode decides, not that of the channel passed in, which may differ if the
  // record already existed.
  r = flowRequest(action, *record, left, right);
  if (r.isError()) return r;
  // Drops the sides that already stand as wanted. With left unblock and right block settled, a
  // second unblock leaves nothing and returns without sending, while a block request keeps left
  // block pending and drops only the right side.
  if (isInSync(*record)) {
    if (left == record->left.mirrored && record->left.pending == 0) left = CarryValue::eNone;
    if (right == record->right.mirrored && record->right.pending == 0) right = CarryValue::eNone;
    if (left == CarryValue::eNone && right == CarryValue::eNone) return ZTError::eNoError;
  }
  record->left.pending = left;
  record->right.pending = right;
  r = carryLocal(*record, left, right);
  // Published only when the local step succeeded; after a failure the pending values stay in the
  // record.
  if (!r.isError()) markChanged(*record);
  return r;
}

ZTResult P2PChannelHelper::networkPeer(IChannelCarrier*& out) {
  out = nullptr;
  ZTResult r = core_->getNetworkPeer(link_.participantId, out);
  // A null carrier with a success code becomes an error, so callers may use the pointer whenever
  // no error is returned.
  if (!r.isError() && !out) r = ZTError::eNotFound;
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, tag_, u"getNetworkPeer: failed to locate network peer for neighbor %d",
                       link_.participantId);
  return r;
}

ZTResult P2PChannelHelper::carryLocal(P2PChannelElement& record, int32_t left, int32_t right) {
  // Neither side asserted means the channel is not yet carried to this neighbour. If a step in
  // here fails, both stay unasserted and the next request tries the carry again.
  if (record.left.asserted == CarryValue::eNone && record.right.asserted == CarryValue::eNone) {
    IChannelCarrier* carrier = nullptr;
    ZTResult r = networkPeer(carrier);
    if (r.isError()) return r;
    int32_t entityType = 0;
    r = core_->getNeighborEntityType(link_.participantId, entityType);
    if (r.isError()) {
      logging::logResult(r, ZTLogLevel::eError, tag_, u"_carryLocal: could not determine entity type of neighbor %d",
                         link_.participantId);
      return r;
    }
    logging::logLevel(ZTLogLevel::eDebug, tag_, u"_carryLocal: carrying channel %d:%d with mode %d [%s,%s]",
                      record.author, record.channelNumber, record.mode, carryValueName(left), carryValueName(right));
    r = carrier->carry(record.channel());
    if (r.isError()) {
      logging::logResult(r, ZTLogLevel::eError, tag_, u"_carryLocal: failed to carry channel %d:%d", record.author,
                         record.channelNumber);
      return r;
    }
    // Both sides start from block, which also marks the channel as carried so that later calls
    // skip this part.
    record.left.asserted = CarryValue::eBlock;
    record.right.asserted = CarryValue::eBlock;
  }
  const int32_t local = localIsLeft() ? left : right;
  const int32_t peer = localIsLeft() ? right : left;
  const ZTResult r = local == CarryValue::eNone ? ZTResult(ZTError::eNoError) : localSend(record, local);
  // The neighbour's direction needs no carrier call. Asserting its value is our consent, which the
  // neighbour copies into its mirrored value and waits for before it switches its sending.
  if (peer == CarryValue::eBlock || peer == CarryValue::eUnblock) peerSide(record).asserted = peer;
  return r;
}

ZTResult P2PChannelHelper::localSend(P2PChannelElement& record, int32_t value) {
  if (value != CarryValue::eBlock && value != CarryValue::eUnblock) return ZTError::eNoError;
  // For our own unblock, the first call normally stops here with no error; syncRecord calls again
  // once the neighbour has asserted unblock.
  P2PSide& side = localSide(record);
  // Sending switches only once the neighbour has confirmed the value.
  if (side.mirrored != value) return ZTError::eNoError;
  const bool block = value == CarryValue::eBlock;
  IChannelCarrier* carrier = nullptr;
  ZTResult r = networkPeer(carrier);
  if (r.isError()) return r;
  r = block ? carrier->block(record.channel()) : carrier->unblock(record.channel());
  if (r.isError()) {
    logging::logResult(r, ZTLogLevel::eError, tag_,
                       block ? u"_localSendBlock: failed to block channel %d:%d"
                             : u"_localSendUnblock: failed to unblock channel %d:%d",
                       record.author, record.channelNumber);
    return r;
  }
  // Set only after the carrier has really switched, so the published value never runs ahead of
  // what this end does.
  side.asserted = value;
  return ZTError::eNoError;
}

ZTResult P2PChannelHelper::syncRecord(const P2PChannelElement& peer, P2PChannelElement& local) {
  // The neighbour has not carried the channel yet, so its values confirm nothing; the local record
  // stays untouched.
  if (peer.left.asserted == CarryValue::eNone || peer.right.asserted == CarryValue::eNone)
    return ZTError::eVerifyFailed;
  // Comparing before and after means only a real change is published. Marking each time would have
  // every record received answered by another one.
  const uint8_t before[2] = {local.left.packed(), local.right.packed()};
  // What the neighbour asserts is our mirrored value, side by side without swapping.
  local.left.mirrored = peer.left.asserted;
  local.right.mirrored = peer.right.asserted;
  int32_t confirmed[2] = {CarryValue::eNone, CarryValue::eNone};
  for (int32_t index : {0, 1}) {
    P2PSide& side = local.side(index);
    // A request is fulfilled when the neighbour asserts just that value. With left pending
    // unblock, a mirrored block leaves it waiting and a mirrored unblock clears it and passes it
    // to carryLocal, which can now switch sending.
    if (side.pending == CarryValue::eNone || side.pending != side.mirrored) continue;
    confirmed[index] = side.pending;
    side.pending = CarryValue::eNone;
  }
  ZTResult r = ZTError::eNoError;
  if (confirmed[0] != CarryValue::eNone || confirmed[1] != CarryValue::eNone)
    r = carryLocal(local, confirmed[0], confirmed[1]);
  if (before[0] != local.left.packed() || before[1] != local.right.packed()) markChanged(local);
  return r;
}

// Answers the neighbour's requests, or reports the outcome when it has none. It may create the
// local record and return it through the reference.
ZTResult P2PChannelHelper::handleChange(const P2PChannelElement& peer, Record& local) {
  if (dstateDebugLevel() > 4) {
    const char16_t* format = u"handleChange: handling request for channel %d:%d - %s(left[%d|%d|%d] right[%d|%d|%d])";
    if (local)
      logging::logLevel(ZTLogLevel::eDebug, tag_, format, peer.author, peer.channelNumber, u"local",
                        local->left.asserted, local->left.mirrored, local->left.pending, local->right.asserted,
                        local->right.mirrored, local->right.pending);
    logging::logLevel(ZTLogLevel::eDebug, tag_, format, peer.author, peer.channelNumber, u"peer", peer.left.asserted,
                      peer.left.mirrored, peer.left.pending, peer.right.asserted, peer.right.mirrored,
                      peer.right.pending);
  }
  // Nothing is asked of us. An event goes out only if both ends agree, so listeners do not see the
  // steps in between; its two flags say whether we may send and whether the neighbour may.
  if (peer.left.pending == CarryValue::eNone && peer.right.pending == CarryValue::eNone) {
    if (!local || !isInSync(*local)) return ZTError::eNoError;
    IEventMgr* events = core_->eventMgr();
    std::shared_ptr<const Event> event(new (std::nothrow) ChannelBlockEvent(
        *local, link_.neighborId, localSide(*local).asserted == CarryValue::eUnblock ? 1 : 0,
        peerSide(*local).asserted == CarryValue::eUnblock ? 1 : 0));
    if (!event) return ZTError::eNoMemory;
    // Without an event manager the event is dropped and the change still counts as handled.
    return events ? events->postEvent(event) : ZTResult(ZTError::eNoError);
  }
  if (!local) {
    std::shared_ptr<ChannelElement> routed;
    const ZTResult r = channels_.route(link_.participantId, link_.neighborId, peer, routed);
    // Incomplete routing is no error: no record is made, and the request is looked at again only
    // when the neighbour's record next shows up as changed.
    if (r.getCode() == ZTError::eIncomplete) {
      logging::logLevel(ZTLogLevel::eInfo, tag_, u"handleRequest: routing incomplete for channel %d:%d", peer.author,
                        peer.channelNumber);
      return ZTError::eNoError;
    }
    if (r.isError() || !routed) {
      logging::logResult(r, ZTLogLevel::eError, tag_, u"handleRequest: routing failed for channel %d:%d", peer.author,
                         peer.channelNumber);
      // Other routing failures, and a success without a channel, reach the caller as one code; the
      // original is only in the log.
      return ZTError::eUnexpected;
    }
    const ZTResult made = create(*routed, peer.advertised, local);
    if (made.isError()) return made;
    // syncRecord was skipped because there was no local record, so the neighbour's values are
    // copied here. Otherwise localSend would find no confirmation and leave our side as it was.
    local->left.mirrored = peer.left.asserted;
    local->right.mirrored = peer.right.asserted;
  }
  // The neighbour's wishes are carried out as they stand. If it asks for left unblock and right
  // block and is itself left, we assert left unblock as consent and block our own sending on the
  // right.
  const ZTResult r = carryLocal(*local, peer.left.pending, peer.right.pending);
  if (!r.isError()) markChanged(*local);
  return r;
}

void P2PChannelHelper::handleViewChange(int32_t, const View& view, const dstate::KeySet<P2PChannelElement>& keys) {
  for (const int64_t key : keys) {
    const std::shared_ptr<P2PChannelElement> peer = view.find(key);
    // Both records are found under the same key, which is made from the channel.
    Record local = localInput_ ? localInput_->sourceView()->find(key) : nullptr;
    ZTResult first = ZTError::eNoError;
    // Syncing comes first, so that handleChange compares against the values just received. A
    // failure here does not keep the neighbour's request from being handled, but it is the error
    // that gets logged.
    if (peer && local) first = syncRecord(*peer, *local);
    // A key whose record has vanished from the neighbour's view is passed over, and our own record
    // stays as it is.
    if (peer) {
      const ZTResult r = handleChange(*peer, local);
      if (!first.isError()) first = r;
    }
    if (first.isError() && peer)
      logging::logResult(first, ZTLogLevel::eError, tag_,
                         u"handleViewChange: failed to handle change for channel %d:%d", peer->author,
                         peer->channelNumber);
  }
}

}  // namespace comm::session::mcast
