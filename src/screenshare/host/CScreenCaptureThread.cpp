#include "screenshare/host/CScreenCaptureThread.h"

#include "screenshare/annotation/ZTAnnotationEngine.h"
#include "capture/image/ZTPlatformUtils.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "codecs/smpc/ZTImageCompressorSMPC.h"
#include "processes/logging/LogStatDb.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/registry/ZTClearEntry.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

constexpr const char16_t* kCaptureCategory = channels::kLogCategory;
constexpr const char16_t* kClass = u"CScreenCaptureThread";
constexpr int32_t kIdleMs = 50;


// Displays of 8 bits or fewer always run as mode 0 with quantized tiles.
int32_t effectiveModeFor(int32_t mode, int32_t bitsPerPixel) { return bitsPerPixel <= 8 ? 0 : mode; }

const char16_t* silentSpan(uint32_t seconds) {
  const uint32_t cut = seconds / 15 * 15;
  if (cut >= 120) return u"over two minutes";
  if (cut >= 60) return u"one to two minutes";
  if (cut >= 30) return u"thirty to sixty seconds";
  if (cut >= 15) return u"fifteen to thirty seconds";
  return nullptr;
}

}  // namespace

CScreenCaptureThread::CScreenCaptureThread(IScreenCaptureOwner* owner, int32_t mode, bool cacheTiles, int32_t channel,
                                           int32_t positionCacheSize, int32_t sharedCacheSize)
    : ZTThread(u"CScreenCaptureThread", 3),
      owner_(owner),
      tiled_(kTileWidth, kTileHeight),
      cacheTiles_(cacheTiles),
      channel_(channel),
      positionCacheSize_(positionCacheSize > 0 ? static_cast<size_t>(positionCacheSize) : 0),
      sharedCacheSize_(sharedCacheSize > 0 ? static_cast<size_t>(sharedCacheSize) : 0),
      requestedMode_(mode),
      currentMode_(mode),
      effectiveMode_(mode),
      createdTick_(ztGetTickCount()),
      updateMutex_(u"CScreenCaptureThread::updateMutex"),
      appShrMutex_(u"CScreenCaptureThread::appShrMutex"),
      appShrEvent_(u"CScreenCaptureThread::appShrEvent", 1) {
  ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"%s compression mode=%d, cache tiles=%d", kClass, mode,
        cacheTiles ? 1 : 0);
}

CScreenCaptureThread::~CScreenCaptureThread() {
  ZTResult r = terminate();
  if (r.isError()) r.logWarning(u"CScreenCaptureThread::~CScreenCaptureThread() terminate");
  if (watcher_) {
    uint32_t record[10] = {};
    if (!watcher_->getCaptureStats(record).isError()) {
      int32_t values[10];
      for (int i = 0; i < 10; ++i) values[i] = static_cast<int32_t>(record[i]);
      logStatDb(1, 112, values, 10);
    }
  }
  watcher_.reset();
  logStatistics_();
}

void CScreenCaptureThread::logStatistics_() {
  if (tiles_ > 0) {
    const double n = tiles_;
    const double quantized = quantizations_ > 0 ? quantizeUs_ / 1e6 / quantizations_ : 0.0;
    ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory,
          u"#### CScreenCaptureThread() performance stats:\n\t\t\t\t\t\t\ttiles shipped [%d]\n\t\t\t\t\t\t\ttime "
          u"per tile [%f]\n\t\t\t\t\t\t\tcompression   [%f]\n\t\t\t\t\t\t\tquantizer     [%f]",
          tiles_, tileUs_ / 1e6 / n, compressUs_ / 1e6 / n, quantized);
  } else if (const char16_t* span = silentSpan((ztGetTickCount() - createdTick_) / 1000)) {
    ztLog(ZTLogLevel::eError, nullptr, kCaptureCategory, u"Reliability metrics: Host sent no tiles for %s", span);
  }
  if (hits_ + misses_ > 0)
    ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"%s : The cache hit ratio is %.2f", kClass,
          static_cast<double>(hits_) / (hits_ + misses_));
}

ZTResult CScreenCaptureThread::createImageCompressor_() {
  ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"%s compression mode=%d", kClass, currentMode_);
  std::shared_ptr<ZTImageCompressor> made;
  switch (currentMode_) {
    case 0:
    case 1: made = std::make_shared<ZTImageCompressorMPC>(); break;
    case 3: made = std::make_shared<ZTImageCompressorSMPC>(); break;
    default:
      ztLog(ZTLogLevel::eWarning, nullptr, kCaptureCategory, u"%s ### UNKNOWN compressor [%d] ###", kClass, currentMode_);
      return ztErrorAt(ZTError::eBadFormat, ZT_HERE);
  }
  if (!made) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  compressor_ = std::move(made);
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::init(const std::shared_ptr<comm::mcapi::IMSession>& session,
                                    const ZTString& registryPath) {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  if (!session) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = factory_.setSession(session);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = ZTScreenWatcherGeneric::create(watcher_);
  if (!r.isError()) r = watcher_->construct({requestedRect_});
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = createImageCompressor_();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  rectPending_ = false;
  session_ = session;
  int32_t self = 0;
  r = session_->getParticipantId(self);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (session_->isMChannelCreated({self, channel_}).getCode() == ZTStatus::eYes) {
    r = session_->getMCastChannelRoot(channel_, root_);
  } else {
    comm::mcapi::IdSet groups;
    groups.insert(2);
    r = session_->createMCastChannelRoot(channel_, 1, 0, false, groups, root_);
  }
  if (!r.isError() && !root_) r = ZTError::eUnexpected;
  if (!r.isError() && root_->isActivated().getCode() != ZTStatus::eYes) r = root_->activate();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTClearEntry entry(registryPath, 1, 0);
  ZTString value;
  if (!entry.readString(u"CacheTiles", value, u"").isError() && value == ZTString(u"false")) {
    ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"%s -- Disabling tile caching", kClass);
    cacheTiles_ = false;
  }
  monitor_ = std::make_unique<ZTProcessorUsageMonitorWin32>();
  if (!monitor_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::run() {
  if (!watcher_ || !root_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  bool finished = false;
  ZTResult r = ZTError::eNoError;
  while (!finished && !r.isError()) r = round(finished);
  if (r.isError()) {
    r.logError(u"CScreenCaptureThread::run()");
    return ztResultAt(r, ZT_HERE);
  }
  return r;
}

ZTResult CScreenCaptureThread::applyRequests_() {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  if (rectPending_) {
    ZTResult r = watcher_->setRequestedCaptureRect(requestedRect_);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    rectPending_ = false;
    capturing_ = true;
  }
  if (requestedMode_ != currentMode_) {
    currentMode_ = requestedMode_;
    effectiveMode_ = effectiveModeFor(currentMode_, ZTPlatformUtils::getDisplayBitsPerPixel());
    ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"%s requested[%d] actual[%d]", kClass, currentMode_, effectiveMode_);
    ZTResult r = createImageCompressor_();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    watcher_->requestSoftUpdate();
  }
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::round(bool& finished) {
  finished = false;
  if (!watcher_ || !root_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!monitorReady_) {
    monitorReady_ = true;
    ZTResult m = monitor_ ? monitor_->init(0.3, 0.25) : ZTResult(ZTError::eNotInitialized);
    if (m.isError()) m.logWarning(u"CScreenCaptureThread: processor monitor");
  }
  if (stop_) return finished = true, ZTError::eNoError;
  if (isPaused()) {
    // Polled, so that a pause never waits for a change that may not come.
    if (++pausePolls_ % 1000 == 1)
      ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"CScreenCaptureThread::doRun() PAUSED [%f]",
            pausePolls_ * kIdleMs / 1000.0);
    ZTSleep(kIdleMs);
    return ZTError::eNoError;
  }
  if (pausePolls_ > 0) {
    ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"CScreenCaptureThread::doRun() RESUMED after [%f] aborted[%s]",
          pausePolls_ * kIdleMs / 1000.0, channels::trueFalse(stop_));
    pausePolls_ = 0;
  }
  ZTResult r = applyRequests_();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!capturing_) {
    ZTSleep(kIdleMs);
    return ZTError::eNoError;
  }
  ZTScreenWatcherGeneric::DisplayOut display;
  ZTScreenWatcherGeneric::ChangeOut change;
  ZTScreenWatcherGeneric::CursorOut cursor;
  r = watcher_->waitForChange(display, change, cursor);
  if (r.isError() && r.getCode() != ZTError::eUserCanceled) return ztResultAt(r, ZT_HERE);
  if (stop_) return finished = true, ZTError::eNoError;
  if (isPaused()) {
    ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"### Post waitForChange: Paused=true display[%p] screen[%p]",
          display.get(), change.get());
    if (display || change) watcher_->requestHardUpdate(false);
    return ZTError::eNoError;
  }
  if (display) {
    if (display->rect.isEmpty()) {
      ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"### CScreenCaptureThread ### displayInfo capture rect is empty");
      ZTGuard<ZTMutex> guard(&updateMutex_);
      capturing_ = false;
      return ZTError::eNoError;
    }
    r = takeDisplay_(display);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  r = update_(display, change, cursor);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (stop_) return ZTError::eNoError;
  watcher_->signalChangeComplete(change);
  if (thumbnailPending_) {
    r = thumbnailStep_(change);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (monitor_) {
    monitor_->update();
    monitor_->throttle();
  }
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::takeDisplay_(const std::shared_ptr<ZTDisplayInfo>& display) {
  if (annotation_) annotation_->setDisplayBPP(display->bitsPerPixel);
  if (auto thumbnails = thumbnails_.lock()) thumbnails->setSourceSize(display->rect.width(), display->rect.height());
  effectiveMode_ = effectiveModeFor(currentMode_, display->bitsPerPixel);
  // The SMPC coder takes 32-bit tiles only: 15, 16 and 24-bit displays are widened while tiling.
  tiled_.setTrueColorTiles(effectiveMode_ == 3);
  ZTResult r = tiled_.setDisplayInfo(display);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (effectiveMode_ == 0) {
    r = quantizer_.updateColorInfo(display->colorInfo);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    display->bitsPerPixel = 8;
    display->colorInfo = ZTColorInfo::create256ColorPalette();
  }
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::terminate() {
  if (terminated_) return ZTError::eNoError;
  terminated_ = true;
  {
    // A question waiting for its answer ends now, unanswered.
    ZTGuard<ZTMutex> guard(&appShrMutex_);
    stop_ = true;
    appShrEvent_.set();
  }
  if (!session_ || !root_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult result = ZTError::eNoError;
  auto keep = [&result](const ZTResult& r) {
    if (r.isError() && !result.isError()) result = r;
  };
  if (watcher_) watcher_->interrupt();
  if (isRunning().getCode() == ZTStatus::eYes) keep(joinElseTerminate2(20000, false, 1000));
  for (auto& slot : slots_) slot.reset();
  grid_.clear();
  cache_.clear();
  keep(factory_.destroyReleasedPackets());
  keep(root_->deactivate());
  keep(session_->destroyMChannel(root_));
  root_.reset();
  return result.isError() ? ztResultAt(result, ZT_HERE) : result;
}

ZTResult CScreenCaptureThread::setCaptureRect(const ZTRect& rect) {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  requestedRect_ = rect;
  rectPending_ = true;
  if (watcher_) watcher_->interrupt();
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::setCompressionMode(int32_t mode) {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"%s -- requested[%d] current[%d]", kClass, mode, currentMode_);
  requestedMode_ = mode;
  if (watcher_) watcher_->interrupt();
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::pauseScreenCapture() {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"CScreenCaptureThread::pauseScreenCapture() PRE: paused[%s] counter[%d]",
        channels::trueFalse(paused_), pauseCounter_);
  ++pauseCounter_;
  if (!paused_) {
    if (watcher_) watcher_->interrupt();
    paused_ = true;
  }
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::resumeScreenCapture() {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"CScreenCaptureThread::resumeScreenCapture() PRE paused[%s] counter[%d]",
        channels::trueFalse(paused_), pauseCounter_);
  if (!paused_) {
    ztLog(ZTLogLevel::eWarning, nullptr, kCaptureCategory, u"### CScreenCaptureThread::resumeScreenCapture() NOT PAUSED ###");
    return ZTError::eSomeError;
  }
  if (--pauseCounter_ < 0) {
    ztLog(ZTLogLevel::eWarning, nullptr, kCaptureCategory, u"CScreenCaptureThread::resumeScreenCapture() bad counter value[%d]",
          pauseCounter_);
    pauseCounter_ = 0;
  }
  if (pauseCounter_ == 0) paused_ = false;
  return ZTError::eNoError;
}

bool CScreenCaptureThread::isPaused() {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  return paused_;
}

ZTResult CScreenCaptureThread::alwaysAskBeforeSendingScreenUpdates(bool on) {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, kCaptureCategory, u"CScreenCaptureThread::alwaysAskBeforeSendingScreenUpdates() currently=%s new=%s",
        channels::trueFalse(alwaysAsk_), channels::trueFalse(on));
  alwaysAsk_ = on;
  previousAnswer_ = true;
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::answerScreenRectTest(bool intruder) {
  ZTGuard<ZTMutex> guard(&appShrMutex_);
  answer_ = !intruder;
  return appShrEvent_.set();
}

ZTResult CScreenCaptureThread::recordRoundTripTime(int32_t participant, uint64_t stamp) {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  roundTrips_[participant] = static_cast<int64_t>(stamp);
  roundTripChanged_ = true;
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::setCaptureLocalCursor(bool on) {
  ZTGuard<ZTMutex> guard(&updateMutex_);
  if (!watcher_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  watcher_->setCaptureCursor(on);
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::getCaptureLocalCursor(bool& on) {
  if (!watcher_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  on = watcher_->getCaptureCursor();
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::setCaptureTransparency(bool on) {
  return watcher_ ? watcher_->setCaptureTransparency(on) : ZTResult(ZTError::eNoError);
}

ZTResult CScreenCaptureThread::getCaptureTransparency(bool& on) {
  if (!watcher_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  on = watcher_->getCaptureTransparency();
  return ZTError::eNoError;
}

ZTResult CScreenCaptureThread::setCloakingDevice(const std::shared_ptr<ZTCloakingDevice>& device) {
  if (!device) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  if (!watcher_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  watcher_->setCloakingDevice(device);
  return ZTError::eNoError;
}
