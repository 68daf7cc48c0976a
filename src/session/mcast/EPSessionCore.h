// EPSessionCore: the components of one endpoint session that this side builds: the routing
// engine, the neighbour factory and manager, and the event manager. Neighbours get real peer
// controllers whose io stacks come from the session agent's io stack maker.
//
// Built by EPSessionCoreFactory for its session and owned by it; runs on the session's thread.
#pragma once

#include <memory>

#include "session/mcast/EPSession.h"
#include "session/mcast/MCastEngine.h"
#include "session/mcast/PeerController.h"

namespace comm::session::mcast {

class EPSessionCore : public IEPSessionCore {
 public:
  // `peers` without engine and session id: the core fills them in.
  EPSessionCore(EPSession& owner, PeerControllerContext peers);
  ~EPSessionCore() override;
  EPSessionCore(const EPSessionCore&) = delete;
  EPSessionCore& operator=(const EPSessionCore&) = delete;

  // Each component made and initialised before the next; 2004 for one that cannot be made.
  ZTResult init() override;
  ZTResult activate() override { return ZTError::eNoError; }
  ZTResult runQuantum() override;
  INeighborMgr& neighborMgr() override { return *neighbors_; }
  IEventMgr& eventMgr() override { return events_; }
  routing::mcast::MCastEngine& engine() { return *engine_; }

 private:
  EPSession& owner_;
  PeerControllerContext peers_;
  std::unique_ptr<routing::mcast::MCastEngine> engine_;
  std::unique_ptr<NeighborFactory> factory_;
  std::unique_ptr<NeighborMgr> neighbors_;
  EventMgr events_;
};

class EPSessionCoreFactory : public IEPSessionCoreFactory {
 public:
  explicit EPSessionCoreFactory(PeerControllerContext peers) : peers_(std::move(peers)) {}
  ZTResult createCore(EPSession& owner, std::unique_ptr<IEPSessionCore>& out) override;

 private:
  PeerControllerContext peers_;
};

}  // namespace comm::session::mcast
