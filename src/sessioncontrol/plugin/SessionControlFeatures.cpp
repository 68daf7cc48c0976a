// CSessionControlPluginBase, second half: the feature plug-ins, the screen-sharing state machine,
// input and annotation rights, chat and leaving.
#include "runtime/core/ZTLog.h"
#include "sessioncontrol/plugin/SessionControlThreadBase.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace {

void featureLog(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ztLogV(level, nullptr, nullptr, format, args);
  va_end(args);
}

ZTResult done() { return ZTError::eNoError; }

void appendTo(ZTResult& result, const ZTResult& step, const char16_t* file, int32_t line, const char* function) {
  result.appendResult(step, file, line, function);
}

void warnIf(const ZTResult& r, const char16_t* file, int32_t line, const char* function) {
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, file, line, function);
}

constexpr int32_t kStateAskedByPresenter = 1;
constexpr int32_t kStateAskedByViewer = 2;
constexpr int32_t kStateRefusedOwn = 3;
constexpr int32_t kStateRefusedAsked = 4;
constexpr int32_t kStateSharing = 5;
constexpr int32_t kStatePaused = 6;
constexpr int32_t kStateResumed = 7;
constexpr int32_t kStateStopped = 8;

}  // namespace

// --- Host and View ---------------------------------------------------------------------------

ZTResult CSessionControlPluginBase::startHost1() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (host_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!environment_.plugins) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<IHostPort> host;
  SessionPtr session;
  ZTResult r = environment_.plugins->getHost(getSessionIndex(), host);
  if (!r.isError()) r = getSession(session);
  if (!r.isError()) r = host->setSession(session, _localUser);
  if (!r.isError()) r = host->setCaptureLocalCursor(true);
  if (!r.isError()) {
    warnIf(host->setCaptureTransparency(true), ZT_HERE);
    r = host->registerListener(self_.lock());
    if (!r.isError()) hostListenerRegistered_ = true;
  }
  if (!r.isError()) r = host->setMouseDistanceThreshold(300);
  if (r.isError()) {
    featureLog(ZTLogLevel::eWarning, u"%s - error %d starting up host", u"CSessionControlPluginBase::startHost1()",
               r.getCode());
    // A half-started Host is not kept, or every further attempt would find it held and give up.
    if (hostListenerRegistered_) host->unregisterListener(self_.lock());
    hostListenerRegistered_ = false;
    return ztResultAt(r, ZT_HERE);
  }
  host_ = host;
  return r;
}

ZTResult CSessionControlPluginBase::startHost() {
  ZTResult r = startHost1();
  for (int32_t attempt = 1; r.isError() && attempt < kHostAttempts; ++attempt) {
    featureLog(ZTLogLevel::eInfo, u"%s - calling startHost failed", u"CSessionControlPluginBase::startHost()");
    environment_.sleep(1000);
    r = startHost1();
  }
  return r;
}

ZTResult CSessionControlPluginBase::startView() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (view_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!environment_.plugins) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<IViewPort> view;
  SessionPtr session;
  ZTResult r = environment_.plugins->getView(getSessionIndex(), view);
  if (!r.isError()) r = getSession(session);
  if (!r.isError()) r = view->setSession(session, _localUser);
  if (!r.isError()) {
    view_ = view;
    warnIf(view->setUseFocusRect(true, true), ZT_HERE);
    r = dispatchUICommand(9);
  }
  if (!r.isError() && inputPending_) r = onCommandFlag(17, pendingInputValue_);
  if (r.isError()) {
    featureLog(ZTLogLevel::eWarning, u"%s - error %d starting up viewer", u"CSessionControlPluginBase::startView()",
               r.getCode());
    return ztResultAt(r, ZT_HERE);
  }
  return r;
}

ZTResult CSessionControlPluginBase::stopPresenting() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!host_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult result = ZTError::eNoError;
  for (int32_t id : currentInputters_) appendTo(result, host_->removeInputter(id), ZT_HERE);
  currentInputters_.clear();
  for (int32_t id : currentAnnotators_) appendTo(result, host_->removeAnnotator(id), ZT_HERE);
  currentAnnotators_.clear();
  appendTo(result, host_->stopScreenCapture(), ZT_HERE);
  return result;
}

ZTResult CSessionControlPluginBase::stopViewing() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!view_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult result = view_->stopSendingInput();
  appendTo(result, view_->stopScreenPlayback(), ZT_HERE);
  return result;
}

ZTResult CSessionControlPluginBase::resetScreenSharing() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!ScreenSharingState::isActive(screenSharingState_)) return done();
  featureLog(ZTLogLevel::eDebug, u"%s - screen sharing started", u"CSessionControlPluginBase::resetScreenSharing()");
  const ZTResult r = ScreenSharingState::getPresenter(screenSharingState_) == _localUser ? stopPresenting()
                                                                                          : stopViewing();
  ScreenSharingState::setState(screenSharingState_, kStateStopped);
  return r;
}

// --- publishing the state --------------------------------------------------------------------

ZTResult CSessionControlPluginBase::publishScreenSharingState(const ZTContainer& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!settings()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return settings()->setGlobalValue(u"ScreenSharingState", record);
}

ZTResult CSessionControlPluginBase::publishState(int32_t presenter, int32_t requester, int32_t state) {
  ZTContainer record;
  ScreenSharingState::setRequester(record, requester);
  ScreenSharingState::setPresenter(record, presenter);
  ScreenSharingState::setState(record, state);
  return publishScreenSharingState(record);
}

bool CSessionControlPluginBase::playbackBlocked() { return block_->blocked(); }

ZTResult CSessionControlPluginBase::requestScreenSharing(int32_t presenter) {
  ZTGuard<ZTMutex> guard(&lock_);
  return publishState(presenter, _localUser, kStateAskedByViewer);
}

ZTResult CSessionControlPluginBase::answerScreenSharingRequest(bool accept) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (accept) return startScreenSharingAs(_localUser, screenSharingRequester_);
  const int32_t state = ScreenSharingState::getState(screenSharingState_);
  if (state == kStateAskedByPresenter) return publishState(_localUser, screenSharingRequester_, kStateRefusedOwn);
  if (state == kStateAskedByViewer) return publishState(_localUser, screenSharingRequester_, kStateRefusedAsked);
  return done();
}

ZTResult CSessionControlPluginBase::startScreenSharingAs(int32_t presenter, int32_t requester) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (playbackBlocked()) return done();
  return publishState(presenter, requester, kStateSharing);
}

ZTResult CSessionControlPluginBase::stopScreenSharing() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (playbackBlocked()) return done();
  if (!ScreenSharingState::isActive(screenSharingState_)) return ztErrorAt(ZTError::eBadProtocol, ZT_HERE);
  ZTContainer record = screenSharingState_;
  ScreenSharingState::setState(record, kStateStopped);
  return publishScreenSharingState(record);
}

ZTResult CSessionControlPluginBase::pauseScreenSharing() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (playbackBlocked()) return done();
  const int32_t state = ScreenSharingState::getState(screenSharingState_);
  if (state != kStateSharing && state != kStateResumed) return ztErrorAt(ZTError::eBadProtocol, ZT_HERE);
  ZTContainer record = screenSharingState_;
  ScreenSharingState::setState(record, kStatePaused);
  return publishScreenSharingState(record);
}

ZTResult CSessionControlPluginBase::resumeScreenSharing() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (playbackBlocked()) return done();
  if (ScreenSharingState::getState(screenSharingState_) != kStatePaused) return ztErrorAt(ZTError::eBadProtocol, ZT_HERE);
  ZTContainer record = screenSharingState_;
  ScreenSharingState::setState(record, kStateResumed);
  return publishScreenSharingState(record);
}

// --- the state machine -----------------------------------------------------------------------

ZTResult CSessionControlPluginBase::handleLocalScreenSharing(int32_t state, const ZTContainer& record) {
  switch (state) {
    case kStateAskedByPresenter:
    case kStateAskedByViewer:
      warnIf(resetScreenSharing(), ZT_HERE);
      screenSharingRequester_ = ScreenSharingState::getRequester(record);
      if (isUIConnected() && unattendedSession_ == 0) {
        return dispatchUICommand(state == kStateAskedByViewer ? 13 : 14, screenSharingRequester_);
      }
      return answerScreenSharingRequest(true);
    case kStateSharing: return startPresenting();
    case kStatePaused: return host_ ? host_->pauseScreenCapture() : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    case kStateResumed: return host_ ? host_->resumeScreenCapture() : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    case kStateStopped: return host_ ? stopPresenting() : done();
    default: return done();
  }
}

ZTResult CSessionControlPluginBase::handleRemoteScreenSharing(int32_t presenter, int32_t state) {
  switch (state) {
    case kStateAskedByPresenter:
    case kStateAskedByViewer: warnIf(resetScreenSharing(), ZT_HERE); return done();
    case kStateSharing: return sendInputTo(presenter);
    case kStatePaused: return view_ ? view_->pauseScreenPlayback() : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    case kStateResumed: return view_ ? view_->resumeScreenPlayback() : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    case kStateStopped: return view_ ? stopViewing() : done();
    default: return done();
  }
}

ZTResult CSessionControlPluginBase::handleScreenSharingUpdate(const ZTContainer& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  const int32_t presenter = ScreenSharingState::getPresenter(record);
  const int32_t state = ScreenSharingState::getState(record);
  if (ScreenSharingState::isActive(record)) {
    if (presenter == _localUser && !host_) {
      const ZTResult r = startHost();
      if (r.isError()) {
        featureLog(ZTLogLevel::eWarning, u"%s - startHost returned error %d",
                   u"CSessionControlPluginBase::handleScreenSharingUpdate()", r.getCode());
        return ztResultAt(r, ZT_HERE);
      }
    } else if (presenter != _localUser && !view_) {
      const ZTResult r = startView();
      if (r.isError()) {
        featureLog(ZTLogLevel::eWarning, u"%s - startView returned error %d",
                   u"CSessionControlPluginBase::handleScreenSharingUpdate()", r.getCode());
        return ztResultAt(r, ZT_HERE);
      }
    }
  }
  ZTResult result = presenter == _localUser ? handleLocalScreenSharing(state, record)
                                            : handleRemoteScreenSharing(presenter, state);
  featureLog(ZTLogLevel::eDebug, u"%s - newState = %d, oldState = %d",
             u"CSessionControlPluginBase::handleScreenSharingUpdate()", state,
             ScreenSharingState::getState(screenSharingState_));
  screenSharingState_ = record;
  if (isUIConnected() && !uiStopped_) appendTo(result, dispatchUICommand(16, record), ZT_HERE);
  return result;
}

ZTResult CSessionControlPluginBase::startPresenting() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!host_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult reset = resetScreenSharing();
  if (reset.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, reset, ZT_HERE);
    return ztResultAt(reset, ZT_HERE);
  }
  warnIf(applyPerformancePreferences(), ZT_HERE);
  ZTResult r = host_->startScreenCapture();
  if (!r.isError()) r = syncInputters();
  if (!r.isError()) appendTo(r, syncAnnotators(), ZT_HERE);
  return r;
}

// --- input, annotation and preferences -------------------------------------------------------

ZTResult CSessionControlPluginBase::syncSets(IdSet& wanted, IdSet& current, const std::function<ZTResult(int32_t)>& add,
                                             const std::function<ZTResult(int32_t)>& remove) {
  ZTResult result = ZTError::eNoError;
  for (int32_t id : wanted) {
    if (!current.count(id)) appendTo(result, add(id), ZT_HERE);
  }
  for (int32_t id : current) {
    if (!wanted.count(id)) appendTo(result, remove(id), ZT_HERE);
  }
  current = wanted;
  return result;
}

ZTResult CSessionControlPluginBase::syncInputters() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!host_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return syncSets(
      wantedInputters_, currentInputters_, [this](int32_t id) { return host_->addInputter(id); },
      [this](int32_t id) { return host_->removeInputter(id); });
}

ZTResult CSessionControlPluginBase::syncAnnotators() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!host_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return syncSets(
      wantedAnnotators_, currentAnnotators_,
      [this](int32_t id) { return host_->addAnnotator(id, annotationColour_, ZTString(u"")); },
      [this](int32_t id) { return host_->removeAnnotator(id); });
}

ZTResult CSessionControlPluginBase::participantJoined(int32_t participant, const ZTContainer&) {
  ZTGuard<ZTMutex> guard(&lock_);
  const bool presenting = ScreenSharingState::isActive(screenSharingState_) &&
                          ScreenSharingState::getPresenter(screenSharingState_) == _localUser;
  if (wantedInputters_.insert(participant).second && presenting) warnIf(syncInputters(), ZT_HERE);
  if (wantedAnnotators_.insert(participant).second && presenting) warnIf(syncAnnotators(), ZT_HERE);
  return done();
}

ZTResult CSessionControlPluginBase::sendInputTo(int32_t presenter) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!isUIConnected()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  warnIf(resetScreenSharing(), ZT_HERE);
  ZTResult r = ZTError::eNoError;
  if (presenter != _localUser) {
    ++inputChannelCounter_;
    r = view_ ? view_->setChannelOffset(inputChannelCounter_) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (!r.isError()) {
      ZTContainer channel;
      channel.setInt32(u"Offset", inputChannelCounter_);
      channel.setInt32(u"Sender", _localUser);
      channel.setInt32(u"Receiver", presenter);
      r = settings() ? settings()->setValue(u"KBMouseInputChannel", presenter, channel)
                     : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    }
  }
  if (!r.isError()) r = dispatchUICommand(19, viewerPreference_);
  if (!r.isError()) r = dispatchUICommand(15, presenter);
  return r;
}

void CSessionControlPluginBase::initAnnotation(const ZTContainer& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  annotationColour_ = AnnotationInfo::getColor(record);
  annotationWindow_ = AnnotationInfo::getWindow(record);
}

ZTResult CSessionControlPluginBase::disableAnnotation() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (ScreenSharingState::getPresenter(screenSharingState_) == _localUser) {
    return host_ ? host_->setLocalAnnotationTool(0) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  if (!view_) return done();
  ZTResult r = view_->setCanAnnotate(false);
  if (!r.isError()) r = view_->setLocalAnnotationMode(0);
  return r;
}

ZTResult CSessionControlPluginBase::requestEraseAnnotations() {
  ZTGuard<ZTMutex> guard(&lock_);
  const int32_t presenter = ScreenSharingState::getPresenter(screenSharingState_);
  if (presenter == _localUser) {
    return host_ ? host_->eraseAnnotations(_localUser) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  return fireAndForget(12)->sendTo(ZTContainer(), presenter);
}

ZTResult CSessionControlPluginBase::onEraseAnnotations(int32_t publisher) {
  ZTGuard<ZTMutex> guard(&lock_);
  return host_ ? host_->eraseAnnotations(publisher) : done();
}

ZTResult CSessionControlPluginBase::applyPerformancePreferences() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!host_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult result = host_->setCompressionMode((performancePreferences_ & (1 << 23)) != 0 ? 1 : 0);
  appendTo(result, host_->setCaptureTransparency((performancePreferences_ & (1 << 11)) == 0), ZT_HERE);
  appendTo(result, dispatchUICommand(18, performancePreferences_), ZT_HERE);
  if (result.isError()) {
    featureLog(ZTLogLevel::eWarning, u"%s - performance preference apply returned error %d",
               u"CSessionControlPluginBase::applyPerformancePreferences()", result.getCode());
  }
  return result;
}

ZTResult CSessionControlPluginBase::setPresenterConsoleState(int32_t participant, const ZTContainer& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  participantConsoleStates_[participant] = record;
  if (participant != ScreenSharingState::getPresenter(screenSharingState_)) return done();
  return dispatchUICommand(corepayload::readInt32(record, u"ActiveDesktop", ZT_HERE) == 1 ? 21 : 20);
}

// --- file transfer and diagnostics -----------------------------------------------------------

ZTResult CSessionControlPluginBase::addFileTransferPeer(int32_t participant) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!settings()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  IdSet peers = fileTransferPeers_;
  peers.insert(participant);
  ZTContainer value;
  value.setInt32Set(u"Value", peers);
  const ZTResult r = settings()->setMyValue(u"FileTransferPeers", value);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return connectFileTransfer(participant);
}

ZTResult CSessionControlPluginBase::connectFileTransfer(int32_t participant) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (fileTransferPeers_.count(participant)) return done();
  bool startedNow = false;
  if (!fileTransfer_) {
    if (!environment_.plugins) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::shared_ptr<IFileTransferPort> plugin;
    SessionPtr session;
    ZTResult r = environment_.plugins->getFileTransfer(getSessionIndex(), plugin);
    if (!r.isError()) r = getSession(session);
    if (!r.isError()) r = plugin->initialize(session);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    fileTransfer_ = plugin;
    startedNow = true;
  }
  fileTransferPeers_.insert(participant);
  ZTResult result = fileTransfer_->connectTo(participant);
  if (startedNow) appendTo(result, dispatchUICommand(11), ZT_HERE);
  return result;
}

ZTResult CSessionControlPluginBase::connectDiagnostics(int32_t participant, int32_t parameter) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (diagnosticsPeers_.count(participant)) return done();
  if (!diagnostics_) {
    if (!environment_.plugins) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::shared_ptr<IDiagnosticsPort> plugin;
    SessionPtr session;
    ZTResult r = environment_.plugins->getDiagnostics(getSessionIndex(), plugin);
    if (!r.isError()) r = getSession(session);
    if (!r.isError()) r = plugin->initialize(session);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    diagnostics_ = plugin;
  }
  const ZTResult connected = diagnostics_->connect(participant, sessionId_, parameter);
  if (connected.isError()) return ztResultAt(connected, ZT_HERE);
  diagnosticsPeers_.insert(participant);
  return dispatchUICommand(12);
}

// --- chat ------------------------------------------------------------------------------------

ZTResult CSessionControlPluginBase::setupChat() {
  ZTGuard<ZTMutex> guard(&lock_);
  featureLog(ZTLogLevel::eDebug, u"%s ->", u"CSessionControlPluginBase::setupChat()");
  ZTResult r = ZTError::eNoError;
  if (!chat_) {
    std::shared_ptr<IChatPort> chat;
    SessionPtr session;
    r = environment_.plugins ? environment_.plugins->getChat(getSessionIndex(), chat)
                             : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (!r.isError()) r = getSession(session);
    if (!r.isError()) r = chat->initialize(session);
    if (!r.isError()) r = chat->openChannel(kChatChannel, {2}, {2}, 20480);
    if (!r.isError()) chat_ = chat;
  }
  featureLog(ZTLogLevel::eDebug, u"%s <-", u"CSessionControlPluginBase::setupChat()");
  return r;
}

ZTResult CSessionControlPluginBase::chatRequested() {
  ZTGuard<ZTMutex> guard(&lock_);
  const ZTResult r = setupChat();
  if (r.isError()) return r;
  const ZTResult told = dispatchUICommand(10, 0);
  featureLog(ZTLogLevel::eInfo, u"Dispatched eInitChat to UI");
  return told;
}

ZTResult CSessionControlPluginBase::publishChatStatus() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!settings()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return settings()->setGlobalValue(u"ChatStatus", ZTContainer());
}

ZTResult CSessionControlPluginBase::publishChatTypingStatus(int32_t status) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!settings()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTContainer value;
  value.setInt32(u"Value", status);
  return settings()->setGlobalValue(u"ChatTypingStatus", value);
}

ZTResult CSessionControlPluginBase::chatTypingStatusUpdated(int32_t participant, const ZTContainer& record) {
  const int32_t status = corepayload::readInt32(record, u"Value", ZT_HERE);
  featureLog(ZTLogLevel::eDebug, u"Chat typing status updated: Participant = %d, Status = %d", participant, status);
  const ZTResult r = dispatchUICommand(22, status);
  featureLog(ZTLogLevel::eInfo, u"Dispatched eSetChatTypingStatus to UI");
  return r;
}

// --- commands this endpoint publishes ----------------------------------------------------------

ZTResult CSessionControlPluginBase::sendInactivityStatus(int32_t status, int32_t timeLeft) {
  ZTContainer data;
  data.setInt32(u"TimeLeft", timeLeft);
  data.setInt32(u"InactivityStatus", status);
  return fireAndForget(19)->send(data);
}

ZTResult CSessionControlPluginBase::sendRequestStatus(int32_t commandId, int32_t publisher, int32_t status,
                                                      const ZTContainer& parameters) {
  return request_->answerRequest(commandId, publisher, status, parameters);
}

// --- releasing and leaving -------------------------------------------------------------------

ZTResult CSessionControlPluginBase::releasePlugin(const ZTString& name) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (name == ZTString(u"FILETRANSFER")) fileTransfer_.reset();
  if (name == ZTString(u"DIAGNOSTICS")) diagnostics_.reset();
  if (name == ZTString(u"Chat")) chat_.reset();
  if (name == ZTString(u"View")) view_.reset();
  if (name == ZTString(u"Host")) {
    if (hostListenerRegistered_ && host_) warnIf(host_->unregisterListener(self_.lock()), ZT_HERE);
    hostListenerRegistered_ = false;
    host_.reset();
  }
  return done();
}

ZTResult CSessionControlPluginBase::shutdownUserSessionPlugins() {
  ZTGuard<ZTMutex> guard(&lock_);
  featureLog(ZTLogLevel::eDebug, u"CSessionControlPluginBase::shutdownUserSessionPlugins()");
  ZTResult result = ZTError::eNoError;
  if (fileTransfer_) {
    fileTransferPeers_.clear();
    appendTo(result, releasePlugin(u"FILETRANSFER"), ZT_HERE);
  }
  if (diagnostics_) {
    diagnosticsPeers_.clear();
    appendTo(result, releasePlugin(u"DIAGNOSTICS"), ZT_HERE);
  }
  return result;
}

ZTResult CSessionControlPluginBase::leave() {
  ZTGuard<ZTMutex> guard(&lock_);
  featureLog(ZTLogLevel::eDebug, u"CSessionControlPluginBase::leave()");
  ZTResult result = ZTError::eNoError;
  if (ScreenSharingState::isActive(screenSharingState_)) {
    if (ScreenSharingState::getPresenter(screenSharingState_) == _localUser && host_) {
      appendTo(result, stopPresenting(), ZT_HERE);
      appendTo(result, releasePlugin(u"Host"), ZT_HERE);
    } else if (view_) {
      appendTo(result, stopViewing(), ZT_HERE);
      view_.reset();
    }
  }
  appendTo(result, shutdownUserSessionPlugins(), ZT_HERE);
  bool open = false;
  if (chat_ && !chat_->isOpen(kChatChannel, open).isError() && open) {
    appendTo(result, chat_->closeChannel(kChatChannel), ZT_HERE);
  }
  return result;
}
