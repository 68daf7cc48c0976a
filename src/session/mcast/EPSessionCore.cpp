/*
 * Builds one session's components in dependency order, drives them quantum by quantum and takes
 * them down again. initRouting completes the peer context with the engine and session id, and the
 * neighbour controllers made later work from a copy of it. initManagers then fills the list of
 * networked managers held by the components object. activate and runQuantum rely on a finished
 * init, and the state snapshot reads the replicated-state managers straight from the core.
 */
#include "session/mcast/EPSessionCore.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast {

EPSessionCore::EPSessionCore(EPSession& owner, PeerControllerContext peers)
    : owner_(owner),
      peers_(std::move(peers)),
      tag_(logging::SessionTag(owner.sessionId(), u"mcast::EPSessionCore::")) {}

EPSessionCore::~EPSessionCore() {
  // Reverse order of creation. The managers go before the components they were given; the
  // neighbours' controllers and the user peers take their peers out of the engine, so the
  // engine goes last.
  channelState_.reset();
  groupState_.reset();
  participantState_.reset();
  mcsState_.reset();
  sessionState_.reset();
  heartbeats_.reset();
  connections_.reset();
  accessControl_.reset();
  components_.reset();
  userPool_.reset();
  sessionDB_.reset();
  neighbors_.reset();
  factory_.reset();
  // Held until the user pool, session database and neighbours are gone. Member order alone would
  // destroy it before them, although neighbours can reach it through their host's scheduler().
  scheduler_.reset();
  engine_.reset();
}

AdjustedTime& EPSessionCore::clock() { return peers_.clock ? *peers_.clock : AdjustedTime::instance(); }

// Falls back in two steps: the context's session clock, then its ordinary clock, then the shared
// session clock. A context that sets just the ordinary clock therefore gets that same clock from
// both functions.
AdjustedTime& EPSessionCore::sessionClock() {
  if (peers_.sessionClock) return *peers_.sessionClock;
  return peers_.clock ? *peers_.clock : AdjustedTime::sessionClock();
}

// A routing failure skips the managers. Whatever was built before a failure stays in its member
// until the destructor runs.
ZTResult EPSessionCore::init() {
  ZTResult result = initRouting();
  if (!result.isError()) result = initManagers();
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"init: failed to initialize all components");
  return result;
}

ZTResult EPSessionCore::initRouting() {
  engine_.reset(new (std::nothrow) routing::mcast::MCastEngine(nullptr, peers_.clock));
  if (!engine_) return ZTError::eNoMemory;
  ZTResult result = engine_->init();
  if (result.isError()) return result;
  peers_.engine = engine_.get();
  peers_.sessionId = owner_.sessionId();
  // Copied after the engine and session id are set, because the lambda captures this copy by
  // value; later changes to peers_ do not reach the controllers it makes.
  PeerControllerContext context = peers_;
  factory_.reset(new (std::nothrow)
                     NeighborFactory(owner_, [context](int32_t participantId, std::unique_ptr<IPeerController>& out) {
                       auto controller = std::make_unique<PeerController>(participantId, context);
                       ZTResult made = controller->init();
                       if (made.isError()) return made;
                       // Handed over after a successful init; on failure the controller is
                       // destroyed here and the caller's pointer stays as it was.
                       out = std::move(controller);
                       return ZTResult(ZTError::eNoError);
                     }));
  if (!factory_) return ZTError::eNoMemory;
  neighbors_.reset(new (std::nothrow) NeighborMgr(owner_, *factory_));
  if (!neighbors_) return ZTError::eNoMemory;
  result = neighbors_->init();
  if (result.isError()) return result;
  sessionDB_.reset(new (std::nothrow) SessionDB(*neighbors_));
  if (!sessionDB_) return ZTError::eNoMemory;
  userPool_.reset(new (std::nothrow) UserPool(*engine_));
  if (!userPool_) return ZTError::eNoMemory;
  result = userPool_->init();
  if (result.isError()) return result;
  return initScheduler();
}

ZTResult EPSessionCore::initScheduler() {
  std::shared_ptr<stats::ScheduleStats> records = owner_.getSessionInfo().schedulerStats;
  if (!records) records.reset(new (std::nothrow) stats::ScheduleStats());
  if (!records) return ZTError::eNoMemory;
  // The clock outlives the core; the scheduler only reads it.
  std::shared_ptr<pal::Clock> reading(std::shared_ptr<pal::Clock>(), &clock().clock());
  // The clock pointer is built on an empty shared_ptr, so it points at the clock without owning
  // it: dropping the last copy deletes nothing.
  scheduler_.reset(new (std::nothrow) schedule::SessionScheduler(owner_.sessionId(), tasks_, records, reading));
  if (!scheduler_) return ZTError::eNoMemory;
  return scheduler_->init();
}

// Ownership moves into the member before anything can fail, so a manager whose init fails is still
// freed with the core. The list receives a raw pointer, and just for managers that initialised, so
// it never holds a half-built one.
template <class M>
ZTResult EPSessionCore::initNetworked(std::unique_ptr<M>& manager, M* made) {
  manager.reset(made);
  if (!manager) return ZTError::eNoMemory;
  ZTResult result = manager->init();
  if (result.isError()) return result;
  components_->addNetworked(manager.get());
  return ZTError::eNoError;
}

ZTResult EPSessionCore::initManagers() {
  ZTResult result = events_.init();
  if (result.isError()) return result;
  components_.reset(new (std::nothrow) CoreComponents(*this, owner_.getSessionInfo().componentStats));
  if (!components_) return ZTError::eNoMemory;
  // The channel service comes first: the heartbeats and state helpers publish through it.
  result = components_->init();
  if (result.isError()) return result;
  CoreComponents& parts = *components_;
  // Made ahead of the group state manager, which takes it by reference. It and the connection
  // manager are initialised directly and do not enter the networked list.
  accessControl_.reset(new (std::nothrow) AccessControlMgr(parts));
  if (!accessControl_) return ZTError::eNoMemory;
  result = accessControl_->init();
  if (result.isError()) return result;
  connections_.reset(new (std::nothrow) ConnectionMgr(parts));
  if (!connections_) return ZTError::eNoMemory;
  result = connections_->init();
  // The new expression is an argument inside the guarded branch, so after a failure no further
  // manager is even allocated. The order of these calls is the order of the networked list.
  if (!result.isError()) result = initNetworked(heartbeats_, new (std::nothrow) HeartbeatMgr(parts));
  if (!result.isError()) result = initNetworked(sessionState_, new (std::nothrow) dstate::SessionStateMgr(&parts));
  if (!result.isError()) result = initNetworked(mcsState_, new (std::nothrow) dstate::MCSStateMgr(&parts, &parts));
  if (!result.isError())
    result = initNetworked(participantState_, new (std::nothrow) dstate::ParticipantStateMgr(&parts));
  if (!result.isError())
    result = initNetworked(groupState_, new (std::nothrow) dstate::GroupStateMgr(&parts, *accessControl_));
  if (!result.isError()) result = initNetworked(channelState_, new (std::nothrow) ChannelStateMgr(&parts));
  return result;
}

ZTResult EPSessionCore::activate() {
  ZTResult result = components_ ? components_->activate() : ZTResult(ZTError::ePreconditionFailed);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"activate: failed to activate on or more components");
  return result;
}

// Needs a successful init, as both pointers are used unchecked. A neighbour failure returns before
// the components run, so they, and the event dispatch among them, miss that quantum.
ZTResult EPSessionCore::runQuantum() {
  ZTResult result = neighbors_->runQuantum();
  if (result.isError()) return result;
  result = components_->runQuantum();
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"runQuantum: failed to run one or more components");
  return result;
}

ZTResult EPSessionCore::beginQuantum() {
  return scheduler_ ? scheduler_->beginQuantum() : ZTResult(ZTError::ePreconditionFailed);
}

ZTResult EPSessionCore::endQuantum() {
  return scheduler_ ? scheduler_->endQuantum() : ZTResult(ZTError::ePreconditionFailed);
}

// Appends to the list without clearing it. A missing manager or a null view is skipped and does
// not count as an error; after a failed conversion the later groups add nothing.
ZTResult EPSessionCore::collectStateEvents(EventList& out) {
  ZTResult result = ZTError::eNoError;
  if (sessionState_) {
    if (auto commands = sessionState_->getCommandView(StateView::eAggregate))
      result = CommandEvent::makeAll<CommandEvent>(*commands, 0, out);
    auto sessions = sessionState_->getView();
    if (!result.isError() && sessions) result = SessionEvent::makeAll<SessionEvent>(*sessions, 0, out);
  }
  auto participants = participantState_ ? participantState_->getView(StateView::eAggregate) : nullptr;
  if (!result.isError() && participants)
    result = ParticipantEvent::makeAll<ParticipantEvent>(*participants, 0, out);
  auto channels = channelState_ ? channelState_->getView() : nullptr;
  if (!result.isError() && channels) result = ChannelNotifyEvent::makeAll<ChannelNotifyEvent>(*channels, 0, out);
  return result;
}

// The core gets its own copy of the context, so the engine and session id it fills in do not leak
// into the factory, which can serve several sessions. The core is returned uninitialised; when
// allocation fails, the caller's pointer ends up null.
ZTResult EPSessionCoreFactory::createCore(EPSession& owner, std::unique_ptr<IEPSessionCore>& out) {
  out.reset(new (std::nothrow) EPSessionCore(owner, peers_));
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

}  // namespace comm::session::mcast
