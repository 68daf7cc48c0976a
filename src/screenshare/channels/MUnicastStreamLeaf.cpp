/*
 * Receives a numbered packet stream on a data channel, puts it back in order and reports progress
 * on an acknowledgement channel. create builds both channels, open starts them, and addListener
 * hooks handler_ into a dispatcher whose events reach handleData. From there accept files a packet
 * in ring_, and deliverReady hands on the run of payloads that starts at expected_. expected_,
 * windowEnd_, ring_ and received_ change under the state lock and must move together. close leaves
 * them as they are, so the numbering continues if the end is opened again.
 */
#include "screenshare/channels/MUnicastStreamLeaf.h"

#include "runtime/core/ZTMemWriter.h"
#include "screenshare/channels/ChannelLog.h"

using comm::mcapi::IdSet;

namespace {

// An end's leftover channel of the same id, from an earlier stream, goes first.
void dropLeftoverLeaf(comm::mcapi::IMSession& session, const comm::types::ChannelUUId& id) {
  if (session.isMChannelCreated(id).getCode() != ZTStatus::eYes) return;
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> old;
  if (session.getMCastChannelLeaf(id, old).isError() || !old) return;
  (void)old->unsubscribe();
  (void)session.destroyMChannel(old);
}

// The existence check takes the full id, but the session looks a root up by channel number alone.
void dropLeftoverRoot(comm::mcapi::IMSession& session, const comm::types::ChannelUUId& id) {
  if (session.isMChannelCreated(id).getCode() != ZTStatus::eYes) return;
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> old;
  if (session.getMCastChannelRoot(id.channel, old).isError() || !old) return;
  (void)old->deactivate();
  (void)session.destroyMChannel(old);
}

}  // namespace

ZTResult MUnicastStreamLeaf::create(const std::shared_ptr<comm::mcapi::IMSession>& session, uint32_t capacity,
                                    int32_t peer, const UnicastChannelPair& channels, int32_t flag,
                                    std::unique_ptr<MUnicastStreamLeaf>& leaf) {
  leaf.reset();
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Capacity 0 leaves no window, and no slot to hold a payload in.
  if (capacity == 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const comm::types::ChannelUUId dataId{peer, channels.data};
  dropLeftoverLeaf(*session, dataId);
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> dataLeaf;
  ZTResult r = session->createMCastChannelLeaf(dataId, 1, dataLeaf);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  int32_t own = 0;
  r = session->getParticipantId(own);
  // From here on a failure must also destroy the data leaf, since no object owns it yet.
  if (r.isError()) {
    r.appendResult(session->destroyMChannel(dataLeaf), ZT_HERE);
    return ztResultAt(r, ZT_HERE);
  }
  // This participant writes the acknowledgement channel, so its id carries the own participant id;
  // the data channel's id carries the peer's.
  dropLeftoverRoot(*session, {own, channels.acknowledgement});
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> ackRoot;
  r = session->createMCastChannelRoot(channels.acknowledgement, 1, flag, false, IdSet{unicast::kActiveGroup}, ackRoot);
  if (r.isError()) {
    r.appendResult(session->destroyMChannel(dataLeaf), ZT_HERE);
    return ztResultAt(r, ZT_HERE);
  }
  // The nothrow form turns a failed allocation into null, and the pointers are passed as copies,
  // so both channels can still be destroyed below.
  leaf.reset(new (std::nothrow) MUnicastStreamLeaf(session, capacity, ackRoot, dataLeaf));
  if (!leaf) {
    ZTResult failed = ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    failed.appendResult(session->destroyMChannel(ackRoot), ZT_HERE);
    failed.appendResult(session->destroyMChannel(dataLeaf), ZT_HERE);
    return failed;
  }
  return ZTError::eNoError;
}

// Members are initialised in declaration order, so window_ must stay declared ahead of windowEnd_,
// ring_ and received_, which are built from it. Capacity 7 gives a window of 4: four slots, and at
// first the numbers 0 to 3 are acceptable.
MUnicastStreamLeaf::MUnicastStreamLeaf(const std::shared_ptr<comm::mcapi::IMSession>& session, uint32_t capacity,
                                       std::shared_ptr<comm::mcapi::IMCastChannelRoot> ackRoot,
                                       std::shared_ptr<comm::mcapi::IMCastChannelLeaf> dataLeaf)
    : session_(session),
      ackRoot_(std::move(ackRoot)),
      dataLeaf_(std::move(dataLeaf)),
      handler_(this, &MUnicastStreamLeaf::handleData),
      capacity_(capacity),
      window_(unicast::window(capacity)),
      windowEnd_(window_),
      ring_(window_),
      received_(window_, false),
      stateLock_(u"MUnicastStreamLeaf::_lock"),
      listenerLock_(u"MUnicastStreamLeaf::_lock2") {}

// Closes before destroying, while both channels still exist. Errors can only be logged here. The
// handler is not unregistered, so the last listener must have been removed before this runs.
MUnicastStreamLeaf::~MUnicastStreamLeaf() {
  channels::logIfError(ZTLogLevel::eError, close(), ZT_HERE);
  channels::logIfError(ZTLogLevel::eError, session_->destroyMChannel(ackRoot_), ZT_HERE);
  channels::logIfError(ZTLogLevel::eError, session_->destroyMChannel(dataLeaf_), ZT_HERE);
}

// The acknowledgement channel comes first because open ends by sending on it. An event that
// arrives meanwhile waits in handleData for the state lock.
ZTResult MUnicastStreamLeaf::open() {
  ZTGuard<ZTMutex> guard(&stateLock_);
  ZTResult r = ackRoot_->activate();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = dataLeaf_->subscribe();
  if (r.isError()) {
    r.appendResult(ackRoot_->deactivate(), ZT_HERE);
    return ztResultAt(r, ZT_HERE);
  }
  r = sendAcknowledgement(expected_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// Both steps run even when the first fails, and their results are gathered into one.
ZTResult MUnicastStreamLeaf::close() {
  ZTGuard<ZTMutex> guard(&stateLock_);
  ZTResult r(ZTError::eNoError);
  r.appendResult(dataLeaf_->unsubscribe(), ZT_HERE);
  // -1 means no epoch is held. Without this reset the first event after a new open would release
  // an epoch of the ended subscription.
  lastDataEpoch_ = -1;
  r.appendResult(ackRoot_->deactivate(), ZT_HERE);
  return r;
}

// Takes no lock itself, as handleData calls it with the state lock held.
bool MUnicastStreamLeaf::isOpen() {
  return ackRoot_->isActivated().getCode() == ZTStatus::eYes && dataLeaf_->isSubscribed().getCode() == ZTStatus::eYes;
}

void MUnicastStreamLeaf::addListener(MDispatcher& dispatcher, IUnicastStreamLeafListener* listener) {
  bool first = false;
  {
    ZTGuard<ZTMutex> guard(&listenerLock_);
    listeners_.push_back(listener);
    first = listeners_.size() == 1;
  }
  // Called after the listener lock is released: events take the dispatcher lock first and the
  // listener lock last, so calling in from under the listener lock would reverse that order.
  if (first) dispatcher.addHandler(dataLeaf_, &handler_);
}

void MUnicastStreamLeaf::removeListener(MDispatcher& dispatcher, IUnicastStreamLeafListener* listener) {
  bool none = false;
  {
    ZTGuard<ZTMutex> guard(&listenerLock_);
    const size_t before = listeners_.size();
    std::erase(listeners_, listener);
    // The size comparison keeps an unknown listener on an empty list from unregistering the
    // handler. One removal drops all entries of a listener that was added twice.
    none = before != listeners_.size() && listeners_.empty();
  }
  if (none) dispatcher.removeHandler(dataLeaf_, &handler_);
}

// Steps one back on the circle of C + 1 numbers. With C = 7, expected 3 gives (3 + 7) % 8 = 2, and
// expected 0 gives 7. The sum is done in 64 bits because a large capacity would overflow 32.
ZTResult MUnicastStreamLeaf::sendAcknowledgement(uint32_t expected) {
  // The number just before `expected`: C for 0, "nothing delivered yet".
  const uint32_t delivered = static_cast<uint32_t>((uint64_t(expected) + capacity_) % (uint64_t(capacity_) + 1));
  auto packet = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(packet);
  ZTResult r = writer.writeUInt32(delivered);
  int32_t id = 0;
  if (!r.isError()) r = session_->createPacket(packet, id);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  int32_t epoch = 0;
  r.appendResult(ackRoot_->send(IdSet{id}, epoch), ZT_HERE);
  // Runs whether or not the send worked, since the id is not kept anywhere for a later cleanup.
  r.appendResult(session_->destroyPacket(id), ZT_HERE);
  return r;
}

bool MUnicastStreamLeaf::accept(int32_t author, int32_t packetId) {
  ZTMemBlockPtr data;
  const ZTResult r = session_->getPacket(author, packetId, data);
  if (r.isError() || !data) {
    channels::logIfError(ZTLogLevel::eError, r.isError() ? r : ztErrorAt(ZTError::eNullPointer, ZT_HERE), ZT_HERE);
    return false;
  }
  uint32_t sequence = 0;
  if (!unicast::readNumber(*data, sequence)) return false;
  // The range may wrap. With C = 7 and W = 4, expected 6 puts windowEnd_ at 2, so 6, 7, 0 and 1
  // pass and 2 is refused. The received_ flag catches a repeat of a packet still held.
  if (!unicast::inRange(expected_, sequence, windowEnd_) || received_[sequence % window_]) return false;
  // readNumber has already proved there are at least 4 bytes, so the size cannot go below zero; an
  // empty payload is valid.
  ring_[sequence % window_] = std::make_shared<ZTMemBlock>(data->data() + 4, data->size() - 4);
  received_[sequence % window_] = true;
  return true;
}

// If 1 arrives before 0, its call finds slot 0 empty and does nothing; when 0 arrives, the loop
// delivers 0 and then 1, acknowledging each.
void MUnicastStreamLeaf::deliverReady(int32_t author) {
  while (received_[expected_ % window_]) {
    const uint32_t slot = expected_ % window_;
    {
      ZTGuard<ZTMutex> guard(&listenerLock_);
      for (IUnicastStreamLeafListener* listener : listeners_) listener->packetReceived(author, ring_[slot]);
    }
    // The slot must be emptied before the window moves on, because a later number uses it again:
    // with W = 4, number 4 goes where 0 was.
    received_[slot] = false;
    ring_[slot].reset();
    expected_ = unicast::successor(expected_, capacity_);
    windowEnd_ = unicast::successor(windowEnd_, capacity_);
    // Sent after the listeners return, so the sender gets room back only for payloads already
    // handed over. If it fails, payloads still held wait until a later accepted packet runs this
    // loop again.
    const ZTResult r = sendAcknowledgement(expected_);
    if (r.isError()) return channels::logIfError(ZTLogLevel::eError, r, ZT_HERE);
  }
}

void MUnicastStreamLeaf::handleData(const MChannelEvent& event) {
  ZTGuard<ZTMutex> guard(&stateLock_);
  // The kind is checked before the cast below, which is valid for epoch events only.
  if (event.kind() != comm::mcapi::ReceiveEventKind::eEpoch || !isOpen()) return;
  const auto& epoch = static_cast<const comm::mcapi::MEpochEvent&>(event);
  // An epoch is released when the next one arrives, so one is held at a time.
  if (lastDataEpoch_ != -1) {
    const ZTResult r = dataLeaf_->releaseEpoch(lastDataEpoch_);
    if (r.isError()) return channels::logIfError(ZTLogLevel::eError, r, ZT_HERE);
  }
  lastDataEpoch_ = epoch.epoch();
  for (int32_t id : epoch.added())
    if (accept(event.channel().author, id)) deliverReady(event.channel().author);
}
