/*
 * Keeps one locked copy of the session's screen-sharing state, fed by commands and by the viewer's
 * events, and turns changes into notifications. Setters store under the lock and raise their event
 * after releasing it, so a listener can read the new value back without deadlock. State changes go
 * through setState, which works out from the old and new state whether a viewing or presenting
 * role began or ended. A playback command leads to state 7, viewerConfigured starts the viewer,
 * and the first screen moves the state on to 9 or 10. The viewer must have been found by
 * initialize before that, and shutdownScreenSharing lets it go again.
 */
#include "customerui/session/CScreenSharingUI.h"

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr const char16_t* kViewPlugin = u"View";

// Merges a failure into the first failure seen.
void keepFirstFailure(ZTResult& first, const ZTResult& next) {
  if (!first.isError() && next.isError()) first = next;
}

}  // namespace

// The sink is kept as a plain pointer and not owned, so it has to outlive this object. A null sink
// is accepted: the calls that need it then return eNotInitialized.
CScreenSharingUI::CScreenSharingUI(IUIEventSink* sink, customerui::PluginLookup lookup)
    : CFeatureNotificationSource(u"CScreenSharingUI"), sink_(sink), lookup_(std::move(lookup)) {}

CScreenSharingUI::~CScreenSharingUI() = default;

ZTResult CScreenSharingUI::setLocalParticipantId(int32_t id) {
  ZTGuard<ZTMutex> guard(&lock());
  localId_ = id;
  return ZTError::eNoError;
}

// Stores the ids and flags under the lock, then changes the state after it, because setState takes
// the same lock. An unknown or absent kind still leaves its presenter and requester ids stored
// before the error is returned.
ZTResult CScreenSharingUI::updateScreenSharingState(const ZTContainer& record) {
  int32_t kind = 0;
  bool presenter = false;
  {
    ZTGuard<ZTMutex> guard(&lock());
    lastRecord_ = record;
    int32_t value = 0;
    if (!record.getInt32(u"Presenter", value).isError()) presenterId_ = value;
    if (!record.getInt32(u"Requester", value).isError()) requesterId_ = value;
    record.getInt32(u"State", kind);
    // Must follow the update of presenterId_, so that the role is judged by this record's
    // presenter and not the previous one.
    presenter = localPresenterLocked();
    int32_t publisher = 0;
    switch (kind) {
      case 3: sharingOffered_ = true; sharingGranted_ = false; requestFlag_ = 1; break;
      case 4: requestFlag_ = 1; break;
      case 5:
        sharingOffered_ = true;
        sharingGranted_ = true;
        if (!presenter) requestFlag_ = 0;
        break;
      // The request flag comes back for a non-presenting customer only if the publisher named in
      // the record is the current presenter. With presenter 7 and local id 4, publisher 7 sets it
      // and publisher 9 leaves it as it was.
      case 8:
        if (!presenter && !record.getInt32(u"Publisher", publisher).isError() && publisher == presenterId_)
          requestFlag_ = 1;
        break;
      default: break;
    }
  }
  switch (kind) {
    case 1: case 2: case 3: case 4: setState(kind); break;
    // Record kinds and states part ways from here on. With local id 4, kind 5 naming presenter 4
    // gives state 10 and naming presenter 7 gives state 9; kind 6 becomes state 8 and kind 8
    // becomes state 6.
    case 5: case 7: setState(presenter ? 10 : 9); break;
    case 6: setState(8); break;
    case 8: setState(6); break;
    default: return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  }
  return ZTError::eNoError;
}

// Starts nothing in the viewer itself. The presenter is stored before state 7 is announced, since
// viewerConfigured refuses to run while the presenter id is 0.
ZTResult CScreenSharingUI::startScreenPlayback(int32_t presenter) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    presenterId_ = presenter;
  }
  setState(7);
  return ZTError::eNoError;
}

ZTResult CScreenSharingUI::setController(int32_t id) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    if (controllerId_ == id) return ZTError::eNoError;
    controllerId_ = id;
  }
  return controllerChange_.notify();
}

ZTResult CScreenSharingUI::updateHostPreferences(int32_t mask) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    if (hostPreferences_ == mask) return ZTError::eNoError;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - 0x%X", u"CScreenSharingUI::updateHostPreferences()", mask);
    hostPreferences_ = mask;
  }
  // Host and view preferences share this one event, so a listener has to read both masks to learn
  // which changed.
  return preferencesChange_.notify();
}

ZTResult CScreenSharingUI::updateViewPreferences(int32_t mask) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    if (viewPreferences_ == mask) return ZTError::eNoError;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - 0x%X", u"CScreenSharingUI::updateViewPreferences()", mask);
    viewPreferences_ = mask;
  }
  return preferencesChange_.notify();
}

ZTResult CScreenSharingUI::requestScreenSharing(int32_t viewIndex) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    // Remembered for initialize, which uses it to pick the viewer plug-in; a later change does not
    // affect a viewer already found.
    viewIndex_ = viewIndex;
  }
  setState(5);
  // Raised even when the state was 5 already, so a repeated request is still heard although
  // setState stays silent.
  return request_.notify();
}

// Takes the viewer out of the member under the lock, so a second call finds none and returns
// without error. The remaining steps run on the local copy, each one even if an earlier one
// failed, and the first failure is what the caller gets.
ZTResult CScreenSharingUI::shutdownScreenSharing() {
  std::shared_ptr<IView> viewer;
  int32_t state = 0;
  {
    ZTGuard<ZTMutex> guard(&lock());
    viewer = std::move(viewer_);
    viewer_.reset();
    state = state_;
  }
  if (!viewer) return ZTError::eNoError;
  ZTResult r;
  if (state >= 7 && state <= 9) {
    keepFirstFailure(r, viewer->stopSendingInput());
    keepFirstFailure(r, viewer->stopScreenPlayback());
  }
  // Builds a pointer to the listener base that shares ownership with this object, equal to the one
  // initialize registered. It needs the object to be held by a shared_ptr already.
  keepFirstFailure(r, viewer->unregisterListener(std::shared_ptr<IViewListener>(shared_from_this(), this)));
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CScreenSharingUI::initialize() {
  ZTGuard<ZTMutex> guard(&lock());
  if (viewer_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - already initialized", u"CScreenSharingUI::initialize()");
    return ZTError::eNoError;
  }
  std::shared_ptr<IView> viewer;
  // Indexes below 1 all become -1: a stored 0 looks up -1, a stored 3 looks up 3.
  const int32_t index = viewIndex_ < 1 ? -1 : viewIndex_;
  ZTResult r = customerui::findFeatureInterface(lookup_, kViewPlugin, index, kViewInterfaceId, viewer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  viewer_ = viewer;
  r = viewer->registerListener(std::shared_ptr<IViewListener>(shared_from_this(), this));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  viewer->setScaleMode(1);
  viewer->setThumbnailsEnabled(true);
  viewer->setThumbnailHeight(200);
  viewer->setThumbnailMinUpdateInterval(500);
  return ZTError::eNoError;
}

int32_t CScreenSharingUI::getState() const {
  ZTGuard<ZTMutex> guard(&lock());
  return state_;
}

int32_t CScreenSharingUI::getCursor() const {
  ZTGuard<ZTMutex> guard(&lock());
  return cursor_;
}

// The returned pointer shares ownership, so a caller can go on using the viewer even if
// shutdownScreenSharing drops the member meanwhile.
std::shared_ptr<IView> CScreenSharingUI::getView() const {
  ZTGuard<ZTMutex> guard(&lock());
  return viewer_;
}

int32_t CScreenSharingUI::getThumbnailEpoch() const {
  ZTGuard<ZTMutex> guard(&lock());
  return thumbnailEpoch_;
}

ZTResult CScreenSharingUI::menuAction6005() {
  if (!sink_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  const ZTResult r = sink_->viewMenuAction(0);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CScreenSharingUI::menuAction6006() {
  if (!sink_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  const ZTResult r = sink_->viewMenuAction(1);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// Gives the parameterless sink commands one shared null check; the member pointer selects which
// one is called.
ZTResult CScreenSharingUI::sinkCall(ZTResult (IUIEventSink::*call)()) {
  if (!sink_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  return (sink_->*call)();
}

ZTResult CScreenSharingUI::stopScreenSharing() { return sinkCall(&IUIEventSink::stopScreenSharingEvent); }

ZTResult CScreenSharingUI::pauseScreenSharing() { return sinkCall(&IUIEventSink::pauseScreenSharingEvent); }

ZTResult CScreenSharingUI::resumeScreenSharing() { return sinkCall(&IUIEventSink::resumeScreenSharingEvent); }

ZTResult CScreenSharingUI::startAnnotating(int32_t tool) {
  ZTResult r;
  switch (tool) {
    case 0: case 1: case 2: setCursor(tool); break;
    case 4: setCursor(3); break;
    default: r = ztErrorAt(ZTError::eBadIndex, ZT_HERE); break;
  }
  const ZTResult sent = sink_ ? sink_->startAnnotatingEvent(tool) : ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  // A bad tool takes precedence over a sink failure: tool 3 returns eBadIndex whatever the sink
  // answers.
  keepFirstFailure(r, sent);
  return r;
}

ZTResult CScreenSharingUI::stopAnnotating() {
  // The cursor goes back to 0 before the sink is asked, so this happens even if the sink is null
  // or fails.
  setCursor(0);
  return sinkCall(&IUIEventSink::stopAnnotatingEvent);
}

ZTResult CScreenSharingUI::clearAnnotations() { return sinkCall(&IUIEventSink::clearAnnotationsEvent); }

ZTResult CScreenSharingUI::viewerConfigured() {
  std::shared_ptr<IView> viewer;
  int32_t presenter = 0;
  {
    ZTGuard<ZTMutex> guard(&lock());
    viewer = viewer_;
    presenter = presenterId_;
  }
  if (!viewer || presenter == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult r = viewer->startScreenPlayback(presenter);
  if (!r.isError()) r = viewer->startSendingInput();
  return r;
}

// 115 percent is stored as 1.155: times 100 that truncates to 115, whereas plain 1.15 can come out
// just below 115 and truncate to 114. The value is also why a first call with mode 1 and 100
// percent is not taken as unchanged, as 1.005 differs from the initial 1.0.
ZTResult CScreenSharingUI::setScaleMode(int32_t mode, int32_t percent) {
  // The half percent keeps a later truncation to whole percents exact.
  const double scale = percent / 100.0 + 0.005;
  std::shared_ptr<IView> viewer;
  {
    ZTGuard<ZTMutex> guard(&lock());
    if (mode == scaleMode_ && scale == scale_) return ZTError::eNoError;
    scaleMode_ = mode;
    scale_ = scale;
    // Below state 7 the choice is only remembered: the viewer is not told and no display update is
    // raised.
    if (state_ >= 7) viewer = viewer_;
  }
  if (!viewer) return ZTError::eNoError;
  if (mode == 3 || mode == 4) viewer->setScale(scale);
  else viewer->setScaleMode(mode == 0 ? 0 : 1);
  // Lets the viewer apply the new transform before the windows repaint.
  ZTSleep(100);
  displayUpdate_.notify();
  return ZTError::eNoError;
}

int32_t CScreenSharingUI::getScaleMode() const {
  ZTGuard<ZTMutex> guard(&lock());
  return scaleMode_;
}

// In mode 1 the viewer determines the scale, so it is asked, outside the lock. If there is no
// viewer or it fails, the stored scale is returned.
double CScreenSharingUI::getScale() const {
  std::shared_ptr<IView> viewer;
  double scale = 1.0;
  {
    ZTGuard<ZTMutex> guard(&lock());
    scale = scale_;
    if (scaleMode_ == 1) viewer = viewer_;
  }
  double viewed = scale;
  if (viewer && !viewer->getScale(viewed).isError()) return viewed;
  return scale;
}

float CScreenSharingUI::getAspectRatio() const {
  ZTGuard<ZTMutex> guard(&lock());
  // Until a display size has arrived the height is 0; 1.0 avoids the division. A 1920 by 1080
  // display gives about 1.78.
  if (remoteHeight_ == 0) return 1.0f;
  return static_cast<float>(remoteWidth_) / static_cast<float>(remoteHeight_);
}

void CScreenSharingUI::getAdjacentFocusState(ZTContainer& out) const {
  ZTGuard<ZTMutex> guard(&lock());
  out = adjacentFocusRecord_;
}

void CScreenSharingUI::getMiniMapParameters(ZTContainer& out) const {
  ZTGuard<ZTMutex> guard(&lock());
  out = miniMapRecord_;
}

int32_t CScreenSharingUI::getHostPreferences() const {
  ZTGuard<ZTMutex> guard(&lock());
  return hostPreferences_;
}

int32_t CScreenSharingUI::getViewPreferences() const {
  ZTGuard<ZTMutex> guard(&lock());
  return viewPreferences_;
}

int32_t CScreenSharingUI::getController() const {
  ZTGuard<ZTMutex> guard(&lock());
  return controllerId_;
}

int32_t CScreenSharingUI::getLocalParticipantId() const {
  ZTGuard<ZTMutex> guard(&lock());
  return localId_;
}

bool CScreenSharingUI::isLocalController() const {
  ZTGuard<ZTMutex> guard(&lock());
  return localId_ == controllerId_;
}

bool CScreenSharingUI::isLocalPresenter() const {
  ZTGuard<ZTMutex> guard(&lock());
  return localPresenterLocked();
}

void CScreenSharingUI::getRemoteSize(int32_t& width, int32_t& height) const {
  ZTGuard<ZTMutex> guard(&lock());
  width = remoteWidth_;
  height = remoteHeight_;
}

bool CScreenSharingUI::isSharingGranted() const {
  ZTGuard<ZTMutex> guard(&lock());
  return sharingOffered_ && sharingGranted_;
}

bool CScreenSharingUI::getRequestFlag() const {
  ZTGuard<ZTMutex> guard(&lock());
  return requestFlag_ == 1;
}

ZTResult CScreenSharingUI::useFocusRect(int32_t monitor, bool first, bool second, bool third) {
  const std::shared_ptr<IView> viewer = getView();
  if (viewer) viewer->useFocusRect(monitor, first, second, third);
  return ZTError::eNoError;
}

void CScreenSharingUI::setState(int32_t next) {
  Event* first = nullptr;
  Event* second = nullptr;
  {
    ZTGuard<ZTMutex> guard(&lock());
    const int32_t old = state_;
    // Setting the same state again raises nothing, neither a role event nor the general
    // notification.
    if (next == old) return;
    // State 8 does not record which role was paused, so the ids decide. For a viewing customer, 9
    // to 8 raises no role event and 8 to 6 then raises viewingEnded_.
    if (old == 8 && next != 9 && next != 10) first = localPresenterLocked() ? &presentingEnded_ : &viewingEnded_;
    else if (old == 9 && next != 8) first = &viewingEnded_;
    else if (old == 10 && next != 8) first = &presentingEnded_;
    else if (next == 9 && old != 8) first = &viewingStarted_;
    // Kept apart from the chain above because one change can both end and begin a role: 9 to 10
    // raises viewingEnded_ and then presentingStarted_.
    if (next == 10 && old != 8) second = &presentingStarted_;
    state_ = next;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - state change: %d", u"CScreenSharingUI::setState()", next);
  }
  // Raised after the lock, in the order they happen: the old role ends before the new begins.
  if (first) first->notify();
  if (second) second->notify();
  notify();
}

void CScreenSharingUI::setCursor(int32_t cursor) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    if (cursor_ == cursor) return;
    cursor_ = cursor;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - cursor change: %d", u"CScreenSharingUI::setCursor()", cursor);
  }
  // The same notification as for a state change, so listeners must read both state and cursor.
  notify();
}

ZTResult CScreenSharingUI::displayChangeEvent(const ZTContainer& display) {
  {
    // Width and height change under one lock, so getRemoteSize and getAspectRatio do not see a new
    // width with an old height.
    ZTGuard<ZTMutex> guard(&lock());
    display.getInt32(u"DisplayBPP", remoteBpp_);
    display.getInt32(u"DisplaySizeX", remoteWidth_);
    display.getInt32(u"DisplaySizeY", remoteHeight_);
  }
  displayUpdate_.notify();
  return ZTError::eNoError;
}

ZTResult CScreenSharingUI::firstScreenReadyEvent() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"CScreenSharingUI::firstScreenReadyEvent()");
  bool waiting = false;
  bool presenter = false;
  {
    ZTGuard<ZTMutex> guard(&lock());
    waiting = state_ == 7;
    presenter = localPresenterLocked();
  }
  // Only state 7 is waiting for this event; in any other state, such as paused, a first screen
  // refreshes the display without changing the state.
  if (waiting) setState(presenter ? 10 : 9);
  displayUpdate_.notify();
  notify();
  return ZTError::eNoError;
}

ZTResult CScreenSharingUI::newThumbnailEvent(int32_t epoch) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    thumbnailEpoch_ = epoch;
  }
  thumbnailReady_.notify();
  return ZTError::eNoError;
}

ZTResult CScreenSharingUI::adjacentFocusStateEvent(const ZTContainer& state) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    // An identical record is dropped here, whereas the mini-map handler below notifies on every
    // call.
    if (adjacentFocusRecord_.compare(state) == 0) return ZTError::eNoError;
    adjacentFocusRecord_ = state;
  }
  adjacentFocus_.notify();
  return ZTError::eNoError;
}

ZTResult CScreenSharingUI::minimapParameterChangeEvent(const ZTContainer& parameters) {
  {
    ZTGuard<ZTMutex> guard(&lock());
    miniMapRecord_ = parameters;
  }
  miniMap_.notify();
  return ZTError::eNoError;
}
