/*
 * Hosts the live remote screen in a child window and covers it with state panels while there is
 * nothing to view. The session and screen-sharing models raise events, and the handlers for them
 * reread the model state, attach or detach the view, and end in updateStateVisuals. A view comes
 * in two steps: configureScreenSharing gives it a window and rectangle at sharing state 7, then
 * the viewing-started event makes it current through setView, which also builds the input link.
 * Window messages run the other way, through filterMessage, to the arrows, the mini-map and that
 * link. Panels, spinner and placeholder all follow from the two state numbers.
 */
#include "customerui/viewer/ViewerCanvas.h"

#include <algorithm>

#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/viewer/ViewerInputLink.h"
#include "customerui/viewer/ViewerSpinner.h"
#include "customerui/viewer/ViewerStates.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDrop.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiMenuResource.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "screenshare/viewer/IView.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

// Extended window style bits. kAcceptFiles is set at creation, and onSessionUIUpdate then turns it
// on and off with the session.
constexpr uint32_t kAcceptFiles = 0x00000010u, kNoParentNotify = 0x00000004u, kControlParent = 0x00010000u;

void log(int32_t level, const char16_t* format, const char16_t* where) { ztLog(level, nullptr, nullptr, format, where); }

}  // namespace

ViewerCanvas::ViewerCanvas() = default;

// The listeners carry a plain pointer to this canvas, so they are taken off their sources before
// the members their handlers use are released.
ViewerCanvas::~ViewerCanvas() {
  info_.hide();
  for (auto& [source, observer] : observers_) source->removeListener(observer);
  if (host_ && thumbnailObserver_) host_->removeThumbnailObserver(thumbnailObserver_);
  // The link goes first, then the sink it feeds, then the view behind the sink, so input has no
  // way into a half-released chain.
  link_.reset();
  inputSink_.reset();
  miniMap_.reset();
  view_.reset();
  arrows_.reset();
  // The window may already be gone, since a parent destroys its children with itself; it is
  // destroyed here only if it still exists.
  const bool gone = !getHwnd() || !pal::isWindow(getHwnd());
  if (!gone) pal::destroyWindow(getHwnd());
  for (StateImage& image : images_) pal::deleteObject(image.bitmap);
  // A font handle is still 0 if onCreate did not get as far as making it.
  for (pal::FontHandle f : {large_, medium_, small_})
    if (f) pal::deleteObject(f);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - canvas destroyed: %s", u"ViewerCanvas::~ViewerCanvas()", u"true");
}

// Fails if either the window or its spinner child cannot be created. The info popup is not a
// condition for success.
bool ViewerCanvas::createCanvas(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect) {
  uilib::WindowCreateParams params;
  params.module = module;
  params.parent = parent;
  params.exStyle = kControlParent | kAcceptFiles | kNoParentNotify;
  params.style = WS_CHILD_ | WS_VISIBLE_ | WS_CLIPSIBLINGS_ | WS_CLIPCHILDREN_ | WS_TABSTOP_;
  params.x = rect.left;
  params.y = rect.top;
  params.width = rect.width();
  params.height = rect.height();
  params.className = kClassName;
  params.menuOrId = kControlId;
  if (!create(params)) {
    ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eUnexpected, ZT_HERE), ZT_HERE);
    return false;
  }
  if (!spinnerControl_.create(getHwnd())) {
    ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eUnexpected, ZT_HERE), ZT_HERE);
    return false;
  }
  viewerspinner::addFrames(spinnerControl_);
  spinnerControl_.setPainter(&spinnerBackdrop_);
  spinnerControl_.setVisible(false);
  // The popup is placed in screen coordinates, so the canvas point (10, 0) is converted first. The
  // result of init is not checked here; handleMiniMapParamChange asks isInitialised before it
  // shows the popup.
  pal::Point at{10, 0};
  pal::clientToScreen(getHwnd(), at);
  // Owned by the top-level window: the window system shows owned popups of top-level windows only.
  info_.init(module, getRootParent(getHwnd()) ? getRootParent(getHwnd()) : getHwnd(), at.x, at.y, 215);
  return true;
}

// Reports failure unless all three fonts were made; the destructor frees whichever exist.
bool ViewerCanvas::onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) {
  BaseWindow::onCreate(window, args);
  large_ = uilib::createUIFont(-24, 300);
  medium_ = uilib::createUIFont(-14, 400);
  small_ = uilib::createUIFont(-11, 400);
  return large_ && medium_ && small_;
}

// Can be called again: an existing manager is kept and set up anew. The callbacks read link_,
// host_ and the model states when they run, not now, so a host or view set later is still taken
// into account.
bool ViewerCanvas::initMultiMonitorNavigation() {
  if (!arrows_) arrows_ = std::make_shared<MultiMonArrowManager>();
  if (!arrows_) return false;
  arrows_->init(getModule());
  arrows_->setCanvas(
      getHwnd(), [this](int32_t focus) { useFocusRect(focus, true, true, false); },
      [this] { return link_ != nullptr && viewsRemoteScreen(); }, [this] { return host_ && host_->frameFlag(); });
  return true;
}

// The map keeps the bare pointer and showPanel dereferences it, so a panel must stay alive while
// the canvas can still switch panels. A second registration under the same id replaces the first.
void ViewerCanvas::registerPanel(int32_t id, uilib::Panel* panel) {
  if (id == 0 || !panel) return;
  panels_[id] = panel;
}

// The bitmap belongs to the canvas from here on and is deleted in the destructor. Without a module
// of its own the canvas loads from the string library's module.
void ViewerCanvas::registerStateImage(uint32_t resourceId, int32_t key) {
  const pal::BitmapHandle bitmap = pal::loadBitmapResource(getModule() ? getModule() : ZTString::getInstance(), resourceId, 0, 0);
  if (!bitmap) return;
  StateImage image{bitmap, key, 0, 0};
  pal::BitmapInfo info;
  if (pal::getBitmapInfo(bitmap, info)) {
    image.width = info.width;
    image.height = info.height;
  } else {
    // An image whose size cannot be read is still stored, as 0 by 0, so the destructor finds its
    // bitmap and frees it.
    log(ZTLogLevel::eWarning, u"%s - Invalid DIB", u"ViewerCanvas::registerStateImage()");
  }
  images_.push_back(image);
}

// A source is noted only when it accepted the listener, so the destructor removes just the
// registrations that took effect.
void ViewerCanvas::observe(uilib::CNotificationSource& source, ZTResult (ViewerCanvas::*member)(void*)) {
  auto observer = std::make_shared<uilib::ZTMemberListener<ViewerCanvas>>(this, member);
  if (source.addListener(observer).isError()) return;
  observers_.emplace_back(&source, observer);
}

void ViewerCanvas::setSessionUI(std::shared_ptr<CSessionUI> session) {
  session_ = std::move(session);
  if (session_) observe(*session_, &ViewerCanvas::onSessionUIUpdate);
}

void ViewerCanvas::setScreenSharingUI(std::shared_ptr<CScreenSharingUI> ui) {
  // Setting the same model again must stop here, or each event would get a second listener and run
  // its handler twice.
  if (ui == ui_) return;
  ui_ = std::move(ui);
  if (!ui_) return;
  observe(*ui_, &ViewerCanvas::onScreenSharingUpdate);
  observe(ui_->screenSharingRequestEvent(), &ViewerCanvas::onScreenSharingRequest);
  observe(ui_->displayUpdateEvent(), &ViewerCanvas::onDisplayUpdate);
  observe(ui_->thumbnailReadyEvent(), &ViewerCanvas::onThumbnailReady);
  observe(ui_->preferencesChangeEvent(), &ViewerCanvas::onPreferencesChange);
  observe(ui_->viewingStartedEvent(), &ViewerCanvas::onStartPlayback);
  observe(ui_->viewingEndedEvent(), &ViewerCanvas::onStopPlayback);
  observe(ui_->adjacentFocusEvent(), &ViewerCanvas::onAdjacentFocus);
  observe(ui_->miniMapEvent(), &ViewerCanvas::onMiniMapChange);
  // The model may already be past its first states, so its present state is applied at once
  // instead of waiting for the next event. At state 7 this configures the view immediately.
  onScreenSharingUpdate();
}

// ---- states ----

int32_t ViewerCanvas::sessionState() const { return session_ ? session_->getState() : -1; }
bool ViewerCanvas::expertJoined() const { return session_ && session_->isExpertJoinedState(); }
// True for states 17 to 24: 16 and 25 are both outside, and so is the -1 that stands for no
// session.
bool ViewerCanvas::activeSession() const {
  const int32_t s = sessionState();
  return s > 16 && s <= 24;
}

// Wider than viewsRemoteScreen: sharing states from 7 up count, not just 9. Session state 23 is
// ruled out by name because it lies inside the active range.
bool ViewerCanvas::isPlaying() const {
  return ui_ && ui_->getState() >= 7 && activeSession() && expertJoined() && sessionState() != 23;
}

bool ViewerCanvas::viewsRemoteScreen() const {
  return ui_ && ui_->getState() == 9 && expertJoined() && sessionState() != 23;
}

int32_t ViewerCanvas::stateKey() const {
  return viewerstates::stateKey(expertJoined(), sessionState(), ui_ ? ui_->getState() : 0, 0, false);
}

// Once the expert has joined, the sharing state decides the text; before that the session state
// does. State 21 has a single text, whatever the kind. Without a host the text is empty.
ZTString ViewerCanvas::stateText(int32_t kind) const {
  if (!host_) return ZTString(u"");
  if (expertJoined()) return host_->screenSharingStateText(ui_ ? ui_->getState() : 0, kind);
  if (sessionState() == 21) return host_->unattendedStateText();
  return host_->sessionStateText(sessionState(), kind);
}

// ---- the models' events ----

ZTResult ViewerCanvas::onScreenSharingUpdate(void*) {
  if (ui_ && ui_->getState() == 7) configureScreenSharing();
  updateStateVisuals();
  ZTString text;
  // With an empty second text the format leaves a blank at the end, which trimRight removes:
  // "Waiting" and "" give "Waiting", not "Waiting ".
  text.format(u"%s %s", stateText(1).c_str(), stateText(2).c_str());
  text.trimRight();
  pal::setWindowText(getHwnd(), text.c_str());
  redraw();
  return ZTError::eNoError;
}

// Each early exit below leaves configured_ false, so the next sharing update at state 7 tries
// again. The view gets its window and rectangle here but is not stored in view_; onStartPlayback
// relies on view_ being empty to know that playback has yet to start.
void ViewerCanvas::configureScreenSharing() {
  if (configured_) {
    log(ZTLogLevel::eInfo, u"%s - already configured.", u"ViewerCanvas::configureScreenSharing()");
    return;
  }
  log(ZTLogLevel::eInfo, u"%s - Initializing Screen Sharing GUI", u"ViewerCanvas::configureScreenSharing()");
  if (!getHwnd()) return log(ZTLogLevel::eError, u"%s - unable to configure Screen Sharing Canvas", u"ViewerCanvas::configureScreenSharing()");
  if (!ui_)
    return log(ZTLogLevel::eError, u"%s - Unable to config screen sharing, invalid context.",
               u"ViewerCanvas::configureScreenSharing()");
  const std::shared_ptr<IView> view = ui_->getView();
  if (!view)
    return log(ZTLogLevel::eError, u"%s - unable to configure Screen Sharing Canvas (missing viewer plugin)",
               u"ViewerCanvas::configureScreenSharing()");
  if (!session_ || !session_->isConnected())
    return log(ZTLogLevel::eInfo, u"%s - called when participant has not joined.. skip config.",
               u"ViewerCanvas::configureScreenSharing()");
  setView(nullptr);
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  // A canvas without area, such as 0 by 0 before its first layout, gives the view a 1 by 1
  // rectangle instead of an empty one.
  view->setDisplayRect(c.width() > 0 && c.height() > 0 ? ZTRect(c.left, c.top, c.right, c.bottom) : ZTRect(0, 0, 1, 1));
  view->setDisplayContext(static_cast<int32_t>(getHwnd()));
  // Set before the model is told, so that an update raised from within viewerConfigured would find
  // the work done and not configure a second time.
  configured_ = true;
  const ZTResult r = ui_->viewerConfigured();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

// Swaps the current view together with all that hangs on it: mini-map source, input link and input
// sink. A null view detaches, and passing the current view changes nothing.
void ViewerCanvas::setView(std::shared_ptr<IView> view) {
  if (view == view_) return;
  if (view_) {
    // Sent, not posted: filterMessage runs before this returns, while the old link and view are
    // still in place, so the link is offered the release message before its view loses the window.
    pal::sendMessage(getHwnd(), kReleaseTracking, 0, 0);
    view_->setDisplayContext(0);
  }
  view_ = std::move(view);
  mapViewer_->setView(view_);
  // Built on the first change of view and then kept. If attaching fails it is dropped, and the
  // next change of view tries again.
  if (!miniMap_) {
    miniMap_ = std::make_shared<uilib::ZTMiniNavMap>();
    miniMap_->setEnabled(true);
    if (miniMap_->attach(getHwnd(), mapViewer_).isError()) {
      log(ZTLogLevel::eError, u"%s", u"ViewerCanvas::setView() failed to allocate _miniNav");
      miniMap_.reset();
    }
  }
  // Every change of view gets a new link, also a change to none. Without a view the link stays
  // uninitialised, which is why filterMessage checks view_ as well as link_.
  link_ = linkFactory_ ? linkFactory_() : nullptr;
  inputSink_.reset();
  if (view_) {
    view_->setDisplayContext(static_cast<int32_t>(getHwnd()));
    inputSink_ = std::make_shared<ViewInputSink>(view_);
    if (link_) link_->initialize(inputSink_, getHwnd(), nullptr);
  }
  redraw();
}

// Expects ui_ to be set; onStartPlayback checks it before calling.
void ViewerCanvas::startScreenPlayback() {
  log(ZTLogLevel::eInfo, u"%s - starting Screen Sharing", u"ViewerCanvas::startScreenPlayback()");
  const std::shared_ptr<IView> view = ui_->getView();
  if (!view)
    return log(ZTLogLevel::eError, u"%s - unable to configure Screen Sharing Canvas (missing viewer plugin)",
               u"ViewerCanvas::startScreenPlayback()");
  if (!activeSession()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - starting playback in wrong session state: %d",
          u"ViewerCanvas::startScreenPlayback()", sessionState());
    return;
  }
  // Playback can begin without a configuration pass. The model is then told that the viewer is
  // configured and the start goes on.
  if (!configured_) {
    log(ZTLogLevel::eWarning, u"%s - starting playback, before configuring viewer canvas, continuing.",
        u"ViewerCanvas::startScreenPlayback()");
    setView(nullptr);
    ui_->viewerConfigured();
    configured_ = true;
  }
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  view->setDisplayRect(ZTRect(c.left, c.top, c.right, c.bottom));
  setView(view);
  // Must follow setView: the link is new and the view has just changed, so neither has been given
  // the preferences yet.
  applyPreferences();
  if (host_) {
    // One listener object is kept across starts, so stopScreenPlayback can hand the host the same
    // one to remove.
    if (!thumbnailObserver_)
      thumbnailObserver_ = std::make_shared<uilib::ZTMemberListener<ViewerCanvas>>(this, &ViewerCanvas::fetchThumbnail);
    host_->addThumbnailObserver(thumbnailObserver_);
    // Takes the keyboard only if the canvas's top-level window is already in front, so playback
    // starting in the background does not move the focus.
    if (host_->acceptsHostState() && pal::foregroundWindow() == getRootParent(getHwnd())) focus();
  }
  // Cleared once used, so that the next sharing update at state 7 configures again.
  configured_ = false;
}

void ViewerCanvas::stopScreenPlayback() {
  log(ZTLogLevel::eInfo, u"%s - stopping Screen Sharing", u"ViewerCanvas::stopScreenPlayback()");
  setView(nullptr);
  if (host_ && thumbnailObserver_) host_->removeThumbnailObserver(thumbnailObserver_);
  configured_ = false;
}

ZTResult ViewerCanvas::onStartPlayback(void*) {
  if (!ui_) {
    log(ZTLogLevel::eError, u"%s - screen-sharing UI is not initialized", u"ViewerCanvas::onStartPlayback()");
    return ZTError::eNotInitialized;
  }
  // A repeated start event with a view in place keeps that view and just refreshes arrows and
  // visuals.
  if (!view_) startScreenPlayback();
  if (arrows_) arrows_->resume();
  updateStateVisuals();
  redraw();
  return ZTError::eNoError;
}

ZTResult ViewerCanvas::onStopPlayback(void*) {
  if (!ui_) {
    log(ZTLogLevel::eError, u"%s - screen-sharing UI is not initialized", u"ViewerCanvas::onStopPlayback()");
    return ZTError::eNotInitialized;
  }
  ui_->clearAnnotations();
  ui_->stopAnnotating();
  stopScreenPlayback();
  if (arrows_) arrows_->hideAll();
  updateStateVisuals();
  redraw();
  return ZTError::eNoError;
}

ZTResult ViewerCanvas::onSessionUIUpdate(void*) {
  const int32_t s = sessionState();
  const int32_t shared = ui_ ? ui_->getState() : 0;
  // With no session, or in session state 25 or 26, sharing states 9 and 10 no longer fit. Playback
  // is stopped here without waiting for the viewing-ended event, which detaches the view and
  // releases mouse tracking.
  if ((!session_ || s == 25 || s == 26) && (shared == 9 || shared == 10)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          s == 25 ? u"%s - Screen sharing in wrong state - Forcing input capture cleanup due to session timed out state"
                  : u"%s - Screen sharing in wrong state - Forcing input capture cleanup due to participant-left state",
          u"ViewerCanvas::onSessionUIUpdate()");
    stopScreenPlayback();
  }
  const uint32_t ex = pal::windowExStyle(getHwnd());
  // File drops are accepted only in an active session. The style is written back only when the bit
  // really changes.
  const uint32_t wanted = activeSession() ? (ex | kAcceptFiles) : (ex & ~kAcceptFiles);
  if (wanted != ex) pal::setWindowExStyle(getHwnd(), wanted);
  updateStateVisuals();
  redraw();
  return ZTError::eNoError;
}

ZTResult ViewerCanvas::onScreenSharingRequest(void*) { return ui_ ? ui_->initialize() : ZTResult(ZTError::eNotInitialized); }

ZTResult ViewerCanvas::onDisplayUpdate(void*) {
  // Sent, so in scale mode 2 the parent has dealt with the notice before the size label is
  // updated.
  if (ui_ && ui_->getScaleMode() == 2) pal::sendMessage(pal::getParent(getHwnd()), kDisplayNotice, 0, 0);
  if (host_) host_->updateSizeLabel();
  redraw();
  return ZTError::eNoError;
}

ZTResult ViewerCanvas::onThumbnailReady(void*) {
  // Only notes the number of the newest thumbnail; the image itself is fetched later by
  // fetchThumbnail, on the host's thumbnail notification.
  if (ui_) epochSeen_ = ui_->getThumbnailEpoch();
  return ZTError::eNoError;
}

ZTResult ViewerCanvas::onPreferencesChange(void*) {
  applyPreferences();
  return ZTError::eNoError;
}

ZTResult ViewerCanvas::fetchThumbnail(void*) {
  // Fetches each epoch once. With 5 seen and 4 drawn it goes on and sets drawn to 5; the next call
  // finds 5 and 5 and returns. An epoch that arrives while the remote screen is not on view stays
  // pending.
  if (epochSeen_ == epochDrawn_ || !ui_ || !view_ || !viewsRemoteScreen()) return ZTError::eNoError;
  // Marked before the fetch, so a failed epoch is not asked for again; the previous image stays
  // until a newer epoch arrives.
  epochDrawn_ = epochSeen_;
  std::shared_ptr<ZTImage> image;
  const ZTResult r = view_->getThumbnail(epochSeen_, image);
  if (!r.isError() && image) {
    remoteThumbnail_ = image;
    thumbnails_.setThumbnail(std::move(image));
  }
  return r;
}

ZTResult ViewerCanvas::onAdjacentFocus(void*) {
  if (!ui_) {
    log(ZTLogLevel::eError, u"%s - screen-sharing UI is not initialized", u"ViewerCanvas::onAdjacentFocus()");
    return ZTError::eNotInitialized;
  }
  ZTContainer state;
  ui_->getAdjacentFocusState(state);
  if (arrows_) arrows_->update(state);
  return ZTError::eNoError;
}

ZTResult ViewerCanvas::onMiniMapChange(void*) {
  if (!ui_) {
    log(ZTLogLevel::eError, u"%s - screen-sharing UI is not initialized", u"ViewerCanvas::onMiniMapChange()");
    return ZTError::eNotInitialized;
  }
  ZTContainer record;
  ui_->getMiniMapParameters(record);
  handleMiniMapParamChange(record);
  return ZTError::eNoError;
}

// Replaces the whole display list, so a record without rectangles empties it. The popup is shown
// only if it was initialised, there are at least two displays and it is not already up.
void ViewerCanvas::handleMiniMapParamChange(const ZTContainer& record) {
  std::vector<ZTContainer> rects;
  record.getContainerArray(u"displayRects", rects);
  displays_.clear();
  for (const ZTContainer& r : rects) {
    pal::Rect d;
    r.getInt32(u"left", d.left);
    r.getInt32(u"top", d.top);
    r.getInt32(u"right", d.right);
    r.getInt32(u"bottom", d.bottom);
    displays_.push_back(d);
  }
  info_.setDisplays(displays_);
  if (miniMap_) miniMap_->setSrcRects(displays_);
  const char16_t* where = u"ViewerCanvas::handleMiniMapParamChange()";
  if (!info_.isInitialised()) return log(ZTLogLevel::eInfo, u"%s - multi monitor info window not inited.", where);
  if (!info_.isMultiMonitor()) return log(ZTLogLevel::eInfo, u"%s - remote is not multi monitor.", where);
  if (info_.isShown()) return log(ZTLogLevel::eInfo, u"%s - multi monitor info window has already been shown.", where);
  // Placed before it is shown, so it does not appear first at its old position and then jump.
  centerInfoWindow();
  info_.show();
}

// A mask of 40 (8 + 32) turns both preferences on; without a model the mask is 0 and both are off.
// The key setting is stored even when there is no link to receive it.
void ViewerCanvas::applyPreferences() {
  const int32_t mask = ui_ ? ui_->getViewPreferences() : 0;
  passSystemKeys_ = (mask & 8) != 0;
  if (link_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - PassSystemKeys: %s", u"ViewerCanvas::applyPreferences()",
          passSystemKeys_ ? u"true" : u"false");
    link_->setPassSystemKeys(passSystemKeys_);
  }
  if (view_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - ShowRemoteCursor: %s", u"ViewerCanvas::applyPreferences()",
          (mask & 32) ? u"true" : u"false");
    view_->setRemoteCursorType((mask & 32) ? 1 : 0);
  }
}

// Derives spinner, panel, placeholder and cursor afresh from the two state numbers, so it can be
// called after any event and in any order.
void ViewerCanvas::updateStateVisuals() {
  const int32_t s = sessionState();
  const int32_t shared = ui_ ? ui_->getState() : 0;
  bool panelsByState = true;
  if (s < 0) {
    spinner_ = false;
  } else if (s == 0 || s == 1 || s == 14 || s == 23) {
    spinner_ = true;
  } else if (s == 17) {
    // In session state 17 the sharing state decides: 1, 2, 5 and 7 spin, while 9 does not. No
    // state panel is shown, which leaves the canvas free for the remote screen.
    spinner_ = shared == 1 || shared == 2 || shared == 5 || shared == 7;
    panelsByState = false;
    // The flag keeps later updates in state 17 from posting the notice again. It is posted, so the
    // parent handles it after this update has finished.
    if (!readyPosted_) pal::postWindowMessage(pal::getParent(getHwnd()), kReadyNotice, 0, 0);
    readyPosted_ = true;
  } else {
    spinner_ = false;
  }
  // Sharing state 10 overrides the session's choice except in session states 23, 25 and 26. In
  // session state 1, for example, the spinner chosen above is switched off again and panel 24
  // takes the place of the usual one.
  if (shared == 10 && s != 23 && s != 25 && s != 26) spinner_ = false;
  spinnerControl_.setRedrawSuspended(true);
  spinnerControl_.setVisible(spinner_);
  spinnerControl_.setRedrawSuspended(false);
  spinnerControl_.setRunning(spinner_);
  if (shared == 10 && s != 23 && s != 25 && s != 26) {
    if (arrows_) arrows_->hideAll();
    // The count check matters: indexing the map with a missing id would insert a null panel, which
    // showPanel would then dereference.
    if (panels_.count(24) && session_) panels_[24]->setText(session_->getCustomerName());
    showPanel(24);
  } else if (panelsByState) {
    if (arrows_) arrows_->hideAll();
    showPanel(viewerstates::panelFor(s, 0));
  } else {
    showPanel(-1);
  }
  if (host_ && host_->acceptsHostState()) host_->refreshHook();
  // Skipped while the remote screen is on view, so the placeholder does not replace its real
  // thumbnail.
  if (!viewsRemoteScreen()) updatePlaceholder();
  setAnnotationCursor(ui_ ? ui_->getCursor() : 0);
}

void ViewerCanvas::setAnnotationCursor(int32_t cursor) {
  // The window system offers no cursors of the resource library: the pen and the highlighter
  // aim with the cross, the stamp places with the hand.
  static constexpr uint32_t kShapes[] = {0, IDC_CROSS_, IDC_CROSS_, IDC_HAND_};
  // The range check guards the table index. Any value outside 1 to 3 gives 0, which filterMessage
  // reads as not annotating.
  annotationCursor_ = cursor >= 1 && cursor <= 3 ? pal::loadSystemCursor(kShapes[cursor]) : 0;
}

// Shows one panel over the whole client area and hides the others. An id that is not registered
// hides them all and is recorded as -1.
void ViewerCanvas::showPanel(int32_t id) {
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  for (auto& [panelId, panel] : panels_) {
    if (panelId == id) {
      pal::moveWindow(panel->getHwnd(), c.left, c.top, c.width(), c.height(), true);
      pal::showWindow(panel->getHwnd(), SW_SHOW_);
    } else {
      pal::showWindow(panel->getHwnd(), SW_HIDE_);
    }
  }
  shownPanel_ = panels_.count(id) ? id : -1;
}

// ---- placing, focus, input ----

void ViewerCanvas::focus() {
  // Without a remote screen the first visible panel in order of id takes the focus. The canvas
  // itself is the fallback.
  if (!viewsRemoteScreen()) {
    for (auto& [id, panel] : panels_)
      if (pal::isWindowVisible(panel->getHwnd())) {
        pal::setFocus(panel->getHwnd());
        return;
      }
  }
  if (pal::isWindowVisible(getHwnd())) pal::setFocus(getHwnd());
}

void ViewerCanvas::resize(const pal::Rect& rect) {
  pal::setWindowPos(getHwnd(), HWND_BOTTOM_, rect.left, rect.top, rect.width(), rect.height(), SWP_FRAMECHANGED_);
  // Showing the same panel again fits it to the new client area.
  if (shownPanel_ >= 0) showPanel(shownPanel_);
  // The rectangle passed in is in the parent's coordinates, while the view draws in the canvas's
  // own, so its origin becomes (0, 0).
  if (view_) view_->setDisplayRect(ZTRect(0, 0, rect.width(), rect.height()));
  redraw();
}

void ViewerCanvas::centerInfoWindow() {
  if (!info_.getHwnd()) return;
  pal::Rect canvas, info;
  pal::getWindowRect(getHwnd(), canvas);
  pal::getWindowRect(info_.getHwnd(), info);
  // Centred across, but level with the canvas's top edge. A canvas at 100 that is 976 wide puts a
  // 576 wide popup at 100 + 400 / 2 = 300. On a narrower canvas the offset is negative and the
  // popup sticks out on both sides.
  pal::setWindowPos(info_.getHwnd(), 0, canvas.left + (canvas.width() - info.width()) / 2, canvas.top, info.width(),
                    info.height(), SWP_NOZORDER_ | SWP_NOACTIVATE_);
}

void ViewerCanvas::useFocusRect(int32_t monitor, bool use, bool constrain, bool refresh) {
  if (ui_) ui_->useFocusRect(monitor, use, constrain, refresh);
  redraw();
}

// The order decides who gets a message: annotation menu, arrows, mini-map, input link, then the
// canvas's own cases and the base class. The first to handle it ends the chain.
int64_t ViewerCanvas::filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  // While annotating, the right button's release opens the menu at the parent and does not get as
  // far as the input link.
  if (message == WM_RBUTTONUP_ && annotationCursor_) {
    pal::postWindowMessage(pal::getParent(getHwnd()), kAnnotationMenuNotice, 0, 0);
    handled = true;
    return 0;
  }
  if (arrows_ && arrows_->messageFilter(getHwnd(), message, wParam, lParam)) {
    handled = true;
    return 0;
  }
  // The result is ignored on purpose of the flow here: the mini-map sees the message, and it still
  // goes on to the link.
  filterMiniMap(message, wParam, lParam);
  if (link_ && view_) {
    int64_t result = 0;
    if (link_->processInput(getHwnd(), message, wParam, lParam, result)) {
      handled = true;
      return result;
    }
  }
  if (message == kReleaseTracking) {
    log(ZTLogLevel::eDebug, u"%s - Forced MouseTracking capture release", u"ViewerCanvas::filterMessage()");
    handled = true;
    return 0;
  }
  // Returning 1 tells the window system that the cursor is set; otherwise default handling would
  // put the class cursor back.
  if (message == WM_SETCURSOR_ && annotationCursor_) {
    pal::setCursor(annotationCursor_);
    handled = true;
    return 1;
  }
  // Asks for all keys, so that dialog navigation does not take Tab, Enter or the arrow keys.
  if (message == WM_GETDLGCODE_) {
    handled = true;
    return DLGC_WANTALLKEYS_;
  }
  return BaseWindow::filterMessage(message, wParam, lParam, handled);
}

void ViewerCanvas::onDropFiles(uint64_t drop) {
  std::vector<std::u16string> paths;
  const bool read = pal::dragQueryFiles(drop, paths);
  // The paths are already copied out, so the drop handle is released here, before the early
  // return, and also when reading failed.
  pal::dragFinish(drop);
  if (!read || paths.empty() || !dropHandler_) return;
  std::list<ZTString> files;
  for (const std::u16string& path : paths) files.emplace_back(path.c_str());
  dropHandler_(files);
}
