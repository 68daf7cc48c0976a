/*
 * Carries the security messages of one conversation with a single peer, using one running counter
 * for both directions. init has to come first, because sendMessage needs the channel set, and
 * receiveMessage accepts nothing until a receiver is set. An outgoing message gets its channel
 * from chooseChannel, then its ids, and leaves through the ChannelSet towards the organizer or a
 * participant. An incoming one moves the counter to its own packet id and then goes to the
 * receiver. During a send the connection's lock is held while the ChannelSet takes its own.
 */
#include "e2esec/transport/AuthTransportConnection.h"

#include "e2esec/messages/SecurityMessage.h"
#include "runtime/core/ZTLog.h"

namespace e2esec {
namespace {
constexpr const char16_t* atcTag = u"*# e2esecurity";
}

AuthTransportConnection::AuthTransportConnection(E2EClock clock)
    : clock_(std::move(clock)), conversation_(clock_.seconds) {}

AuthTransportConnection::~AuthTransportConnection() {
  ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"*# e2esecurity - AuthTransportConnection::~CAuthTransportConnection invoked");
}

ZTResult AuthTransportConnection::init(AuthTransport* transport, const std::shared_ptr<ChannelSet>& channelSet,
                                       const std::shared_ptr<MSA>& sessionAdaptor, int32_t ownPartId,
                                       int32_t peerPartId, int32_t connectionId, int32_t peerType,
                                       bool connectPending) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"*# AuthTransportConnection::init ->");
  // The check comes before the first assignment, so a refused init leaves the connection as it
  // was.
  if (!transport || !channelSet || !sessionAdaptor) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  transport_ = transport;
  channelSet_ = channelSet;
  msa_ = sessionAdaptor;
  ownPartId_ = ownPartId;
  peerPartId_ = peerPartId;
  connectionId_ = connectionId;
  // Numbering starts at the connection id: with connectionId 7, the first message sent is marked
  // as a response to 7 and carries packet id 8.
  counter_ = connectionId;
  peerType_ = peerType;
  connectPending_ = connectPending;
  packets_.clear();
  ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"*# AuthTransportConnection::init <-");
  return ZTError::eNoError;
}

ZTResult AuthTransportConnection::setSecurityMessageReceiver(const std::shared_ptr<ISecurityMessageReceiver>& receiver) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!receiver) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  smr_ = receiver;
  ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"*# AuthTransportConnection::setSecurityMessageReceiver: _smr becomes %p",
        static_cast<const void*>(receiver.get()));
  return ZTError::eNoError;
}

// Afterwards receiveMessage returns ePreconditionFailed until another receiver is set. A delivery
// already under way holds its own reference and finishes with the old receiver.
void AuthTransportConnection::clearSecurityMessageReceiver() {
  std::shared_ptr<ISecurityMessageReceiver> dropped;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    dropped.swap(smr_);
  }
  // The control goes outside the lock: its destructor may reach back to this connection.
}

ZTResult AuthTransportConnection::getLastSendTime(int64_t& seconds) const {
  if (!sent_) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  seconds = lastSend_;
  return ZTError::eNoError;
}

// Expects the caller to hold lock_. A pending connect outranks the peer type, and a peer type
// other than the two constants is refused with eUnexpected.
ZTResult AuthTransportConnection::chooseChannel(int32_t& channel) {
  if (connectPending_) return E2E_LOCATED(channelSet_->getConnectChannel(channel));
  if (peerType_ == kPeerOrganizer) return E2E_LOCATED(channelSet_->getOrganizerChannel(channel));
  if (peerType_ == kPeerParticipant) return E2E_LOCATED(channelSet_->getParticipantChannel(channel));
  ztLog(ZTLogLevel::eError, atcTag, kLogCategory, u"*# e2esecurity AuthTransportConnection::sendMessage: illegal peer type");
  return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
}

ZTResult AuthTransportConnection::sendMessage(SecurityMessage& message) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!channelSet_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  int32_t channel = 0;
  // Has to run before connectPending_ is cleared below, or the opening message would take the
  // peer's ordinary channel instead of the connect channel.
  ZTResult r = chooseChannel(channel);
  if (r.isError()) return r;
  ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"AuthTransportConnection::sendMessage -> Sending message on channel %d",
        channel);
  if (connectPending_) {
    r = message.setConnectFlag();
    connectPending_ = false;
  }
  if (!r.isError()) r = message.setConnectionId(connectionId_);
  sent_ = true;
  lastSend_ = clock_.seconds();
  // The counter holds the last id seen in either direction. After packet 12 has arrived, the reply
  // is marked as a response to 12 and numbered 13; a second message sent with nothing received in
  // between responds to 13 and is numbered 14.
  if (!r.isError()) r = message.setInResponseToPktId(counter_);
  ++counter_;
  if (!r.isError()) r = message.setAuthPktId(counter_);
  if (!r.isError()) r = message.setRecipientPartId(peerPartId_);
  int32_t type = 0;
  if (!r.isError()) r = message.getSecMsgType(type);
  if (r.isError()) return E2E_LOCATED(r);
  ZTString name(u"?");
  SecurityMessage::getTypeName(type, name);
  if (peerType_ == kPeerOrganizer) {
    ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"*# Sending message ( id=%d, type %s ) to organizer (%d)", counter_,
          name.c_str(), peerPartId_);
    return E2E_LOCATED(channelSet_->_sendToOrganizer(message, channel));
  }
  if (peerType_ == kPeerParticipant) {
    ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"*# Sending message ( id=%d, type=%s ) to participant (%d)", counter_,
          name.c_str(), peerPartId_);
    // The record stays in the map between sends and is passed by reference, because
    // _sendToParticipant withdraws the packets listed in it when it puts out the next one. Each
    // channel has its own record, so a message on one channel does not displace a packet on
    // another.
    auto record = packets_.find(channel);
    if (record == packets_.end()) {
      record = packets_.emplace(channel, ChannelSet::PacketRecord()).first;
      record->second.changed = clock_.seconds();
    }
    return E2E_LOCATED(channelSet_->_sendToParticipant(message, channel, record->second));
  }
  ztLog(ZTLogLevel::eError, atcTag, kLogCategory, u"*# e2esecurity: AuthTransportConnection::sendMessage: illegal recipient type");
  return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
}

ZTResult AuthTransportConnection::receiveMessage(const SecurityMessage& message, int32_t senderPartId) {
  std::shared_ptr<ISecurityMessageReceiver> receiver;
  int32_t packetId = 0;
  int32_t type = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"AuthTransportConnection::receiveMessage ->");
    if (!smr_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    // The local reference keeps the receiver alive once the lock is released, even if
    // clearSecurityMessageReceiver runs meanwhile.
    receiver = smr_;
    // Taking over the peer's id is what makes the next outgoing message refer to this one. If the
    // id can't be read, the counter keeps its value and the message is still delivered.
    if (!message.getAuthPktId(packetId).isError()) counter_ = packetId;
    received_ = true;
    const ZTResult r = message.getSecMsgType(type);
    if (r.isError()) return E2E_LOCATED(r);
    if (type == eReject) rejected_ = true;
  }
  ZTString name(u"?");
  SecurityMessage::getTypeName(type, name);
  ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"*# e2esecurity Received message ( id=%i, type=%s ) from participant (%i)",
        packetId, name.c_str(), senderPartId);
  // Called without the lock, so other threads can use this connection while the receiver works on
  // the message.
  const ZTResult r = receiver->receiveMessage(message, senderPartId);
  ztLog(ZTLogLevel::eDebug, atcTag, kLogCategory, u"AuthTransportConnection::receiveMessage <-");
  return r;
}

}  // namespace e2esec
