#include "session/mcast/EPSessionCore.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast {

EPSessionCore::EPSessionCore(EPSession& owner, PeerControllerContext peers) : owner_(owner), peers_(std::move(peers)) {}

EPSessionCore::~EPSessionCore() {
  // The neighbours' controllers take their peers out of the engine, so they go first.
  neighbors_.reset();
  factory_.reset();
  engine_.reset();
}

ZTResult EPSessionCore::init() {
  engine_.reset(new (std::nothrow) routing::mcast::MCastEngine(nullptr, peers_.clock));
  if (!engine_) return ZTError::eNoMemory;
  ZTResult result = engine_->init();
  if (result.isError()) return result;
  peers_.engine = engine_.get();
  peers_.sessionId = owner_.sessionId();
  PeerControllerContext context = peers_;
  factory_.reset(new (std::nothrow)
                     NeighborFactory(owner_, [context](int32_t participantId, std::unique_ptr<IPeerController>& out) {
                       auto controller = std::make_unique<PeerController>(participantId, context);
                       ZTResult made = controller->init();
                       if (made.isError()) return made;
                       out = std::move(controller);
                       return ZTResult(ZTError::eNoError);
                     }));
  if (!factory_) return ZTError::eNoMemory;
  neighbors_.reset(new (std::nothrow) NeighborMgr(owner_, *factory_));
  if (!neighbors_) return ZTError::eNoMemory;
  result = neighbors_->init();
  if (result.isError()) return result;
  return events_.init();
}

ZTResult EPSessionCore::runQuantum() {
  ZTResult result = neighbors_->runQuantum();
  if (result.isError()) return result;
  ZTResult step = engine_->runQuantum();
  result = events_.runQuantum();
  if (step.isError()) result = step;
  return result;
}

ZTResult EPSessionCoreFactory::createCore(EPSession& owner, std::unique_ptr<IEPSessionCore>& out) {
  out.reset(new (std::nothrow) EPSessionCore(owner, peers_));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

}  // namespace comm::session::mcast
