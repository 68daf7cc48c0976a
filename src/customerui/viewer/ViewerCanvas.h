// ViewerCanvas: the child of the customer viewer window on which the viewer plug-in paints the
// shared screen. It gives the viewer its window and display rectangle, starts and stops playback
// and input through the screen-sharing UI model, applies the viewer preferences (bit 3 of the
// mask: pass the system keys; bit 5: show the remote cursor), and while no remote screen covers
// it paints the state screen (a state picture, two lines of text) chosen from the session state,
// the screen-sharing state or the unattended set-up step. It offers the view menu (scale modes,
// zoom presets, custom zoom, windowed or full screen, pause or resume, stop) and drives the
// multi-monitor info window and arrows.
//
// UI thread only: the models' events reach it there through the UI thread's switcher.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "customerui/viewer/MultiMonArrowManager.h"
#include "customerui/viewer/MultiMonInfoWindow.h"
#include "customerui/viewer/ViewerMiniMap.h"
#include "customerui/viewer/ViewerThumbnails.h"
#include "pal/gui/PalGuiCursor.h"
#include "pal/gui/PalGuiMenu.h"
#include "uilib/capturelink/InputCaptureLink.h"
#include "uilib/events/CNotificationSource.h"
#include "uilib/events/INotificationSource.h"
#include "uilib/panel/Panel.h"
#include "uilib/spinner/SpinningProgress.h"
#include "uilib/window/BaseWindow.h"

class CScreenSharingUI;
class CSessionUI;
class IView;
class ZTImage;
namespace uilib {
class ICustomZoomViewer;
}

// What the canvas asks of the window it lives in (the customer viewer answers for itself).
class IViewerCanvasHost {
 public:
  virtual ~IViewerCanvasHost() = default;
  virtual ZTResult addThumbnailObserver(std::shared_ptr<uilib::INotificationListener> listener) = 0;
  virtual ZTResult removeThumbnailObserver(std::shared_ptr<uilib::INotificationListener> listener) = 0;
  virtual bool acceptsHostState() = 0;
  // Handed to the custom zoom dialog as its creation flag.
  virtual bool zoomDialogFlag() = 0;
  // Whether the host offers view-menu items 6005 and 6006.
  virtual bool offersHostItems() = 0;
  virtual void refreshHook() = 0;
  virtual void updateSizeLabel() = 0;
  virtual ZTString sessionStateText(int32_t state, int32_t kind) = 0;
  virtual ZTString screenSharingStateText(int32_t state, int32_t kind) = 0;
  virtual ZTString unattendedStateText() = 0;
  virtual bool frameFlag() = 0;
  virtual void hostItemHook() = 0;
};

class ViewerCanvas : public uilib::BaseWindow {
 public:
  static constexpr const char16_t* kClassName = u"QEL.PQT.ViewerCanvas";
  static constexpr int32_t kControlId = 1357;
  static constexpr uint32_t kViewMenu = 6000;
  static constexpr uint32_t kReleaseTracking = 40977;
  static constexpr uint32_t kReadyNotice = 33169;
  static constexpr uint32_t kDisplayNotice = 40979;
  static constexpr uint32_t kAnnotationMenuNotice = 40984;
  using LinkFactory = std::function<std::shared_ptr<uilib::InputCaptureLink>()>;
  // Runs the custom zoom dialog over a window: the id of the button that closed it.
  using ZoomDialog =
      std::function<int32_t(pal::WindowHandle parent, std::shared_ptr<uilib::ICustomZoomViewer> viewer, int32_t flag)>;

  ViewerCanvas();
  ~ViewerCanvas() override;

  bool createCanvas(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect);
  void setHost(IViewerCanvasHost* host) { host_ = host; }
  void setHostState(int32_t state) { hostState_ = state; }
  bool initMultiMonitorNavigation();
  void registerPanel(int32_t id, uilib::Panel* panel);
  void registerStateImage(uint32_t resourceId, int32_t key);
  void setSessionUI(std::shared_ptr<CSessionUI> session);
  void setScreenSharingUI(std::shared_ptr<CScreenSharingUI> ui);
  // The input capture for each new view (the viewer window gives the viewer plug-in's; none by
  // default: no capture without one).
  void setLinkFactory(LinkFactory factory) { linkFactory_ = std::move(factory); }
  // The custom zoom dialog of the toolkit unless set.
  void setZoomDialog(ZoomDialog dialog) { zoomDialog_ = std::move(dialog); }
  // Where files dropped on the canvas go (the viewer window's file transfer).
  void setDropHandler(std::function<void(const std::list<ZTString>&)> handler) { dropHandler_ = std::move(handler); }

  void initViewMenu(pal::WindowHandle window, pal::MenuHandle menu, bool fullScreen);
  int32_t showViewMenu(pal::WindowHandle window, int32_t x, int32_t y);
  bool handleCommand(int32_t id);
  void focus();
  void resize(const pal::Rect& rect);
  void centerInfoWindow();
  void useFocusRect(int32_t monitor, bool use, bool constrain, bool refresh);
  // The mini-map at (x, y) in screen coordinates over the current thumbnail, or hidden.
  void showMiniMap(bool show, int32_t x, int32_t y);
  uilib::ZTMiniNavMap* miniMap() { return miniMap_.get(); }
  static bool miniMapMarked();

  // The models' notifications (public for the tests, which raise them on their thread).
  ZTResult onScreenSharingUpdate(void* = nullptr);
  ZTResult onSessionUIUpdate(void* = nullptr);
  ZTResult onStartPlayback(void* = nullptr);
  ZTResult onStopPlayback(void* = nullptr);
  ZTResult onDisplayUpdate(void* = nullptr);
  ZTResult onThumbnailReady(void* = nullptr);
  ZTResult onPreferencesChange(void* = nullptr);
  ZTResult onAdjacentFocus(void* = nullptr);
  ZTResult onMiniMapChange(void* = nullptr);
  ZTResult onScreenSharingRequest(void* = nullptr);
  ZTResult fetchThumbnail(void* = nullptr);
  void configureScreenSharing();

  // What the canvas shows now.
  bool isConfigured() const { return configured_; }
  bool hasView() const { return view_ != nullptr; }
  bool isPlaying() const;
  bool viewsRemoteScreen() const;
  int32_t stateKey() const;
  int32_t shownPanel() const { return shownPanel_; }
  bool isSpinnerOn() const { return spinner_; }
  uilib::SpinningProgress& spinner() { return spinnerControl_; }
  // The thumbnails for other windows: the remote screen's, else the state screen's placeholder.
  ViewerThumbnails& thumbnails() { return thumbnails_; }
  static constexpr int32_t kPlaceholderWidth = 75;
  static constexpr int32_t kPlaceholderHeight = 60;
  bool passesSystemKeys() const { return passSystemKeys_; }
  int32_t customZoomItem() const { return customZoomItem_; }
  // The annotation tool's cursor (0 while not annotating).
  pal::CursorHandle annotationCursor() const { return annotationCursor_; }
  MultiMonInfoWindow& infoWindow() { return info_; }
  MultiMonArrowManager* arrows() { return arrows_.get(); }
  const std::vector<pal::Rect>& displayRects() const { return displays_; }
  ZTString stateText(int32_t kind) const;

  // BaseWindow.
  bool onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) override;
  int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  void paint(const pal::PaintInfo& info) override;
  void onDropFiles(uint64_t drop) override;

 protected:
  // The session state from the session UI model (-1 without one).
  virtual int32_t sessionState() const;

 private:
  // Paints each spinner tick: the state screen's background behind it and its next frame.
  class SpinnerBackdrop : public uilib::GraphicControl {
   public:
    explicit SpinnerBackdrop(ViewerCanvas& canvas) : canvas_(canvas) {}
    void paint(pal::DcHandle dc, const pal::Rect& area) override { canvas_.paintSpinner(dc, area); }

   private:
    ViewerCanvas& canvas_;
  };
  void paintSpinner(pal::DcHandle dc, const pal::Rect& area);
  // The state screen's thumbnail: the gradient with the spinner, the small state picture or the
  // placeholder text, made the current thumbnail.
  void updatePlaceholder();

  struct StateImage {
    pal::BitmapHandle bitmap = 0;
    int32_t key = 0;
    int32_t width = 0;
    int32_t height = 0;
  };
  void setView(std::shared_ptr<IView> view);
  void startScreenPlayback();
  void stopScreenPlayback();
  void applyPreferences();
  void customZoom();
  void setAnnotationCursor(int32_t cursor);
  void updateStateVisuals();
  void showPanel(int32_t id);
  void paintStateScreen(pal::DcHandle dc, const pal::Rect& area);
  void handleMiniMapParamChange(const ZTContainer& record);
  bool filterMiniMap(uint32_t message, uint64_t wParam, int64_t lParam);
  bool expertJoined() const;
  bool activeSession() const;
  void observe(uilib::CNotificationSource& source, ZTResult (ViewerCanvas::*member)(void*));

  std::shared_ptr<IView> view_;
  std::shared_ptr<uilib::InputCaptureLink> link_;
  LinkFactory linkFactory_;
  ZoomDialog zoomDialog_;
  std::function<void(const std::list<ZTString>&)> dropHandler_;
  pal::CursorHandle annotationCursor_ = 0;
  std::shared_ptr<uilib::IInputSink> inputSink_;  // the link holds it weakly
  int32_t customZoomItem_ = 6017;
  int32_t hostState_ = -1;
  int32_t epochSeen_ = -1;
  int32_t epochDrawn_ = -1;
  std::vector<StateImage> images_;
  std::shared_ptr<CSessionUI> session_;
  std::shared_ptr<CScreenSharingUI> ui_;
  bool configured_ = false;
  std::map<int32_t, uilib::Panel*> panels_;
  IViewerCanvasHost* host_ = nullptr;
  std::shared_ptr<MultiMonArrowManager> arrows_;
  MultiMonInfoWindow info_;
  std::vector<pal::Rect> displays_;
  bool readyPosted_ = false;
  int32_t shownPanel_ = -1;
  bool spinner_ = false;
  uilib::SpinningProgress spinnerControl_;
  SpinnerBackdrop spinnerBackdrop_{*this};
  bool passSystemKeys_ = false;
  pal::FontHandle large_ = 0;
  pal::FontHandle medium_ = 0;
  std::vector<std::pair<uilib::CNotificationSource*, std::shared_ptr<uilib::INotificationListener>>> observers_;
  std::shared_ptr<uilib::INotificationListener> thumbnailObserver_;
  ViewerThumbnails thumbnails_;
  // The last thumbnail of the remote screen itself: the mini-map shows no placeholder.
  std::shared_ptr<ZTImage> remoteThumbnail_;
  pal::FontHandle small_ = 0;
  std::shared_ptr<ViewMapViewer> mapViewer_ = std::make_shared<ViewMapViewer>();
  std::shared_ptr<uilib::ZTMiniNavMap> miniMap_;
};
