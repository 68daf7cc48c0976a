// CHostPlugin: the screen-sharing host. Session control gives it the session, starts and stops
// screen capture, sets capture options and admits participants as inputters (who may control
// mouse and keyboard) or annotators (who may draw on the screen). It owns the capture thread while
// capture runs, one input stream per admitted participant and the chain through which remote
// input reaches the desktop, and tells its listeners when capture starts, stops, pauses and
// resumes.
//
// Remote input is checked against the rights of its sender: key and plain mouse events need the
// inputter right, annotation commands and annotation mouse events the annotator right.
//
// Threads: operations arrive on call threads, input on the dispatcher thread, the intruder
// question on the capture thread. `_lock` serialises listener registration, raised events, the
// stopping of capture and the input-channel map.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "pal/desktop/PalInputInjector.h"
#include "runtime/sync/ZTMutex.h"
#include "screenshare/annotation/ZTAnnotationEngine.h"
#include "screenshare/channels/MDispatcher.h"
#include "screenshare/channels/MUnicastStreamLeaf.h"
#include "capture/cloak/ZTCloakingDevice.h"
#include "capture/input/ZTKeyboardHookWin32.h"
#include "capture/screen/ZTScreenWatcherGeneric.h"
#include "capture/thumbnail/ZTScreenThumbnailCache.h"
#include "screenshare/host/CDlgRecognizer.h"
#include "screenshare/host/CHostThreads.h"
#include "screenshare/host/CScreenCaptureThread.h"
#include "screenshare/host/IHost.h"
#include "screenshare/host/ZTInputContentionHandler.h"
#include "screenshare/host/ZTInputPlaybackCloak.h"
#include "screenshare/host/ZTInputPlaybackRect.h"
#include "screenshare/host/ZTInputPlaybackWin32.h"
#include "screenshare/host/ZTKeyboard.h"

class CHostPlugin : public IScreenCaptureOwner,
                    public IUnicastStreamLeafListener,
                    public IZTInputContentionListener,
                    public IPluginThreadOwner,
                    public IDesktopWatcherOwner,
                    public ILogonScenarioOwner,
                    public IZTKeyboardListener,
                    public IZTAnnotationEngineListener,
                    public IZTCaptureRectListener {
 public:
  // The creator's values, handed unchanged to each capture thread.
  struct Settings {
    int32_t channel = 15;
    int32_t positionCacheSize = 16;
    int32_t sharedCacheSize = 1024;
    ZTString registryPath;
    // The X display whose real keys the key filter sees; empty: none is watched.
    std::string keyboardDisplay;
    // Annotations are drawn on the X display `annotationDisplay` (empty: $DISPLAY) when set;
    // otherwise the engine keeps its bookkeeping and draws nothing.
    bool drawAnnotations = false;
    std::string annotationDisplay;
    // Pen, stamp and highlighter cursors, the two spotlight cursors, the highlighter bitmap.
    ZTAnnotationEngine::Configuration annotation{3078, 3079, 3080, 573, 572, 714};
  };

  CHostPlugin(Settings settings, std::shared_ptr<pal::desktop::InputInjector> injector,
              std::shared_ptr<ZTKeyboard> keyboard);
  ~CHostPlugin() override;

  ZTResult setChannelOffset(int32_t offset, int32_t participant);
  ZTResult setCaptureRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  ZTResult getCaptureRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
  ZTResult getCompressionMode(int32_t& mode);
  ZTResult setCompressionMode(int32_t mode);
  ZTResult getCaptureLocalCursor(bool& on);
  ZTResult setCaptureLocalCursor(bool on);
  ZTResult getCaptureTransparency(bool& on);
  ZTResult setCaptureTransparency(bool on);
  ZTResult setCacheTiles(bool on);
  ZTResult getCacheTiles(bool& on);
  ZTResult alwaysAskBeforeSendingScreenUpdates(bool on);
  ZTResult sendReplyToRequestToTestScreenRectForIntruder(int32_t unused, bool intruder);
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t participant);
  ZTResult startScreenCapture();
  ZTResult stopScreenCapture();
  ZTResult pauseScreenCapture();
  ZTResult resumeScreenCapture();
  ZTResult addInputter(int32_t participant);
  ZTResult removeInputter(int32_t participant);
  ZTResult addAnnotator(int32_t participant, int32_t colour, const ZTString& name);
  ZTResult removeAnnotator(int32_t participant);
  ZTResult setInactivityTimeout(int32_t seconds);
  ZTResult getInactivityTimeout(int32_t& seconds);
  ZTResult logonUser(const ZTString& domain, const ZTString& user, const ZTString& password);
  ZTResult registerListener(const std::shared_ptr<IHostListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IHostListener>& listener);
  // Whole seconds since remote input was last taken.
  ZTResult getTimeSinceActivity(int32_t& seconds);

  // One input message of `participant`: its events, in order, down the input chain.
  void handleRecvInputEvent(int32_t participant, const ZTMemBlock& packet);
  void packetReceived(int32_t sender, const ZTMemBlockPtr& payload) override;
  void notifyRequestToTestScreenRectForIntruder() override;
  ZTResult setMouseDistanceThreshold(int32_t pixels);
  ZTResult setBlockRemoteKeyInput(bool on);
  // The local annotation tool (0 none, 1 pen, 2 highlighter, 3 spotlight, 4 stamp; others 0);
  // unexpected (2020) before the plug-in thread made the annotation engine.
  ZTResult setLocalAnnotationTool(int32_t tool);
  int32_t getLocalAnnotationTool() const;
  // Every real local key: local activity for the contention layer; Escape while a tool is
  // selected is swallowed and deselects the tool at its release.
  void filterLocalKey(uint32_t virtualKey, uint32_t scanCode, uint32_t flags, uint32_t time, bool& swallow);
  // Where logon credentials are typed; a platform without a logon desktop has none.
  void setLogonWindows(std::shared_ptr<IZTLogonWindows> windows) { logonWindows_ = std::move(windows); }
  ZTResult addCloakInfo(const std::shared_ptr<ZTCloakList>& cloak, uint32_t& id);
  ZTResult removeCloakInfo(uint32_t id);
  ZTResult enableCloak(uint32_t id);
  ZTResult disableCloak(uint32_t id);
  ZTResult updateCloakInfo(uint32_t id, const std::shared_ptr<ZTCloakList>& cloak);
  ZTResult moveCloak(uint32_t id, int32_t x, int32_t y);
  ZTResult sendCtrlAltDel() override;
  // Thumbnails: through the attached thumbnail cache, unexpected (2020) without one.
  ZTResult setUseThumbnailCache(bool on);
  ZTResult setThumbnailMaxSize(int32_t size);
  // The colour fills what the thumbnail does not cover.
  ZTResult setThumbnailSize(int32_t width, int32_t height, uint32_t colour = 0);
  ZTResult setThumbnailMinUpdateInterval(int32_t ms);
  ZTResult getThumbnail(int32_t& epoch, std::shared_ptr<ZTImage>& image);
  ZTResult purgeThumbnails(int32_t epoch);
  ZTResult getMostRecentThumbnailEpochID(int32_t& epoch);
  // For tests: nothing in the host attaches a cache.
  void attachThumbnailCache(const std::shared_ptr<ZTScreenThumbnailCache>& cache) { thumbnails_ = cache; }
  // Annotations, through the engine: unexpected (2020) without one.
  ZTResult eraseAnnotations(int32_t participant);
  ZTResult restoreAnnotations();
  ZTResult initLocalAnnotator(int32_t participant, int32_t colour, const ZTString& name, uint64_t window);
  // The local user's idle seconds (0: recent input), from the component that measures them.
  void notifyInactivity(int32_t idleSeconds);
  // Where the tick of the last annotation input is read; until set, none came after construction.
  void setAnnotationInputTick(std::function<uint32_t()> tick) { annotationTick_ = std::move(tick); }

  // Starts the desktop watcher (only on Windows Vista or later, or as LocalSystem).
  void startDesktopWatcher(ZTDesktopWatcherFacts facts);
  void setLogonMonitorFacts(ZTLogonMonitorFacts facts) { monitorFacts_ = facts; }
  void onDesktopActivated(int32_t kind) override;
  void setLogonScenario(int32_t scenario) override;
  ZTMutex& logonDialogDetectionMutex() override { return logonDialogDetectionMutex_; }
  bool isLogonDialogShown() override;
  bool isWelcomeScreenShown() override;
  ZTResult initHostThread() override;
  void term() override;
  void handleEvent(ZTKeyboardEvent& event) override;
  // The local user's right click while annotating.
  void annotationNotify() override;

  // The contention layer's listener: the local user is the local participant.
  bool canSelectController(int32_t) override { return true; }
  void selectController(int32_t participant) override;
  int32_t getLocalController() override { return participant_; }

  // The screen watcher's rectangle (on the capture thread): remote mouse positions follow it.
  void handleCaptureRect(const ZTRect& rect) override;
  // Switches desktop composition, where the desktop has it on and it can be switched.
  static void enableComposition(bool on);

  // For tests.
  const Settings& settings() const { return settings_; }
  CScreenCaptureThread* captureThread() const { return capture_.get(); }
  int32_t prePauseCount() const { return prePauses_; }
  bool hasInputChannel(int32_t participant);
  int32_t desktopKind();
  int32_t logonScenario();
  bool logonMonitorRuns();
  bool hasInputChain() const { return playback_ != nullptr; }
  const std::shared_ptr<ZTAnnotationEngine>& annotationEngine() const { return annotations_; }
  // The clock starts as the moment of the last activity.
  void setActivityClock(std::function<uint32_t()> clock) {
    clock_ = std::move(clock);
    lastActivity_ = clock_();
  }
  ZTInputContentionHandler* contention() const { return contention_.get(); }
  // Run by stopScreenCapture just before it ends the capture thread.
  void setBeforeCaptureJoin(std::function<void()> hook) { beforeCaptureJoin_ = std::move(hook); }
  // The clock of the contention layer made by the next setSession.
  void setContentionClock(std::function<uint32_t()> clock) { contentionClock_ = std::move(clock); }

 private:
  enum Action { eAnnotator = 0, eInputter = 1, eRecreate = 2 };
  struct AnnotationSlot {
    std::mutex lock;
    ZTAnnotationEngine* engine = nullptr;
  };
  struct InputChannel {
    std::unique_ptr<MUnicastStreamLeaf> stream;
    int64_t enableTime = 0;
    bool input = false;
    bool annotator = false;
  };

  ZTResult doStartScreenCapture();
  ZTResult makeAnnotationEngine_();
  ZTResult openInputChannel_(int32_t participant, Action action);
  ZTResult closeInputChannel_(int32_t participant, Action action);
  ZTResult createStream_(int32_t participant);
  void dropStream_(InputChannel& channel);
  bool allowed_(int32_t participant, const ZTInputEvent& event, uint64_t time);
  void raise(const std::function<void(IHostListener&)>& event);

  Settings settings_;
  std::shared_ptr<comm::mcapi::IMSession> session_;
  int32_t participant_ = 0;
  std::unique_ptr<MDispatcher> dispatcher_;
  std::unique_ptr<CScreenCaptureThread> capture_;
  bool captureLocalCursor_ = false;
  int32_t compressionMode_ = 1;
  bool cacheTiles_ = true;
  bool captureTransparency_ = false;
  bool alwaysAsk_ = false;
  ZTRect captureRect_;
  bool paused_ = false;
  int32_t prePauses_ = 0;
  std::shared_ptr<pal::desktop::InputInjector> injector_;
  std::shared_ptr<ZTKeyboard> keyboard_;
  std::shared_ptr<ZTInputPlaybackRect> rectHandler_;
  std::shared_ptr<ZTInputPlaybackCloak> cloakFilter_;
  std::shared_ptr<ZTCloakingDevice> cloakingDevice_;
  std::shared_ptr<ZTDisplaySelector> displaySelector_;
  std::shared_ptr<ZTAnnotationEngine> annotations_;
  std::shared_ptr<AnnotationSlot> annotationSlot_;
  std::shared_ptr<ZTInputContentionHandler> contention_;
  std::function<uint32_t()> contentionClock_;
  std::shared_ptr<ZTInputPlaybackWin32> playback_;
  std::unordered_map<int32_t, InputChannel> channels_;
  std::unordered_map<int32_t, int32_t> offsets_;
  int32_t inactivityTimeout_ = 10;
  int32_t annotationIdle_ = 0;
  std::function<uint32_t()> annotationTick_;
  std::function<uint32_t()> clock_;
  ZTMutex activityLock_{u"ZTActivityMonitor<HostPlugin>"};
  uint32_t lastActivity_ = 0;
  int32_t activityCount_ = 0;
  ZTMutex lock_{u"CHostPlugin::_lock"};
  ZTMutex stopLock_{u"CHostPlugin::_stopLock"};
  std::function<void()> beforeCaptureJoin_;
  ZTMutex logonDialogDetectionMutex_{u"CHostPlugin::_logonDialogDetectionMutex"};
  std::vector<std::shared_ptr<IHostListener>> listeners_;
  int32_t escapeState_ = -1;  // -1 until the filter first runs, then 1 while a press is remembered
  std::shared_ptr<IZTLogonWindows> logonWindows_ = std::make_shared<ZTNoLogonWindows>();
  int32_t desktopKind_ = ZTDesktopKind::eDefault;
  int32_t scenario_ = ZTLogonScenario::eNone;
  std::shared_ptr<CPluginThread> pluginThread_;
  std::unique_ptr<CDesktopWatcherThread> watcher_;
  ZTLogonMonitorFacts monitorFacts_ = ZTLogonMonitorFacts::fromSystem();
  ZTMutex monitorLock_{u"CHostPlugin::_monitorLock"};
  std::unique_ptr<CWinlogonUsageScenarioMonitor> monitor_;
  bool keyFilterAdded_ = false;
  std::weak_ptr<ZTScreenThumbnailCache> thumbnails_;
};
