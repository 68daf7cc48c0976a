/*
 * Stores outgoing messages as session packets and lets a send thread announce them on a multicast
 * root. A call to send wraps and stamps the message, evicts old packets to make room, creates the
 * packet and notes its id in added_. The send thread swaps added_ and removed_ out under the lock
 * and publishes both as one epoch. Teardown runs the other way: the thread publishes what is left
 * and ends before the root is destroyed.
 */
#include "screenshare/channels/CMulticastWriteChannel.h"

#include <utility>

#include "screenshare/channels/ChannelLog.h"
#include "screenshare/channels/PacketData.h"

using comm::mcapi::IdSet;

CMulticastWriteChannel::SendThread::~SendThread() {
  if (isRunning().getCode() == ZTStatus::eYes) {
    (void)ZTThread::stop();
    (void)join(kZTInfinite, false, false);
  }
}

CMulticastWriteChannel::CMulticastWriteChannel()
    : sendThread_(*this), sendEvent_(u"CMulticastWriteChannel::_sendEvent"), lock_(u"CMulticastWriteChannel::_lock") {}

CMulticastWriteChannel::~CMulticastWriteChannel() {
  // The join must come before the root is touched below, because the thread calls root_->send
  // without holding the lock.
  if (sendThread_.isRunning().getCode() == ZTStatus::eYes) {
    // Its own flag rather than the thread's stop: a thread stopped before its body began would
    // end without publishing what was stored.
    stopping_.store(true);
    // Ends the thread's current wait early; otherwise it would notice the flag only after up to
    // 500 ms.
    channels::logIfError(ZTLogLevel::eWarning, sendEvent_.set(), ZT_HERE);
    channels::logIfError(ZTLogLevel::eWarning, sendThread_.join(kZTInfinite, false, false), ZT_HERE);
  }
  if (!root_) return;
  if (root_->isActivated().getCode() == ZTStatus::eYes)
    channels::logIfError(ZTLogLevel::eWarning, root_->deactivate(), ZT_HERE);
  channels::logIfError(ZTLogLevel::eWarning, session_->destroyMChannel(root_), ZT_HERE);
  root_.reset();
  // Only a number this channel announced: a channel refused as a second writer of a number must
  // not take the first one's announcement away.
  if (publisher_ && announced_)
    channels::logIfError(ZTLogLevel::eWarning, publisher_->removeChannel(channelNumber_), ZT_HERE);
}

ZTResult CMulticastWriteChannel::init(int32_t channelNumber, const IdSet& activeGroups, uint32_t byteBudget,
                                      const std::shared_ptr<comm::mcapi::IMSession>& session,
                                      const std::shared_ptr<CMulticastWriteChannelPublisher>& publisher) {
  // session_ doubles as the mark of a used object: it stays set when a later step fails, so a
  // failed init cannot be repeated on the same channel.
  if (!session || session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  channelNumber_ = channelNumber;
  byteBudget_ = byteBudget >= 1 && byteBudget <= kMaxBudget ? byteBudget : kMaxBudget;
  // Looks at the requested budget, not the corrected one: 30,000,000 is cut to 20,971,520 yet
  // still counts as limited, while 0 gets the same budget and turns on expiry by age.
  limited_ = byteBudget != 0;
  session_ = session;
  publisher_ = publisher;
  ZTResult r = session_->createMCastChannelRoot(channelNumber, 2, 0, limited_, activeGroups, root_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = root_->activate();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // Announced only after the root is active, so a reader that sees the number finds an activated
  // channel behind it.
  r = publisher_ ? publisher_->addChannel(channelNumber) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  announced_ = true;
  return sendThread_.start();
}

void CMulticastWriteChannel::evictFor(uint32_t size) {
  // With a budget of 100, stored sizes 40, 30 and 20 and a new packet of 35, the sum is 125, so
  // the 40 goes; 50 + 35 then fits.
  while (!pending_.empty() && uint64_t(pendingBytes_) + size > byteBudget_) {
    const PendingPacket oldest = pending_.front();
    removed_.insert(oldest.packetId);
    pendingBytes_ -= oldest.size;
    pending_.erase(pending_.begin());
    channels::logIfError(ZTLogLevel::eWarning, session_->destroyPacket(oldest.packetId), ZT_HERE);
  }
}

ZTResult CMulticastWriteChannel::send(const ZTContainer& message) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!root_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // Success here would tell the caller a message went out that nobody will ever publish.
  if (sendThread_.isRunning().getCode() != ZTStatus::eYes) return ztErrorAt(ZTThreadError::eNotRunning, ZT_HERE);
  PacketData record;
  PacketData::setContent(record, message);
  int64_t now = 0;
  // The stamp is taken under the lock, so the order of pending_ is the order of the stamps and its
  // front is the oldest packet.
  ZTResult r = session_->getTime(now);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  PacketData::setSendTimestamp(record, now);
  ZTString text;
  r = PacketData::toText(record, text);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint32_t size = PacketData::budgetSize(text);
  // Checked before evicting: an oversized message would otherwise empty the whole history and
  // still not fit.
  if (size > byteBudget_) return ZTError::eDiskFull;
  evictFor(size);
  ZTMemBlockPtr packet;
  r = PacketData::writePacket(text, packet);
  int32_t id = 0;
  if (!r.isError()) r = session_->createPacket(packet, id);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  pending_.push_back({now, id, size});
  pendingBytes_ += size;
  added_.insert(id);
  // Besides asking for a pass, this keeps a stopping thread alive until the packet has been
  // through publishPass.
  dirty_ = true;
  sendEvent_.set();
  return ZTError::eNoError;
}

void CMulticastWriteChannel::expire(int64_t now) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    // With now at 100,000 the limit is 70,000: a packet stamped 70,000 stays and one stamped
    // 69,999 goes.
    if (removed_.contains(it->packetId) || it->sendTime >= now - kExpiryMs) {
      ++it;
      continue;
    }
    removed_.insert(it->packetId);
    channels::logIfError(ZTLogLevel::eError, session_->destroyPacket(it->packetId), ZT_HERE);
    pendingBytes_ -= it->size;
    it = pending_.erase(it);
  }
}

void CMulticastWriteChannel::publishPass() {
  IdSet added, removed;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    // Stored packets alone are reason enough to go on, since they may have expired without any new
    // message.
    if (!dirty_ && pending_.empty()) return;
    dirty_ = false;
    int64_t now = 0;
    (void)session_->getTime(now);
    if (!limited_) expire(now);
    // Taking and emptying the sets in one locked step means that packets stored during the
    // publishing below wait for the next epoch.
    added = std::exchange(added_, IdSet());
    removed = std::exchange(removed_, IdSet());
  }
  if (added.empty() && removed.empty()) return;
  int32_t epoch = 0;
  channels::logIfError(ZTLogLevel::eError, root_->send(removed, added, epoch), ZT_HERE);
}

ZTResult CMulticastWriteChannel::runSendThread() {
  if (!root_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  for (;;) {
    {
      ZTGuard<ZTMutex> guard(&lock_);
      if (stopping_.load() && !dirty_) break;
    }
    (void)sendEvent_.wait(kSendWaitMs);
    publishPass();
  }
  return ZTError::eNoError;
}
