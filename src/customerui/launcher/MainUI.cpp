#include "customerui/launcher/MainUI.h"

#include <new>

#include "customerui/launcher/AccountDialogs.h"
#include "customerui/launcher/LauncherDialogs.h"
#include "customerui/launcher/LoginFlow.h"
#include "customerui/launcher/MeetingIdFlow.h"
#include "customerui/launcher/UnattendedFlows.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalWindow.h"
#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "runtime/threads/ZTThread.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/logoff/CLogoffMonitorThread.h"

namespace UICustomerLauncher {

namespace {

constexpr const char16_t* kFn = u"UICustomerLauncher::MainUI";
constexpr int32_t kExitEvent = 21;
constexpr int32_t kUpdateConnectionStatusEvent = 24;
constexpr int32_t kQbnUSSetUpEvent = 48;
constexpr int32_t kQbnJoinEvent = 49;
constexpr int32_t kInSession = 7;
constexpr int32_t kSessionEndedDialogCloseEvent = 28;
constexpr int32_t kActionCancelledEvent = 22;
constexpr int32_t kShowDownloadProgress = 42;
constexpr int32_t kSessionEndedTemplate = 17103;
constexpr int32_t kSessionEndedSeconds = 120;
constexpr int32_t kEndedByLauncher = 8;
constexpr int32_t kShowAskUpdateEvent = 26;
constexpr int32_t kAnswerYes = 6;
constexpr int32_t kLogoffEvent = 47;
constexpr int32_t kActionConnectEvent = 27;

std::shared_ptr<ZTDynamicThreadPool> executorOr(std::shared_ptr<ZTDynamicThreadPool> executor) {
  if (executor) return executor;
  if (CPluginApplication* application = CPluginApplication::instance()) return application->getExecutor();
  return std::make_shared<ZTDynamicThreadPool>(u"UICustomerLauncher::MainUI", 1, 4, 30);
}

bool isContainerCommand(int32_t id) {
  return id == 27 || id == 29 || id == 30 || id == 31 || id == 52 || id == 53 || (id >= 55 && id <= 66) || id == 68;
}

}  // namespace

class MainUI::UIThread : public ZTThread {
 public:
  explicit UIThread(MainUI& owner) : ZTThread(u"CUIThread", 3), owner_(owner) {}
  ZTResult run() override { return owner_.runUI(); }

 private:
  MainUI& owner_;
};

// Log-off and shut-down alike end the launcher's session: both become logoffEvent.
class MainUI::LogoffListener : public ILogoffHandler {
 public:
  explicit LogoffListener(MainUI& owner) : owner_(owner) {}
  void onLoggingOff() override { owner_.dispatchEvent(kLogoffEvent); }
  void onShuttingDown() override { owner_.dispatchEvent(kLogoffEvent); }

 private:
  MainUI& owner_;
};

MainUI::MainUI(std::shared_ptr<ZTDynamicThreadPool> executor)
    : listeners_(u"CUICustomerLauncherThread::_listeners", executorOr(std::move(executor))),
      uiReady_(u"CUICustomerLauncherThread::_uiReady", 1) {
  showMessage_ = [](pal::WindowHandle owner, const LauncherErrorMessage& m, const ZTString& text) {
    if (m.dialogId) return uilib::CMessageDialog::show(owner, m.dialogId, 0, true, m.icon);
    return uilib::showMessageEx(owner, m.templateId, resourceText(m.titleId), text, 0, true, m.icon);
  };
  runModal_ = [](uilib::CDialog& dialog, pal::WindowHandle owner) { return dialog.runModal(owner); };
}

MainUI::~MainUI() {
  // The tray belongs to the UI thread: only its window is reached from here.
  stop();
  if (thread_) {
    const ZTResult r = thread_->join(10000, false, true);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
  thread_.reset();
}

// ---- any thread ----

ZTResult MainUI::start(const ZTString& parameter) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"UICustomerLauncher::MainUI::start()");
  // A thread whose tray is gone is ending: it is joined below and a new one started.
  if (thread_ && thread_->isRunning().getCode() == ZTStatus::eYes && trayWindow_.load()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - UI thread already running", kFn);
    return ZTError::eNoError;
  }
  if (thread_) (void)thread_->join(10000, false, true);
  parameter_ = parameter;
  uiReady_.reset();
  thread_.reset(new (std::nothrow) UIThread(*this));
  if (!thread_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const ZTResult r = thread_->start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uiReady_.wait(-1);
  return ZTError::eNoError;
}

ZTResult MainUI::stop() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"UICustomerLauncher::MainUI::stop()");
  if (const pal::WindowHandle w = trayWindow_.load()) pal::postWindowMessage(w, pal::win32::WM_CLOSE_, 0, 1);
  return ZTError::eNoError;
}

ZTResult MainUI::dispatchCommand(int32_t cmdId, const ZTContainer& value) {
  const pal::WindowHandle w = trayWindow_.load();
  if (!w) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  pal::sendMessage(w, kCommand, uint64_t(cmdId), int64_t(reinterpret_cast<intptr_t>(&value)));
  return ZTError::eNoError;
}

ZTResult MainUI::post(int32_t cmdId, int32_t value) {
  const pal::WindowHandle w = trayWindow_.load();
  if (!w) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  pal::postWindowMessage(w, kCommand, uint64_t(cmdId), int64_t(value));
  return ZTError::eNoError;
}

ZTResult MainUI::dispatchQuery(int32_t cmdId, int32_t& out) {
  const pal::WindowHandle w = trayWindow_.load();
  if (!w) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  if (pal::sendMessage(w, kQuery, uint64_t(cmdId), int64_t(reinterpret_cast<intptr_t>(&out))) == 0)
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult MainUI::dispatchQuery(int32_t cmdId, bool& out) {
  const pal::WindowHandle w = trayWindow_.load();
  if (!w) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  switch (cmdId) {
    case 47:
      // One input desktop here: the default one.
      out = pal::isWindow(w);
      return ZTError::eNoError;
    case 48: {
      // The join dialog lives on the UI thread: it answers.
      int32_t visible = 0;
      pal::sendMessage(w, kQuery, uint64_t(cmdId), int64_t(reinterpret_cast<intptr_t>(&visible)));
      out = visible != 0;
      return ZTError::eNoError;
    }
    default:
      return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  }
}

ZTResult MainUI::registerListener(const std::shared_ptr<IUICustomerLauncherEventSink>& sink, int32_t& id) {
  const ZTResult r = listeners_.addListener(sink, id);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult MainUI::unregisterListener(int32_t id) {
  const ZTResult r = listeners_.removeListener(id);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult MainUI::dispatchEvent(int32_t eventId, const ZTContainer& value) {
  listeners_.notify<int32_t, const ZTContainer&>(&IUICustomerLauncherEventSink::dispatchEvent, eventId, value);
  return ZTError::eNoError;
}
ZTResult MainUI::dispatchEvent(int32_t eventId, const std::set<int32_t>& value) {
  listeners_.notify<int32_t, const std::set<int32_t>&>(&IUICustomerLauncherEventSink::dispatchEvent, eventId, value);
  return ZTError::eNoError;
}
ZTResult MainUI::dispatchEvent(int32_t eventId, const ZTString& value) {
  listeners_.notify<int32_t, const ZTString&>(&IUICustomerLauncherEventSink::dispatchEvent, eventId, value);
  return ZTError::eNoError;
}
ZTResult MainUI::dispatchEvent(int32_t eventId, bool value) {
  listeners_.notify<int32_t, bool>(&IUICustomerLauncherEventSink::dispatchEvent, eventId, value);
  return ZTError::eNoError;
}
ZTResult MainUI::dispatchEvent(int32_t eventId, int64_t value) {
  listeners_.notify<int32_t, int64_t>(&IUICustomerLauncherEventSink::dispatchEvent, eventId, value);
  return ZTError::eNoError;
}
ZTResult MainUI::dispatchEvent(int32_t eventId, int32_t value) {
  listeners_.notify<int32_t, int32_t>(&IUICustomerLauncherEventSink::dispatchEvent, eventId, value);
  return ZTError::eNoError;
}
ZTResult MainUI::dispatchEvent(int32_t eventId) {
  listeners_.notify<int32_t>(&IUICustomerLauncherEventSink::dispatchEvent, eventId);
  return ZTError::eNoError;
}

// ---- the UI thread ----

ZTResult MainUI::runUI() {
  ztSetThreadLogContext(u"UICustomerLauncher UI Thread", false);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - running UI message loop, thread: 0x%X", kFn,
        pal::currentThreadId());
  const ZTResult r = init();
  if (!r.isError() && tray_) {
    pal::postWindowMessage(tray_->window(), kReady, 0, 0);
    tray_->run();
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - exiting UI message loop", kFn);
    uiReady_.reset();
    term();
  }
  ztSetThreadLogContext(nullptr, false);
  if (uiReady_.isSet() != ZTStatus::eYes) uiReady_.set();
  return r;
}

pal::WindowHandle MainUI::logoffWindow() const { return logoff_ ? logoff_->window() : 0; }

ZTResult MainUI::init() {
  logoffListener_ = std::make_shared<LogoffListener>(*this);
  logoff_ = std::make_shared<CLogoffMonitorThread>();
  logoff_->setHandler(logoffListener_);
  const ZTResult monitor = logoff_->start();
  if (monitor.isError()) ztLogResultAt(ZTLogLevel::eWarning, monitor, ZT_HERE);
  tray_.reset(new (std::nothrow) TrayUI(this));
  if (!tray_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  if (trayHook_) trayHook_(*tray_);
  tray_->setMainWindow(true);
  if (!tray_->create()) {
    tray_.reset();
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  tray_->messageWindow().addListener(this);
  tray_->show();
  meetingId_ = std::make_unique<MeetingIdFlow>(*this, tray_->window());
  login_ = std::make_unique<LoginFlow>(*this, tray_->window());
  unattended_ = std::make_unique<UnattendedFlows>(*this, tray_->window(), this);
  unattended_->setBalloon([this](int32_t kind, uint32_t ms, const ZTString& title, const ZTString& text) {
    if (tray_) tray_->showBalloonInfo(kind, ms, title, text);
  });
  unattended_->setErrorShower([this](int32_t kind) { showErrorMessage(kind); });
  unattended_->setAccountShower([this](const ZTContainer& info) { showAccount(trayWindow_.load(), info); });
  login_->setAccountShower([this](pal::WindowHandle owner, const ZTContainer& info) { showAccount(owner, info); });
  trayWindow_.store(tray_->window());
  return ZTError::eNoError;
}

void MainUI::term() {
  trayWindow_.store(0);
  if (logoff_) {
    // The launcher UI is done: a session end held back need not wait any longer.
    logoff_->clearHandler();
    logoff_->onProcessReadyToExit();
    logoff_->stop();
    logoff_.reset();
  }
  logoffListener_.reset();
  if (progress_) progress_->setClosedListener(nullptr);
  if (sessionEnded_) sessionEnded_->setClosedListener(nullptr);
  for (const auto& dialog : closing_) dialog->setClosedListener(nullptr);
  progress_.reset();
  sessionEnded_.reset();
  closing_.clear();
  closed_.clear();
  unattended_.reset();
  login_.reset();
  meetingId_.reset();
  if (!tray_) return;
  tray_->quit();
  tray_->messageWindow().removeListener(this);
  tray_.reset();
}

ZTResult MainUI::onMessage(pal::WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam, int64_t* result) {
  switch (message) {
    case kCommand: {
      const int32_t id = int32_t(wParam);
      if (!isContainerCommand(id)) {
        onValueCommand(id, int32_t(lParam));
        return ZTError::eNoError;
      }
      if (lParam == 0) return ZTError::eNoError;
      const ZTContainer payload = *reinterpret_cast<const ZTContainer*>(static_cast<intptr_t>(lParam));
      if (pal::inSendMessage()) pal::replyMessage(1);
      onContainerCommand(id, payload);
      return ZTError::eNoError;
    }
    case kQuery: {
      int32_t* out = reinterpret_cast<int32_t*>(static_cast<intptr_t>(lParam));
      const int32_t answer = out ? onQuery(int32_t(wParam)) : -1;
      if (answer >= 0) *out = answer;
      if (result) *result = answer >= 0 ? 1 : 0;
      return ZTError::eNoError;
    }
    case kReady:
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - Ready to rock!", kFn);
      uiReady_.set();
      return ZTError::eNoError;
    case kExit:
      dispatchEvent(kExitEvent);
      return ZTError::eNotImplemented;
    case kStatusTimer:
      dispatchEvent(kUpdateConnectionStatusEvent);
      return ZTError::eNotImplemented;
    case kUSRemoved:
      if (unattended_) unattended_->cancelStoredPassword();
      return ZTError::eNotImplemented;
    default:
      return ZTError::eNotImplemented;
  }
}

int32_t MainUI::onQuery(int32_t queryId) {
  if (queryId == 33) {
    const int32_t state = tray_->getState();
    return state == TrayUI::kOnline && tray_->inSession() ? kInSession : state;
  }
  if (queryId == 48) {
    const pal::WindowHandle dialog = meetingId_ ? meetingId_->dialogWindow() : 0;
    return dialog && pal::isWindowVisible(dialog) ? 1 : 0;
  }
  return -1;
}

void MainUI::onContainerCommand(int32_t cmdId, const ZTContainer& payload) {
  switch (cmdId) {
    case 27:
      meetingId_->getMeetingId(payload);
      break;
    case 29:
      meetingId_->verifyMeetingIdStatus(payload);
      break;
    case 30:
      login_->showLogin(payload);
      break;
    case 31:
      login_->verifyLoginStatus(payload);
      break;
    case 68:
      tray_->setStartParameters(payload);
      break;
    default: {
      const ZTResult r = onUnattendedCommand(cmdId, payload);
      if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
      break;
    }
  }
}

ZTResult MainUI::onUnattendedCommand(int32_t cmdId, const ZTContainer& payload) {
  UnattendedFlows& flows = *unattended_;
  switch (cmdId) {
    case 52: return flows.registerComputer(payload);
    case 53: return flows.verifyRegisterStatus(payload);
    case 56: return flows.remoteRepInfo(payload);
    case 57: return flows.repRequestToInstall(payload);
    case 58: return flows.cancelRepRequestToInstall(payload);
    case 59: return flows.replaceRepresentative(payload);
    case 60: return flows.changeAccessCode(payload);
    case 61: return flows.verifyChangeAccessCodeStatus(payload);
    case 62: return flows.showUpdateStoredPassword(payload);
    case 63: return flows.changeNickname(payload);
    case 64: return flows.verifyChangeNicknameStatus(payload);
    case 65: return flows.showConnectionPrompt(payload);
    case 66:
      flows.cancelStoredPassword();
      return ZTError::eNoError;
    default:  // 55, eUSScheduleAccess, asks nothing of the customer
      return ZTError::eNoError;
  }
}

void MainUI::onValueCommand(int32_t cmdId, int32_t value) {
  closed_.clear();
  switch (cmdId) {
    case 42:
      showDownloadProgress(value != 0);
      break;
    case 43:
      if (progress_) progress_->setProgress(value);
      break;
    case 44:
      showSessionEnded(value != 0);
      break;
    case 32:
      setConnectionStatus(value);
      break;
    case 34:
      tray_->usSetupOffered = value != 0;
      break;
    case 49:
      meetingId_->closeDialog(1);
      break;
    case 50:
      tray_->usEnabled = value != 0;
      dispatchEvent(kQbnUSSetUpEvent, value != 0);
      break;
    case 51:
      tray_->usByManagementProduct = value != 0;
      usByManagementProduct_ = value != 0;
      break;
    case 35:
      askUpdate();
      break;
    case 40:
      showErrorMessage(value);
      break;
    case 41:
      showInfoMessage(value);
      break;
    case 70:
      showErrorMessage(9);
      break;
    case 54:
      tray_->accessBlocked = value != 0;
      break;
    case 72:
      tray_->storedPasswordUpdatePending = value != 0;
      break;
    case 67:
      if (value != 0) showInfoMessage(2);
      break;
    case 71: {
      const ZTResult r = unattended_->removed();
      if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
      break;
    }
    default:
      break;
  }
}

void MainUI::setConnectionStatus(int32_t status) {
  if (status == kInSession) {
    if (!tray_->inSession()) dispatchEvent(kQbnJoinEvent);
    tray_->setInSession(true);
    return;
  }
  if (tray_->inSession() && unattended_) unattended_->cancelStoredPassword();
  tray_->setInSession(false);
  tray_->setState(status, true);
}

void MainUI::showDownloadProgress(bool show) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - eShowDownloadProgress, show: %s", kFn, show ? u"true" : u"false");
  if (!show) {
    if (progress_) progress_->closeWithResult(1);
    return;
  }
  if (progress_) retire(std::move(progress_), 1);
  progress_ = std::make_unique<DownloadProgressDialog>();
  progress_->setClosedListener(this);
  if (!progress_->createModeless(tray_->window(), 0)) progress_.reset();
}

void MainUI::showSessionEnded(bool show) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - show: %s", kFn, show ? u"true" : u"false");
  if (!show) {
    if (sessionEnded_) sessionEnded_->closeWithResult(kEndedByLauncher);
    return;
  }
  if (sessionEnded_) retire(std::move(sessionEnded_), kEndedByLauncher);
  const ZTString text = resourceText(145);
  if (text.empty()) ztLogResultAt(ZTLogLevel::eWarning, ztErrorAt(ZTError::eNotFound, ZT_HERE), ZT_HERE);
  sessionEnded_ = std::make_unique<TimedDialog>(kSessionEndedTemplate, 1 | 2);
  sessionEnded_->setFormat(text);
  sessionEnded_->setSeconds(kSessionEndedSeconds);
  sessionEnded_->setClosedListener(this);
  ZTWin32Utils::forceForegroundWindow(tray_->window(), false);
  if (!sessionEnded_->createModeless(tray_->window(), 0, sessionEnded_->creationFlags())) sessionEnded_.reset();
}

void MainUI::retire(std::unique_ptr<uilib::CDialog> dialog, int32_t result) {
  dialog->closeWithResult(result);
  closing_.push_back(std::move(dialog));
}

void MainUI::onDialogClosed(int32_t templateId) {
  if (unattended_ && unattended_->onDialogClosed(templateId)) return;
  // The closed one has no window any more; a replaced one raises nothing.
  for (auto it = closing_.begin(); it != closing_.end(); ++it) {
    if ((*it)->getTemplateId() != templateId || (*it)->getHandle()) continue;
    closed_.push_back(std::move(*it));
    closing_.erase(it);
    return;
  }
  if (progress_ && templateId == progress_->getTemplateId()) {
    if (progress_->getResult() == 2) dispatchEvent(kActionCancelledEvent, kShowDownloadProgress);
    closed_.push_back(std::move(progress_));
    return;
  }
  if (sessionEnded_ && templateId == sessionEnded_->getTemplateId()) {
    const int32_t result = sessionEnded_->getResult();
    if (result != kEndedByLauncher) {
      const bool timedOut = result == TimedDialog::kTimedOut;
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - Session ended dialog dismissed, timeout: %s", kFn,
            timedOut ? u"true" : u"false");
      dispatchEvent(kSessionEndedDialogCloseEvent, timedOut);
    }
    closed_.push_back(std::move(sessionEnded_));
  }
}

void MainUI::askUpdate() {
  ZTWin32Utils::forceForegroundWindow(tray_->window(), false);
  LauncherErrorMessage question;
  question.dialogId = 107;
  question.icon = 5;
  dispatchEvent(kShowAskUpdateEvent, showMessage_(tray_->window(), question, ZTString()) == kAnswerYes);
}

void MainUI::showInfoMessage(int32_t kind) {
  if (kind == 4 || kind == 5) {
    LauncherErrorMessage info;
    info.dialogId = kind == 4 ? 246 : 247;
    info.icon = 2;
    showMessage_(tray_->window(), info, ZTString());
    return;
  }
  // The first three kinds are the tray icon's balloons; the others take resource 0's texts.
  if (kind < 0 || kind > 2) {
    const ZTString text = resourceText(0);
    if (text.empty()) return;
    OneButtonMessage message(true, resourceText(0), text, false);
    runModal_(message, tray_->window());
    return;
  }
  const uint32_t titleId = kind == 1 ? 16077 : 16036;
  ZTString text = resourceText(kind == 0 ? 16037 : kind == 1 ? 16079 : 16076);
  if (kind == 1) text.format(ZTString(text).c_str(), resourceText(38030).c_str());
  const ZTString title = resourceText(titleId);
  if (title.empty() || text.empty()) ztLogResultAt(ZTLogLevel::eWarning, ztErrorAt(ZTError::eNotFound, ZT_HERE), ZT_HERE);
  const uint32_t ms = kind == 0 ? 8000 : kind == 1 ? 30000 : 5000;
  tray_->showBalloonInfo(kind == 1 ? 1 : 0, ms, title, text);
}

void MainUI::showErrorMessage(int32_t kind) {
  const LauncherErrorMessage m = launcherErrorMessage(kind, usByManagementProduct_);
  if (m.connectionError) {
    showConnectionError(kind == 5);
    return;
  }
  if (m.dialogId) {
    showMessage_(tray_->window(), m, ZTString());
    return;
  }
  const ZTString text = m.textId ? resourceText(m.textId) : ZTString();
  if (m.logged) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - message: %s", kFn, text.c_str());
  if (!text.empty()) showMessage_(tray_->window(), m, text);
}

// Retry asks the launcher to connect again; Exit closes the tray, which ends the launcher UI.
void MainUI::showConnectionError(bool aborted) {
  ConnectionErrorDialog dialog(aborted);
  const int32_t result = runModal_(dialog, tray_->window());
  if (result == ConnectionErrorDialog::kRetryResult) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - notifying connection retry: eActionConnectEvent", kFn);
    dispatchEvent(kActionConnectEvent);
  } else if (result == ConnectionErrorDialog::kExitResult && tray_ && pal::isWindow(tray_->window())) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - exit app", kFn);
    pal::postWindowMessage(tray_->window(), pal::win32::WM_CLOSE_, 0, 1);
  }
}

void MainUI::showAccount(pal::WindowHandle owner, const ZTContainer& info) {
  if (!tray_) {
    ztLogResultAt(ZTLogLevel::eWarning, ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE), ZT_HERE);
    return;
  }
  showAccountMessage(owner ? owner : tray_->window(), info, runModal_);
}

}  // namespace UICustomerLauncher
