#include "screenshare/host/CHostPlugin.h"

#include <algorithm>

#include "capture/image/ZTPlatformUtils.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/desktop/ZTDesktop.h"
#include "screenshare/channels/ChannelLog.h"
#include "screenshare/host/InputPacketParser.h"

namespace {

constexpr const char16_t* kHostCategory = channels::kLogCategory;


void keep(ZTResult& answer, const ZTResult& r) {
  if (r.isError()) answer.appendResult(r, ZT_HERE);
}

}  // namespace

CHostPlugin::CHostPlugin(Settings settings, std::shared_ptr<pal::desktop::InputInjector> injector,
                         std::shared_ptr<ZTKeyboard> keyboard)
    : settings_(std::move(settings)),
      injector_(std::move(injector)),
      keyboard_(std::move(keyboard)),
      rectHandler_(std::make_shared<ZTInputPlaybackRect>()),
      clock_(ztGetTickCount) {
  lastActivity_ = clock_();
  // The engine's and tools' last activity; until there is one, none came after construction.
  annotationTick_ = [created = clock_()] {
    const uint32_t last = ZTAnnotationActivity::lastTick();
    return last != 0 && static_cast<int32_t>(last - created) > 0 ? last : created;
  };
}

CHostPlugin::~CHostPlugin() {
  ztLog(ZTLogLevel::eDebug, nullptr, kHostCategory, u">>> %s", u"CHostPlugin::~CHostPlugin()");
  // The plug-in thread runs term (which stops capture) as it ends.
  if (pluginThread_) {
    pluginThread_->stop();
    pluginThread_->joinElseTerminate2(20000, false, 1000);
    pluginThread_.reset();
  }
  ZTResult r = stopScreenCapture();
  if (r.isError()) r.logWarning(u"CHostPlugin::~CHostPlugin() stopScreenCapture");
  channels_.clear();
  session_.reset();
  eraseAnnotations(-1);
  setLocalAnnotationTool(0);
  if (watcher_) {
    watcher_->stop();
    watcher_->joinElseTerminate2(20000, false, 1000);
    watcher_.reset();
  }
  {
    ZTGuard<ZTMutex> guard(&monitorLock_);
    if (monitor_) monitor_->stop();
    monitor_.reset();
  }
  rectHandler_->setNextHandler(nullptr);
  if (cloakFilter_) cloakFilter_->setNextHandler(nullptr);
  if (annotations_) {
    annotations_->setNextHandler(nullptr);
    annotations_->removeListener(this);
  }
  if (annotationSlot_) {
    std::lock_guard hold(annotationSlot_->lock);
    annotationSlot_->engine = nullptr;
  }
  annotations_.reset();
  if (contention_) contention_->setNextHandler(nullptr);
  contention_.reset();
  playback_.reset();
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"ZTActivityMonitor<%s> called [%d] times", u"HostPlugin",
        activityCount_);
}

ZTResult CHostPlugin::setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participant) {
  ztLog(ZTLogLevel::eDebug, nullptr, kHostCategory, u">>> %s", u"CHostPlugin::setSession()");
  // One plug-in thread builds the input chain; a later session keeps it.
  if (!pluginThread_) {
    pluginThread_ = std::make_shared<CPluginThread>(this);
    if (!pluginThread_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    ZTResult r = pluginThread_->start();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    // Set whatever init answered; without a chain remote input is dropped.
    pluginThread_->waitForReady();
  }
  participant_ = participant;
  session_ = session;
  return ZTError::eNoError;
}

// On the plug-in thread: rectangle -> cloak -> contention -> playback, and the key filter.
ZTResult CHostPlugin::initHostThread() {
  CPluginThread::setLogContext(u"HostThread");
  enableComposition(false);
  cloakingDevice_ = std::make_shared<ZTCloakingDevice>();
  cloakFilter_ = std::make_shared<ZTInputPlaybackCloak>();
  contention_ = std::make_shared<ZTInputContentionHandler>(this, contentionClock_);
  if (!injector_ || !keyboard_) {
    ztLog(ZTLogLevel::eError, nullptr, kHostCategory, u"HostThread::init() failed to allocate _inputPlayback");
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  std::shared_ptr<ZTInputPlaybackWin32> playback;
  ZTResult r = ZTInputPlaybackWin32::create(injector_, keyboard_, playback);
  if (r.isError()) {
    ztLog(ZTLogLevel::eError, nullptr, kHostCategory, u"HostThread::init() failed to allocate _inputPlayback");
    return ztResultAt(r, ZT_HERE);
  }
  r = makeAnnotationEngine_();
  if (r.isError()) return r;
  ZTResult selector = ZTDisplaySelector::getAllDisplaysSelector(displaySelector_);
  if (selector.isError()) selector.logWarning(u"CHostThread::init() getAllDisplaysSelector");
  contention_->setNextHandler(playback);
  annotations_->setNextHandler(contention_);
  cloakFilter_->setNextHandler(annotations_);
  rectHandler_->setNextHandler(cloakFilter_);
  playback_ = playback;
  ZTKeyboardHook::addListener(this, settings_.keyboardDisplay.empty() ? nullptr : settings_.keyboardDisplay.c_str());
  keyFilterAdded_ = true;
  return ZTError::eNoError;
}

void CHostPlugin::enableComposition(bool on) {
  if (ZTDesktopComposition::isCompositionEnabled() != ZTStatus::eYes) return;
  const ZTResult r = ZTDesktopComposition::enableComposition(on);
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"%s call to disable AeroGlass returned %u",
        u"CHostPlugin::enableComposition()", static_cast<uint32_t>(r.getCode()));
}

void CHostPlugin::handleCaptureRect(const ZTRect& rect) {
  if (rectHandler_) rectHandler_->setRect(rect);
}

void CHostPlugin::term() {
  ztLog(ZTLogLevel::eDebug, nullptr, kHostCategory, u">>> %s", u"CHostPlugin::term()");
  if (keyFilterAdded_) ZTKeyboardHook::removeListener(this);
  keyFilterAdded_ = false;
  ZTResult r = stopScreenCapture();
  if (r.isError()) r.logWarning(u"CHostPlugin::term() stopScreenCapture");
}

ZTResult CHostPlugin::makeAnnotationEngine_() {
  ZTScreenOverlayPtr screen;
  // The overlay reads the local annotator's grabs and reaches the engine through the slot, which
  // is filled before any tool (and so any grab) exists and emptied before the engine goes. The
  // overlay's thread never owns the engine: the engine's end would end the overlay on its own
  // thread.
  auto slot = std::make_shared<AnnotationSlot>();
  if (settings_.drawAnnotations) {
    screen = pal::openX11ScreenOverlay(settings_.annotationDisplay, [slot](const pal::OverlayEvent& e) {
      std::lock_guard hold(slot->lock);
      if (slot->engine) slot->engine->handleOverlayEvent(e);
    });
    if (!screen)
      ztLog(ZTLogLevel::eWarning, nullptr, kHostCategory, u"CHostThread::init() no screen to annotate: drawing nothing");
  }
  auto engine = std::make_shared<ZTAnnotationEngine>(screen);
  if (!engine) {
    ztLog(ZTLogLevel::eError, nullptr, kHostCategory, u"CHostThread::init() failed to allocate _annotations");
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  engine->addListener(this);
  engine->setEscapeHandler([this](bool release) {
    bool swallow = false;
    filterLocalKey(27, 1, release ? 0x80 : 0, 0, swallow);
  });
  if (engine->init(settings_.annotation).isError()) {
    ztLog(ZTLogLevel::eError, nullptr, kHostCategory, u"CHostThread::init() failed to initialize _annotations");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  {
    std::lock_guard hold(slot->lock);
    slot->engine = engine.get();
  }
  annotationSlot_ = slot;
  annotations_ = engine;
  return ZTError::eNoError;
}

void CHostPlugin::annotationNotify() { raise([](IHostListener& l) { l.annotationRightClickEvent(); }); }

void CHostPlugin::handleEvent(ZTKeyboardEvent& event) {
  filterLocalKey(event.virtualKey, event.scanCode, event.flags, event.time, event.swallow);
}

void CHostPlugin::raise(const std::function<void(IHostListener&)>& event) {
  ZTGuard<ZTMutex> guard(&lock_);
  for (const auto& listener : listeners_) event(*listener);
}

ZTResult CHostPlugin::registerListener(const std::shared_ptr<IHostListener>& listener) {
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"CHostPlugin::registerListener()");
  if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&lock_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
  if (desktopKind_ != ZTDesktopKind::eUnknown) listener->desktopActivatedEvent(desktopKind_);
  listener->credentialProviderStatusEvent(scenario_);
  return ZTError::eNoError;
}

ZTResult CHostPlugin::unregisterListener(const std::shared_ptr<IHostListener>& listener) {
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"CHostPlugin::unregisterListener()");
  ZTGuard<ZTMutex> guard(&lock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  listeners_.erase(it);
  return ZTError::eNoError;
}

ZTResult CHostPlugin::startScreenCapture() {
  ztLog(ZTLogLevel::eDebug, nullptr, kHostCategory, u">>> %s", u"CHostPlugin::startScreenCapture()");
  ZTResult r = doStartScreenCapture();
  if (!r.isError()) {
    raise([](IHostListener& l) { l.startScreenCaptureEvent(); });
    return ZTError::eNoError;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"CHostPlugin::startScreenCapture() unable to start screen capture [%d]",
        r.getCode());
  r.appendResult(stopScreenCapture(), ZT_HERE);
  return r;
}

ZTResult CHostPlugin::doStartScreenCapture() {
  if (!session_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (capture_) return ZTError::eNoError;
  paused_ = false;
  capture_ = std::make_unique<CScreenCaptureThread>(this, compressionMode_, cacheTiles_, settings_.channel,
                                                    settings_.positionCacheSize, settings_.sharedCacheSize);
  if (!capture_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTResult r = capture_->init(session_, settings_.registryPath);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The watcher's screens capture every display, so none takes the display selector.
  if (const auto watcher = capture_->watcher()) watcher->addListener(this);
  rectHandler_->setRect(captureRect_.isEmpty() ? ZTPlatformUtils::getScreenRect(false) : captureRect_);
  if (cloakFilter_) cloakFilter_->setCloakingDevice(cloakingDevice_);
  if (cloakingDevice_) capture_->setCloakingDevice(cloakingDevice_);
  capture_->setAnnotationEngine(annotations_);
  capture_->setCaptureLocalCursor(captureLocalCursor_);
  capture_->setCaptureTransparency(captureTransparency_);
  capture_->setCaptureRect(captureRect_.isEmpty() ? ZTPlatformUtils::getScreenRect(false) : captureRect_);
  capture_->alwaysAskBeforeSendingScreenUpdates(alwaysAsk_);
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"CHostPlugin::doStartScreenCapture() transferring [%d] prePauses",
        prePauses_);
  for (; prePauses_ > 0; --prePauses_) capture_->pauseScreenCapture();
  paused_ = capture_->isPaused();
  r = capture_->start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  dispatcher_ = std::make_unique<MDispatcher>(session_, u"CHostPlugin");
  if (!dispatcher_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  r = dispatcher_->start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (contention_) {
    ZTResult started = contention_->start();
    if (started.isError()) started.logWarning(u"CHostPlugin::doStartScreenCapture() contention layer");
  }
  return ZTError::eNoError;
}

void CHostPlugin::selectController(int32_t participant) {
  raise([participant](IHostListener& l) { l.selectControllerEvent(participant); });
}

ZTResult CHostPlugin::setMouseDistanceThreshold(int32_t pixels) {
  if (!contention_) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  contention_->setMouseDistanceThreshold(pixels);
  return ZTError::eNoError;
}

// The capture thread's intruder question and the dispatcher's input take `_lock`: both threads
// are stopped and joined without it, so that neither waits on the stopping thread. `stopLock_`
// keeps two stops apart.
ZTResult CHostPlugin::stopScreenCapture() {
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"CHostPlugin::stopScreenCapture");
  if (contention_) contention_->stop();
  ZTGuard<ZTMutex> stopping(&stopLock_);
  ZTResult answer = ZTError::eNoError;
  if (!capture_) return answer;
  if (dispatcher_) {
    dispatcher_->stop();
    if (dispatcher_->isRunning().getCode() == ZTStatus::eYes) dispatcher_->joinElseTerminate2(10000, false, 1000);
  }
  if (beforeCaptureJoin_) beforeCaptureJoin_();
  keep(answer, capture_->terminate());
  ZTGuard<ZTMutex> guard(&lock_);
  capture_.reset();
  for (auto& [participant, channel] : channels_) {
    if (channel.stream && channel.stream->isOpen()) {
      ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"### DELETE ### input channel[%d] deleted", participant);
      keep(answer, channel.stream->close());
      if (dispatcher_) channel.stream->removeListener(*dispatcher_, this);
    }
    channel.input = channel.annotator = false;
  }
  channels_.clear();
  dispatcher_.reset();
  if (cloakingDevice_) cloakingDevice_->removeAllCloaks();
  if (annotations_) annotations_->setCaptureRect({});
  for (const auto& listener : listeners_) listener->stopScreenCaptureEvent();
  return answer;
}

ZTResult CHostPlugin::pauseScreenCapture() {
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"CHostPlugin::pauseScreenCapture() currently paused[%s]",
        channels::trueFalse(paused_));
  if (!capture_) {
    ++prePauses_;
    ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"### No capture thread yet: pre-pause counter[%d]", prePauses_);
    return ZTError::eNoError;
  }
  ZTResult r = capture_->pauseScreenCapture();
  paused_ = capture_->isPaused();
  raise([](IHostListener& l) { l.pauseScreenCaptureEvent(); });
  // Control goes back to the local user at the contention layer's next look.
  if (contention_) contention_->notifyLocalActivity();
  return r;
}

ZTResult CHostPlugin::resumeScreenCapture() {
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"CHostPlugin::resumeScreenCapture() currently paused[%s]",
        channels::trueFalse(paused_));
  if (!capture_) {
    if (--prePauses_ < 0) {
      ztLog(ZTLogLevel::eWarning, nullptr, kHostCategory, u"### resumeScreenCapture: prePauseCounter < 0 (bad)");
      prePauses_ = 0;
    }
    ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"### No capture thread: pause counter[%d]", prePauses_);
    return ZTError::eNoError;
  }
  ZTResult r = capture_->resumeScreenCapture();
  paused_ = capture_->isPaused();
  raise([](IHostListener& l) { l.resumeScreenCaptureEvent(); });
  return r;
}

ZTResult CHostPlugin::setCaptureRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const ZTRect rect{left, top, right, bottom};
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"CHostPlugin::setCaptureRect([%d,%d,%d,%d])", left, top, right,
        bottom);
  if (rect != captureRect_) {
    captureRect_ = rect;
    if (capture_) {
      ZTResult r = capture_->setCaptureRect(rect);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
    rectHandler_->setRect(rect);
  }
  if (annotations_) annotations_->setCaptureRect(rect);
  return ZTError::eNoError;
}

ZTResult CHostPlugin::getCaptureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
  left = captureRect_.left;
  top = captureRect_.top;
  right = captureRect_.right;
  bottom = captureRect_.bottom;
  return ZTError::eNoError;
}

ZTResult CHostPlugin::getCompressionMode(int32_t& mode) {
  mode = compressionMode_;
  return ZTError::eNoError;
}

ZTResult CHostPlugin::setCompressionMode(int32_t mode) {
  ztLog(ZTLogLevel::eDebug, nullptr, kHostCategory, u"%s %d", u"CHostPlugin::setCompressionMode()", mode);
  compressionMode_ = mode;
  return capture_ ? capture_->setCompressionMode(mode) : ZTResult(ZTError::eNoError);
}

ZTResult CHostPlugin::getCaptureLocalCursor(bool& on) {
  ztLog(ZTLogLevel::eDebug, nullptr, kHostCategory, u"CHostPlugin::getCaptureLocalCursor()");
  on = captureLocalCursor_;
  if (capture_) {
    ZTResult r = capture_->getCaptureLocalCursor(on);
    if (r.isError()) r.logWarning(u"CHostPlugin::getCaptureLocalCursor()");
  }
  return ZTError::eNoError;
}

ZTResult CHostPlugin::setCaptureLocalCursor(bool on) {
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory, u"CHostPlugin::setCaptureLocalCursor(%s)", channels::trueFalse(on));
  captureLocalCursor_ = on;
  return capture_ ? capture_->setCaptureLocalCursor(on) : ZTResult(ZTError::eNoError);
}

ZTResult CHostPlugin::getCaptureTransparency(bool& on) {
  on = captureTransparency_;
  if (capture_) {
    ZTResult r = capture_->getCaptureTransparency(on);
    if (r.isError()) r.logWarning(u"CHostPlugin::getCaptureTransparency()");
  }
  return ZTError::eNoError;
}

ZTResult CHostPlugin::setCaptureTransparency(bool on) {
  captureTransparency_ = on;
  if (capture_) {
    ZTResult r = capture_->setCaptureTransparency(on);
    if (r.isError()) r.logWarning(u"CHostPlugin::setCaptureTransparency()");
  }
  return ZTError::eNoError;
}

ZTResult CHostPlugin::setCacheTiles(bool on) {
  cacheTiles_ = on;
  return ZTError::eNoError;
}

ZTResult CHostPlugin::getCacheTiles(bool& on) {
  on = cacheTiles_;
  return ZTError::eNoError;
}

ZTResult CHostPlugin::alwaysAskBeforeSendingScreenUpdates(bool on) {
  ztLog(ZTLogLevel::eInfo, nullptr, kHostCategory,
        u"CHostPlugin::alwaysAskBeforeSendingScreenUpdates() currently=%s new=%s", channels::trueFalse(alwaysAsk_), channels::trueFalse(on));
  alwaysAsk_ = on;
  return capture_ ? capture_->alwaysAskBeforeSendingScreenUpdates(on) : ZTResult(ZTError::eNoError);
}

ZTResult CHostPlugin::sendReplyToRequestToTestScreenRectForIntruder(int32_t, bool intruder) {
  return capture_ ? capture_->answerScreenRectTest(intruder) : ZTResult(ZTError::eNoError);
}

void CHostPlugin::notifyRequestToTestScreenRectForIntruder() {
  raise([](IHostListener& l) { l.requestToTestScreenRectForIntruderEvent(); });
}

ZTResult CHostPlugin::setInactivityTimeout(int32_t seconds) {
  ZTGuard<ZTMutex> guard(&lock_);
  inactivityTimeout_ = seconds;
  return ZTError::eNoError;
}

ZTResult CHostPlugin::getInactivityTimeout(int32_t& seconds) {
  ZTGuard<ZTMutex> guard(&lock_);
  seconds = inactivityTimeout_;
  return ZTError::eNoError;
}

void CHostPlugin::notifyInactivity(int32_t idleSeconds) {
  if (idleSeconds == 0) {
    ZTGuard<ZTMutex> guard(&lock_);
    ztLog(ZTLogLevel::eDebug, nullptr, kHostCategory, u"Notifying recent input");
    for (const auto& listener : listeners_) listener->inactivityTimeoutEvent(0);
    return;
  }
  const int32_t annotationIdle = static_cast<int32_t>((clock_() - annotationTick_()) / 1000);
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (idleSeconds >= inactivityTimeout_ && annotationIdle >= inactivityTimeout_) {
      const int32_t idle = std::min(idleSeconds, annotationIdle);
      for (const auto& listener : listeners_) listener->inactivityTimeoutEvent(idle);
    } else if (annotationIdle < annotationIdle_) {
      ztLog(ZTLogLevel::eDebug, nullptr, kHostCategory, u"Notifying recent annotation input");
      for (const auto& listener : listeners_) listener->inactivityTimeoutEvent(0);
    }
  }
  annotationIdle_ = annotationIdle;
}

ZTResult CHostPlugin::getTimeSinceActivity(int32_t& seconds) {
  ZTGuard<ZTMutex> guard(&activityLock_);
  seconds = static_cast<int32_t>((clock_() - lastActivity_) / 1000);
  return ZTError::eNoError;
}

ZTResult CHostPlugin::logonUser(const ZTString& domain, const ZTString& user, const ZTString& password) {
  // Credentials are typed only into the logon screen: never into the user's own desktop.
  if (ZTDesktop::isWinlogonDesktopActive().getCode() != ZTStatus::eYes)
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTGuard<ZTMutex> guard(&logonDialogDetectionMutex_);
  ZTResult r = ZTLogonDesktop(*logonWindows_).injectPassword(domain, user, password);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CHostPlugin::setLocalAnnotationTool(int32_t tool) {
  if (!annotations_) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  annotations_->setLocalAnnotationTool(tool >= 1 && tool <= 4 ? tool : 0);
  return ZTError::eNoError;
}

int32_t CHostPlugin::getLocalAnnotationTool() const {
  return annotations_ ? annotations_->getLocalAnnotationTool() : 0;
}

void CHostPlugin::filterLocalKey(uint32_t virtualKey, uint32_t, uint32_t flags, uint32_t, bool& swallow) {
  if (contention_) contention_->notifyLocalActivity();
  const bool release = (flags & 0x80) != 0;
  if (escapeState_ < 0) escapeState_ = virtualKey == 27 && !release ? 1 : 0;
  if (virtualKey != 27 || getLocalAnnotationTool() == 0) return;
  if (!release) {
    escapeState_ = 1;
  } else if (escapeState_ == 1) {
    setLocalAnnotationTool(0);
    raise([](IHostListener& l) { l.annotationEscapePressedEvent(); });
    escapeState_ = 0;
  }
  swallow = true;
}

ZTResult CHostPlugin::setBlockRemoteKeyInput(bool on) {
  if (cloakFilter_) cloakFilter_->setBlockKeyboard(on);
  return ZTError::eNoError;
}

ZTResult CHostPlugin::addCloakInfo(const std::shared_ptr<ZTCloakList>& cloak, uint32_t& id) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!cloakingDevice_) {
    ztLog(ZTLogLevel::eWarning, nullptr, kHostCategory,
          u"CHostPlugin::addCloakInfo() Attempting to enable cloak >>NO cloaking device<<");
    return ZTError::eNoError;
  }
  return cloakingDevice_->addCloak(cloak, id);
}

ZTResult CHostPlugin::removeCloakInfo(uint32_t id) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!cloakingDevice_) {
    ztLog(ZTLogLevel::eWarning, nullptr, kHostCategory, u"CHostPlugin::removeCloakInfo() >>NO cloaking device<<");
    return ZTError::eNoError;
  }
  return cloakingDevice_->removeCloak(id);
}

ZTResult CHostPlugin::enableCloak(uint32_t id) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!cloakingDevice_) {
    ztLog(ZTLogLevel::eWarning, nullptr, kHostCategory, u"%s - Attempting to enable cloak >>NO cloaking device<<",
          u"CHostPlugin::enableCloak()");
    return ZTError::eNoError;
  }
  return cloakingDevice_->enableCloak(id);
}

ZTResult CHostPlugin::disableCloak(uint32_t id) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!cloakingDevice_) {
    ztLog(ZTLogLevel::eWarning, nullptr, kHostCategory, u"%s - Attempting to disable cloak >>NO cloaking device<<",
          u"CHostPlugin::disableCloak()");
    return ZTError::eNoError;
  }
  return cloakingDevice_->disableCloak(id);
}

ZTResult CHostPlugin::updateCloakInfo(uint32_t id, const std::shared_ptr<ZTCloakList>& cloak) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!cloakingDevice_) {
    ztLog(ZTLogLevel::eWarning, nullptr, kHostCategory, u"CHostPlugin::updateCloakInfo() >>NO cloaking device<<");
    return ZTError::eNoError;
  }
  return cloakingDevice_->updateCloak(id, cloak);
}

ZTResult CHostPlugin::moveCloak(uint32_t id, int32_t x, int32_t y) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!cloakingDevice_) {
    ztLog(ZTLogLevel::eWarning, nullptr, kHostCategory, u"%s - Attempting to move cloak >>NO cloaking device<<",
          u"CHostPlugin::moveCloak()");
    return ZTError::eNoError;
  }
  return cloakingDevice_->moveCloak(id, x, y);
}

// Ok whatever the platform answers: there is no secure attention sequence on an X session, and
// ZTDesktop answers that it is not implemented.
ZTResult CHostPlugin::sendCtrlAltDel() {
  ZTResult r = ZTDesktop::sendCtrlAltDel();
  if (r.isError()) r.logWarning(u"CHostPlugin::sendCtrlAltDel()");
  return ZTError::eNoError;
}

void CHostPlugin::startDesktopWatcher(ZTDesktopWatcherFacts facts) {
  if (watcher_ || !(facts.vistaOrLater || facts.localSystem)) return;
  watcher_ = std::make_unique<CDesktopWatcherThread>(this, std::move(facts));
  ZTResult r = watcher_->start();
  if (r.isError()) r.logWarning(u"CHostPlugin: the desktop watcher did not start");
}

void CHostPlugin::onDesktopActivated(int32_t kind) {
  {
    ZTGuard<ZTMutex> guard(&lock_);
    desktopKind_ = kind;
    for (const auto& listener : listeners_) listener->desktopActivatedEvent(kind);
  }
  ZTGuard<ZTMutex> guard(&monitorLock_);
  if (kind == ZTDesktopKind::eWinlogon) {
    if (monitor_ && monitor_->isRunning().getCode() == ZTStatus::eYes) return;
    monitor_ = std::make_unique<CWinlogonUsageScenarioMonitor>(this, monitorFacts_);
    ZTResult r = monitor_->start();
    if (r.isError()) r.logWarning(u"CHostPlugin: the logon-scenario monitor did not start");
    return;
  }
  if (monitor_) {
    monitor_->stop();
    monitor_->join(-1, false, false);
    monitor_.reset();
  }
  setLogonScenario(ZTLogonScenario::eNone);
}

void CHostPlugin::setLogonScenario(int32_t scenario) {
  ZTGuard<ZTMutex> guard(&lock_);
  scenario_ = scenario;
  for (const auto& listener : listeners_) listener->credentialProviderStatusEvent(scenario);
}

bool CHostPlugin::isLogonDialogShown() {
  return ZTLogonDesktop(*logonWindows_).isLogonDialogShown().getCode() == ZTStatus::eYes;
}

bool CHostPlugin::isWelcomeScreenShown() {
  return ZTLogonDesktop(*logonWindows_).isWelcomeScreenShown().getCode() == ZTStatus::eYes;
}

int32_t CHostPlugin::desktopKind() {
  ZTGuard<ZTMutex> guard(&lock_);
  return desktopKind_;
}

int32_t CHostPlugin::logonScenario() {
  ZTGuard<ZTMutex> guard(&lock_);
  return scenario_;
}

bool CHostPlugin::logonMonitorRuns() {
  ZTGuard<ZTMutex> guard(&monitorLock_);
  return monitor_ && monitor_->isRunning().getCode() == ZTStatus::eYes;
}
