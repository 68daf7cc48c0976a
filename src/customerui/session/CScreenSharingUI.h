// CScreenSharingUI: the session UI's one copy of the screen-sharing state. The plug-in passes it
// session control's screen-sharing commands, it drives the viewer plug-in "View" and hears its
// events, and the windows read it back and follow its notification events.
//
// States: 0 at start; 1 to 4 the state record's kinds 1 to 4; 5 a screen-sharing request; 6
// sharing ended; 7 waiting for the first screen; 8 paused; 9 the customer views; 10 the
// customer presents. Pausing and resuming (9 or 10 to 8 and back) start and end nothing.
//
// Threads: commands on the plug-in's inter-process threads, viewer events on the viewer's
// threads, reads on the UI thread. One lock guards the members; every event is raised after it
// is released, and reaches the UI thread through the process's UI-thread switcher.
#pragma once

#include <cstdint>
#include <memory>

#include "customerui/session/FeatureNotificationSource.h"
#include "customerui/session/FeaturePluginLookup.h"
#include "customerui/session/IUIEventSink.h"
#include "screenshare/viewer/IView.h"

class CScreenSharingUI : public customerui::CFeatureNotificationSource,
                         public CRemotableObject<IViewListener>,
                         public std::enable_shared_from_this<CScreenSharingUI> {
 public:
  using Event = customerui::CChangeNotificationSource;

  CScreenSharingUI(IUIEventSink* sink, customerui::PluginLookup lookup = customerui::processPluginLookup());
  ~CScreenSharingUI() override;

  void* getEventObject() override { return this; }

  // Commands of the plug-in.
  ZTResult setLocalParticipantId(int32_t id);
  // The state record: "Presenter", "Requester", "State", "Publisher"; 2016 for an unknown kind.
  ZTResult updateScreenSharingState(const ZTContainer& record);
  ZTResult startScreenPlayback(int32_t presenter);
  ZTResult setController(int32_t id);
  ZTResult updateHostPreferences(int32_t mask);
  ZTResult updateViewPreferences(int32_t mask);
  ZTResult requestScreenSharing(int32_t viewIndex);
  ZTResult shutdownScreenSharing();

  // What the windows use.
  // Finds the viewer plug-in, listens to it and sets it up; once only.
  ZTResult initialize();
  int32_t getState() const;
  int32_t getCursor() const;
  std::shared_ptr<IView> getView() const;
  int32_t getThumbnailEpoch() const;
  ZTResult menuAction6005();
  ZTResult menuAction6006();
  ZTResult stopScreenSharing();
  ZTResult pauseScreenSharing();
  ZTResult resumeScreenSharing();
  // Tools 0, 1, 2 and 4 give cursors 0 to 3; any other tool is 2016 and keeps the cursor. The
  // sink hears the tool in either case.
  ZTResult startAnnotating(int32_t tool);
  ZTResult stopAnnotating();
  ZTResult clearAnnotations();
  // The viewer has its window: playback of the presenter starts, then input. 2021 without a
  // viewer or a presenter.
  ZTResult viewerConfigured();
  // Modes 0 to 2 choose the viewer's mode, 3 and 4 a zoom of `percent`.
  ZTResult setScaleMode(int32_t mode, int32_t percent = 100);
  int32_t getScaleMode() const;
  double getScale() const;
  float getAspectRatio() const;
  void getAdjacentFocusState(ZTContainer& out) const;
  void getMiniMapParameters(ZTContainer& out) const;
  int32_t getHostPreferences() const;
  int32_t getViewPreferences() const;
  int32_t getController() const;
  int32_t getLocalParticipantId() const;
  bool isLocalController() const;
  bool isLocalPresenter() const;
  void getRemoteSize(int32_t& width, int32_t& height) const;
  bool isSharingGranted() const;
  bool getRequestFlag() const;
  ZTResult useFocusRect(int32_t monitor, bool first, bool second, bool third);

  Event& displayUpdateEvent() { return displayUpdate_; }
  Event& thumbnailReadyEvent() { return thumbnailReady_; }
  Event& preferencesChangeEvent() { return preferencesChange_; }
  Event& controllerChangeEvent() { return controllerChange_; }
  Event& viewingStartedEvent() { return viewingStarted_; }
  Event& viewingEndedEvent() { return viewingEnded_; }
  Event& presentingStartedEvent() { return presentingStarted_; }
  Event& presentingEndedEvent() { return presentingEnded_; }
  Event& adjacentFocusEvent() { return adjacentFocus_; }
  Event& miniMapEvent() { return miniMap_; }
  Event& screenSharingRequestEvent() { return request_; }

  // IViewListener.
  ZTResult displayChangeEvent(const ZTContainer& display) override;
  ZTResult firstScreenReadyEvent() override;
  ZTResult newThumbnailEvent(int32_t epoch) override;
  ZTResult startScreenPlaybackEvent(int32_t) override { return displayUpdate_.notify(); }
  ZTResult stopScreenPlaybackEvent() override { return ZTError::eNoError; }
  ZTResult pauseScreenPlaybackEvent() override { return ZTError::eNoError; }
  ZTResult resumeScreenPlaybackEvent() override { return ZTError::eNoError; }
  ZTResult adjacentFocusStateEvent(const ZTContainer& state) override;
  ZTResult minimapParameterChangeEvent(const ZTContainer& parameters) override;

 private:
  void setState(int32_t next);
  void setCursor(int32_t cursor);
  ZTResult sinkCall(ZTResult (IUIEventSink::*call)());
  // Lock held.
  bool localPresenterLocked() const { return localId_ == presenterId_; }

  int32_t state_ = 0;
  int32_t cursor_ = 0;
  ZTContainer lastRecord_;
  int32_t localId_ = 0;
  int32_t presenterId_ = 0;
  int32_t requesterId_ = 0;
  int32_t controllerId_ = 0;
  ZTContainer adjacentFocusRecord_;
  ZTContainer miniMapRecord_;
  int32_t thumbnailEpoch_ = -1;
  int32_t remoteBpp_ = 32;
  int32_t remoteWidth_ = 0;
  int32_t remoteHeight_ = 0;
  std::shared_ptr<IView> viewer_;
  IUIEventSink* sink_;
  int32_t scaleMode_ = 1;
  double scale_ = 1.0;
  int32_t hostPreferences_ = 0;
  int32_t viewPreferences_ = 0;
  bool sharingOffered_ = false;
  bool sharingGranted_ = false;
  int32_t viewIndex_ = -1;
  int32_t requestFlag_ = 1;
  customerui::PluginLookup lookup_;
  Event displayUpdate_;
  Event thumbnailReady_;
  Event preferencesChange_;
  Event controllerChange_;
  Event viewingStarted_;
  Event viewingEnded_;
  Event presentingStarted_;
  Event presentingEnded_;
  Event adjacentFocus_;
  Event miniMap_;
  Event request_;
};
