/*
 * Creates and owns the session's neighbours, passes connection results and losses to them and to
 * the host, and picks the failover adaptor that is to be active. Connection events arrive with a
 * peer number, so they are matched by asking the neighbours in turn, while creation and removal
 * use the participant id as key. The failover parameters are parsed by init or refresh and given
 * to an adaptor once its connection succeeds, so init must come before the first handleConnect.
 */
#include "session/mcast/NeighborMgr.h"

#include <new>

#include "comm/logging/CommLog.h"
#include "net/ffo/CFFOAgent.h"
#include "session/mcast/FFOAdaptor.h"

namespace comm::session::mcast {

ZTResult NeighborFactory::createNeighbor(int32_t participantId, const MCSDefinition& definition,
                                         std::unique_ptr<IMCNeighbor>& out) {
  std::unique_ptr<IPeerController> controller;
  // Without a controller maker the call fails as if memory had run out.
  ZTResult result = controllers_ ? controllers_(participantId, controller) : ZTResult(ZTError::eNoMemory);
  if (result.isError()) return result;
  if (!controller) return ZTError::eNoMemory;
  std::unique_ptr<IFFOAdaptor> adaptor(new (std::nothrow) FFOAdaptor(definition));
  if (!adaptor) return ZTError::eNoMemory;
  std::unique_ptr<MCNeighbor> neighbor(new (std::nothrow)
                                           MCNeighbor(participantId, definition, host_, std::move(controller),
                                                      std::move(adaptor)));
  if (!neighbor) return ZTError::eNoMemory;
  // The neighbour is handed over only after its init succeeded; on failure its owner here destroys
  // it together with the controller and adaptor it took.
  result = neighbor->init();
  if (result.isError()) return result;
  out = std::move(neighbor);
  return ZTError::eNoError;
}

NeighborMgr::NeighborMgr(INeighborMgrHost& host, INeighborFactory& factory) : host_(host), factory_(factory) {}

// Members are destroyed in reverse order of declaration, so without this clear the parameters
// would go before the neighbours.
NeighborMgr::~NeighborMgr() { neighbors_.clear(); }

ZTResult NeighborMgr::rebuildParameters() {
  params_.reset(new (std::nothrow) FFOParameters());
  if (!params_) return ZTError::eNoMemory;
  params_->parse(ffoContainer_);
  return ZTError::eNoError;
}

ZTResult NeighborMgr::init() { return rebuildParameters(); }

ZTResult NeighborMgr::refresh(const ZTContainer& ffoParams) {
  ffoContainer_ = ffoParams;
  params_.reset();
  ZTResult result = rebuildParameters();
  // The neighbours go even when the rebuild failed, so none keeps running with the previous
  // parameters. Pointers obtained from getNeighbor or createNeighbor dangle afterwards.
  neighbors_.clear();
  return result;
}

ZTResult NeighborMgr::createNeighbor(int32_t participantId, const MCSDefinition& definition, IMCNeighbor*& out) {
  if (neighbors_.count(participantId)) return ZTError::eExists;
  std::unique_ptr<IMCNeighbor> neighbor;
  ZTResult result = factory_.createNeighbor(participantId, definition, neighbor);
  if (result.isError()) return result;
  if (!neighbor) return ZTError::eNoMemory;
  out = neighbor.get();
  // Stored only after the factory succeeded, so a failed creation leaves no entry and can be tried
  // again. The caller's pointer is borrowed from this map.
  neighbors_[participantId] = std::move(neighbor);
  return ZTError::eNoError;
}

void NeighborMgr::removeNeighbor(int32_t participantId) { neighbors_.erase(participantId); }

IMCNeighbor* NeighborMgr::getNeighbor(int32_t participantId) const {
  auto it = neighbors_.find(participantId);
  return it == neighbors_.end() ? nullptr : it->second.get();
}

ZTResult NeighborMgr::findNeighbor(int32_t participantId, IMCNeighbor*& out) const {
  out = getNeighbor(participantId);
  return out ? ZTError::eNoError : ZTError::eNotFound;
}

IMCNeighbor* NeighborMgr::findByPeer(int32_t peerNumber) const {
  for (const auto& [id, neighbor] : neighbors_)
    if (neighbor->peerNumber() == peerNumber) return neighbor.get();
  return nullptr;
}

ZTResult NeighborMgr::handleConnect(int32_t peerNumber, const ConnectProperties& request,
                                    const ConnectResponse& response) {
  IMCNeighbor* neighbor = findByPeer(peerNumber);
  if (!neighbor) return ZTError::eNotFound;
  if (!neighbor->acceptsResponses()) return ZTError::eInvalidType;
  // The attempt's own failure comes first, then the neighbour's, then the host's. Both are told of
  // the outcome even when the attempt failed, and the first error is the one returned.
  ZTResult result = response.result > ZTError::eNoError ? ZTResult(response.result) : ZTResult(ZTError::eNoError);
  ZTResult step = neighbor->handleConnect(peerNumber, request, response);
  if (!result.isError()) result = step;
  step = host_.handleSessionConnect(request, response);
  if (!result.isError()) result = step;
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"handleConnect: failed connection to peer %d", peerNumber);
    return result;
  }
  IFFOAdaptor* adaptor = neighbor->ffoAdaptor();
  if (!adaptor) return ZTError::eNoError;
  // A resumed connection skips configure, so its adaptor goes on with what it already has; any
  // other kind gets the current parameters before it can be enabled.
  if (response.kind != ConnectKind::eResume) {
    result = adaptor->configure(*params_);
    if (result.isError()) return result;
  }
  // Enabled only if no connected neighbour has an enabled adaptor yet; otherwise this one waits
  // until activeAdaptor needs a replacement.
  if (neighbor->connectivity() == NeighborConnectivity::eConnected && !connectedEnabledAdaptor())
    adaptor->setEnabled(true);
  return ZTError::eNoError;
}

// The neighbour stays in the map after the loss. If its own handling fails, the host is not asked
// to forget the server.
ZTResult NeighborMgr::handlePeerLost(int32_t peerNumber) {
  IMCNeighbor* neighbor = findByPeer(peerNumber);
  if (!neighbor) return ZTError::eNotFound;
  ZTResult result = neighbor->handleDisconnect(peerNumber);
  if (result.isError()) return result;
  return host_.forgetPeer(neighbor->serverId());
}

IFFOAdaptor* NeighborMgr::connectedEnabledAdaptor() const {
  for (const auto& [id, neighbor] : neighbors_) {
    IFFOAdaptor* adaptor = neighbor->ffoAdaptor();
    if (neighbor->connectivity() == NeighborConnectivity::eConnected && adaptor && adaptor->enabled()) return adaptor;
  }
  return nullptr;
}

// Not a plain getter: when no connected neighbour has an enabled adaptor, it enables the first
// connected one in participant id order. This is how failover moves on after the active neighbour
// is lost.
IFFOAdaptor* NeighborMgr::activeAdaptor() {
  if (IFFOAdaptor* adaptor = connectedEnabledAdaptor()) return adaptor;
  for (const auto& [id, neighbor] : neighbors_) {
    IFFOAdaptor* adaptor = neighbor->ffoAdaptor();
    if (neighbor->connectivity() != NeighborConnectivity::eConnected || !adaptor) continue;
    adaptor->setEnabled(true);
    return adaptor;
  }
  return nullptr;
}

ZTResult NeighborMgr::runQuantum() {
  ZTResult result = ZTError::eNoError;
  for (const auto& [id, neighbor] : neighbors_) {
    ZTResult step = neighbor->runQuantum();
    // Every neighbour runs even after one has failed; the first error is kept. On an error the
    // choice of an active adaptor below is left to a later quantum.
    if (!result.isError()) result = step;
  }
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"runQuantum: error running neighbor's runQuantum");
    return result;
  }
  if (!activeAdaptor()) logging::logLevel(ZTLogLevel::eWarning, tag_, u"runQuantum: no active ffo agent");
  return ZTError::eNoError;
}

void NeighborMgr::notifyActiveFfoAdaptor() {
  if (IFFOAdaptor* adaptor = activeAdaptor()) adaptor->logStatistics();
}

}  // namespace comm::session::mcast
