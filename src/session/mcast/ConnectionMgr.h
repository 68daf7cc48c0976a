// ConnectionMgr: the endpoint's table of connected session servers and its connection router,
// and the block, unblock and carry primitives that the router and the replicated state use to
// decide which channels travel over which server connection. A completed server connection
// makes the server a source of the session and carries its infrastructure channels (the active
// server) or only its sensing channels (a standby one).
//
// Runs on the session agent thread; locks nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "comm/logging/LogTag.h"
#include "session/dstate/ChannelElement.h"
#include "session/mcast/ConnectRequest.h"
#include "session/mcast/ConnectionRouter.h"
#include "session/mcast/NetworkedCoreMgr.h"

namespace comm::session::mcast {

namespace PeerState {
inline constexpr int32_t eForgotten = 0;
inline constexpr int32_t eConnected = 1;
inline constexpr int32_t eActive = 2;
}  // namespace PeerState

// The link of a completed server connection, as the channel state's point-to-point side takes it.
struct ServerLink {
  int32_t participantId = 0;  // the server
  int32_t peerId = 0;         // its routing peer
  types::ChannelUUId local;   // the endpoint's point-to-point channel of the link
  types::ChannelUUId remote;  // the server's one
};

// The channel state operations the connection manager drives (the channel state manager's).
class IChannelCarry {
 public:
  virtual ~IChannelCarry() = default;
  virtual ZTResult activateChannel(const ChannelElement& channel) = 0;
  virtual ZTResult advertise(const ChannelElement& channel) = 0;
  virtual ZTResult subscribe(const types::ChannelUUId& channel, int32_t mode) = 0;
  virtual ZTResult connectPeer(const ServerLink& link) = 0;
  virtual ZTResult carryBlock(int32_t peerId, const types::ChannelUUId& channel) = 0;
  virtual ZTResult carryBlock(int32_t peerId, const ChannelIdList& channels) = 0;
  virtual ZTResult carryUnblock(int32_t peerId, const types::ChannelUUId& channel) = 0;
  virtual ZTResult carryUnblock(int32_t peerId, const ChannelIdList& channels) = 0;
  // Empties `out`, then the channel records of the peer's link.
  virtual ZTResult getPeerChannels(int32_t peerId, std::vector<ChannelElement>& out) = 0;
  virtual ZTResult isCarryBlocked(int32_t peerId, const types::ChannelUUId& channel, bool& out) = 0;
  // 0 none, 1 block, 2 unblock pending.
  virtual ZTResult getCarryMode(int32_t peerId, const types::ChannelUUId& channel, int32_t& out) = 0;
};

namespace CarryMode {
inline constexpr int32_t eNone = 0;
inline constexpr int32_t eBlock = 1;
inline constexpr int32_t eUnblock = 2;
}  // namespace CarryMode

// What the connection manager needs of the session core besides the router's needs.
class IConnectionMgrHost : public IRouterHost {
 public:
  // Null while the channel state is not there; every carry then answers 2004.
  virtual IChannelCarry* channelCarry() = 0;
  virtual ZTResult getPeerOfParticipant(int32_t participantId, int32_t& peerId) = 0;
  // The core's source registration over every networked manager.
  virtual ZTResult registerSource(int32_t participantId) = 0;
  // Clears `out`, then every networked manager's infrastructure channels of the participant.
  virtual ZTResult getInfraChannels(int32_t participantId, ChannelIdList& out) = 0;
  // Group 1: the connected servers.
  virtual ZTResult addConnectedServer(int32_t serverId) = 0;
  virtual ZTResult recordServerTime(int32_t serverId, int64_t serverTime) = 0;
};

class IConnectionMgr {
 public:
  virtual ~IConnectionMgr() = default;
  // The router's route state of the participant (2 the active route); 2008 when unknown.
  virtual ZTResult getConnectivity(int32_t participantId, int32_t& state) = 0;
  virtual ZTResult handleConnect(const ConnectProperties& request, const ConnectResponse& response) = 0;
  virtual ZTResult forgetPeer(int32_t participantId) = 0;
  virtual ZTResult isPeerKnown(int32_t participantId) = 0;
  virtual ZTResult activateChannel(const types::ChannelUUId& channel, int32_t mode, bool advertise, const IdSet* list1,
                                   const IdSet* list2) = 0;
  virtual ZTResult subscribeChannel(const types::ChannelUUId& channel, int32_t mode) = 0;
  virtual ZTResult setupChannel(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1,
                                const IdSet* list2) = 0;
  // 2008, doing nothing, while no server is connected.
  virtual ZTResult blockChannel(const types::ChannelUUId& channel) = 0;
  virtual ZTResult unblockChannel(const types::ChannelUUId& channel) = 0;
  virtual ZTResult duplicateNeighborCarryState(int32_t destination, int32_t source) = 0;
  virtual ZTResult blockAllExceptInfraChans(int32_t participantId) = 0;
  virtual ZTResult blockAllExceptSensingChans(int32_t participantId) = 0;
  // 2008 unknown; 1001 when its peer state is 2, else 1000.
  virtual ZTResult isPeerActive(int32_t participantId) = 0;
  virtual ZTResult drainPending(std::deque<std::shared_ptr<const Event>>& out) = 0;
};

class ConnectionMgr : public IConnectionMgr, public ICoreMgr, public IRouteCarrier, public IMCEventListener {
 public:
  explicit ConnectionMgr(IConnectionMgrHost& host);
  ~ConnectionMgr() override;
  ConnectionMgr(const ConnectionMgr&) = delete;
  ConnectionMgr& operator=(const ConnectionMgr&) = delete;

  // Registers for channel block events (type 128), then the router's init.
  ZTResult init() override;
  ZTResult runQuantum() override;
  void handleEvents(const EventList& events) override;

  ZTResult getConnectivity(int32_t participantId, int32_t& state) override;
  ZTResult handleConnect(const ConnectProperties& request, const ConnectResponse& response) override;
  ZTResult forgetPeer(int32_t participantId) override;
  ZTResult isPeerKnown(int32_t participantId) override;
  ZTResult activateChannel(const types::ChannelUUId& channel, int32_t mode, bool advertise, const IdSet* list1,
                           const IdSet* list2) override;
  ZTResult subscribeChannel(const types::ChannelUUId& channel, int32_t mode) override;
  ZTResult setupChannel(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1,
                        const IdSet* list2) override;
  ZTResult blockChannel(const types::ChannelUUId& channel) override;
  ZTResult unblockChannel(const types::ChannelUUId& channel) override;
  ZTResult duplicateNeighborCarryState(int32_t destination, int32_t source) override;
  ZTResult blockAllExceptInfraChans(int32_t participantId) override;
  ZTResult blockAllExceptSensingChans(int32_t participantId) override;
  ZTResult isPeerActive(int32_t participantId) override;
  ZTResult drainPending(std::deque<std::shared_ptr<const Event>>& out) override;

  IConnectionRouter& router() { return *router_; }

 private:
  struct PeerEntry {
    int32_t peerId = 0;
    int32_t state = PeerState::eForgotten;
  };
  using PeerTable = std::unordered_map<int32_t, PeerEntry>;

  // Connected servers first, then the first table; null when in neither.
  const PeerEntry* findPeer(int32_t participantId) const;
  ZTResult connectServer(const ConnectProperties& request, const ConnectResponse& response);
  ZTResult carrySensingChannels(int32_t serverId, int32_t peerId);
  ZTResult carryInfraChannels(int32_t serverId, int32_t peerId);
  ZTResult blockAllExcept(int32_t participantId, bool keepInfra, const char16_t* missingText);
  IChannelCarry* carry(ZTResult& result);
  // The channel records of the peer's link; null with the failure in `result`.
  IChannelCarry* peerChannels(int32_t peerId, std::vector<ChannelElement>& out, ZTResult& result);

  IConnectionMgrHost& host_;
  std::unique_ptr<EPConnectionRouter> router_;
  PeerTable peers_;
  PeerTable servers_;
  std::deque<std::shared_ptr<const Event>> pending_;
  logging::SimpleTag tag_;
  bool registered_ = false;
};

}  // namespace comm::session::mcast
