// AuthTransportConnection: one conversation between an authenticatee and the authenticator's
// side. It numbers, addresses and routes every outgoing security message, hands incoming ones to
// its receiver (the conversation's authentication control), and keeps the conversation's keys
// and the marks the transport reads when it culls connections.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "e2esec/E2ESecSupport.h"
#include "e2esec/auth/AuthSession.h"
#include "e2esec/transport/ChannelSet.h"

namespace e2esec {

class AuthTransport;
class MSA;
class SecurityMessage;

// What a connection hands its received messages to.
class ISecurityMessageReceiver {
 public:
  virtual ~ISecurityMessageReceiver() = default;
  virtual ZTResult receiveMessage(const SecurityMessage& message, int32_t senderPartId) = 0;
};

class AuthTransportConnection {
 public:
  static constexpr int32_t kPeerOrganizer = 0;
  static constexpr int32_t kPeerParticipant = 1;

  explicit AuthTransportConnection(E2EClock clock = E2EClock::system());
  ~AuthTransportConnection();
  AuthTransportConnection(const AuthTransportConnection&) = delete;
  AuthTransportConnection& operator=(const AuthTransportConnection&) = delete;

  ZTResult init(AuthTransport* transport, const std::shared_ptr<ChannelSet>& channelSet, const std::shared_ptr<MSA>& sessionAdaptor,
                int32_t ownPartId, int32_t peerPartId, int32_t connectionId, int32_t peerType, bool connectPending);
  ZTResult setSecurityMessageReceiver(const std::shared_ptr<ISecurityMessageReceiver>& receiver);
  // Emptied by the transport, without a log, when it drops the connection.
  void clearSecurityMessageReceiver();

  ZTResult sendMessage(SecurityMessage& message);
  ZTResult receiveMessage(const SecurityMessage& message, int32_t senderPartId);

  int32_t getPeerPartId() const { return peerPartId_; }
  int32_t getConnectionId() const { return connectionId_; }
  const std::shared_ptr<MSA>& getSessionAdaptor() const { return msa_; }
  AuthTransport* getTransport() const { return transport_; }
  ZTResult deriveKeys() { return conversation_.deriveKeys(); }
  AuthConversation& getConversation() { return conversation_; }
  bool hasSent() const { return sent_; }
  // eUnexpected before the first send.
  ZTResult getLastSendTime(int64_t& seconds) const;
  void markForDeletion() { markedForDeletion_ = true; }
  bool isMarkedForDeletion() const { return markedForDeletion_; }
  void markRejected() { rejected_ = true; }
  bool isRejected() const { return rejected_; }
  bool hasReceived() const { return received_; }

 private:
  ZTResult chooseChannel(int32_t& channel);

  std::recursive_mutex lock_;
  E2EClock clock_;
  AuthTransport* transport_ = nullptr;
  // Shared: a conversation may still be sending while the transport stops.
  std::shared_ptr<ChannelSet> channelSet_;
  std::shared_ptr<MSA> msa_;
  std::shared_ptr<ISecurityMessageReceiver> smr_;
  int32_t ownPartId_ = 0;
  int32_t peerPartId_ = 0;
  int32_t peerType_ = kPeerOrganizer;
  int32_t connectionId_ = 0;
  int32_t counter_ = 0;
  bool connectPending_ = false;
  std::atomic<bool> received_{false};
  std::atomic<bool> sent_{false};
  std::atomic<int64_t> lastSend_{0};
  std::atomic<bool> markedForDeletion_{false};
  std::atomic<bool> rejected_{false};
  AuthConversation conversation_;
  std::map<int32_t, ChannelSet::PacketRecord> packets_;
};

}  // namespace e2esec
