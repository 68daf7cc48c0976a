#include "sessioncontrol/core/CCoreSession.h"

#include <new>

#include "runtime/core/ZTLog.h"
#include "sessioncontrol/core/CCoreEventProvider.h"
#include "sessioncontrol/core/CoreAssert.h"

namespace {
// The core thread runs in the multithreaded apartment.
constexpr int32_t kMultithreadedApartment = 3;

template <typename T>
std::shared_ptr<T> make(const CoreEnvironment& environment) {
  return std::shared_ptr<T>(new (std::nothrow) T(environment));
}
}  // namespace

std::shared_ptr<CCoreSessionManager> CCoreSessionFactory::makeSessionManager(const CoreEnvironment& environment) {
  return make<CCoreSessionManager>(environment);
}
std::shared_ptr<CCoreParticipantManager> CCoreSessionFactory::makeParticipantManager(
    const CoreEnvironment& environment) {
  return make<CCoreParticipantManager>(environment);
}
std::shared_ptr<CCoreGroupsManager> CCoreSessionFactory::makeGroupsManager(const CoreEnvironment& environment) {
  return make<CCoreGroupsManager>(environment);
}
std::shared_ptr<CCoreSettingsManager> CCoreSessionFactory::makeSettingsManager(const CoreEnvironment& environment) {
  return make<CCoreSettingsManager>(environment);
}
std::shared_ptr<CCoreSharedCommandManager> CCoreSessionFactory::makeSharedCommandManager(
    const CoreEnvironment& environment) {
  return make<CCoreSharedCommandManager>(environment);
}
std::shared_ptr<ZTWorkerThread> CCoreSessionFactory::makeCoreThread() {
  return std::shared_ptr<ZTWorkerThread>(new (std::nothrow)
                                             ZTWorkerThread(u"CCoreSession::_coreThread", kMultithreadedApartment));
}

CCoreSession& CCoreSession::getInstance() {
  // Lives until the process ends: nothing destroys it.
  static CCoreSession* instance = new CCoreSession(defaultEnvironment());
  return *instance;
}

CCoreSession::CCoreSession(CoreEnvironment environment, std::shared_ptr<CCoreSessionFactory> factory)
    : environment_(std::move(environment)),
      factory_(factory ? std::move(factory) : std::make_shared<CCoreSessionFactory>()) {}

CCoreSession::~CCoreSession() {
  sharedCommandManager_.reset();
  participantManager_.reset();
  groupsManager_.reset();
  settingsManager_.reset();
  if (coreThread_) {
    const ZTResult r = coreThread_->stopAndWait();
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    coreThread_.reset();
  }
}

ZTResult CCoreSession::init() {
  sessionManager_ = factory_->makeSessionManager(environment_);
  if (!sessionManager_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  sessionManager_->setCallback(this);
  participantManager_ = factory_->makeParticipantManager(environment_);
  if (!participantManager_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  groupsManager_ = factory_->makeGroupsManager(environment_);
  if (!groupsManager_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  settingsManager_ = factory_->makeSettingsManager(environment_);
  if (!settingsManager_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  sharedCommandManager_ = factory_->makeSharedCommandManager(environment_);
  if (!sharedCommandManager_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  coreThread_ = factory_->makeCoreThread();
  if (!coreThread_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const ZTResult r = coreThread_->start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  initialised_ = true;
  return ZTError::eNoError;
}

ZTResult CCoreSession::leave() {
  CORE_REQUIRE(initialised_);
  ZTResult result = ZTError::eNoError;
  const auto step = [&result](const ZTResult& r, const char16_t* file, int32_t line, const char* function) {
    if (r.isError()) result.appendResult(r, file, line, function);
  };
  step(sharedCommandManager_->leave(), ZT_HERE);
  step(groupsManager_->leave(), ZT_HERE);
  step(participantManager_->leave(), ZT_HERE);
  // The shared space closes while the session is still joined: a left session refuses to
  // destroy its channel.
  step(settingsManager_->leave(), ZT_HERE);
  step(sessionManager_->leave(), ZT_HERE);
  if (coreThread_) {
    step(coreThread_->stopAndWait(), ZT_HERE);
    coreThread_.reset();
  }
  return result;
}

std::shared_ptr<CCoreSessionManager> CCoreSession::getSessionManager() {
  CORE_REQUIRE(initialised_);
  return sessionManager_;
}
std::shared_ptr<CCoreParticipantManager> CCoreSession::getParticipantManager() {
  CORE_REQUIRE(initialised_);
  return participantManager_;
}
std::shared_ptr<CCoreGroupsManager> CCoreSession::getGroupsManager() {
  CORE_REQUIRE(initialised_);
  return groupsManager_;
}
std::shared_ptr<CCoreSettingsManager> CCoreSession::getSettingsManager() {
  CORE_REQUIRE(initialised_);
  return settingsManager_;
}
std::shared_ptr<CCoreSharedCommandManager> CCoreSession::getSharedCommandManager() {
  CORE_REQUIRE(initialised_);
  return sharedCommandManager_;
}

ZTResult CCoreSession::createEventProvider(const std::shared_ptr<ICoreEventListener>& consumer,
                                           std::shared_ptr<CCoreEventProvider>& provider) {
  provider = CCoreEventProvider::create(*this, consumer);
  return provider ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNoMemory, ZT_HERE);
}

ZTResult CCoreSession::onSessionJoined(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  CORE_REQUIRE(initialised_);
  ZTResult result = ZTError::eNoError;
  ZTResult r = groupsManager_->setSession(session);
  if (r.isError()) result.appendResult(r, ZT_HERE);
  r = participantManager_->setSession(session);
  if (r.isError()) result.appendResult(r, ZT_HERE);
  return result;
}

ZTResult CCoreSession::onSessionSecured(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  CORE_REQUIRE(initialised_);
  ZTResult result = ZTError::eNoError;
  ZTResult r = settingsManager_->init(session, coreThread_);
  if (r.isError()) result.appendResult(r, ZT_HERE);
  r = sharedCommandManager_->init(settingsManager_, participantManager_->getMyParticipantId(), sessionManager_,
                                  coreThread_);
  if (r.isError()) result.appendResult(r, ZT_HERE);
  return result;
}
