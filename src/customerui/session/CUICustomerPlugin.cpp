#include "customerui/session/CUICustomerPlugin.h"

#include <new>
#include <utility>

#include "customerui/session/CChatUI.h"
#include "customerui/session/CDiagnosticsServerUI.h"
#include "customerui/session/CFileTransferUI.h"
#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/session/FeatureNotificationSource.h"
#include "customerui/session/UICustomerFactory.h"
#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTLog.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace {

std::shared_ptr<ZTDynamicThreadPool> executorOf(const CUICustomerPluginOptions& options) {
  if (options.executor) return options.executor;
  if (CPluginApplication* application = CPluginApplication::instance()) return application->getExecutor();
  return std::make_shared<ZTDynamicThreadPool>(u"CUICustomerPlugin", 1, 4, 30);
}

CUICustomerPluginOptions withDefaults(CUICustomerPluginOptions options) {
  if (!options.makeCustomerUI) options.makeCustomerUI = UICustomerFactory::make;
  options.executor = executorOf(options);
  return options;
}

// The failure joins the result: it becomes the result, or is appended to an earlier one.
void mergeAt(ZTResult& into, const ZTResult& failure, const char16_t* file, int32_t line, const char* function) {
  if (!failure.isError()) return;
  if (into.isError())
    into.appendResult(failure, file, line, function);
  else
    into = ztResultAt(failure, file, line, function);
}

template <class T, class... A>
std::shared_ptr<T> made(A&&... args) {
  return std::shared_ptr<T>(new (std::nothrow) T(std::forward<A>(args)...));
}

}  // namespace

CUICustomerPlugin::CUICustomerPlugin() : CUICustomerPlugin(CUICustomerPluginOptions{}) {}

CUICustomerPlugin::CUICustomerPlugin(CUICustomerPluginOptions options)
    : options_(withDefaults(std::move(options))),
      lock_(u"CUICustomerPlugin::_lock"),
      uiClosed_(u"CUICustomerPlugin::_uiClosedEvent", 1),
      initialized_(u"CUICustomerPlugin::_initialized", 1),
      served_(*this),
      listeners_(u"CUICustomerPlugin::_listeners", options_.executor),
      appListeners_(u"CUICustomerPlugin::_appListeners", options_.executor) {
  // No UI runs yet: a close has nothing to wait for.
  uiClosed_.set();
}

CUICustomerPlugin::~CUICustomerPlugin() {
  if (hasCustomerUI()) {
    const ZTResult r = close(false);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
  // No app-listener event reaches the customer UI object from now on, none is under way.
  appListeners_.shut();
  std::shared_ptr<void> customerUI;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    customerUI = std::move(customerUI_);
    sessionUI_.reset();
    screenSharingUI_.reset();
    chatUI_.reset();
    fileTransferUI_.reset();
    diagnosticsUI_.reset();
  }
}

ZTResult CUICustomerPlugin::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  out.reset();
  if (interfaceId != UICustomerIpc::kInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
  // Logs when the binding's server factory was not registered.
  (void)gUICustomerIpcFactories.serverInterfaceId();
  out = std::shared_ptr<IUICustomer>(shared_from_this(), &served_);
  return ZTError::eNoError;
}

ZTResult CUICustomerPlugin::invalidCommand(int32_t id, const char16_t* file, int32_t line, const char* function) {
  const ZTResult r = ztErrorAt(ZTError::eBadIndex, file, line, function);
  ZTString where;
  where.format(u"%hs:%d", function, line);
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Invalid command id: %d in %s", id, where.c_str());
  return r;
}

// ---- commands ----

ZTResult CUICustomerPlugin::dispatchCommand(int32_t cmdId) {
  // Show and close wait for the UI thread: never under the lock.
  if (cmdId == 27) return show();
  if (cmdId == 1 || cmdId == 30) {
    const ZTResult r = close(cmdId == 30);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return ZTError::eNoError;
  }
  ZTGuard<ZTMutex> guard(&lock_);
  return commandLocked(cmdId);
}

ZTResult CUICustomerPlugin::commandLocked(int32_t id) {
  switch (id) {
    case 9:
      return screenSharingUI_ ? screenSharingUI_->requestScreenSharing(0) : ZTResult(ZTError::eBadIndex);
    case 11:
      if (!fileTransferUI_) return ZTError::eBadIndex;
      if (expertId_ == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
      return fileTransferUI_->setup(0, expertId_);
    case 12:
      return diagnosticsUI_ ? diagnosticsUI_->setSessionIndex(0) : ZTResult(ZTError::eBadIndex);
    case 20:
      return sessionUI_ ? sessionUI_->command20() : ZTResult(ZTError::eBadIndex);
    case 21:
      if (!sessionUI_) return ZTError::eBadIndex;
      sessionUI_->command21();
      return ZTError::eNoError;
    case 29:
      appListeners_.notify(&IUICustomerAppListener::sendFileEvent);
      return ZTError::eNoError;
    default:
      return invalidCommand(id, ZT_HERE);
  }
}

ZTResult CUICustomerPlugin::dispatchCommand(int32_t cmdId, int32_t value) {
  if (cmdId == 10) return initializeChat(value);
  if (cmdId == 22) return setRemoteTypingStatus(value);
  ZTGuard<ZTMutex> guard(&lock_);
  return commandLocked(cmdId, value);
}

ZTResult CUICustomerPlugin::commandLocked(int32_t id, int32_t value) {
  const auto ss = [&](ZTResult (CScreenSharingUI::*op)(int32_t)) {
    return screenSharingUI_ ? ((*screenSharingUI_).*op)(value) : ZTResult(ZTError::eBadIndex);
  };
  switch (id) {
    case 6:
      return ZTError::eNoError;
    case 7:
    case 8:
      appListeners_.notify(&IUICustomerAppListener::bannerEvent, id == 7);
      return ZTError::eNoError;
    case 13:
    case 14:
      appListeners_.notify(&IUICustomerAppListener::screenSharingRequestEvent, id == 14);
      return ZTError::eNoError;
    case 15:
      return ss(&CScreenSharingUI::startScreenPlayback);
    case 17:
      return ss(&CScreenSharingUI::setController);
    case 18:
      return ss(&CScreenSharingUI::updateHostPreferences);
    case 19:
      return ss(&CScreenSharingUI::updateViewPreferences);
    default:
      return invalidCommand(id, ZT_HERE);
  }
}

ZTResult CUICustomerPlugin::dispatchCommand(int32_t cmdId, bool value) {
  if (cmdId != 28) return invalidCommand(cmdId, ZT_HERE);
  appListeners_.notify(&IUICustomerAppListener::rebootRequestEvent, value);
  return ZTError::eNoError;
}

ZTResult CUICustomerPlugin::dispatchCommand(int32_t cmdId, const ZTContainer& value) {
  if (cmdId == 4) return addExpert(value);
  if (cmdId == 31) return setExpertCapabilities(value);
  ZTGuard<ZTMutex> guard(&lock_);
  return commandLocked(cmdId, value);
}

ZTResult CUICustomerPlugin::commandLocked(int32_t id, const ZTContainer& value) {
  switch (id) {
    case 0:
      appListeners_.notify(&IUICustomerAppListener::uiCommandEvent, value);
      return ZTError::eNoError;
    case 3:
      return sessionInfoLocked(value);
    case 5:
      return ZTError::eNoError;
    case 16:
      return screenSharingUI_ ? screenSharingUI_->updateScreenSharingState(value) : ZTResult(ZTError::eBadIndex);
    default:
      return invalidCommand(id, ZT_HERE);
  }
}

ZTResult CUICustomerPlugin::sessionInfoLocked(const ZTContainer& info) {
  if (!sessionUI_) return ZTError::eBadIndex;
  const ZTResult r = sessionUI_->setSessionInfo(info);
  const ZTContainer local = UIParticipantInfo::getLocalParticipant(info);
  localId_ = UIParticipantInfo::getParticipantId(local);
  if (r.getCode() == ZTError::eNoError) sessionUI_->setRunningAsService(UIParticipantInfo::getRunningAsService(local));
  if (screenSharingUI_) screenSharingUI_->setLocalParticipantId(localId_);
  return r;
}

ZTResult CUICustomerPlugin::addExpert(const ZTContainer& info) {
  ZTGuard<ZTMutex> guard(&lock_);
  expertId_ = UIParticipantInfo::getParticipantId(info);
  if (!sessionUI_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  sessionUI_->setExpertId(expertId_);
  return sessionUI_->setExpertJoined(info);
}

ZTResult CUICustomerPlugin::setExpertCapabilities(const ZTContainer& expertInfo) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!sessionUI_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  return sessionUI_->setCapabilities(CExpertInfo(expertInfo).getCapabilities());
}

ZTResult CUICustomerPlugin::initializeChat(int32_t expertId) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (expertId == 0 || !chatUI_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  expertId_ = expertId;
  if (sessionUI_) sessionUI_->setExpertId(expertId);
  return chatUI_->setChatParameters(0, expertId);
}

ZTResult CUICustomerPlugin::setRemoteTypingStatus(int32_t status) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!chatUI_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return chatUI_->setRemoteTypingStatus(status);
}

// ---- show, close, reset ----

ZTResult CUICustomerPlugin::createFeatureUIsLocked(std::shared_ptr<void>& previousCustomerUI) {
  sessionUI_ = made<CSessionUI>(this);
  if (!sessionUI_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  chatUI_ = made<CChatUI>(this);
  if (!chatUI_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  screenSharingUI_ = made<CScreenSharingUI>(this);
  if (!screenSharingUI_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  fileTransferUI_ = made<CFileTransferUI>(this, options_.executor);
  if (!fileTransferUI_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  diagnosticsUI_ = made<CDiagnosticsServerUI>();
  if (!diagnosticsUI_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // A fresh UI: neither shown nor closed yet.
  initialized_.reset();
  uiClosed_.reset();
  previousCustomerUI = std::move(customerUI_);
  std::shared_ptr<void> customerUI;
  ZTResult r = ZTError::eNoError;
  mergeAt(r, options_.makeCustomerUI(*this, customerUI), ZT_HERE);
  customerUI_ = std::move(customerUI);
  if (r.isError()) uiClosed_.set();
  return r;
}

ZTResult CUICustomerPlugin::show() {
  ZTResult r = ZTError::eNoError;
  std::shared_ptr<void> previous;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    // After a reset (or the UI's own end) the feature UIs are gone and are made anew.
    if (!customerUI_ || !sessionUI_) r = createFeatureUIsLocked(previous);
  }
  // An ended UI thread is joined here, outside the lock.
  previous.reset();
  if (r.isError()) return r;
  appListeners_.notify(&IUICustomerAppListener::showEvent);
  ZTSync* events[] = {&initialized_, &uiClosed_};
  int32_t index = -1;
  const ZTResult waited = ZTSync::waitForObjects(events, 2, -1, false, &index);
  if (waited.isError()) return ztResultAt(waited, ZT_HERE);
  if (initialized_.isSet() != ZTStatus::eYes) {
    // The UI thread ended without showing the UI.
    return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  return r;
}

ZTResult CUICustomerPlugin::close(bool reset) {
  appListeners_.notify(reset ? &IUICustomerAppListener::resetEvent : &IUICustomerAppListener::closeEvent);
  const ZTResult waited = uiClosed_.wait(-1);
  if (waited.isError()) return ztResultAt(waited, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CUICustomerPlugin::resetUI() {
  std::shared_ptr<CScreenSharingUI> screenSharing;
  std::shared_ptr<CFileTransferUI> fileTransfer;
  std::shared_ptr<CChatUI> chat;
  std::shared_ptr<CDiagnosticsServerUI> diagnostics;
  std::shared_ptr<CSessionUI> session;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    screenSharing = std::move(screenSharingUI_);
    fileTransfer = std::move(fileTransferUI_);
    chat = std::move(chatUI_);
    diagnostics = std::move(diagnosticsUI_);
    session = std::move(sessionUI_);
  }
  // The feature UIs call out (other processes, their listeners): not under the lock.
  ZTResult r = ZTError::eNoError;
  if (screenSharing) mergeAt(r, screenSharing->shutdownScreenSharing(), ZT_HERE);
  screenSharing.reset();
  if (fileTransfer) mergeAt(r, fileTransfer->reset(), ZT_HERE);
  fileTransfer.reset();
  if (chat) mergeAt(r, chat->reset(), ZT_HERE);
  chat.reset();
  if (diagnostics) mergeAt(r, diagnostics->reset(), ZT_HERE);
  diagnostics.reset();
  session.reset();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  return r;
}

ZTResult CUICustomerPlugin::resetUIOnly() {
  const ZTResult r = resetUI();
  uiClosed_.set();
  return r;
}

ZTResult CUICustomerPlugin::leaveEvent() {
  const ZTResult r = resetUI();
  listeners_.notify(&IUICustomerListener::closeEvent);
  uiClosed_.set();
  return r;
}

// ---- listeners and the host side ----

ZTResult CUICustomerPlugin::registerListener(const std::shared_ptr<IUICustomerListener>& listener) {
  const ZTResult r = listeners_.registerListener(listener);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CUICustomerPlugin::unregisterListener(const std::shared_ptr<IUICustomerListener>& listener) {
  return listeners_.removeListener(listener);
}

ZTResult CUICustomerPlugin::registerAppListener(const std::shared_ptr<IUICustomerAppListener>& listener) {
  const ZTResult r = appListeners_.registerListener(listener);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CUICustomerPlugin::unregisterAppListener(const std::shared_ptr<IUICustomerAppListener>& listener) {
  return appListeners_.removeListener(listener);
}

ZTResult CUICustomerPlugin::appleQuit() {
  listeners_.notify(&IUICustomerListener::appleQuitEvent);
  return ZTError::eNoError;
}

ZTResult CUICustomerPlugin::setUIThreadSwitcher(std::shared_ptr<uilib::IThreadContextSwitcher> switcher) {
  customerui::setUIThreadSwitcher(std::move(switcher));
  return ZTError::eNoError;
}

ZTResult CUICustomerPlugin::screenSharingRequestResponse(bool granted) {
  listeners_.notify(&IUICustomerListener::screenSharingRequestResponseEvent, granted);
  return ZTError::eNoError;
}

ZTResult CUICustomerPlugin::rebootRequestResponse(bool reboot) {
  listeners_.notify(&IUICustomerListener::rebootRequestResponseEvent, reboot);
  return ZTError::eNoError;
}

std::shared_ptr<CSessionUI> CUICustomerPlugin::getSessionUI() {
  ZTGuard<ZTMutex> guard(&lock_);
  return sessionUI_;
}
std::shared_ptr<CScreenSharingUI> CUICustomerPlugin::getScreenSharingUI() {
  ZTGuard<ZTMutex> guard(&lock_);
  return screenSharingUI_;
}
std::shared_ptr<CChatUI> CUICustomerPlugin::getChatUI() {
  ZTGuard<ZTMutex> guard(&lock_);
  return chatUI_;
}
std::shared_ptr<IFileTransferUI> CUICustomerPlugin::getFileTransferUI() {
  ZTGuard<ZTMutex> guard(&lock_);
  return fileTransferUI_;
}
std::shared_ptr<IDiagnosticsServerUI> CUICustomerPlugin::getDiagnosticsUI() {
  ZTGuard<ZTMutex> guard(&lock_);
  return diagnosticsUI_;
}

ZTResult CUICustomerPlugin::initAnnotation(const ZTContainer& info) {
  listeners_.notify(&IUICustomerListener::initAnnotationEvent, info);
  return ZTError::eNoError;
}

ZTResult CUICustomerPlugin::signalInitialized() { return initialized_.set(); }

int32_t CUICustomerPlugin::getLocalParticipantId() {
  ZTGuard<ZTMutex> guard(&lock_);
  return localId_;
}
int32_t CUICustomerPlugin::getExpertParticipantId() {
  ZTGuard<ZTMutex> guard(&lock_);
  return expertId_;
}
bool CUICustomerPlugin::hasCustomerUI() {
  ZTGuard<ZTMutex> guard(&lock_);
  return customerUI_ != nullptr;
}

// ---- the sink ----

ZTResult CUICustomerPlugin::sinkEvent(ZTResult (IUICustomerListener::*event)()) {
  listeners_.notify(event);
  return ZTError::eNoError;
}

ZTResult CUICustomerPlugin::stopScreenSharingEvent() { return sinkEvent(&IUICustomerListener::stopScreenSharingEvent); }
ZTResult CUICustomerPlugin::pauseScreenSharingEvent() {
  return sinkEvent(&IUICustomerListener::pauseScreenSharingEvent);
}
ZTResult CUICustomerPlugin::resumeScreenSharingEvent() {
  return sinkEvent(&IUICustomerListener::resumeScreenSharingEvent);
}
ZTResult CUICustomerPlugin::startAnnotatingEvent(int32_t tool) {
  listeners_.notify(&IUICustomerListener::startAnnotatingEvent, tool);
  return ZTError::eNoError;
}
ZTResult CUICustomerPlugin::stopAnnotatingEvent() { return sinkEvent(&IUICustomerListener::stopAnnotatingEvent); }
ZTResult CUICustomerPlugin::clearAnnotationsEvent() { return sinkEvent(&IUICustomerListener::clearAnnotationsEvent); }
ZTResult CUICustomerPlugin::requestChatEvent() { return sinkEvent(&IUICustomerListener::requestChatEvent); }
ZTResult CUICustomerPlugin::typeStatusChangedEvent(int32_t status) {
  listeners_.notify(&IUICustomerListener::typeStatusChangedEvent, status);
  return ZTError::eNoError;
}

ZTResult CUICustomerPlugin::requestFileTransferEvent() {
  const int32_t expert = getExpertParticipantId();
  if (expert == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  listeners_.notify(&IUICustomerListener::requestFileTransferEvent, expert);
  return ZTError::eNoError;
}
