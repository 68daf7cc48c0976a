#include "sessioncontrol/core/CCoreSessionManager.h"

#include "runtime/core/ZTLog.h"
#include "sessioncontrol/core/CoreAssert.h"

using comm::mcapi::IMSession;
using comm::mcapi::IMSessionProvider;
using comm::mcapi::MParticipantInfo;

CCoreSessionManager::CCoreSessionManager(const CoreEnvironment& environment)
    : environment_(environment),
      listeners_(u"SessionManagerListener", environment.executor),
      lock_(u"SessionManagerLock"),
      stateLock_(u"SessionManagerStateLock") {}

CCoreSessionManager::~CCoreSessionManager() = default;

int32_t CCoreSessionManager::state() {
  ZTGuard<ZTMutex> guard(&stateLock_);
  return state_;
}
bool CCoreSessionManager::isJoined() { return state() > eJoining; }
bool CCoreSessionManager::isSecured() { return state() > eSecuring; }
bool CCoreSessionManager::isEnded() { return state() == eEnded; }
bool CCoreSessionManager::hasLeft() { return state() > eEnded; }

ZTResult CCoreSessionManager::getSessionParameters(ZTContainer& parameters) {
  ZTGuard<ZTMutex> guard(&lock_);
  CORE_REQUIRE(session_ != nullptr);
  parameters = joinParameters_;
  return ZTError::eNoError;
}

ZTResult CCoreSessionManager::getTime(int64_t& time) {
  std::shared_ptr<IMSession> session;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    session = session_;
  }
  CORE_REQUIRE(session != nullptr);
  return session->getTime(time);
}

ZTResult CCoreSessionManager::getSession(std::shared_ptr<IMSession>& session) {
  ZTGuard<ZTMutex> guard(&lock_);
  session = session_;
  return ZTError::eNoError;
}

int64_t CCoreSessionManager::getSessionId() {
  ZTGuard<ZTMutex> guard(&lock_);
  return sessionId_;
}

ZTResult CCoreSessionManager::registerListener(const std::shared_ptr<ICoreEventListener>& listener, int32_t& id) {
  CORE_REQUIRE(listener != nullptr);
  return listeners_.addListener(listener, id);
}

ZTResult CCoreSessionManager::unregisterListener(int32_t id) { return listeners_.removeListener(id); }

void CCoreSessionManager::setCallback(ICoreSessionCallback* callback) {
  CORE_REQUIRE(callback_ == nullptr);
  callback_ = callback;
}

void CCoreSessionManager::raise(int32_t kind) { notifyCore(listeners_, CCoreEvent(kind)); }

ZTResult CCoreSessionManager::advance(int32_t next) {
  ZTGuard<ZTMutex> guard(&stateLock_);
  if (state_ >= eLeft) return ztErrorAt(ZTThreadError::eCanceled, ZT_HERE);
  state_ = next;
  return ZTError::eNoError;
}

ZTResult CCoreSessionManager::createSession_(int64_t sessionId, const MParticipantInfo& participant,
                                             const ZTContainer& commParams, std::shared_ptr<IMSession>& session) {
  std::shared_ptr<IMSessionProvider> provider;
  ZTResult r = environment_.findSessionProvider ? environment_.findSessionProvider(provider)
                                                 : ztErrorAt(ZTError::eNotFound, ZT_HERE);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = provider->createSession(sessionId, participant, commParams, session);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CCoreSessionManager::join(const MParticipantInfo& participant, const ZTContainer& parameters,
                                   int32_t& participantId) {
  ZTGuard<ZTMutex> guard(&lock_);
  CORE_REQUIRE(session_ == nullptr);
  joinParameters_ = parameters;
  participantId = 0;
  ZTResult r = parameters.getContainer(u"commParams", commParams_);
  if (!r.isError()) r = parameters.getInt64(u"SessionId", sessionId_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IMSession> session;
  r = createSession_(sessionId_, participant, commParams_, session);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  session_ = session;
  r = advance(eJoining);
  if (r.isError()) return r;
  raise(CoreEventKind::eSessionJoinStarted);

  guard.unlock();
  r = session->join(participantId);
  guard.lock();
  if (r.isError()) return ztResultAt(r, ZT_HERE);

  r = startCoordinator(participantId);
  if (r.isError()) return r;
  r = advance(eJoined);
  if (r.isError()) return r;
  r = session->registerListener(shared_from_this());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return callback_ ? callback_->onSessionJoined(session) : ZTResult(ZTError::eNoError);
}

ZTResult CCoreSessionManager::startCoordinator(int32_t participantId) {
  coordinator_ = environment_.makeCoordinator ? environment_.makeCoordinator() : nullptr;
  if (!coordinator_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = coordinator_->init(session_);
  if (!r.isError()) r = coordinator_->registerListener(shared_from_this());
  if (!r.isError()) r = coordinator_->afterJoin(participantId);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CCoreSessionManager::secure(bool create, const ZTContainer& parameters) {
  ZTGuard<ZTMutex> guard(&lock_);
  CORE_REQUIRE(session_ != nullptr);
  // A join that failed before its coordinator was made leaves nothing to secure with.
  if (!coordinator_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = advance(eSecuring);
  if (r.isError()) return r;
  r = create ? coordinator_->createKeys(parameters) : coordinator_->authenticate(parameters);
  if (r.getCode() != ZTError::eNoError) return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  r = advance(eSecured);
  if (r.isError()) return r;
  return callback_ ? callback_->onSessionSecured(session_) : ZTResult(ZTError::eNoError);
}

ZTResult CCoreSessionManager::createKeys(const ZTContainer& parameters) { return secure(true, parameters); }
ZTResult CCoreSessionManager::authenticate(const ZTContainer& parameters) { return secure(false, parameters); }

ZTResult CCoreSessionManager::becomeAuthenticator(const ZTContainer& parameters) {
  std::shared_ptr<ICoreCoordinator> coordinator;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    coordinator = coordinator_;
  }
  if (!coordinator) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult r = coordinator->becomeAuthenticator(parameters);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CCoreSessionManager::leave() {
  int32_t old = eIdle;
  {
    ZTGuard<ZTMutex> state(&stateLock_);
    old = state_;
    if (old >= eLeft) return ZTError::eNoError;
    state_ = eLeft;
  }
  // The session's own calls go out without the operations lock, as the join's does: a session in
  // another process may be delivering an event to this manager meanwhile (which takes the lock),
  // and its unregisterListener and leave wait for that delivery to end.
  std::shared_ptr<comm::mcapi::IMSession> session;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (old > eJoining && coordinator_)
      ztLogIfError(ZTLogLevel::eWarning, coordinator_->unregisterListener(shared_from_this()), ZT_HERE);
    session = session_;
  }
  if (old > eJoining && session)
    ztLogIfError(ZTLogLevel::eWarning, session->unregisterListener(shared_from_this()), ZT_HERE);
  if (old == eIdle || !session) return ZTError::eNoError;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (coordinator_) ztLogIfError(ZTLogLevel::eWarning, coordinator_->beforeLeave(), ZT_HERE);
  }
  return session->leave();
}

ZTResult CCoreSessionManager::participantStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                                                     const std::vector<int32_t>&, const std::vector<int64_t>&) {
  return ZTError::eNoError;
}
ZTResult CCoreSessionManager::channelStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                                                 const std::vector<int32_t>&) {
  return ZTError::eNoError;
}

ZTResult CCoreSessionManager::sessionStatusEvent(int32_t status, int64_t) {
  if (status == 1) {
    bool ended = false;
    {
      ZTGuard<ZTMutex> state(&stateLock_);
      if (state_ < eLeft) {
        state_ = eEnded;
        ended = true;
      }
    }
    if (ended) raise(CoreEventKind::eSessionStatus1);
  } else if (status == 2) {
    raise(CoreEventKind::eSessionStatus2);
  }
  return ZTError::eNoError;
}

ZTResult CCoreSessionManager::sessionEvent(int32_t, int32_t, int64_t) {
  ZTGuard<ZTMutex> guard(&lock_);
  return ZTError::eNoError;
}
ZTResult CCoreSessionManager::lowMemoryEvent(int32_t, int32_t) { return ZTError::eNoError; }

ZTResult CCoreSessionManager::fatalErrorEvent(const ZTResult&) {
  ZTGuard<ZTMutex> guard(&lock_);
  raise(CoreEventKind::eFatalError);
  return ZTError::eNoError;
}

ZTResult CCoreSessionManager::connectionStatusEvent(int32_t) { return ZTError::eNoError; }

ZTResult CCoreSessionManager::endpointSecEvent(int32_t code, int32_t) {
  if (code == 0) raise(CoreEventKind::eAuthenticationSucceeded);
  if (code == 1) raise(CoreEventKind::eAuthenticationFailed);
  if (code == 2) raise(CoreEventKind::eEndpointSecStatus2);
  return ZTError::eNoError;
}

ZTResult CCoreSessionManager::genericMessageEvent(const ZTString&, const ZTContainer&) { return ZTError::eNoError; }

ZTResult CCoreSessionManager::successfulAuthenticationAttempt(int32_t) {
  raise(CoreEventKind::eAuthenticationSucceeded);
  return ZTError::eNoError;
}
ZTResult CCoreSessionManager::failedAuthenticationAttempt(int32_t) {
  raise(CoreEventKind::eAuthenticationFailed);
  return ZTError::eNoError;
}
