#include "sessioncontrol/plugin/SessionControlThreadBase.h"

#include <thread>

#include "runtime/core/ZTLog.h"
#include "sessioncontrol/core/CCoreEventFilterSpec.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace {

constexpr const char16_t* kBaseJoin = u"CSessionControlPluginBase::joinSession()";
constexpr const char16_t* kBaseEvent = u"CSessionControlPluginBase::handleCoreEvent_()";

// Shared settings the plug-in listens to, in the order of subscription.
constexpr const char16_t* kSubscribedSettings[] = {
    u"KBMouseInputChannel", u"ScreenSharingState", u"FileTransferPeers", u"RDServers",
    u"PerformancePreferences", u"ViewerPreference", u"Controller", u"ConsoleState",
    u"ClipboardData", u"ChatStatus", u"ChatTypingStatus", u"Preferences", u"CredentialProviderState"};

void baseLog(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ztLogV(level, nullptr, nullptr, format, args);
  va_end(args);
}

std::shared_ptr<CCoreSession> processCore() {
  // The process's core session lives until the process ends; nobody deletes it.
  return std::shared_ptr<CCoreSession>(&CCoreSession::getInstance(), [](CCoreSession*) {});
}

ZTResult ok() { return ZTError::eNoError; }

}  // namespace

CSessionControlPluginBase::CSessionControlPluginBase(SessionControlEnvironment environment)
    : environment_(std::move(environment)), lock_(u"CSessionControlPluginBase::_lock") {
  core_ = environment_.core ? environment_.core : processCore();
  if (!environment_.sleep) {
    environment_.sleep = [](int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  }
  commands_ = std::make_shared<CoreSharedCommands>(core_);
  makeHandlers();
  appSec_ = std::make_shared<CAppSec>(core_, environment_.clock);
  appSec_->setSelf(appSec_);
  ScreenSharingState::setPresenter(screenSharingState_, 0);
  ScreenSharingState::setState(screenSharingState_, 8);
}

CSessionControlPluginBase::~CSessionControlPluginBase() {
  diagnostics_.reset();
  chat_.reset();
  fileTransfer_.reset();
  view_.reset();
  host_.reset();
  settingsEvents_.reset();
  sessionEvents_.reset();
}

void CSessionControlPluginBase::makeHandlers() {
  using namespace commandform;
  const std::shared_ptr<ISharedCommands>& c = commands_;
  request_ = std::make_shared<RequestCommand>(
      c, RequestCommand::Hooks{
             [this](int32_t cmd, int32_t from, const ZTContainer& d) { return handleRequest(cmd, from, d); },
             [this](int32_t cmd, int32_t from, const ZTContainer& p) { return onRequestAnswered(cmd, from, 0, p); },
             [this](int32_t cmd, int32_t from, const ZTContainer& p) { return onRequestAnswered(cmd, from, 1, p); },
             [this](int32_t cmd, int32_t from, const ZTContainer& p) { return onRequestAnswered(cmd, from, 2, p); },
             [this](int32_t cmd) { return onRequestTimeout(cmd); }});
  reboot_ = std::make_shared<RebootResponseCommand>(
      c, RebootResponseCommand::Hooks{[this](int32_t from) { return onRebootResponse(true, from); },
                                      [this](int32_t from) { return onRebootResponse(false, from); },
                                      [this](int32_t) { return onRebootResponseTimeout(); }});
  upgrade_ = std::make_shared<UpgradeToServiceCommand>(
      c, [this] { return onUpgradeToService(); }, [this](int32_t status) { return onUpgradeToServiceAnswer(status); });
  setupUnattended_ = std::make_shared<SetupUnattendedCommand>(
      c, SetupUnattendedCommand::Hooks{[this](int32_t from) { return onSetupUnattended(from); },
                                       [this](const ZTContainer& d) { return onSetupUnattendedAnswer(d); }, nullptr});
  block_ = std::make_shared<BlockScreenPlaybackCommand>(
      c, BlockScreenPlaybackCommand::Hooks{[this](bool b, bool s) { return onBlockScreenPlayback(b, s); },
                                           [this](bool b) { return onScreenPlaybackBlocked(b); }});
  remoteUI_ = std::make_shared<FireWithManualResponseRPC>(
      13, c, [this](int32_t from, const ZTContainer& d) { return onRemoteUICommand(from, d); },
      [this](const ZTContainer& d) { return onRemoteUIAnswer(d); });
  auto trigger = [this](int32_t id) {
    return std::make_shared<FireAndForgetCommand<Trigger>>(id, commands_, [this, id] { return onCommandTrigger(id); });
  };
  auto flag = [this](int32_t id) {
    return std::make_shared<FireAndForgetCommand<BoolValue>>(id, commands_,
                                                             [this, id](bool v) { return onCommandFlag(id, v); });
  };
  auto data = [this](int32_t id) {
    return std::make_shared<FireAndForgetCommand<Data>>(
        id, commands_, [this, id](const ZTContainer& d) { return onCommandData(id, d); });
  };
  fireAndForget_[2] = flag(2);
  fireAndForget_[5] = trigger(5);
  fireAndForget_[9] = data(9);
  fireAndForget_[10] = std::make_shared<FireAndForgetCommand<Status>>(10, c, [this](int32_t status) {
    ZTContainer d;
    d.setInt32(u"Status", status);
    return onCommandData(10, d);
  });
  fireAndForget_[11] = trigger(11);
  fireAndForget_[12] = std::make_shared<FireAndForgetCommand<Publisher>>(
      12, c, [this](int32_t from) { return onEraseAnnotations(from); });
  fireAndForget_[15] = trigger(15);
  fireAndForget_[16] = trigger(16);
  fireAndForget_[17] = flag(17);
  fireAndForget_[18] = std::make_shared<FireAndForgetCommand<StringValue>>(
      18, c, [this](const ZTString& v) { return onCommandText(18, v); });
  fireAndForget_[19] = data(19);
  fireAndForget_[20] = trigger(20);
}

ICoreEventListener* CSessionControlPluginBase::operator[](int32_t commandId) {
  switch (commandId) {
    case 1: return request_.get();
    case 3:
    case 4: return reboot_.get();
    case 6: return upgrade_.get();
    case 7: return setupUnattended_.get();
    case 8: return block_.get();
    case 13: return remoteUI_.get();
    default: break;
  }
  const auto found = fireAndForget_.find(commandId);
  if (found != fireAndForget_.end()) return found->second.get();
  baseLog(ZTLogLevel::eError, u"%s: unknown command %d", u"CSessionControlPluginBase::operator []()", commandId);
  return nullptr;
}

CFireAndForgetRPC* CSessionControlPluginBase::fireAndForget(int32_t commandId) {
  const auto found = fireAndForget_.find(commandId);
  return found == fireAndForget_.end() ? nullptr : found->second.get();
}

// --- small operations ------------------------------------------------------------------------

ZTResult CSessionControlPluginBase::getLocalUser(int32_t& participant) {
  ZTGuard<ZTMutex> guard(&lock_);
  participant = _localUser;
  return participant != 0 ? ok() : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
}

int32_t CSessionControlPluginBase::localUser() {
  ZTGuard<ZTMutex> guard(&lock_);
  return _localUser;
}

int64_t CSessionControlPluginBase::sessionId() {
  ZTGuard<ZTMutex> guard(&lock_);
  return sessionId_;
}

ZTContainer CSessionControlPluginBase::screenSharingState() {
  ZTGuard<ZTMutex> guard(&lock_);
  return screenSharingState_;
}

CCoreSettingsManager* CSessionControlPluginBase::settings() {
  return core_->isInitialised() ? core_->getSettingsManager().get() : nullptr;
}

ZTResult CSessionControlPluginBase::getSession(SessionPtr& session) {
  if (!core_->isInitialised()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult r = core_->getSessionManager()->getSession(session);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

void CSessionControlPluginBase::setSettingsEvents(const std::shared_ptr<CCoreEventProvider>& events) {
  ZTGuard<ZTMutex> guard(&lock_);
  settingsEvents_ = events;
}

ZTResult CSessionControlPluginBase::setController(int32_t participant) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!settings()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTContainer value;
  value.setInt32(u"Value", participant);
  return settings()->setGlobalValue(u"Controller", value);
}

ZTResult CSessionControlPluginBase::setConsoleState(int32_t activeDesktop) {
  ZTGuard<ZTMutex> guard(&lock_);
  consoleState_.setInt32(u"ActiveDesktop", activeDesktop);
  if (!settings()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return settings()->setMyValue(u"ConsoleState", consoleState_);
}

ZTResult CSessionControlPluginBase::credentialProviderStatusEvent(int32_t) { return ok(); }

void CSessionControlPluginBase::releaseEventProviders() {
  ZTGuard<ZTMutex> guard(&lock_);
  sessionEvents_.reset();
  settingsEvents_.reset();
  if (hostListenerRegistered_ && host_) {
    const ZTResult r = host_->unregisterListener(self_.lock());
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    hostListenerRegistered_ = false;
  }
}

ZTResult CSessionControlPluginBase::initCore() { return core_->init(); }

void CSessionControlPluginBase::shutdownCore() {
  // A plug-in stopped before its core was started has nothing to leave.
  if (!core_->isInitialised()) return;
  // The chat's channels live in a shared space of the session, which closes only while the
  // session is joined: the chat plug-in goes before the session is left.
  {
    ZTGuard<ZTMutex> guard(&lock_);
    chat_.reset();
  }
  const ZTResult r = core_->leave();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

// --- joining ---------------------------------------------------------------------------------

ZTResult CSessionControlPluginBase::joinSession(const ZTContainer& parameters) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!corepayload::has(parameters, u"SessionSecret") || sessionId_ != 0) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  parameters.getInt64(u"SessionId", sessionId_);
  ZTResult result = ZTError::eNoError;
  ZTString role;
  ZTMemBlock roleToken;
  result.appendResult(parameters.getString(u"RoleId", role), ZT_HERE);
  result.appendResult(parameters.getMemBlock(u"RoleToken", roleToken), ZT_HERE);
  comm::mcapi::MParticipantInfo participant;
  if (role == ZTString(u"organizer")) {
    participant.joinValue = 3;
  } else if (role == ZTString(u"panelist")) {
    participant.joinValue = 2;
  } else if (role == ZTString(u"attendee")) {
    participant.joinValue = 1;
  } else {
    const ZTString text = ZTString::formatFromString(u"Invalid RoleID %s passed from broker", role.c_str());
    return ztErrorAt(ZTError::eSomeError, text.c_str(), ZT_HERE);
  }
  participant.participantId = 0;
  participant.value2 = 0;
  participant.value3 = 0;
  participant.flag1 = false;
  participant.flag2 = true;
  participant.joinBlock = roleToken;

  // The join blocks until the session answers; core events must not wait for it meanwhile.
  guard.unlock();
  baseLog(ZTLogLevel::eDebug, u"%s - joining session", kBaseJoin);
  int32_t localUser = 0;
  const ZTResult joined = core_->getSessionManager()->join(participant, parameters, localUser);
  guard.lock();
  _localUser = localUser;
  if (joined.isError()) return ztResultAt(joined, ZT_HERE);
  // A join that answers success but left the session unjoined is no join: nothing would follow.
  if (!core_->getSessionManager()->isJoined()) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);

  std::shared_ptr<CCoreEventProvider> events;
  const ZTResult created = core_->createEventProvider(self_.lock(), events);
  if (created.isError()) return ztResultAt(created, ZT_HERE);
  sessionEvents_ = events;
  ZTResult r = sessionEvents_->addListener(CCoreEventFilterSpec(CoreEventKind::eAnySessionEvent));
  if (!r.isError()) r = sessionEvents_->addListener(CCoreEventFilterSpec(CoreEventKind::eAnyParticipantsEvent));
  if (!r.isError()) r = sessionEvents_->start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return result;
}

ZTResult CSessionControlPluginBase::registerCommands(const std::vector<int32_t>& ids, int32_t timeoutSeconds) {
  for (int32_t id : ids) {
    ZTResult r = core_->getSharedCommandManager()->registerCommand(id, timeoutSeconds);
    if (!r.isError()) r = settingsEvents_->addListener(CCoreEventFilterSpec(CoreEventKind::eAnySharedCommandEvent, id));
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CSessionControlPluginBase::setupSession() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!settingsEvents_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  for (const char16_t* name : kSubscribedSettings) {
    const ZTResult r = settingsEvents_->addListener(CCoreEventFilterSpec(ZTString(name)));
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  ZTResult r = registerCommands({1, 11, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 19, 20, 17}, 0);
  if (!r.isError()) r = registerCommands({2, 3, 4, 5, 18}, 120);
  if (r.isError()) return r;
  r = settingsEvents_->start();
  if (r.isError()) {
    baseLog(ZTLogLevel::eWarning, u"%s - publishEvents returned error %d", u"CSessionControlPluginBase::setupSession()",
            r.getCode());
    return ztResultAt(r, ZT_HERE);
  }
  return r;
}

// --- core events -----------------------------------------------------------------------------

ZTResult CSessionControlPluginBase::handleParticipants(const CCoreEvent& event) {
  ZTResult result = ZTError::eNoError;
  for (int32_t id : event.getParticipants()) {
    switch (event.getKind()) {
      case CoreEventKind::eParticipantsJoined: result.appendResult(dispatchUICommand(8, id), ZT_HERE); break;
      case CoreEventKind::eParticipantsFlagged: result.appendResult(dispatchUICommand(7, id), ZT_HERE); break;
      default:
        result.appendResult(dispatchUICommand(6, id), ZT_HERE);
        if (fileTransfer_) result.appendResult(fileTransfer_->participantLeft(id), ZT_HERE);
        break;
    }
  }
  return result;
}

ZTResult CSessionControlPluginBase::handleCoreEvent_(const CCoreEvent& event) {
  ZTGuard<ZTMutex> guard(&lock_);
  ZTResult result = ZTError::eNoError;
  const int32_t kind = event.getKind();
  switch (kind) {
    case CoreEventKind::eSessionStatus2:
    case CoreEventKind::eFatalError: {
      const ZTResult told = dispatchUICommand(1);
      const bool uiAvailable = environment_.isUIAvailable ? environment_.isUIAvailable() : false;
      if (told.getCode() == ZTError::eNullPointer || !uiAvailable) {
        baseLog(ZTLogLevel::eDebug, u"%s - calling leave() because ui not available", kBaseEvent);
        leave();
      }
      return ok();
    }
    case CoreEventKind::eSettingUpdate: result = handleSettingUpdate(event.getUpdate()); break;
    case CoreEventKind::eSharedCommandReceived:
    case CoreEventKind::eSharedCommandStatus:
    case CoreEventKind::eSharedCommandTimeout: {
      const int32_t command =
          kind == CoreEventKind::eSharedCommandTimeout ? event.getCommand() : event.getPublishedInfo().getCommand();
      ICoreEventListener* handler = (*this)[command];
      if (!handler) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
      result = handler->handleCoreEvent(event);
      break;
    }
    case CoreEventKind::eParticipantsJoined:
    case CoreEventKind::eParticipantsLeft:
    case CoreEventKind::eParticipantsFlagged: result = handleParticipants(event); break;
    case CoreEventKind::eCombinedEvents:
      for (const ZTContainer& inner : event.getEvents()) result.appendResult(handleCoreEvent_(CCoreEvent(inner)), ZT_HERE);
      break;
    default: break;
  }
  if (result.isError()) {
    baseLog(ZTLogLevel::eWarning, u"%s - event %d returned error %d", kBaseEvent, kind, result.getCode());
  }
  return result;
}

// --- shared settings -------------------------------------------------------------------------

ZTResult CSessionControlPluginBase::handleInputChannel(const CCoreSettingUpdate& update) {
  if (update.getParticipant() != _localUser || !host_) return ok();
  const ZTContainer value = update.getValue();
  if (corepayload::readInt32(value, u"Receiver", ZT_HERE) != _localUser) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  return host_->setChannelOffset(corepayload::readInt32(value, u"Offset", ZT_HERE),
                                 corepayload::readInt32(value, u"Sender", ZT_HERE));
}

ZTResult CSessionControlPluginBase::handleSettingUpdate(const CCoreSettingUpdate& update) {
  ZTGuard<ZTMutex> guard(&lock_);
  const ZTString name = update.getName();
  const int32_t participant = update.getParticipant();
  const ZTContainer value = update.getValue();
  const bool fromSelf = participant == _localUser;
  if (name == ZTString(u"CustomerInfo")) return fromSelf ? ok() : addCustomer(participant, CParticipantInfo(value));
  if (name == ZTString(u"ExpertInfo")) return fromSelf ? ok() : addExpert(participant, CExpertInfo(value));
  if (name == ZTString(u"KBMouseInputChannel")) return handleInputChannel(update);
  if (name == ZTString(u"ScreenSharingState")) {
    ZTContainer record = value;
    record.setInt32(u"Publisher", participant);
    return handleScreenSharingUpdate(record);
  }
  if (name == ZTString(u"Controller")) {
    dispatchUICommand(17, corepayload::readInt32(value, u"Value", ZT_HERE));
    return ok();
  }
  const bool active = ScreenSharingState::isActive(screenSharingState_);
  const int32_t presenter = ScreenSharingState::getPresenter(screenSharingState_);
  if (name == ZTString(u"PerformancePreferences")) {
    performancePreferences_ = corepayload::readInt32(value, u"Value", ZT_HERE);
    if (active && presenter == _localUser) applyPerformancePreferences();
    return ok();
  }
  if (name == ZTString(u"ViewerPreference")) {
    viewerPreference_ = corepayload::readInt32(value, u"Value", ZT_HERE);
    if (active && presenter != _localUser) dispatchUICommand(19, viewerPreference_);
    return ok();
  }
  if (name == ZTString(u"ChatStatus")) return chatRequested();
  if (name == ZTString(u"ChatTypingStatus")) return fromSelf ? ok() : chatTypingStatusUpdated(participant, value);
  return ZTError::eBadIndex;
}

ZTResult CSessionControlPluginBase::addExpert(int32_t participant, const CExpertInfo& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (participant == _localUser) return ok();
  baseLog(ZTLogLevel::eDebug, u"%s - participant != _localUser", u"CSessionControlPluginBase::addExpert()");
  const ZTResult joined = participantJoined(participant, record);
  if (joined.isError()) return ztResultAt(joined, ZT_HERE);
  ZTContainer payload;
  UIParticipantInfo::setIsExpert(payload, true);
  UIParticipantInfo::setParticipantId(payload, participant);
  UIParticipantInfo::setFirstName(payload, record.getFirstName());
  UIParticipantInfo::setLastName(payload, record.getLastName());
  payload.setString(u"Email", record.getEmail());
  baseLog(ZTLogLevel::eDebug, u"%s - calling eExpertJoined", u"CSessionControlPluginBase::addExpert()");
  return dispatchUICommand(4, payload);
}

ZTResult CSessionControlPluginBase::addCustomer(int32_t participant, const CParticipantInfo& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (participant == _localUser) return ok();
  baseLog(ZTLogLevel::eDebug, u"%s - participant != _localUser", u"CSessionControlPluginBase::addCustomer()");
  const ZTResult joined = participantJoined(participant, record);
  if (joined.isError()) return ztResultAt(joined, ZT_HERE);
  ZTContainer payload;
  UIParticipantInfo::setIsExpert(payload, false);
  UIParticipantInfo::setParticipantId(payload, participant);
  payload.setBool(u"RunningAsService", record.getRunningAsService());
  payload.setString(u"Name", record.getName());
  baseLog(ZTLogLevel::eDebug, u"%s - calling eCustomerJoined", u"CSessionControlPluginBase::addCustomer()");
  return dispatchUICommand(5, payload);
}

// --- what received commands ask; the customer's plug-in overrides ----------------------------

ZTResult CSessionControlPluginBase::handleRequest(int32_t, int32_t, const ZTContainer&) { return ok(); }
ZTResult CSessionControlPluginBase::onRequestAnswered(int32_t, int32_t, int32_t, const ZTContainer&) { return ok(); }
ZTResult CSessionControlPluginBase::onRequestTimeout(int32_t) { return ok(); }
ZTResult CSessionControlPluginBase::onRebootResponse(bool, int32_t) { return ok(); }
ZTResult CSessionControlPluginBase::onRebootResponseTimeout() { return ok(); }
ZTResult CSessionControlPluginBase::onUpgradeToService() { return ok(); }
ZTResult CSessionControlPluginBase::onUpgradeToServiceAnswer(int32_t) { return ok(); }
ZTResult CSessionControlPluginBase::onSetupUnattended(int32_t) { return ok(); }
ZTResult CSessionControlPluginBase::onSetupUnattendedAnswer(const ZTContainer&) { return ok(); }
ZTResult CSessionControlPluginBase::onBlockScreenPlayback(bool, bool) { return ok(); }
ZTResult CSessionControlPluginBase::onScreenPlaybackBlocked(bool) { return ok(); }
ZTResult CSessionControlPluginBase::onCommandTrigger(int32_t) { return ok(); }
ZTResult CSessionControlPluginBase::onCommandText(int32_t, const ZTString&) { return ok(); }
ZTResult CSessionControlPluginBase::onCommandData(int32_t, const ZTContainer&) { return ok(); }
ZTResult CSessionControlPluginBase::onRemoteUICommand(int32_t, const ZTContainer&) { return ok(); }
ZTResult CSessionControlPluginBase::onRemoteUIAnswer(const ZTContainer&) { return ok(); }

ZTResult CSessionControlPluginBase::onCommandFlag(int32_t commandId, bool value) {
  if (commandId != 17) return ok();
  ZTGuard<ZTMutex> guard(&lock_);
  if (!view_) {
    inputPending_ = true;
    pendingInputValue_ = value;
    return ok();
  }
  inputPending_ = false;
  return value ? view_->resumeSendingInput() : view_->pauseSendingInput();
}
