#include "launcher/plugin/CInSessionManager.h"

#include "launcher/broker/BrokerInterface.h"
#include "launcher/storage/Preferences.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/PluginProvider.h"
#include "runtime/core/ZTLog.h"

namespace {

// The join reply's "SessionToken" as text: the broker sends an int32; a text is taken as it is.
ZTString sessionTokenText(const ZTContainer& reply) {
  ZTString token;
  if (!reply.getString(u"SessionToken", token).isError()) return token;
  int32_t number = 0;
  return reply.getInt32(u"SessionToken", number).isError() ? ZTString() : ZTString::formatFromString(u"%d", number);
}

constexpr const char16_t* kSessionControlName = u"SESSIONCONTROLCUSTOMER";

bool inSessionSameNoCase(const ZTString& a, const char16_t* b) { return a.compareNoCase(b).getCode() == ZTStatus::eEqualTo; }

// "Off" 0, "Terse" 1, "Normal" 2, "Full" 3; -1 for any other name.
int32_t inSessionLevelOf(const ZTString& name) {
  const char16_t* names[] = {u"Off", u"Terse", u"Normal", u"Full"};
  for (int32_t i = 0; i < 4; ++i)
    if (inSessionSameNoCase(name, names[i])) return i;
  return -1;
}

void logFailure(const ZTResult& r, int32_t level, const char16_t* what) {
  if (r.isError()) ztLog(level, nullptr, nullptr, u"%s failed (%d)", what, r.getCode());
}

void applyStoredLogSettingsDefault() {
  ZTString level;
  bool debug = false, stat = false, statDb = false;
  if (Preferences::getLogSettings(level, debug, stat, statDb).isError()) return;
  if (CPluginApplication* app = CPluginApplication::instance()) app->setLogFilter(debug, stat, statDb);
  const int32_t mode = inSessionLevelOf(level);
  std::shared_ptr<IRdlLogging> logging;
  if (mode >= 0 && !ServicesManagerProvider::getService(RdlLoggingIpc::kInterfaceId, logging).isError() && logging)
    logging->setRemoteLoggingMode(mode);
}

}  // namespace

InSessionServices InSessionServices::defaults() {
  InSessionServices s;
  s.getPlugin = [](const ZTString& name, std::shared_ptr<IPlugin>& out) {
    return PluginProvider::getPlugin(name, -1, out);
  };
  s.getRdlLogging = [](std::shared_ptr<IRdlLogging>& out) {
    return ServicesManagerProvider::getService(RdlLoggingIpc::kInterfaceId, out);
  };
  s.setLogFilter = [](bool debug, bool stat, bool statDb) {
    if (CPluginApplication* app = CPluginApplication::instance()) app->setLogFilter(debug, stat, statDb);
  };
  s.applyStoredLogSettings = applyStoredLogSettingsDefault;
  s.elevation = [] { return ElevationSystem::defaults(); };
  return s;
}

CInSessionManagerCustomer::CInSessionManagerCustomer(const ZTContainer& actionParams, int32_t index,
                                                     IInSessionListener* listener, InSessionServices services)
    : actionParams_(actionParams), index_(index), services_(std::move(services)), listener_(listener) {
  actionParams_.getBool(u"UnattendedSession", unattended_);
}

CInSessionManagerCustomer::~CInSessionManagerCustomer() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"CInSessionManagerBase::~CInSessionManagerBase()");
}

ZTResult CInSessionManagerCustomer::sessionJoined(const ZTContainer& joinReply) {
  const ZTResult r = handleJoined_(joinReply);
  // The join reply's log options hold only while the session is handled.
  if (services_.applyStoredLogSettings) services_.applyStoredLogSettings();
  return r;
}

void CInSessionManagerCustomer::applyLogOptions_(const ZTContainer& joinReply) {
  ZTString level;
  bool debug = false, stat = false, statDb = false;
  const ZTResult flags = BrokerInterface::extractLogOptions(joinReply, level, debug, stat, statDb);
  if (!inSessionSameNoCase(level, u"Default")) {
    const int32_t mode = inSessionLevelOf(level);
    std::shared_ptr<IRdlLogging> logging;
    if (mode >= 0 && services_.getRdlLogging && !services_.getRdlLogging(logging).isError() && logging)
      logFailure(logging->sessionStart(mode), ZTLogLevel::eWarning, u"IRdlLogging::sessionStart");
  }
  if (!flags.isError() && services_.setLogFilter) services_.setLogFilter(debug, stat, statDb);
}

ZTResult CInSessionManagerCustomer::handleJoined_(const ZTContainer& joinReply) {
  sessionParams_ = joinReply;
  applyLogOptions_(joinReply);
  evPluginStopped_.reset();
  ZTResult r = pluginStart_();
  if (r.isError()) {
    forward_([&](IInSessionListener& l) {
      l.sessionErrorEvent(index_, sessionTokenText(sessionParams_), r);
    });
    pluginStopped();
    return ztResultAt(r, ZT_HERE);
  }
  std::shared_ptr<IRdlLogging> logging;
  if (services_.getRdlLogging) r = services_.getRdlLogging(logging);
  if (!r.isError() && !logging) r = ZTResult(ZTError::eNullPointer);
  if (r.isError()) {
    pluginStopped();
    return ztResultAt(r, ZT_HERE);
  }
  int64_t sessionId = 0;
  sessionParams_.getInt64(u"SessionId", sessionId);
  logFailure(logging->setSessionId(sessionId, index_), ZTLogLevel::eWarning, u"IRdlLogging::setSessionId");
  const ZTResult started = startSession_();
  logFailure(logging->setParticipantId(static_cast<uint32_t>(participantId_), index_), ZTLogLevel::eWarning,
             u"IRdlLogging::setParticipantId");
  if (started.isError()) {
    forward_([&](IInSessionListener& l) {
      l.sessionErrorEvent(index_, sessionTokenText(sessionParams_), started);
    });
    pluginStopped();
    return ztResultAt(started, ZT_HERE);
  }
  evPluginStopped_.wait(-1);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - calling pluginStopped", u"CInSessionManagerBase::sessionJoined()");
  const ZTResult stopped = pluginStopped();
  return stopped.isError() ? ztResultAt(stopped, ZT_HERE) : started;
}

ZTResult CInSessionManagerCustomer::pluginStart_() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - starting Session Control plug-in (index=%d)",
        u"CInSessionManagerBase::pluginStart()", index_);
  const ZTResult r = startPlugin_();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  int32_t meetingType = 0;
  if (!sessionParams_.getInt32(u"MeetingType", meetingType).isError())
    forward_([&](IInSessionListener& l) { l.sessionPluginStartedEvent(index_); });
  return r;
}

ZTResult CInSessionManagerCustomer::startPlugin_() {
  std::shared_ptr<IPlugin> plugin;
  ZTResult r = services_.getPlugin ? services_.getPlugin(kSessionControlName, plugin) : ZTResult(ZTError::eNotFound);
  if (!r.isError() && !plugin) r = ZTResult(ZTError::eNotFound, u"no %s plug-in", kSessionControlName);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<ISessionControlCustomer> control;
  r = pluginQueryInterface(plugin, SessionControlCustomerIpc::kInterfaceId, control);
  if (!r.isError() && !control) r = ZTResult(ZTError::eInvalidType, u"%s answers no ISessionControlCustomer", kSessionControlName);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  {
    std::lock_guard<std::recursive_mutex> lock(pluginMutex_);
    sessionControl_ = control;
  }
  r = control->dispatchCommand(1);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CInSessionManagerCustomer::startSession_() {
  std::shared_ptr<ISessionControlCustomer> control = plugin_();
  if (!control) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = control->registerListener(shared_from_this());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  {
    std::lock_guard<std::recursive_mutex> lock(pluginMutex_);
    registered_ = true;
  }
  r = control->dispatchCommand(2, actionParams_);
  if (!r.isError()) r = control->dispatchCommand(3, sessionParams_);
  if (!r.isError()) r = control->dispatchQuery(5, participantId_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

void CInSessionManagerCustomer::stopSession_() {
  std::lock_guard<std::recursive_mutex> lock(pluginMutex_);
  if (sessionControl_ && registered_) {
    const ZTResult r = sessionControl_->unregisterListener(shared_from_this());
    if (r.isError()) r.logWarning(u"%s - unregistering failed", u"CInSessionManagerCustomer::stopSession()");
  }
  registered_ = false;
  sessionControl_.reset();
}

std::shared_ptr<ISessionControlCustomer> CInSessionManagerCustomer::plugin_() {
  std::lock_guard<std::recursive_mutex> lock(pluginMutex_);
  return sessionControl_;
}

ZTResult CInSessionManagerCustomer::pluginStopped() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"CInSessionManagerBase::pluginStopped()");
  {
    std::lock_guard<std::recursive_mutex> lock(pluginMutex_);
    stopSession_();
    participantId_ = 0;
  }
  forward_([&](IInSessionListener& l) { l.sessionPluginStoppedEvent(index_); });
  setClosingSession(false);
  std::shared_ptr<IRdlLogging> logging;
  if (services_.getRdlLogging && !services_.getRdlLogging(logging).isError() && logging)
    logFailure(logging->resetSessionInfo(index_), ZTLogLevel::eWarning, u"IRdlLogging::resetSessionInfo");
  return ZTError::eNoError;
}

void CInSessionManagerCustomer::setClosingSession(bool closing) {
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    closing_ = closing;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - set = %s", u"CInSessionManagerBase::setClosingSession()",
          closing ? u"true" : u"false");
    if (closing && listener_) listener_->sessionLeaveEvent(index_);
  }
  evPluginStopped_.set();
}

ZTResultCode CInSessionManagerCustomer::canExit(bool force) {
  {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    if (closing_) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - session already closing. Ok to exit.",
            u"CInSessionManagerBase::canExit()");
      return ZTStatus::eYes;
    }
  }
  if (force) stopSession_();
  return ZTStatus::eNo;
}

ZTResult CInSessionManagerCustomer::relayCommand(int32_t id) {
  std::shared_ptr<ISessionControlCustomer> control = plugin_();
  if (!control) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult r = control->dispatchCommand(id);
  if (r.isError()) r.logWarning(u"%s - command %d failed", u"CInSessionManagerCustomer::relayCommand()", id);
  return r;
}

ZTResult CInSessionManagerCustomer::relayCommand(int32_t id, const ZTContainer& value) {
  std::shared_ptr<ISessionControlCustomer> control = plugin_();
  if (!control) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult r = control->dispatchCommand(id, value);
  if (r.isError()) r.logWarning(u"%s - command %d failed", u"CInSessionManagerCustomer::relayCommand()", id);
  return r;
}

ZTResult CInSessionManagerCustomer::relayCommand(int32_t id, bool value) {
  std::shared_ptr<ISessionControlCustomer> control = plugin_();
  if (!control) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult r = control->dispatchCommand(id, value);
  if (r.isError()) r.logWarning(u"%s - command %d failed", u"CInSessionManagerCustomer::relayCommand()", id);
  return r;
}

ZTResult CInSessionManagerCustomer::relayQuery(int32_t id, const ZTContainer& in, ZTContainer& out) {
  std::shared_ptr<ISessionControlCustomer> control = plugin_();
  if (!control) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult r = control->dispatchQuery(id, in, out);
  if (r.isError()) r.logWarning(u"%s - query %d failed", u"CInSessionManagerCustomer::relayQuery()", id);
  return r;
}

ZTResult CInSessionManagerCustomer::setRejoinSecretEvent(const CMemBlockContainer& secret) {
  return forward_([&](IInSessionListener& l) { l.setRejoinSecretEvent(secret); });
}
ZTResult CInSessionManagerCustomer::chatRequestedEvent(int32_t value) {
  return forward_([&](IInSessionListener& l) { l.activateChat(value); });
}
ZTResult CInSessionManagerCustomer::appleQuitEvent() {
  return forward_([](IInSessionListener& l) { l.appleQuitEvent(); });
}
ZTResult CInSessionManagerCustomer::leaveEvent() {
  setClosingSession(true);
  return ZTError::eNoError;
}
ZTResult CInSessionManagerCustomer::stopUiEvent() {
  return forward_([](IInSessionListener& l) { l.stopUiEvent(); });
}
ZTResult CInSessionManagerCustomer::settingsUpdateEvent(const ZTContainer& settings) {
  return forward_([&](IInSessionListener& l) { l.settingsUpdateEvent(settings); });
}
ZTResult CInSessionManagerCustomer::sessionEndedEvent() {
  return forward_([](IInSessionListener& l) { l.sessionEndedEvent(); });
}
ZTResult CInSessionManagerCustomer::endpointSecurityEvent(int32_t value) {
  return forward_([&](IInSessionListener& l) { l.endpointSecurityEvent(value); });
}
ZTResult CInSessionManagerCustomer::rebootEvent(bool safeMode) {
  ZTContainer record;
  record.setInt32(u"ParticipantId", participantId_);
  record.setBool(u"SafeMode", safeMode);
  return forward_([&](IInSessionListener& l) { l.rebootEvent(record); });
}
ZTResult CInSessionManagerCustomer::logonVerificationNeededEvent(bool value) {
  return forward_([&](IInSessionListener& l) { l.wrongUserCheckEvent(value); });
}
ZTResult CInSessionManagerCustomer::logonWithCredentialsFailedEvent() {
  return forward_([](IInSessionListener& l) { l.credentialsInvalidEvent(); });
}
ZTResult CInSessionManagerCustomer::startSASEvent() {
  // The secure attention sequence has no counterpart on this system.
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - not available", u"CInSessionManagerCustomer::startSASEvent()");
  return ZTError::eNoError;
}
ZTResult CInSessionManagerCustomer::setupUnattendedEvent(const ZTContainer& expert) {
  return forward_([&](IInSessionListener& l) { l.setupUnattendedEvent(expert); });
}
ZTResult CInSessionManagerCustomer::screenPlaybackBlockedEvent(bool value) {
  return forward_([&](IInSessionListener& l) { l.screenPlaybackBlockedEvent(value); });
}
ZTResult CInSessionManagerCustomer::upgradeToServiceEvent() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s(SessionControlCustomer::eUpgradeToServiceEvent)",
        u"CInSessionManagerCustomer::upgradeToServiceEvent");
  std::shared_ptr<ISessionControlCustomer> control = plugin_();
  if (!control || !services_.elevation) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(pluginMutex_);
  if (upgrade_ && upgrade_->isRunning().getCode() == ZTStatus::eYes) return ztErrorAt(ZTError::eBusy, ZT_HERE);
  int64_t meetingId = -1;
  sessionParams_.getInt64(u"AMID", meetingId);
  upgrade_ = std::make_unique<UpgradeToServiceThread>(services_.elevation(), meetingId, [control](int32_t outcome) {
    const ZTResult r = control->dispatchCommand(17, outcome);
    if (r.isError()) r.logWarning(u"%s - command 17 failed", u"UpgradeToServiceThread::run()");
  });
  return upgrade_->start();
}
ZTResult CInSessionManagerCustomer::remoteUIEvent(const ZTContainer& request) {
  return forward_([&](IInSessionListener& l) { l.expertUIEvent(request); });
}
ZTResult CInSessionManagerCustomer::cancelUnattendedSetupRequestEvent() {
  return forward_([](IInSessionListener& l) { l.cancelUnattendedSetupRequestEvent(); });
}
ZTResult CInSessionManagerCustomer::cancelPasswordPrivacyUpdateEvent() {
  return forward_([](IInSessionListener& l) { l.cancelPasswordPrivacyUpdateEvent(); });
}
