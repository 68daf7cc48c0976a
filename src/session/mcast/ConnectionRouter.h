// EPConnectionRouter: which of the session servers an endpoint is connected to carries its
// channel traffic. It keeps one route entry per known server (learnt from the replicated server
// records), connects to new servers, picks the active one by spreading the participants over the
// servers that take endpoints, and has the connection manager move the carry states over when the
// choice changes. Every change of the table schedules a re-evaluation after a random delay, so
// that the endpoints of a session do not all move at the same moment.
//
// Runs on the session agent thread in the session's quanta; locks nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "comm/logging/LogTag.h"
#include "comm/mcapi/MCSDefinition.h"
#include "session/dstate/StateEvents.h"
#include "session/base/EventMgr.h"
#include "session/base/SortedVectorSet.h"

namespace comm::session::mcast {

namespace RouteState {
inline constexpr int32_t eInvalid = 0;  // known, not routable
inline constexpr int32_t eStandby = 1;
inline constexpr int32_t eActive = 2;
}  // namespace RouteState

// What the router needs of its endpoint session.
class IRouterHost {
 public:
  virtual ~IRouterHost() = default;
  virtual int64_t sessionId() const = 0;
  virtual int32_t participantId() const = 0;
  virtual IEventMgr* eventMgr() = 0;
  virtual ZTResult connectNeighbor(int32_t participantId, const MCSDefinition& definition) = 0;
  virtual ZTResult disconnectNeighbor(int32_t participantId) = 0;
  // The session clock, milliseconds.
  virtual int64_t nowMs() = 0;
  // False when no random source can be had.
  virtual bool random32(uint32_t& out) = 0;
};

// What the router needs of the connection manager.
class IRouteCarrier {
 public:
  virtual ~IRouteCarrier() = default;
  // 1001 when the server is a known neighbour, else 1000.
  virtual ZTResult isPeerKnown(int32_t participantId) = 0;
  virtual ZTResult duplicateNeighborCarryState(int32_t destination, int32_t source) = 0;
  virtual ZTResult blockAllExceptSensingChans(int32_t participantId) = 0;
};

class IConnectionRouter {
 public:
  virtual ~IConnectionRouter() = default;
  // 2008 for a server without entry.
  virtual ZTResult removeRouteNeighbor(int32_t serverId) = 0;
  // Exactly one server, the first active entry; 2008 when there is none.
  virtual ZTResult getRouteNeighborsForChuu(int32_t author, int32_t number, IdSet& out) = 0;
  virtual ZTResult addRouteNeighbor(int32_t serverId) = 0;
  virtual ZTResult notifyConnectResult(int32_t serverId, int32_t resultCode) = 0;
  // 2008 for a server without entry.
  virtual ZTResult getRouteState(int32_t serverId, int32_t& state) const = 0;
  virtual ZTResult runQuantum() = 0;
  virtual ZTResult init() = 0;
};

class EPConnectionRouter : public IConnectionRouter, public IMCEventListener {
 public:
  EPConnectionRouter(IRouterHost& host, IRouteCarrier& carrier);
  ~EPConnectionRouter() override;
  EPConnectionRouter(const EPConnectionRouter&) = delete;
  EPConnectionRouter& operator=(const EPConnectionRouter&) = delete;

  ZTResult removeRouteNeighbor(int32_t serverId) override;
  ZTResult getRouteNeighborsForChuu(int32_t author, int32_t number, IdSet& out) override;
  ZTResult addRouteNeighbor(int32_t serverId) override;
  ZTResult notifyConnectResult(int32_t serverId, int32_t resultCode) override;
  ZTResult getRouteState(int32_t serverId, int32_t& state) const override;
  ZTResult runQuantum() override;
  // Registers for server events (type 16).
  ZTResult init() override;
  void handleEvents(const EventList& events) override;

  int32_t activeServer() const { return activeServer_; }
  bool isDirty() const { return dirty_; }
  // When the pending re-evaluation is due (session clock, milliseconds).
  int64_t dueAt() const { return waitStart_ + randomWait_; }

 private:
  struct RouteEntry {
    std::shared_ptr<const MCSElement> record;
    int32_t state = RouteState::eInvalid;
  };

  void handleMCSEvent(const MCSEvent& event);
  void dirtyRouteState(int64_t maxWaitMs);
  void setRouteEntry(const std::shared_ptr<const MCSElement>& record, int32_t state, int64_t maxWaitMs);
  void logTable() const;
  ZTResult connectRouteNeighbor(const MCSElement& record);
  ZTResult calculateActiveNeighbor(int32_t& serverId) const;
  ZTResult updateRoutingState();
  ZTResult handleRouteStateChange(int32_t serverId, int32_t oldState, int32_t newState);

  IRouterHost& host_;
  IRouteCarrier& carrier_;
  logging::SimpleTag tag_;
  std::unordered_map<int32_t, RouteEntry> routes_;
  bool dirty_ = false;
  int64_t waitStart_ = 0;
  int64_t randomWait_ = 0;
  int32_t activeServer_ = 0;
  bool registered_ = false;
};

}  // namespace comm::session::mcast
