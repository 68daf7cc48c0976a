/*
 * Implements three managers that put server sources, views and queries in front of their state
 * helpers. The constructors allocate the helpers and init() checks them, so init() must succeed
 * before the calls that use a helper. Registered server sources feed the helpers, runQuantum() has
 * them process their views, and the queries then read the composed views. Server record events
 * lead back to the source registry, which drops servers that have gone away. Changes to
 * participants go to the helper first and then refresh the local view.
 */
#include "session/mcast/StateMgrs.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast::dstate {

namespace {

// A manager answers 2000 for anything at or below it.
ZTResult stateMgrResult(const ZTResult& result) { return result.isError() ? result : ZTResult(ZTError::eNoError); }

// The first failure of the two.
ZTResult firstMgrFailure(const ZTResult& a, const ZTResult& b) { return stateMgrResult(a.isError() ? a : b); }

// Each state kind has its own channel number, an offset from one common base: eSessions lies one
// above eCommands, which gives 921 and 920.
constexpr int32_t kSessionChannel = WellKnownChannel::eFromServer + StateKind::eSessions;
constexpr int32_t kCommandChannel = WellKnownChannel::eFromServer + StateKind::eCommands;
constexpr int32_t kServerChannel = WellKnownChannel::eFromServer + StateKind::eServers;
constexpr int32_t kParticipantChannel = WellKnownChannel::eFromServer + StateKind::eParticipants;

// A null view counts as a view without the key: `out` becomes null and the result is eNotFound, so
// the callers need no check of their own.
template <class E>
ZTResult findRecord(const std::shared_ptr<ComposedView<E>>& view, const typename E::Key& key, std::shared_ptr<E>& out) {
  out = view ? view->find(key) : nullptr;
  return out ? ZTError::eNoError : ZTError::eNotFound;
}

}  // namespace

void StateMgrBase::appendServerChannels(int32_t participantId, int32_t entityType,
                                        std::initializer_list<int32_t> numbers, ChannelIdList& out) {
  // Other entity types add nothing, which still counts as success in the callers. The list is
  // appended to and not cleared, so several managers can fill the same one: for server 5 the
  // session manager adds {5, 921} and {5, 920}.
  if (entityType != EntityType::eMcs) return;
  for (int32_t number : numbers) out.push_back({participantId, number});
}

SessionStateMgr::SessionStateMgr(IStateSessionCore* core, std::shared_ptr<DStateStats> stats) : StateMgrBase(core) {
  // A failed nothrow allocation leaves a null pointer. The constructor cannot report that, so
  // init() does, with eNoMemory. Both helpers are handed the same stats pointer.
  sessions_.reset(new (std::nothrow) SessionStateHelper(core, stats));
  commands_.reset(new (std::nothrow) CommandStateHelper(core, stats));
}

SessionStateMgr::~SessionStateMgr() = default;

ZTResult SessionStateMgr::init() {
  if (!sessions_ || !commands_) return ZTError::eNoMemory;
  const ZTResult r = sessions_->init();
  // A failure here leaves the command helper uninitialised, unlike the paired calls below, which
  // run both halves.
  if (r.isError()) return r;
  return stateMgrResult(commands_->init());
}

ZTResult SessionStateMgr::runQuantum() {
  // Kept in a variable so that the commands are processed even when the sessions failed. If
  // sessions give 2008 and commands 2000, the answer is 2008; if both fail, the sessions' error
  // wins. activate(), registerSource() and unregisterSource() follow the same pattern.
  const ZTResult a = sessions_->processViews();
  return firstMgrFailure(a, commands_->processViews());
}

ZTResult SessionStateMgr::activate() {
  const ZTResult a = sessions_->helper().activate();
  return firstMgrFailure(a, commands_->helper().activate());
}

ZTResult SessionStateMgr::getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) {
  appendServerChannels(participantId, entityType, {kSessionChannel, kCommandChannel}, out);
  return ZTError::eNoError;
}

ZTResult SessionStateMgr::registerSource(int32_t participantId, int32_t entityType) {
  // A source that is not a server is ignored and reported as success, so a caller can offer
  // sources of other types without filtering them.
  if (entityType != EntityType::eMcs) return ZTError::eNoError;
  const ZTResult a = sessions_->registerSource(participantId, entityType);
  return firstMgrFailure(a, commands_->registerSource(participantId, entityType));
}

ZTResult SessionStateMgr::unregisterSource(int32_t participantId) {
  // No entity type is passed in, so the call reaches both helpers even for a source that
  // registerSource() ignored.
  const ZTResult a = sessions_->unregisterSource(participantId);
  return firstMgrFailure(a, commands_->unregisterSource(participantId));
}

std::shared_ptr<ComposedView<SessionElement>> SessionStateMgr::getView() const { return sessions_->getView(); }

std::shared_ptr<ComposedView<CommandElement>> SessionStateMgr::getCommandView(int32_t view) const {
  return commands_->getView(view);
}

ZTResult SessionStateMgr::getSession(int64_t sessionId, std::shared_ptr<SessionElement>& out, int32_t view) const {
  return findRecord(sessions_->getView(view), sessionId, out);
}

ZTResult SessionStateMgr::getCommand(int64_t sessionId, const ZTString& name, std::shared_ptr<CommandElement>& out,
                                     int32_t view) const {
  return findRecord(commands_->getView(view), CommandKey{sessionId, name}, out);
}

ZTResult SessionStateMgr::getCommand(const ZTString& name, std::shared_ptr<CommandElement>& out, int32_t view) const {
  // Without a core, session id 0 is used as the key.
  return getCommand(core_ ? core_->sessionId() : 0, name, out, view);
}

MCSStateMgr::MCSStateMgr(IStateSessionCore* core, ISourceRegistry* sources, std::shared_ptr<DStateStats> stats)
    : StateMgrBase(core), sources_(sources) {
  helper_.reset(new (std::nothrow) MCSStateHelper(core, std::move(stats)));
  // Built once, so the tag keeps the session id the core had at construction, or 0 without a core.
  logging::SessionTag tag(core ? core->sessionId() : 0, u"MCSStateMgr::");
  tag_ = tag;
}

MCSStateMgr::~MCSStateMgr() {
  // listening_ is set only after init() has used core_ to add this listener, so core_ is not
  // touched if init() never got that far. Without the removal the event manager could call a
  // destroyed object.
  if (listening_ && core_->eventMgr()) core_->eventMgr()->removeListener(this);
}

ZTResult MCSStateMgr::init() {
  if (!helper_) return ZTError::eNoMemory;
  const ZTResult r = helper_->init();
  if (r.isError()) return r;
  // Reached only once the helper is ready. Having no event manager is not a failure: the views
  // still work, but dead servers are then not dropped from here.
  if (IEventMgr* events = core_->eventMgr()) {
    events->addListener(this, EventType::eMCS);
    listening_ = true;
  }
  return ZTError::eNoError;
}

ZTResult MCSStateMgr::runQuantum() { return stateMgrResult(helper_->processViews()); }

ZTResult MCSStateMgr::activate() { return stateMgrResult(helper_->helper().activate()); }

ZTResult MCSStateMgr::getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) {
  appendServerChannels(participantId, entityType, {kServerChannel}, out);
  return ZTError::eNoError;
}

ZTResult MCSStateMgr::registerSource(int32_t participantId, int32_t entityType) {
  if (entityType != EntityType::eMcs) return ZTError::eNoError;
  return stateMgrResult(helper_->registerSource(participantId, entityType));
}

ZTResult MCSStateMgr::unregisterSource(int32_t participantId) {
  return stateMgrResult(helper_->unregisterSource(participantId));
}

ZTResult MCSStateMgr::collectServers(std::map<int32_t, MCSDefinition>& servers, int32_t view) const {
  const std::shared_ptr<ComposedView<MCSElement>> records = getView(view);
  // No view is a success that leaves `servers` untouched. The map is not cleared beforehand, so
  // entries already in it stay unless a record with the same server id overwrites them.
  if (!records) return ZTError::eNoError;
  for (const auto& entry : records->entries())
    if (entry.second->state() == 2) servers[entry.second->serverId] = entry.second->definitionB;
  return ZTError::eNoError;
}

std::shared_ptr<ComposedView<MCSElement>> MCSStateMgr::getView(int32_t view) const { return helper_->getView(view); }

ZTResult MCSStateMgr::getServer(int32_t participantId, std::shared_ptr<MCSElement>& out, int32_t view) const {
  // The view is keyed by 64-bit values, so the participant id is widened to match.
  return findRecord(getView(view), static_cast<int64_t>(participantId), out);
}

void MCSStateMgr::handleEvents(const EventList& events) {
  for (const auto& event : events) {
    if (!event) continue;
    // Guards the static_cast below: only an event of type eMCS may be treated as an MCSEvent.
    // Others are logged and skipped, and the rest of the list is still handled.
    if (event->type() != EventType::eMCS) {
      logging::logLevel(ZTLogLevel::eWarning, tag_, u"handleEvents: received an unregistered event of type %d",
                        event->type());
      continue;
    }
    const MCSElement& server = static_cast<const MCSEvent&>(*event).element();
    // State 3 keeps the source, state 4 drops it. The result is not looked at, so a failed removal
    // does not hold up the events that follow.
    if (server.state() > 3 && sources_) sources_->unregisterSource(server.serverId);
  }
}

ParticipantStateMgr::ParticipantStateMgr(IStateSessionCore* core, std::shared_ptr<DStateStats> stats)
    : StateMgrBase(core) {
  helper_.reset(new (std::nothrow) ParticipantStateHelper(core, std::move(stats)));
}

ParticipantStateMgr::~ParticipantStateMgr() = default;

ZTResult ParticipantStateMgr::init() {
  if (!helper_) return ZTError::eNoMemory;
  return stateMgrResult(helper_->init());
}

ZTResult ParticipantStateMgr::runQuantum() { return stateMgrResult(helper_->processViews()); }

ZTResult ParticipantStateMgr::activate() { return stateMgrResult(helper_->activate()); }

ZTResult ParticipantStateMgr::getInfraChannels(int32_t participantId, int32_t entityType, ChannelIdList& out) {
  appendServerChannels(participantId, entityType, {kParticipantChannel}, out);
  return ZTError::eNoError;
}

ZTResult ParticipantStateMgr::registerSource(int32_t participantId, int32_t entityType) {
  if (entityType != EntityType::eMcs) return ZTError::eNoError;
  return stateMgrResult(helper_->registerSource(participantId, entityType));
}

ZTResult ParticipantStateMgr::unregisterSource(int32_t participantId) {
  return stateMgrResult(helper_->unregisterSource(participantId));
}

std::shared_ptr<ComposedView<ParticipantElement>> ParticipantStateMgr::getView(int32_t view) const {
  return helper_->getView(view);
}

ZTResult ParticipantStateMgr::getParticipant(int32_t participantId, std::shared_ptr<ParticipantElement>& out,
                                             int32_t view) const {
  return findRecord(getView(view), static_cast<int64_t>(participantId), out);
}

// The caller's argument is evaluated first, so the change has already been tried when this runs. A
// failed change is returned as it is and nothing is published. An error can also come from the
// publishing step, in which case the change itself has been accepted by the helper.
ZTResult ParticipantStateMgr::published(const ZTResult& changed) {
  if (changed.isError()) return changed;
  return stateMgrResult(helper_->initLocalView());
}

ZTResult ParticipantStateMgr::registerLocal(int32_t participantId, int32_t value, uint32_t mark) {
  // Only the core's own participant can be registered: when that is 7, id 8 gets eNoAccess before
  // the helper is touched. A missing core gives the same answer.
  if (!core_ || participantId != core_->participantId()) return ZTError::eNoAccess;
  return published(helper_->registerLocal(participantId, value, mark));
}

ZTResult ParticipantStateMgr::setDismissed(int32_t participantId) {
  return published(helper_->setDismissed(participantId));
}

ZTResult ParticipantStateMgr::setAuthority(int32_t participantId, int32_t authority) {
  return published(helper_->setAuthority(participantId, authority));
}

ZTResult ParticipantStateMgr::setRole(int32_t participantId, int32_t role) {
  return published(helper_->setRole(participantId, role));
}

ZTResult ParticipantStateMgr::addFlags(int32_t participantId, uint32_t bits) {
  return published(helper_->addFlags(participantId, bits));
}

}  // namespace comm::session::mcast::dstate
