/*
 * Carries a participant's authentication traffic, either as the authenticator of others or towards
 * its own authenticator. After init(), createChannels() or joinChannels() reads the policy and
 * sets up the channels, and afterJoin() starts a thread that waits the poll delay and calls
 * runIteration(). A pass takes at most one event: fan-in packets go to a conversation in
 * connections_, keyed by sender and connection id, multicast packets to ownConnection_. It then
 * drops idle conversations, lets the limiter send its batched reject and expires old packets. A
 * recursive mutex guards the shared state, and stop() joins the thread before taking the channels
 * down.
 */
#include "e2esec/transport/AuthTransport.h"

#include "e2esec/auth/MSA.h"
#include "e2esec/auth/MWCPolicyModule.h"
#include "e2esec/control/SecControl.h"
#include "e2esec/messages/SecurityMessage.h"
#include "crypto/primitives/ZTRng.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTThread.h"
#include "session/mcapi/IMSession.h"

namespace e2esec {
namespace {

using comm::mcapi::MReceiveEvent;
namespace Kind = comm::mcapi::ReceiveEventKind;

constexpr const char16_t* atTag = u"*# e2esec";

template <typename... Args>
void atLog(int32_t level, const char16_t* format, Args... args) {
  ztLog(level, atTag, kLogCategory, format, args...);
}

}  // namespace

class AuthTransport::Thread : public ZTThread {
 public:
  // Refers to the transport without keeping it alive, so the transport must outlive the thread;
  // its destructor therefore joins a thread that still runs.
  explicit Thread(AuthTransport& owner) : ZTThread(u"AT", 3), owner_(owner) {}
  ZTResult run() override { return owner_.run(); }
  // The poll delay; a stop request ends it early.
  void pause(int32_t ms) { (void)waitForStop(ms); }

 private:
  AuthTransport& owner_;
};

AuthTransport::AuthTransport(E2EClock clock) : clock_(std::move(clock)), limiter_(clock_) {
  atLog(ZTLogLevel::eDebug, u"%s %s ->", atTag, u"AuthTransport::AuthTransport()");
  atLog(ZTLogLevel::eDebug, u"%s %s <-", atTag, u"AuthTransport::AuthTransport()");
}

AuthTransport::~AuthTransport() {
  atLog(ZTLogLevel::eDebug, u"%s %s ->", atTag, u"AuthTransport::~AuthTransport()");
  if (thread_ && thread_->isRunning().getCode() == ZTStatus::eYes) {
    atLog(ZTLogLevel::eWarning, u"*# CASec AuthTransport was still running when dtor called");
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      stopRequested_ = true;
    }
    // Stop and join happen without the lock. The thread takes the lock after its pause to read
    // stopRequested_, so joining while holding it would never end.
    thread_->stop();
    thread_->join(kZTInfinite, false, false);
  }
  thread_.reset();
  atLog(ZTLogLevel::eDebug, u"%s %s <-", atTag, u"AuthTransport::~AuthTransport()");
}

ZTResult AuthTransport::init(const std::shared_ptr<MSA>& sessionAdaptor,
                             const std::shared_ptr<SecControl>& securityControl,
                             const std::shared_ptr<IPolicyModule>& policyModule) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  atLog(ZTLogLevel::eDebug, u"%s %s ->", atTag, u"AuthTransport::init()");
  // The policy module may be null, unlike the other two. Both packet handlers start from "not
  // allowed", so without a module no peer gets through.
  if (!sessionAdaptor || !securityControl) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  msa_ = sessionAdaptor;
  securityControl_ = securityControl;
  policyModule_ = policyModule;
  statistics_.init(msa_);
  // The channel set is made even if the limiter failed, and the limiter's error is then the one
  // returned. The connection table is emptied only when both succeeded.
  ZTResult r = limiter_.init(this);
  auto channels = std::make_shared<ChannelSet>(clock_);
  const ZTResult c = channels->init(msa_);
  channelSet_ = std::move(channels);
  if (!r.isError()) r = c;
  if (!r.isError()) connections_.clear();
  atLog(ZTLogLevel::eDebug, u"%s %s <-", atTag, u"AuthTransport::init()");
  return E2E_LOCATED(r);
}

ZTResult AuthTransport::afterJoin() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  active_ = true;
  // A further call only sets active_ again and starts no second thread. thread_ is assigned before
  // start() because run() pauses through it, and the new thread cannot pass run()'s first lock
  // until this method returns.
  if (!thread_) {
    thread_ = std::make_unique<Thread>(*this);
    const ZTResult r = thread_->start();
    if (r.isError()) return E2E_LOCATED(r);
  }
  return ZTError::eNoError;
}

ZTResult AuthTransport::extractPolicyParameters(const CSecPolicySpec& policy) {
  atLog(ZTLogLevel::eDebug, u"*# e2esecurity AuthTransport::_extractPolicyParameters ->");
  // The participant id, read policy, poll delay and limiter settings are required. The first
  // failure ends the reading, and members already read keep their new values.
  ZTResult r = policy.getMyParticipantId(myPartId_);
  if (!r.isError()) r = policy.getChannelReadPolicy(channelReadPolicy_);
  if (!r.isError()) r = policy.getChannelPollDelayMS(channelPollDelayMs_);
  if (!r.isError()) r = limiter_.setParamsFromSecurityPolicy(policy);
  if (r.isError()) return E2E_LOCATED(r);
  // The time-out is optional: a policy without it still works, with the default in its place.
  if (policy.getAuthenticatorConnectionTimeout(authenticatorTimeoutS_).isError()) {
    atLog(ZTLogLevel::eError,
          u"*# e2esecurity AuthTransport::_extractPolicyParameters -> Could not extract AuthenticatorConnectionTimeout. "
          u"Using a default value of %d.",
          kDefaultAuthenticatorTimeoutS);
    authenticatorTimeoutS_ = kDefaultAuthenticatorTimeoutS;
  }
  // Cleared before the channels exist, so destroyChannels() also does its work after a set-up that
  // failed half way.
  channelsDestroyed_ = false;
  atLog(ZTLogLevel::eDebug,
        u"*# e2esecurity AuthTransport::_extractPolicyParameters -> myParticipantId %d, channelReadPolicy %d, "
        u"channelPollDelayMS %d, authenticatorConnectionTimeoutS %d",
        myPartId_, channelReadPolicy_, channelPollDelayMs_, authenticatorTimeoutS_);
  atLog(ZTLogLevel::eDebug, u"*# e2esecurity AuthTransport::_extractPolicyParameters <-");
  return ZTError::eNoError;
}

ZTResult AuthTransport::createChannels(const CSecPolicySpec& policy) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  atLog(ZTLogLevel::eInfo, u"*# e2eSecurity AT::createChannels() - Creating authentication channels");
  ZTResult r = extractPolicyParameters(policy);
  if (r.isError()) return r;
  // The set exists from init() until stop(), so channels can be created only between those two
  // calls.
  if (!channelSet_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  r = channelSet_->createChannels(policy);
  if (r.isError()) return E2E_LOCATED(r);
  atLog(ZTLogLevel::eInfo, u"*# e2eSecurity AT::createChannels() - Created channels");
  return r;
}

ZTResult AuthTransport::joinChannels(int32_t authenticatorId, const CSecPolicySpec& policy) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  atLog(ZTLogLevel::eInfo, u"*# e2eSecurity AT::joinChannels() - Joining channels");
  ZTResult r = extractPolicyParameters(policy);
  if (r.isError()) return r;
  if (!channelSet_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // ChannelSet answers eExists while created channels still stand; the policy values read above
  // have been replaced by then.
  r = channelSet_->joinChannels(policy, authenticatorId);
  if (r.isError()) return E2E_LOCATED(r);
  atLog(ZTLogLevel::eInfo, u"*# e2eSecurity AT::joinChannels() - Joining channels: Finished");
  return r;
}

// Clears the receiver before erasing, since erasing alone would leave the connection and its
// control holding each other. The iterator comes by reference and is left on the following entry,
// so a caller's loop must not advance it again.
void AuthTransport::dropConnection(std::map<Key, std::shared_ptr<AuthTransportConnection>>::iterator& it) {
  if (it->second) it->second->clearSecurityMessageReceiver();
  it = connections_.erase(it);
}

ZTResult AuthTransport::destroyChannels() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // A repeated call ends here, for example when stop() follows an explicit destroy. Reading a
  // policy for the next set-up lifts the flag.
  if (channelsDestroyed_) return ZTError::eNoError;
  // Each connection and its control hold one another; emptying the receiver breaks the cycle.
  for (auto it = connections_.begin(); it != connections_.end();) dropConnection(it);
  if (channelSet_) channelSet_->destroyChannels();
  channelsDestroyed_ = true;
  return ZTError::eNoError;
}

ZTResult AuthTransport::connectToAuthenticator(const std::shared_ptr<ISecurityMessageReceiver>& receiver,
                                               int32_t authenticatorId,
                                               std::shared_ptr<AuthTransportConnection>& connection,
                                               const CSecPolicySpec& policy) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!receiver || !channelSet_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto created = std::make_shared<AuthTransportConnection>(clock_);
  std::shared_ptr<ZTRng> rng;
  ZTResult r = ZTRng::create(rng);
  uint32_t random = 0;
  if (!r.isError()) r = rng->getUInt32(random);
  if (r.isError()) return E2E_LOCATED(r);
  // Keeps the low 28 bits, so the id lies between 0 and 268435455 and is never negative:
  // 0xFFFFFFFF becomes 0x0FFFFFFF. Packet numbers count upwards from this id, and the mask leaves
  // them room below the int32_t limit.
  const auto connectionId = static_cast<int32_t>(random & 0x0FFFFFFFu);
  r = created->setSecurityMessageReceiver(receiver);
  // myPartId_ is filled by joinChannels() further down, so the id is read straight from the policy
  // here. The result can be ignored because joinChannels() reads the same value again and fails if
  // it cannot.
  int32_t me = myPartId_;
  policy.getMyParticipantId(me);
  if (!r.isError())
    r = created->init(this, channelSet_, msa_, me, authenticatorId, connectionId,
                      AuthTransportConnection::kPeerOrganizer, true);
  if (!r.isError()) r = joinChannels(authenticatorId, policy);
  if (r.isError()) return E2E_LOCATED(r);
  // Both the member and the caller's pointer are set only after every step succeeded; on failure
  // an earlier own connection stays in place.
  ownConnection_ = created;
  connection = std::move(created);
  return ZTError::eNoError;
}

ZTResult AuthTransport::disconnectAllAuthenticateeConnections() {
  // Declared outside the locked block, so if this was the last reference the connection is
  // destroyed after the mutex is released.
  std::shared_ptr<AuthTransportConnection> dropped;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    atLog(ZTLogLevel::eDebug, u"%s %s ->", atTag, u"AuthTransport::disconnectAllAuthenticateeConnections()");
    if (!ownConnection_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    ownConnection_->clearSecurityMessageReceiver();
    dropped.swap(ownConnection_);
    atLog(ZTLogLevel::eDebug, u"%s %s <-", atTag, u"AuthTransport::disconnectAllAuthenticateeConnections()");
  }
  return ZTError::eNoError;
}

ZTResult AuthTransport::stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    active_ = false;
    stopRequested_ = true;
  }
  // The lock is free while joining, because the thread needs it once more to see the stop request
  // and leave. For the same reason the caller must not hold it.
  if (thread_) {
    thread_->stop();
    thread_->join(kZTInfinite, false, false);
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // With the thread joined, no pass can be using the channels or the limiter any more, so they can
  // be taken down.
  limiter_.uninit();
  statistics_.finish();
  destroyChannels();
  channelSet_.reset();
  return ZTError::eNoError;
}

void AuthTransport::release() {
  // Locals are destroyed in reverse order, so the lock declared after these pointers is released
  // before they let go of their objects. Destructors that run as a result do so without this mutex
  // held.
  std::shared_ptr<SecControl> control;
  std::shared_ptr<MSA> msa;
  std::shared_ptr<AuthTransportConnection> own;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  control.swap(securityControl_);
  msa.swap(msa_);
  own.swap(ownConnection_);
  if (own) own->clearSecurityMessageReceiver();
}

std::shared_ptr<ChannelSet> AuthTransport::channelSet() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Returns a reference of the caller's own, which keeps the set alive even if stop() drops the
  // member meanwhile; the result is null after stop().
  return channelSet_;
}

size_t AuthTransport::connectionCount() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return connections_.size();
}

std::shared_ptr<IPolicyModule> AuthTransport::getPolicyModule() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return policyModule_;
}

std::shared_ptr<AuthTransportConnection> AuthTransport::ownConnection() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return ownConnection_;
}

ZTResult AuthTransport::_setTransportConnection(int32_t partId, int32_t connectionId,
                                                const std::shared_ptr<AuthTransportConnection>& connection) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (!connection) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto& slot = connections_[{partId, connectionId}];
  // A conversation that is replaced under the same key gets its receiver cleared, as in
  // dropConnection(), or it would live on in a cycle with its control. Storing the same connection
  // again must not cut off its receiver, hence the comparison.
  if (slot && slot != connection) slot->clearSecurityMessageReceiver();
  slot = connection;
  atLog(ZTLogLevel::eDebug, u"AuthTransport::_setTransportConnection: inserted connection %i:%i", partId, connectionId);
  return ZTError::eNoError;
}

ZTResult AuthTransport::_getTransportConnection(int32_t partId, int32_t connectionId,
                                                std::shared_ptr<AuthTransportConnection>& connection) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto it = connections_.find({partId, connectionId});
  // The caller's pointer is left untouched when there is no such entry.
  if (it == connections_.end()) {
    atLog(ZTLogLevel::eWarning, u"*# e2eSecurity AT::_getTransportConnection - connection %i:%i not found", partId,
          connectionId);
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }
  atLog(ZTLogLevel::eDebug, u"*# e2eSecurity AT::_getTransportConnection - retrieved connection %i:%i", partId,
        connectionId);
  connection = it->second;
  return ZTError::eNoError;
}

ZTResult AuthTransport::run() {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!securityControl_ || !msa_ || !channelSet_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    atLog(ZTLogLevel::eInfo, u"*# e2esecurity AuthTransport::run - Starting thread.");
  }
  for (;;) {
    int32_t delay = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      // The iteration begins before the pause and ends in runIteration(), so the poll delay falls
      // within it.
      statistics_.beginIteration();
      delay = channelPollDelayMs_;
    }
    // Waits without the lock, so that callers can use the transport and stop() can set its flag
    // during the delay.
    thread_->pause(delay);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Checked after the pause and under the lock, so a stop request that ended the wait is seen
    // before another pass starts. Leaving the loop also releases this pass's lock.
    if (stopRequested_) break;
    if (active_ && !channelsDestroyed_ && !securityControl_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    runIteration();
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  statistics_.endIteration();
  statistics_.maybeLog();
  atLog(ZTLogLevel::eInfo, u"*# e2eSecurity AT::run() - AuthTransport thread exiting.");
  return ZTError::eNoError;
}

void AuthTransport::runIteration() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Passes do nothing before afterJoin(), after stop() and between destroyChannels() and the next
  // set-up, although the thread may keep polling.
  if (!active_ || channelsDestroyed_ || !channelSet_) return;
  std::shared_ptr<MReceiveEvent> event;
  std::shared_ptr<comm::mcapi::IMChannelReceivable> channel;
  if (channelSet_->getNextEvent(event, channel, channelReadPolicy_).isError()) {
    atLog(ZTLogLevel::eError, u"*# e2esecurity AuthTransport::run: _channelSet->getNextEvent failed");
    return;
  }
  if (event) {
    atLog(ZTLogLevel::eDebug, u"*# AuthTransport::run: received insec message");
    statistics_.markReceived();
    statistics_.beginReceive();
    dispatch(event, channel);
    statistics_.logReceiveTime();
  }
  // The upkeep from here on also runs in passes without an event; otherwise idle conversations and
  // noted refusals would wait for the next packet.
  if (_cullConnections().isError())
    atLog(ZTLogLevel::eError, u"*# e2esecurity AuthTransport::run: _cullConnections failed");
  limiter_.checkBatch();
  // Asked again because the event handled above ran other code while the recursive lock let this
  // thread back in.
  if (channelSet_) channelSet_->removeExpiredPackets();
  statistics_.endIteration();
  statistics_.maybeLog();
}

void AuthTransport::dispatch(const std::shared_ptr<MReceiveEvent>& event,
                             const std::shared_ptr<comm::mcapi::IMChannelReceivable>& channel) {
  // Errors from the handlers are logged and go no further, so one bad packet does not end the
  // thread or skip the upkeep of its pass.
  switch (event->kind()) {
    case Kind::eEpoch:
      handleEpochEvent(*event, channel);
      break;
    case Kind::eNewPacket: {
      const ZTResult r = handleMulticastEvent(*event);
      if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
      break;
    }
    case Kind::ePacket:
      ztLogIfError(ZTLogLevel::eError, handleFanInEvent(*event), ZT_HERE);
      break;
    case Kind::eSlottedPacket:
      break;
    default:
      atLog(ZTLogLevel::eWarning, u"%s -  Unexpected event type=%d", u"AuthTransport::run()",
            static_cast<int32_t>(event->kind()));
  }
}

void AuthTransport::handleEpochEvent(const MReceiveEvent& event,
                                     const std::shared_ptr<comm::mcapi::IMChannelReceivable>& channel) {
  const int32_t epoch = static_cast<const comm::mcapi::MEpochEvent&>(event).epoch();
  // Zero means that no epoch has been seen yet, so the first one is only recorded. With epochs 5
  // and then 6, the second event releases 5 and records 6.
  if (lastEpochId_ != 0) {
    if (!channel) {
      atLog(ZTLogLevel::eError, u"*# e2eSecurity AT::_handleEpochEvent - eventFromChannel was NULL");
      return;
    }
    const auto leaf = std::dynamic_pointer_cast<comm::mcapi::IMCastChannelLeaf>(channel);
    if (!leaf) {
      atLog(ZTLogLevel::eError,
            u"*# e2esecurity AT::_handleEpochEvent - Couldn't cast to MCastChannelLeaf. Can't release _oldEpochId.");
      return;
    }
    // A failed release returns before the new epoch is recorded, so the next epoch event tries the
    // same old id again.
    const ZTResult r = leaf->releaseEpoch(lastEpochId_);
    if (r.isError()) {
      atLog(ZTLogLevel::eWarning, u"*# e2eSecurity AT::_handleEpochEvent - Error releasing epoch=<%d>", lastEpochId_);
      ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
      return;
    }
  }
  lastEpochId_ = epoch;
  atLog(ZTLogLevel::eDebug, u"*# e2eSecurity AT::_handleEpochEvent Received epoch event %d", epoch);
}

ZTResult AuthTransport::handleMulticastEvent(const MReceiveEvent& event) {
  if (!msa_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const int32_t packetId = static_cast<const comm::mcapi::MNewPacketEvent&>(event).packetId();
  const int32_t author = event.channel().author;
  atLog(ZTLogLevel::eDebug,
        u"*# e2eSecurity AuthTransport::_handleMulticastEvent: Received packet on Multicast Channel: pktId %d author %u",
        packetId, author);
  ZTMemBlockPtr data;
  ZTResult r = msa_->session()->getPacket(author, packetId, data);
  SecurityMessage message;
  if (!r.isError()) r = SecurityMessage::fromPayload(data, message);
  int32_t type = 0;
  if (!r.isError()) r = message.getSecMsgType(type);
  if (r.isError()) return E2E_LOCATED(r);
  // A reject names those it concerns in a list, while other messages have one recipient. Multicast
  // reaches every listener, so a message meant for others is dropped here without an error.
  const bool rejection = type == eReject;
  if (rejection) {
    if (!ScalableAuth::isRejected(message, myPartId_)) return ZTError::eNoError;
  } else {
    int32_t recipient = 0;
    r = message.getRecipientPartId(recipient);
    if (r.isError()) return E2E_LOCATED(r);
    if (recipient != myPartId_) return ZTError::eNoError;
  }
  bool allowed = false;
  if (policyModule_) policyModule_->canGetAuthenticatedByPart(myPartId_, author, allowed);
  // Checked before the reject is acted on, so a participant that may not authenticate this one
  // cannot mark its connection as rejected either.
  if (!allowed) {
    atLog(ZTLogLevel::eWarning, u"*# AuthTransport::_handleMulticastEvent - PartId=<%d> is not allowed to authenticate me",
          author);
    return ZTError::eNoError;
  }
  if (!ownConnection_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (rejection) {
    atLog(ZTLogLevel::eInfo, u"*# e2eSecurity AT::_handleMulticastEvent: REJECTED. Marking connection as rejected.");
    ownConnection_->markRejected();
    return ZTError::eNoError;
  }
  // The connection may be dropped by its control while it handles the message.
  const std::shared_ptr<AuthTransportConnection> own = ownConnection_;
  return E2E_LOCATED(own->receiveMessage(message, author));
}

ZTResult AuthTransport::openConnection(int32_t author, int32_t connectionId) {
  atLog(ZTLogLevel::eInfo, u"*# e2eSecurity AuthTransport::_handleFanInEvent: received (CONNECT) message");
  const bool accept = limiter_.shouldIAccept(author);
  statistics_.countAuthRequest(!accept, static_cast<uint32_t>(connections_.size()));
  // A refusal is an ordinary outcome: the limiter notes the participant for its batched reject,
  // and the caller turns eNo into no error. No connection object is made for it.
  if (!accept) return ZTStatus::eNo;
  auto connection = std::make_shared<AuthTransportConnection>(clock_);
  ZTResult r = connection->init(this, channelSet_, msa_, myPartId_, author, connectionId,
                                AuthTransportConnection::kPeerParticipant, false);
  // The control takes the connection before it enters the table, so a connection that it fails to
  // take is never found by later packets.
  if (!r.isError()) r = securityControl_->onAuthenticateeConnection(connection);
  if (!r.isError()) r = _setTransportConnection(author, connectionId, connection);
  if (r.isError()) return E2E_LOCATED(r);
  atLog(ZTLogLevel::eDebug, u"%s %s - created connection with id=%i", atTag, u"AuthTransport::_handleFanInEvent()",
        connectionId);
  return ZTError::eNoError;
}

ZTResult AuthTransport::handleFanInEvent(const MReceiveEvent& event) {
  if (!securityControl_) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  const auto& packet = static_cast<const comm::mcapi::MPacketEvent&>(event);
  const int32_t author = packet.author();
  atLog(ZTLogLevel::eDebug, u"*# e2eSecurity AuthTransport::_handleFanInEvent: Received packet on FanIn Channel: author %u",
        author);
  bool allowed = false;
  if (policyModule_) policyModule_->canAuthenticatePart(myPartId_, author, allowed);
  if (!allowed) {
    atLog(ZTLogLevel::eWarning, u"*# AuthTransport::_handleFanInEvent - I am not allowed to authenticate PartId=<%d>",
          author);
    return ZTError::eNoError;
  }
  SecurityMessage message;
  ZTResult r = SecurityMessage::fromPayload(packet.data(), message);
  if (r.isError()) return ztErrorAt(r.getCode(), u"Packet unserialize failed.", ZT_HERE);
  int32_t connectionId = 0;
  r = message.getConnectionId(connectionId);
  if (r.isError()) return ztErrorAt(r.getCode(), u"Could not extract connection Id.", ZT_HERE);
  // A connect message first opens its conversation and is then delivered to it like any other, so
  // the opening data is not lost. Its entry is already in the table when the lookup below runs.
  if (message.getConnectFlag()) {
    r = openConnection(author, connectionId);
    if (r.getCode() == ZTStatus::eNo) return ZTError::eNoError;
    if (r.isError()) return r;
  }
  std::shared_ptr<AuthTransportConnection> connection;
  // The key uses the author given by the packet event, not a value from the message. If
  // participant 3 sends connection id 100, it does not reach the conversation that participant 2
  // opened under 100.
  r = _getTransportConnection(author, connectionId, connection);
  if (r.isError()) return ztErrorAt(r.getCode(), u"couldn't find participant's transport connection", ZT_HERE);
  return E2E_LOCATED(connection->receiveMessage(message, author));
}

ZTResult AuthTransport::_cullConnections() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const int64_t now = clock_.seconds();
  for (auto it = connections_.begin(); it != connections_.end();) {
    // Copies the two numbers out of the key, whereas connection below is a reference into the
    // entry and must not be used once the entry is dropped.
    const auto [partId, connectionId] = it->first;
    const auto& connection = it->second;
    if (!connection) {
      atLog(ZTLogLevel::eError, u"%s %s - Found NULL connection.  PartId<%d>. ConnId<%d>.", atTag,
            u"AuthTransport::_cullConnections()", partId, connectionId);
      it = connections_.erase(it);
      continue;
    }
    if (connection->isMarkedForDeletion()) {
      atLog(ZTLogLevel::eDebug, u"%s %s - deleting marked connection. PartId<%i>:ConnId<%i>", atTag,
            u"AuthTransport::_cullConnections()", partId, connectionId);
      dropConnection(it);
      continue;
    }
    // A connection that has never sent has no send time, and asking for it would end the cull with
    // an error. Such a connection stays until it is marked, replaced or the channels are
    // destroyed.
    if (connection->hasSent()) {
      int64_t last = 0;
      const ZTResult r = connection->getLastSendTime(last);
      if (r.isError()) return E2E_LOCATED(r);
      // Idle time counts from this side's last send, not from the peer's last message. At a
      // time-out of 50, a connection idle for 50 s stays and one idle for 51 s goes.
      if (now - last > authenticatorTimeoutS_) {
        atLog(ZTLogLevel::eDebug, u"%s %s - PartId<%d>. ConnId<%d>.  Timed out.", atTag,
              u"AuthTransport::_cullConnections()", partId, connectionId);
        dropConnection(it);
        // dropConnection() has already moved the iterator on, so the increment below has to be
        // skipped.
        continue;
      }
    }
    ++it;
  }
  return ZTError::eNoError;
}

}  // namespace e2esec
