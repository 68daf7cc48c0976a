/*
 * Runs the windows on a thread of their own, while the plug-in's events arrive on other threads.
 * showEvent starts that thread and waits on initialized_ and ended_ to learn how the start went.
 * runThread creates the switcher, builds the windows in init, pumps messages, and afterwards takes
 * everything down and detaches from the plug-in. The event side reaches the windows through the
 * atomic handle and posted messages, and falls back to the plug-in or the session model when
 * closing or resetting finds no window to post to.
 */
#include "customerui/session/CUICustomer.h"

#include <new>

#include "customerui/session/CDiagnosticsServerUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/session/CustomerPresets.h"
#include "customerui/session/MainWindow.h"
#include "customerui/transfer/FileTransferControls.h"
#include "customerui/transfer/FileTransferWindow.h"
#include "customerui/viewer/CustomerViewer.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "runtime/threads/ZTThread.h"
#include "pal/wait/PalWait.h"
#include "sessioncontrol/records/SessionRecords.h"
#include "uilib/dialog/DialogFrameFactory.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/thread/CWin32ThreadContextSwitcher.h"

// Adapts runThread to the thread class and asks for apartment-threaded COM. It holds a plain
// reference, so the owner must stay alive while the thread runs; the owner's destructor joins it
// for that reason.
class CUICustomer::UIThread : public ZTThread {
 public:
  explicit UIThread(CUICustomer& owner) : ZTThread(u"CUICustomer::CUIThread", ZTComMode::eApartmentThreaded), owner_(owner) {}
  ZTResult run() override { return owner_.runThread(); }

 private:
  CUICustomer& owner_;
};

CUICustomer::CUICustomer()
    : lock_(u"CUICustomer::_lock"), initialized_(u"CUICustomer::_initialized", 1), ended_(nullptr, 1) {}

CUICustomer::~CUICustomer() {
  if (thread_) {
    // The thread works on this object's members, so it is joined before they are destroyed. The
    // wait is bounded, and a failure is only logged.
    const ZTResult r = thread_->join(5000, false, true);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    thread_.reset();
  }
}

ZTResult CUICustomer::bind(IUICustomerHost* plugin) {
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (bound_ || !plugin) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    plugin_ = plugin;
    bound_ = true;
  }
  // Called after the guard is gone, so a host that calls straight back into bannerEvent does not
  // find the lock held here. shared_from_this needs an object already owned by a shared_ptr, so
  // bind cannot be used from a constructor.
  return plugin->registerAppListener(shared_from_this());
}

// True means only that the message was queued, not that it was handled. The isWindow test covers a
// handle whose window has been destroyed already.
bool CUICustomer::post(uint32_t message, uint64_t wParam) {
  const pal::WindowHandle window = mainHandle_.load();
  return window && pal::isWindow(window) && pal::postWindowMessage(window, message, wParam, 0);
}

// ---- app-listener events, on the plug-in's listener workers ----

ZTResult CUICustomer::showEvent() {
  // A running UI is reused: its window is asked to show itself and, if minimized, to restore. Both
  // are posted so that they happen on the UI thread.
  if (thread_ && running_.load()) {
    if (!mainHandle_.load()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    post(MainWindow::kShowMessage);
    if (pal::isIconic(mainHandle_.load())) post(pal::win32::WM_SYSCOMMAND_, pal::win32::SC_RESTORE_);
    return ZTError::eNoError;
  }
  // A previous thread is joined before the events are reset; otherwise its closing ended_.set()
  // could end the wait for the new thread.
  if (thread_) thread_->join(5000, false, true);
  initialized_.reset();
  ended_.reset();
  thread_.reset(new (std::nothrow) UIThread(*this));
  ZTResult r = thread_ ? thread_->start() : ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  if (r.isError()) {
    // No thread will end the plug-in's wait: the reset path does.
    if (plugin_) plugin_->resetUIOnly();
    return ztResultAt(r, ZT_HERE);
  }
  ZTSync* events[] = {&initialized_, &ended_};
  ZTSync::waitForObjects(events, 2, -1, false);
  // Either event ends the wait, and initialized_ tells which case it was. runThread resets it when
  // the message loop ends, so a UI that opened and closed at once may also be reported as not
  // initialized.
  if (initialized_.isSet() != ZTStatus::eYes) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  if (!plugin_) return ZTError::eNoError;
  ZTContainer annotation;
  AnnotationInfo::setColor(annotation, 255);
  // Windows keeps window handles within 32 significant bits, so the narrowing loses nothing.
  AnnotationInfo::setWindow(annotation, static_cast<int32_t>(mainHandle_.load()));
  r = plugin_->initAnnotation(annotation);
  // Signalled even when initAnnotation failed; that error is still returned afterwards.
  plugin_->signalInitialized();
  return r;
}

ZTResult CUICustomer::closeEvent() {
  // eBusy counts as a failure here too, so a second close event while the first is pending makes
  // the session leave directly. Without a session the plug-in is reset instead, and the event
  // itself reports success in each case.
  if (closeMainWindow().getCode() != ZTError::eNoError) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - UI may have already have been shutdown or not initialized",
          u"CUICustomer::closeEvent()");
    const std::shared_ptr<CSessionUI> session = plugin_ ? plugin_->getSessionUI() : nullptr;
    if (session)
      session->leave();
    else if (plugin_)
      plugin_->resetUIOnly();
  }
  return ZTError::eNoError;
}

ZTResult CUICustomer::resetEvent() {
  // With a live window the reset runs through the callback given to MainWindow in init. Without
  // one, only the plug-in's part is left to do, and it is done here.
  if (post(MainWindow::kResetMessage)) return ZTError::eNoError;
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - UI may have already have been shutdown or not initialized",
        u"CUICustomer::resetEvent()");
  if (!plugin_) return ZTError::eSomeError;
  plugin_->resetUIOnly();
  return ZTError::eNoError;
}

ZTResult CUICustomer::screenSharingRequestEvent(bool first) {
  if (!post(first ? kApproveSession : kScreenSharingRequest)) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"UI not initialized while requesting screen sharing");
    return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CUICustomer::rebootRequestEvent(bool safeMode) {
  // The post's result is dropped, here and in sendFileEvent: without a window the request is lost
  // and the caller still gets eNoError.
  post(kRebootRequest, safeMode ? 1 : 0);
  return ZTError::eNoError;
}

ZTResult CUICustomer::sendFileEvent() {
  post(kSendFile);
  return ZTError::eNoError;
}

ZTResult CUICustomer::uiCommandEvent(const ZTContainer& command) {
  int32_t kind = 0;
  command.getInt32(u"Kind", kind);
  // Kind 0 is accepted and does nothing. Any other value, such as 3, is logged and answered with
  // eBadIndex.
  if (kind == 0) return ZTError::eNoError;
  const ZTResult r = ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Unknown error '%d' in '%s'", kind, u"CUICustomer::uiCommandEvent()");
  return r;
}

ZTResult CUICustomer::bannerEvent(bool show) {
  ZTGuard<ZTMutex> guard(&lock_);
  // Repeated requests are dropped, so show and hide messages alternate. Posting under the lock
  // keeps their order in the queue the same as the order of the flag's changes; post takes no lock
  // itself.
  if (show == bannerShown_) return ZTError::eNoError;
  bannerShown_ = show;
  post(show ? kShowBanner : kHideBanner);
  return ZTError::eNoError;
}

ZTResult CUICustomer::closeMainWindow() {
  // Keeps WM_CLOSE from being posted again by a later call. The flag is set only after a live
  // window was found, so a call made too early does not block a later one.
  if (closing_.load()) return ZTError::eBusy;
  const pal::WindowHandle window = mainHandle_.load();
  if (!window || !pal::isWindow(window)) return ZTError::eSomeError;
  pal::postWindowMessage(window, pal::win32::WM_CLOSE_, 1, 0);
  closing_.store(true);
  return ZTError::eNoError;
}

void CUICustomer::placeInitially(int32_t width, int32_t height, int32_t& x, int32_t& y) {
  // Starts near the lower right corner: on a 1920 by 1080 screen a width of 400 gives x 1456 and y
  // 919. The height matters only for moving off the taskbar, and without a taskbar rectangle the
  // position stays as computed.
  x = pal::getSystemMetrics(pal::win32::SM_CXSCREEN_) - width - 64;
  y = pal::getSystemMetrics(pal::win32::SM_CYSCREEN_) - 161;
  pal::Rect taskbar;
  if (pal::getTaskbarRect(taskbar)) MainWindow::avoidTaskbar(taskbar, width, height, x, y);
}

// ---- the UI thread ----

ZTResult CUICustomer::runThread() {
  ztSetThreadLogContext(u"Main UI Thread", false);
  threadId_.store(pal::currentThreadId());
  IUICustomerHost* plugin = nullptr;
  bool bound = false;
  {
    // Copied once under the lock; the rest of the thread works with these copies, so its set-up
    // and its clean-up agree on whether it was bound.
    ZTGuard<ZTMutex> guard(&lock_);
    plugin = plugin_;
    bound = bound_;
  }
  switcher_ = std::make_shared<uilib::CWin32ThreadContextSwitcher>();
  ZTResult r = switcher_->create(ZTResourceLibrary::getModuleHandle());
  if (r.isError()) r = ztResultAt(ZTResult(ZTError::eNoMemory), ZT_HERE);
  // Handed over before init, so that the plug-in can already route notifications here while the
  // windows are being built.
  if (!r.isError() && bound) plugin->setUIThreadSwitcher(switcher_);
  std::shared_ptr<CSessionUI> session;
  if (!r.isError()) r = init();
  if (!r.isError()) {
    session = mainWindow_->sessionUI();
    // Set before initialized_, so that once the waiting showEvent returns, another one finds the
    // UI running and does not start a second thread.
    running_.store(true);
    initialized_.set();
    messageLoop();
    initialized_.reset();
    running_.store(false);
    // Read again, because a reset during the loop makes the window release its session, and then
    // no leave must follow. It has to be read before teardown destroys the window.
    session = mainWindow_ ? mainWindow_->sessionUI() : nullptr;
    teardown();
  } else {
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  }
  // The notifications go to this thread no more.
  if (bound) plugin->setUIThreadSwitcher(nullptr);
  // Dropped only after the plug-in was told to stop using it.
  switcher_.reset();
  if (bound) {
    // Not shared_from_this: the last owner may already be waiting in the destructor for this
    // thread; the list only compares the pointer.
    plugin->unregisterAppListener(std::shared_ptr<IUICustomerAppListener>(std::shared_ptr<void>(), this));
    ZTGuard<ZTMutex> guard(&lock_);
    // Allows a new bind once the listener has been removed.
    bound_ = false;
  }
  // The session UI's leave releases the plug-in's close; without one (a failed start, or the
  // reset, which released it) the plug-in's waits end through the reset path.
  if (session)
    session->leave();
  else if (plugin && r.isError())
    plugin->resetUIOnly();
  // Comes after the leave or the reset, so a showEvent woken by a failed start finds the plug-in's
  // waits already released.
  ended_.set();
  ztSetThreadLogContext(nullptr, false);
  return r;
}

ZTResult CUICustomer::init() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"This Main UI is built with QBN support");
  if (!plugin_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  const std::shared_ptr<CSessionUI> session = plugin_->getSessionUI();
  if (!session) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // The session's questions are framed dialogs of the resource library.
  if (!uilib::CDialog::dialogFactory())
    uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(ZTResourceLibrary::getModuleHandle()));
  // The reset callback. The session is released before the close is requested, so that runThread
  // finds none after the loop and does not leave. closeMainWindow only posts, so the window still
  // exists while this runs.
  mainWindow_.reset(new (std::nothrow) MainWindow(plugin_, [this] {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - release UI objects", u"CUICustomer::onResetUIEvent()");
    plugin_->resetUIOnly();
    mainWindow_->releaseSessionUI();
    closeMainWindow();
  }));
  if (!mainWindow_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const int32_t width = MainWindow::preferredWidth();
  const int32_t height = mainWindow_->frameBordersHeight() + uilib::scaleY(97);
  int32_t x = 0, y = 0;
  placeInitially(width, height, x, y);
  if (!mainWindow_->createWindow(ZTResourceLibrary::getModuleHandle(), uilib::scaleX(x), uilib::scaleY(y), width,
                                 height))
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  // From here post accepts messages, although they stay in this thread's queue until messageLoop
  // starts.
  mainHandle_.store(mainWindow_->getHwnd());
  const std::shared_ptr<IDiagnosticsServerUI> diagnostics = plugin_->getDiagnosticsUI();
  if (diagnostics) {
    MainWindow* window = mainWindow_.get();
    // The callback keeps a plain pointer to the window, so consent_ must go before mainWindow_;
    // teardown resets it first. Missing diagnostics, or a failed attach, is logged and does not
    // stop the start.
    consent_ = std::make_unique<CDiagnosticsConsent>(diagnostics, [window] { return window->askDiagnosticsConsent(); });
    const ZTResult attached = consent_->attach();
    if (attached.isError()) ztLogResultAt(ZTLogLevel::eError, attached, ZT_HERE);
  } else {
    ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eNotInitialized, ZT_HERE), ZT_HERE);
  }
  const ZTResult ss = mainWindow_->setScreenSharing(plugin_->getScreenSharingUI());
  if (ss.isError()) ztLogResultAt(ZTLogLevel::eError, ss, ZT_HERE);
  mainWindow_->setSession(session);
  mainWindow_->setChat(plugin_->getChatUI());
  mainWindow_->setOwnerContext(&transferContext_);
  mainWindow_->setFileTransfer(plugin_->getFileTransferUI());
  initFeatureWindows(session);
  return ZTError::eNoError;
}

void CUICustomer::initFeatureWindows(const std::shared_ptr<CSessionUI>& session) {
  const uilib::ModuleInstance module = ZTResourceLibrary::getModuleHandle();
  transferControls_ = std::make_shared<FileTransferControls>();
  transferControls_->setAutomation(customerui::fileTransferAutomation());
  transferWindow_ = std::make_unique<FileTransferWindow>();
  // The feature windows are optional: if one cannot be created it is dropped and init still
  // succeeds. The transfer model is attached only once its window exists.
  if (transferWindow_->createWindow(module, transferControls_)) {
    transferControls_->setFileTransferUI(plugin_->getFileTransferUI());
  } else {
    ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eUnexpected, ZT_HERE), ZT_HERE);
    transferWindow_.reset();
  }
  viewer_ = std::make_unique<CustomerViewer>();
  if (viewer_->create(module, mainWindow_->getHwnd())) {
    viewer_->setSessionUI(session);
    viewer_->setScreenSharingUI(plugin_->getScreenSharingUI());
    // The transfer window may be null here, when its creation failed.
    viewer_->setFileTransfer(transferWindow_.get(), transferControls_);
  } else {
    viewer_.reset();
  }
  // The main window gets plain pointers to the two windows, which teardown clears before
  // destroying them. Without a transfer window the controls are withheld as well.
  mainWindow_->setFeatureWindows(transferWindow_ ? transferControls_ : nullptr, transferWindow_.get(), viewer_.get());
}

void CUICustomer::messageLoop() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - running UI message loop, thread: 0x%X",
        u"CUICustomer::messageLoop()", threadId_.load());
  // The loop lasts until getMessage returns false; runThread then continues with the clean-up.
  pal::Message message;
  while (pal::getMessage(message)) pal::dispatchMessage(message);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - exiting UI message loop, thread: 0x%X",
        u"CUICustomer::messageLoop()", threadId_.load());
}

// Users go before what they use: consent_ points to the main window, and the viewer was given the
// transfer window. It runs on the UI thread, as Windows lets only the creating thread destroy a
// window.
void CUICustomer::teardown() {
  consent_.reset();
  if (mainWindow_) mainWindow_->setFeatureWindows(nullptr, nullptr, nullptr);
  if (transferControls_) {
    // Incoming-file windows and an open file dialog are closed while the controls and the transfer
    // window still exist.
    transferControls_->closeIncomingWindows();
    transferControls_->closeOpenFileDialog();
  }
  viewer_.reset();
  transferControls_.reset();
  transferWindow_.reset();
  // Cleared before the window is destroyed, so that later events find no handle and take their
  // path for a missing window.
  mainHandle_.store(0);
  mainWindow_.reset();
}
