// ChannelHelper: what the endpoint does with the channels of its session. It keeps the cache of
// definitive channel records the local participant knows, creates, activates and subscribes the
// routing channels, accepts or refuses a neighbour's advertisements, and asks the point-to-point
// channel state of each neighbour (one P2PChannelHelper per link, run in its own state engine)
// to carry, block or unblock a channel. A carry of a channel not yet known waits in the carry
// queue until the aggregate brings it.
//
// Owned by the channel state manager. Agent thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "session/dstate/ViewProcessingEngine.h"
#include "session/mcast/ChannelStateHelper.h"
#include "session/mcast/P2PChannelHelper.h"
#include "session/mcast/RoutingTypes.h"
#include "session/mcast/UserPool.h"

namespace comm::session::mcast {

// A neighbour's network peer as the point-to-point channel state drives it.
class IChannelCarrier {
 public:
  virtual ~IChannelCarrier() = default;
  // The peer carries the channel (its adaptor is not kept).
  virtual ZTResult carry(const types::ChannelUUId& channel) = 0;
  // Local sending of the carried channel on this link.
  virtual ZTResult block(const types::ChannelUUId& channel) = 0;
  virtual ZTResult unblock(const types::ChannelUUId& channel) = 0;
};

// What the channel state needs of the endpoint session core besides what the state helpers need
// (its unblockChannel is the connection manager's channel-wide unblock).
class IChannelSessionCore : public dstate::IStateSessionCore {
 public:
  virtual UserPool* userPool() = 0;
  virtual bool engineHasChannel(const types::ChannelUUId& channel) const = 0;
  // The access-control manager's ACL of the groups, excluding groups 4 and 11; empty when none.
  virtual std::shared_ptr<routing::mcast::IAcl> getAclExcluding(const IdSet& groups) = 0;
  // The connection manager's channel-wide block.
  virtual ZTResult blockChannel(const types::ChannelUUId& channel) = 0;
  // 2008 when the neighbour manager does not know the participant.
  virtual ZTResult getNetworkPeer(int32_t participantId, IChannelCarrier*& out) = 0;
  virtual ZTResult getNeighborEntityType(int32_t participantId, int32_t& out) = 0;
  // Seconds of the comm library's adjusted clock.
  virtual int64_t nowSeconds() = 0;
};

// The process-wide trace level of the distributed state (0 unless set).
int32_t dstateDebugLevel();
void setDstateDebugLevel(int32_t level);

// The flag bytes of a channel mode; 2005 for mode 4 and anything outside 1 to 6.
ZTResult flagsForMode(int32_t mode, routing::mcast::ChannelParams& params);
// Neither reserved nor 999.
bool isAdvertisableChannel(int32_t number);

namespace CarryKind {
inline constexpr int32_t eBlock = 1;
inline constexpr int32_t eUnblock = 2;
}  // namespace CarryKind

struct CarryRequest {
  int32_t neighborId = 0;
  types::ChannelUUId channel;
  int32_t kind = CarryKind::eBlock;
};

struct RouteRequest {
  int32_t neighborId = 0;
  types::ChannelUUId channel;
  int64_t queuedAt = 0;  // adjusted clock, seconds
};

class ChannelHelper : public IMCEventListener, public dstate::IComposedViewListener<ChannelElement> {
 public:
  using Cache = std::map<types::ChannelUUId, std::shared_ptr<ChannelElement>>;
  static constexpr int32_t kFirstPrivateNumber = 2000000000;
  static constexpr size_t kCarryQueueWarning = 1000;
  static constexpr size_t kRouteQueueWarning = 10;

  ChannelHelper(IChannelSessionCore* core, ChannelStateHelper& state);
  ~ChannelHelper() override;
  ChannelHelper(const ChannelHelper&) = delete;
  ChannelHelper& operator=(const ChannelHelper&) = delete;

  ZTResult init();
  // After the state helper's activation: the shared channels' ACL (group 3).
  ZTResult activate();
  ZTResult runQuantum();

  ZTResult advertise(const ChannelElement& channel);
  ZTResult activate(const ChannelElement& channel);
  ZTResult subscribe(const ChannelElement& channel);
  ZTResult create(const ChannelElement& channel);
  ZTResult carryBlock(int32_t neighborId, const types::ChannelUUId& channel);
  ZTResult carryUnblock(int32_t neighborId, const types::ChannelUUId& channel);
  ZTResult connectPeer(const P2PLinkRecord& link);
  // A neighbour asks to carry a channel not known locally; `out` stays empty when the request
  // was queued.
  ZTResult route(int32_t participantId, int32_t neighborId, const P2PChannelElement& advertisement,
                 std::shared_ptr<ChannelElement>& out);
  ZTResult newChannelId(types::ChannelUUId& out);
  ZTResult cacheChannel(const ChannelElement& channel);

  // 2008 without a point-to-point helper for the neighbour.
  ZTResult getLocalP2PChannel(int32_t neighborId, types::ChannelUUId& out) const;
  ZTResult getPeerP2PChannel(int32_t neighborId, types::ChannelUUId& out) const;
  ZTResult isCarryBlocked(int32_t neighborId, const types::ChannelUUId& channel, bool& out) const;
  ZTResult getCarryMode(int32_t neighborId, const types::ChannelUUId& channel, int32_t& out) const;
  ZTResult getPeerChannels(int32_t neighborId, P2PChannelHelper::View& out) const;

  void handleEvents(const EventList& events) override;
  void handleViewChange(int32_t viewId, const ChannelStateHelper::View& view,
                        const dstate::KeySet<ChannelElement>& keys) override;

  // The ACLs of the channel's lists (group 1 added to each non-empty one) into the parameters.
  void prepareParams(const ChannelElement& channel, routing::mcast::ChannelParams& params);
  const Cache& definitiveCache() const { return cache_; }
  const std::deque<CarryRequest>& carryQueue() const { return carryQueue_; }
  const std::deque<RouteRequest>& routeQueue() const { return routeQueue_; }
  P2PChannelHelper* p2pHelper(int32_t neighborId) const;
  dstate::ViewProcessingEngine& p2pEngine() { return engine_; }
  ChannelStateHelper& state() { return state_; }
  IChannelSessionCore* core() const { return core_; }

 private:
  ZTResult carry(int32_t neighborId, const types::ChannelUUId& channel, int32_t kind);
  ZTResult carryLogged(int32_t neighborId, const types::ChannelUUId& channel, int32_t kind);
  ZTResult findCached(const types::ChannelUUId& channel, std::shared_ptr<ChannelElement>& out) const;
  ZTResult cacheDefinitive(const std::shared_ptr<ChannelElement>& channel);
  void queueCarryRequest(const CarryRequest& request);
  void queueRouteRequest(const RouteRequest& request);
  void processCarryQueue();
  ZTResult routeKnown(const std::shared_ptr<ChannelElement>& channel, bool advertised);
  ZTResult validateAdvertisement(int32_t participantId, const P2PChannelElement& advertisement) const;
  ZTResult createP2PHelper(const P2PLinkRecord& link, P2PChannelHelper*& out);
  void getACLs(const ChannelElement& channel, IdSet& first, IdSet& second) const;

  IChannelSessionCore* core_;
  ChannelStateHelper& state_;
  dstate::ViewProcessingEngine engine_;
  std::map<int32_t, std::unique_ptr<P2PChannelHelper>> peers_;
  Cache cache_;
  std::deque<CarryRequest> carryQueue_;
  std::deque<RouteRequest> routeQueue_;
  std::shared_ptr<routing::mcast::IAcl> sharedAcl_;
  int32_t nextPrivate_ = kFirstPrivateNumber;
  std::shared_ptr<logging::deprecated::MCLogTag> opTag_;
  std::shared_ptr<logging::deprecated::MCLogTag> outTag_;
  bool listening_ = false;
  bool registered_ = false;
};

}  // namespace comm::session::mcast
