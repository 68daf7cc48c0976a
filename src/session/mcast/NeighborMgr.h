// NeighborMgr: the session's neighbours by server participant id (ordered, so that "the first
// connected neighbour" is the same from run to run). It creates them through its
// factory, runs them every quantum, takes the outcome of their connection attempts (it is the
// session's connection monitor) and hands it to the neighbour and then to the endpoint session.
// It keeps the failover parameters of the join ("ffoParams") and exactly one connected
// neighbour's failover adaptor enabled. Runs on the session agent thread; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <map>

#include "comm/logging/LogTag.h"
#include "runtime/containers/ZTContainer.h"
#include "session/mcast/IEPSession.h"
#include "session/mcast/MCNeighbor.h"

namespace comm::dodiv {
struct FFOParameters;
}  // namespace comm::dodiv

namespace comm::session::mcast {

using dodiv::FFOParameters;

// What the manager hands on to the endpoint session.
class INeighborMgrHost {
 public:
  virtual ~INeighborMgrHost() = default;
  // The endpoint session's handling of a finished attempt.
  virtual ZTResult handleSessionConnect(const ConnectProperties& request, const ConnectResponse& response) = 0;
  // The connection manager's forgetting of a lost server.
  virtual ZTResult forgetPeer(int32_t participantId) = 0;
};

class INeighborFactory {
 public:
  virtual ~INeighborFactory() = default;
  virtual ZTResult createNeighbor(int32_t participantId, const MCSDefinition& definition,
                                  std::unique_ptr<IMCNeighbor>& out) = 0;
};

// Builds controller, adaptor and neighbour and initialises them; whatever was built goes again on
// failure. The controller maker stands for the transport machinery of the session.
class NeighborFactory : public INeighborFactory {
 public:
  using ControllerMaker =
      std::function<ZTResult(int32_t participantId, std::unique_ptr<IPeerController>& out)>;
  NeighborFactory(INeighborHost& host, ControllerMaker controllers)
      : host_(host), controllers_(std::move(controllers)) {}
  ZTResult createNeighbor(int32_t participantId, const MCSDefinition& definition,
                          std::unique_ptr<IMCNeighbor>& out) override;

 private:
  INeighborHost& host_;
  ControllerMaker controllers_;
};

class INeighborMgr : public INeighbourConnectSink {
 public:
  using Neighbors = std::map<int32_t, std::unique_ptr<IMCNeighbor>>;
  virtual ZTResult handlePeerLost(int32_t peerNumber) = 0;
  virtual ZTResult createNeighbor(int32_t participantId, const MCSDefinition& definition, IMCNeighbor*& out) = 0;
  virtual void removeNeighbor(int32_t participantId) = 0;
  virtual IMCNeighbor* getNeighbor(int32_t participantId) const = 0;
  virtual ZTResult findNeighbor(int32_t participantId, IMCNeighbor*& out) const = 0;
  virtual const Neighbors& getNeighbors() const = 0;
  virtual ZTResult runQuantum() = 0;
  virtual ZTResult refresh(const ZTContainer& ffoParams) = 0;
  virtual void notifyActiveFfoAdaptor() = 0;
};

class NeighborMgr : public INeighborMgr {
 public:
  NeighborMgr(INeighborMgrHost& host, INeighborFactory& factory);
  ~NeighborMgr() override;
  NeighborMgr(const NeighborMgr&) = delete;
  NeighborMgr& operator=(const NeighborMgr&) = delete;

  // Parses the (empty) parameters; 2004 without memory.
  ZTResult init();
  ZTResult handleConnect(int32_t peerNumber, const ConnectProperties& request,
                         const ConnectResponse& response) override;
  // 2008 for an unknown peer; the neighbour's handling, then the connection manager's forgetting.
  ZTResult handlePeerLost(int32_t peerNumber) override;
  // 2009 when the participant has one.
  ZTResult createNeighbor(int32_t participantId, const MCSDefinition& definition, IMCNeighbor*& out) override;
  void removeNeighbor(int32_t participantId) override;
  IMCNeighbor* getNeighbor(int32_t participantId) const override;
  ZTResult findNeighbor(int32_t participantId, IMCNeighbor*& out) const override;
  const Neighbors& getNeighbors() const override { return neighbors_; }
  ZTResult runQuantum() override;
  // New parameters, and every neighbour removed (even for the same parameters).
  ZTResult refresh(const ZTContainer& ffoParams) override;
  void notifyActiveFfoAdaptor() override;

  const FFOParameters& ffoParameters() const { return *params_; }

 private:
  IMCNeighbor* findByPeer(int32_t peerNumber) const;
  IFFOAdaptor* connectedEnabledAdaptor() const;
  IFFOAdaptor* activeAdaptor();
  ZTResult rebuildParameters();

  INeighborMgrHost& host_;
  INeighborFactory& factory_;
  Neighbors neighbors_;
  ZTContainer ffoContainer_;
  std::unique_ptr<FFOParameters> params_;
  logging::SimpleTag tag_{u"mcast::NeighborMgr::"};
};

}  // namespace comm::session::mcast
