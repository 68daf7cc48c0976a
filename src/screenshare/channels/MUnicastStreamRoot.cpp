/*
 * Sends buffers as numbered packets and keeps each one until the peer acknowledges it. send files
 * the packet id in ring_ at tail_; handleAcknowledgement, called through the dispatcher, lets
 * releaseAcknowledged move head_ forward. The pending_ packets from head_ up to tail_ are the ones
 * in flight. Ids released there collect in removed_ and leave the data channel with the next
 * successful send. All this state is guarded by the state lock, while the listener list has its
 * own.
 */
#include "screenshare/channels/MUnicastStreamRoot.h"

#include "runtime/core/ZTMemWriter.h"
#include "screenshare/channels/ChannelLog.h"

using comm::mcapi::IdSet;

ZTResult MUnicastStreamRoot::create(const std::shared_ptr<comm::mcapi::IMSession>& session, uint32_t capacity,
                                    int32_t peer, const UnicastChannelPair& channels, int32_t flag,
                                    std::unique_ptr<MUnicastStreamRoot>& root) {
  root.reset();
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Capacity 0 leaves no window: nothing could ever be sent.
  if (capacity == 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> dataRoot;
  ZTResult r = session->createMCastChannelRoot(channels.data, 1, flag, false, IdSet{unicast::kActiveGroup}, dataRoot);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> ackLeaf;
  r = session->createMCastChannelLeaf({peer, channels.acknowledgement}, 1, ackLeaf);
  // The data root has no owner until the object below exists, so each later failure destroys it
  // here.
  if (r.isError()) {
    r.appendResult(session->destroyMChannel(dataRoot), ZT_HERE);
    return ztResultAt(r, ZT_HERE);
  }
  root.reset(new (std::nothrow) MUnicastStreamRoot(session, capacity, dataRoot, ackLeaf));
  if (!root) {
    ZTResult failed = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    failed.appendResult(session->destroyMChannel(ackLeaf), ZT_HERE);
    failed.appendResult(session->destroyMChannel(dataRoot), ZT_HERE);
    return failed;
  }
  return ZTError::eNoError;
}

// window_ must stay declared ahead of ring_, which takes its size from it. Each slot holds a
// packet id, and only slots from head_ up to tail_ have meaning.
MUnicastStreamRoot::MUnicastStreamRoot(const std::shared_ptr<comm::mcapi::IMSession>& session, uint32_t capacity,
                                       std::shared_ptr<comm::mcapi::IMCastChannelRoot> dataRoot,
                                       std::shared_ptr<comm::mcapi::IMCastChannelLeaf> ackLeaf)
    : session_(session),
      listenerLock_(u"MUnicastStreamRoot::_lock2"),
      dataRoot_(std::move(dataRoot)),
      ackLeaf_(std::move(ackLeaf)),
      handler_(this, &MUnicastStreamRoot::handleAcknowledgement),
      capacity_(capacity),
      window_(unicast::window(capacity)),
      ring_(window_, 0),
      stateLock_(u"MUnicastStreamRoot::_lock") {}

// close runs first, as it needs both channels and destroys the packets still in flight; the
// channels follow. A destructor cannot return errors, so they are logged.
MUnicastStreamRoot::~MUnicastStreamRoot() {
  channels::logIfError(ZTLogLevel::eError, close(), ZT_HERE);
  channels::logIfError(ZTLogLevel::eError, session_->destroyMChannel(ackLeaf_), ZT_HERE);
  channels::logIfError(ZTLogLevel::eError, session_->destroyMChannel(dataRoot_), ZT_HERE);
}

ZTResult MUnicastStreamRoot::open() {
  ZTGuard<ZTMutex> guard(&stateLock_);
  ZTResult r = dataRoot_->activate();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = ackLeaf_->subscribe();
  // Undoes the activation, so a failed open does not leave the end half open.
  if (r.isError()) {
    r.appendResult(dataRoot_->deactivate(), ZT_HERE);
    return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult MUnicastStreamRoot::send(const ZTMemBlock& buffer) {
  ZTGuard<ZTMutex> guard(&stateLock_);
  // Tested before a packet is made, so a full window leaves nothing to undo. With capacity 7 the
  // fifth unacknowledged send is refused.
  if (pending_ >= window_) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  auto packet = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(packet);
  ZTResult r = writer.reserve(buffer.size() + 4);
  if (!r.isError()) r = writer.writeUInt32(tail_);
  if (!r.isError()) r = writer.writeBytes(buffer.data(), buffer.size());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  int32_t id = 0;
  r = session_->createPacket(packet, id);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Written before the send, but tail_ and pending_ move only on success. After a failure the next
  // send overwrites this slot and uses the same number again; a skipped number would stall the
  // receiver, which delivers strictly in order.
  ring_[tail_ % window_] = id;
  int32_t epoch = 0;
  // On failure removed_ is kept, so the removals go out with the next send that works.
  r = dataRoot_->send(removed_, IdSet{id}, epoch);
  if (r.isError()) {
    r.appendResult(session_->destroyPacket(id), ZT_HERE);
    return ztResultAt(r, ZT_HERE);
  }
  removed_ = IdSet();
  ++pending_;
  tail_ = unicast::successor(tail_, capacity_);
  return ZTError::eNoError;
}

// Destroys what is in flight and brings head_ up to tail_, so numbering goes on from there. With C
// = 7, head_ 2 and tail_ 5, the ids in slots 2, 3 and 0 are destroyed and head_ ends at 5.
ZTResult MUnicastStreamRoot::close() {
  ZTGuard<ZTMutex> guard(&stateLock_);
  ZTResult r(ZTError::eNoError);
  r.appendResult(ackLeaf_->unsubscribe(), ZT_HERE);
  // Forgets the held epoch, so that a new subscription does not begin by releasing one from the
  // old.
  lastAckEpoch_ = -1;
  r.appendResult(dataRoot_->deactivate(), ZT_HERE);
  removed_ = IdSet();
  for (; pending_ > 0; --pending_) {
    r.appendResult(session_->destroyPacket(ring_[head_ % window_]), ZT_HERE);
    head_ = unicast::successor(head_, capacity_);
  }
  return r;
}

uint32_t MUnicastStreamRoot::pending() {
  ZTGuard<ZTMutex> guard(&stateLock_);
  return pending_;
}

void MUnicastStreamRoot::addListener(MDispatcher& dispatcher, IUnicastStreamRootListener* listener) {
  bool first = false;
  {
    ZTGuard<ZTMutex> guard(&listenerLock_);
    listeners_.push_back(listener);
    first = listeners_.size() == 1;
  }
  // The dispatcher is called outside the listener lock, which the handler itself takes while an
  // event is handled.
  if (first) dispatcher.addHandler(ackLeaf_, &handler_);
}

void MUnicastStreamRoot::removeListener(MDispatcher& dispatcher, IUnicastStreamRootListener* listener) {
  bool none = false;
  {
    ZTGuard<ZTMutex> guard(&listenerLock_);
    const size_t before = listeners_.size();
    std::erase(listeners_, listener);
    // True only if this call emptied the list, so removing an unknown listener leaves the handler
    // alone.
    none = before != listeners_.size() && listeners_.empty();
  }
  if (none) dispatcher.removeHandler(ackLeaf_, &handler_);
}

// Asks the channels themselves rather than a flag, so an event that comes before open or after
// close is dropped.
bool MUnicastStreamRoot::isOpenLocked() {
  return dataRoot_->isActivated().getCode() == ZTStatus::eYes && ackLeaf_->isSubscribed().getCode() == ZTStatus::eYes;
}

// An acknowledgement is cumulative. With C = 7, head_ 0 and tail_ 3, the number 1 releases packets
// 0 and 1 and leaves 2 in flight. A repeated 1, or the 7 that stands for nothing delivered, is
// outside the range and releases nothing.
int32_t MUnicastStreamRoot::releaseAcknowledged(int32_t author, int32_t packetId) {
  ZTMemBlockPtr data;
  const ZTResult r = session_->getPacket(author, packetId, data);
  uint32_t acknowledged = 0;
  if (r.isError() || !data || !unicast::readNumber(*data, acknowledged)) {
    ztLog(ZTLogLevel::eError, nullptr, channels::kLogCategory, u"Unreadable acknowledgement %d %s", packetId, ZT_LOC);
    return 0;
  }
  int32_t released = 0;
  // Ends once head_ has passed the acknowledged number, or has reached tail_, where the range is
  // empty.
  while (unicast::inRange(head_, acknowledged, tail_)) {
    const int32_t id = ring_[head_ % window_];
    // The packet is destroyed in the session now, but its id must be remembered until an epoch can
    // announce the removal.
    removed_.insert(id);
    channels::logIfError(ZTLogLevel::eError, session_->destroyPacket(id), ZT_HERE);
    --pending_;
    head_ = unicast::successor(head_, capacity_);
    ++released;
  }
  return released;
}

// Counts over the whole epoch, so listeners get one call with the total even if it brought several
// acknowledgements.
void MUnicastStreamRoot::handleAcknowledgement(const MChannelEvent& event) {
  int32_t released = 0;
  {
    // This scope ends before the listeners run, so a listener can call send to use the new room
    // without this thread still holding the state lock.
    ZTGuard<ZTMutex> guard(&stateLock_);
    if (event.kind() != comm::mcapi::ReceiveEventKind::eEpoch || !isOpenLocked()) return;
    const auto& epoch = static_cast<const comm::mcapi::MEpochEvent&>(event);
    if (lastAckEpoch_ != -1) {
      const ZTResult r = ackLeaf_->releaseEpoch(lastAckEpoch_);
      if (r.isError()) return channels::logIfError(ZTLogLevel::eError, r, ZT_HERE);
    }
    lastAckEpoch_ = epoch.epoch();
    for (int32_t id : epoch.added()) released += releaseAcknowledged(event.channel().author, id);
  }
  // The receiver's opening acknowledgement normally ends here, having released nothing.
  if (released == 0) return;
  ZTGuard<ZTMutex> guard(&listenerLock_);
  for (IUnicastStreamRootListener* listener : listeners_) listener->packetsAcknowledged(released);
}
