// AuthTransport ("AT"): moves security messages between participants over the authentication
// channels, on one thread per session. On an authenticator it has created the channels and
// opens one connection per authenticatee that connects; on an authenticatee it has joined the
// authenticator's channels for its one connection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "e2esec/E2ESecSupport.h"
#include "e2esec/auth/ScalabilityStats.h"
#include "e2esec/transport/AuthTransportConnection.h"
#include "e2esec/transport/ChannelSet.h"
#include "e2esec/transport/ScalableAuth.h"
#include "session/mcapi/IMChannel.h"
#include "session/mcapi/MReceiveEvent.h"
#include "sessioncontrol/records/SecPolicy.h"

class ZTThread;

namespace e2esec {

class IPolicyModule;
class MSA;
class SecControl;

class AuthTransport {
 public:
  static constexpr int32_t kDefaultAuthenticatorTimeoutS = 50;

  explicit AuthTransport(E2EClock clock = E2EClock::system());
  ~AuthTransport();
  AuthTransport(const AuthTransport&) = delete;
  AuthTransport& operator=(const AuthTransport&) = delete;

  ZTResult init(const std::shared_ptr<MSA>& sessionAdaptor, const std::shared_ptr<SecControl>& securityControl,
                const std::shared_ptr<IPolicyModule>& policyModule);
  // Active, and the thread starts.
  ZTResult afterJoin();
  ZTResult createChannels(const CSecPolicySpec& policy);
  ZTResult joinChannels(int32_t authenticatorId, const CSecPolicySpec& policy);
  // Empties the connection map (breaking each connection's cycle with its control) and destroys
  // the channels; a second call changes nothing.
  ZTResult destroyChannels();
  ZTResult connectToAuthenticator(const std::shared_ptr<ISecurityMessageReceiver>& receiver, int32_t authenticatorId,
                                  std::shared_ptr<AuthTransportConnection>& connection, const CSecPolicySpec& policy);
  ZTResult disconnectAllAuthenticateeConnections();
  // The thread ends (this waits for it), the channels go.
  ZTResult stop();
  // Drops the references to the security control and the session adaptor.
  void release();

  // One pass of the thread's loop without its sleep.
  void runIteration();

  size_t connectionCount() const;
  std::shared_ptr<IPolicyModule> getPolicyModule() const;
  ChannelSet* getChannelSet() const { return channelSet_.get(); }
  std::shared_ptr<ChannelSet> channelSet() const;
  ScalableAuth& limiter() { return limiter_; }
  ScalabilityStats& statistics() { return statistics_; }
  int32_t authenticatorConnectionTimeout() const { return authenticatorTimeoutS_; }
  std::shared_ptr<AuthTransportConnection> ownConnection() const;

  ZTResult _setTransportConnection(int32_t partId, int32_t connectionId,
                                   const std::shared_ptr<AuthTransportConnection>& connection);
  ZTResult _getTransportConnection(int32_t partId, int32_t connectionId,
                                   std::shared_ptr<AuthTransportConnection>& connection) const;
  ZTResult _cullConnections();

 private:
  class Thread;
  using Key = std::pair<int32_t, int32_t>;

  ZTResult run();
  ZTResult extractPolicyParameters(const CSecPolicySpec& policy);
  void dispatch(const std::shared_ptr<comm::mcapi::MReceiveEvent>& event,
                const std::shared_ptr<comm::mcapi::IMChannelReceivable>& channel);
  void handleEpochEvent(const comm::mcapi::MReceiveEvent& event,
                        const std::shared_ptr<comm::mcapi::IMChannelReceivable>& channel);
  ZTResult handleMulticastEvent(const comm::mcapi::MReceiveEvent& event);
  ZTResult handleFanInEvent(const comm::mcapi::MReceiveEvent& event);
  ZTResult openConnection(int32_t author, int32_t connectionId);
  void dropConnection(std::map<Key, std::shared_ptr<AuthTransportConnection>>::iterator& it);

  mutable std::recursive_mutex lock_;
  E2EClock clock_;
  ScalableAuth limiter_;
  ScalabilityStats statistics_;
  std::shared_ptr<SecControl> securityControl_;
  std::map<Key, std::shared_ptr<AuthTransportConnection>> connections_;
  std::shared_ptr<AuthTransportConnection> ownConnection_;
  bool active_ = false;
  bool stopRequested_ = false;
  int32_t authenticatorTimeoutS_ = kDefaultAuthenticatorTimeoutS;
  int32_t channelPollDelayMs_ = 100;
  int32_t lastEpochId_ = 0;
  int32_t myPartId_ = 0;
  bool channelsDestroyed_ = false;
  std::shared_ptr<MSA> msa_;
  std::shared_ptr<IPolicyModule> policyModule_;
  std::shared_ptr<ChannelSet> channelSet_;
  int32_t channelReadPolicy_ = 0;
  std::unique_ptr<Thread> thread_;
};

}  // namespace e2esec
