// The customer viewer over a copy of the product's resource bundle: the session and
// screen-sharing models driven as session control and the viewer would, a stand-in viewer plug-in
// that paints a synthetic remote screen at the model's scale, and a fake shell with its work area
// and monitors. No GoogleTest here: the X11 child program uses it too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/session/tests/FeaturePluginFakes.h"
#include "customerui/session/tests/SessionFakes.h"
#include "customerui/transfer/tests/TransferStage.h"
#include "customerui/viewer/CustomerViewer.h"
#include "pal/gui/PalGuiPaint.h"
#include "sessioncontrol/records/SessionRecords.h"
#include "uilib/draw/DrawingHelpers.h"

namespace customerui::viewertest {

using transfertest::pump;

inline void fillBox(pal::DcHandle dc, const pal::Rect& r, pal::Color color) { uilib::BaseWindow::uiFillSolidRect(dc, &r, color); }

// The viewer plug-in as far as the viewer windows use it; paints a synthetic 640 × 400 screen.
class SyntheticView : public CRemotableObject<IView> {
 public:
  std::vector<std::u16string> calls;
  int32_t context = 0;
  int32_t remoteCursor = -1;
  double scale = 1.0;

  ZTResult setDisplayContext(int32_t window) override {
    context = window;
    return note(u"setDisplayContext");
  }
  ZTResult setRemoteCursorType(int32_t type) override {
    remoteCursor = type;
    return note(u"setRemoteCursorType");
  }
  ZTResult setScale(double value) override {
    scale = value;
    return note(u"setScale");
  }
  ZTResult getScale(double& value) override {
    value = scale;
    return ZTError::eNoError;
  }
  ZTResult paintDirtyAreas() override {
    const pal::WindowHandle w = static_cast<pal::WindowHandle>(context);
    const pal::DcHandle dc = w ? pal::getDC(w) : 0;
    if (!dc) return ZTError::eNotInitialized;
    pal::Rect c;
    pal::getClientRect(w, c);
    fillBox(dc, c, 0);
    const int32_t width = static_cast<int32_t>(640 * scale), height = static_cast<int32_t>(400 * scale);
    const int32_t x = (c.width() - width) / 2, y = (c.height() - height) / 2;
    // A desktop: a blue background, a title-barred window and a task bar.
    fillBox(dc, pal::Rect{x, y, x + width, y + height}, pal::rgb(40, 90, 160));
    fillBox(dc, pal::Rect{x + width / 8, y + height / 6, x + width * 5 / 8, y + height * 2 / 3}, pal::rgb(235, 235, 235));
    fillBox(dc, pal::Rect{x + width / 8, y + height / 6, x + width * 5 / 8, y + height / 6 + height / 12},
                        pal::rgb(60, 60, 60));
    fillBox(dc, pal::Rect{x, y + height - height / 12, x + width, y + height}, pal::rgb(30, 30, 30));
    pal::releaseDC(w, dc);
    return ZTError::eNoError;
  }
  ZTResult setScaleMode(int32_t) override { return note(u"setScaleMode"); }
  ZTResult setThumbnailsEnabled(bool) override { return ZTError::eNoError; }
  ZTResult setThumbnailHeight(int32_t) override { return ZTError::eNoError; }
  ZTResult setThumbnailMinUpdateInterval(int32_t) override { return ZTError::eNoError; }
  ZTResult startScreenPlayback(int32_t) override { return note(u"startScreenPlayback"); }
  ZTResult stopScreenPlayback() override { return note(u"stopScreenPlayback"); }
  ZTResult startSendingInput() override { return note(u"startSendingInput"); }
  ZTResult stopSendingInput() override { return note(u"stopSendingInput"); }
  ZTResult useFocusRect(int32_t monitor, bool, bool, bool) override {
    focused.push_back(monitor);
    return ZTError::eNoError;
  }
  ZTResult setDisplayRect(const ZTRect&) override { return note(u"setDisplayRect"); }
  ZTResult registerListener(const std::shared_ptr<IViewListener>&) override { return ZTError::eNoError; }
  ZTResult unregisterListener(const std::shared_ptr<IViewListener>&) override { return ZTError::eNoError; }
  ZTResult setChannelOffset(int32_t) override { return ZTError::eNoError; }
  ZTResult getRemoteCursorType(int32_t& t) override {
    t = remoteCursor;
    return ZTError::eNoError;
  }
  ZTResult getScaleMode(int32_t&) override { return ZTError::eNoError; }
  ZTResult setRotation(int32_t) override { return ZTError::eNoError; }
  ZTResult getRotation(int32_t&) override { return ZTError::eNoError; }
  ZTResult refreshDisplay() override { return ZTError::eNoError; }
  ZTResult processInputEvent(const ZTInputEvent& e) override {
    inputs.push_back(e);
    return ZTError::eNoError;
  }
  ZTResult setLocalAnnotationMode(int32_t) override { return ZTError::eNoError; }
  ZTResult setThumbnailMaxSize(int32_t) override { return ZTError::eNoError; }
  ZTResult getThumbnail(int32_t, std::shared_ptr<ZTImage>& image) override {
    image = thumbnail;
    return thumbnail ? ZTError::eNoError : ZTError::eNotFound;
  }
  ZTResult getScreenCanvasImage(std::shared_ptr<ZTImage>&) override { return ZTError::eNotFound; }
  ZTResult resetTransformations() override { return ZTError::eNoError; }
  ZTResult setDimming(bool, bool) override { return ZTError::eNoError; }
  ZTResult setSession(const std::shared_ptr<comm::mcapi::IMSession>&, int32_t) override { return ZTError::eNoError; }
  ZTResult pauseScreenPlayback() override { return ZTError::eNoError; }
  ZTResult resumeScreenPlayback() override { return ZTError::eNoError; }
  ZTResult pauseSendingInput() override { return ZTError::eNoError; }
  ZTResult resumeSendingInput() override { return ZTError::eNoError; }
  ZTResult setCanAnnotate(bool) override { return ZTError::eNoError; }
  ZTResult setUseFocusRect(bool, bool) override { return ZTError::eNoError; }
  // The whole synthetic screen is in sight at the scales the scenes use.
  ZTResult transformDstToSrc(const ZTRect&, ZTRect& src) override {
    src = ZTRect{0, 0, 640, 400};
    return ZTError::eNoError;
  }
  ZTResult enableAutoConstrainScrolling() override { return ZTError::eNoError; }
  ZTResult setTranslation(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult scroll(int32_t, int32_t) override { return ZTError::eNoError; }
  std::vector<int32_t> focused;
  std::vector<ZTInputEvent> inputs;
  std::shared_ptr<ZTImage> thumbnail;  // none until a test gives one

 private:
  ZTResult note(const char16_t* call) {
    calls.emplace_back(call);
    return ZTError::eNoError;
  }
};

class ViewerStage {
 public:
  static constexpr int32_t kLocal = 5, kExpert = 9;

  bool open(const pal::Rect& workArea = pal::Rect{0, 0, 800, 600}) {
    if (!bundle_.load()) return false;
    shell_.workAreas = {workArea};
    pal::setFakeShell(&shell_);
    lookup_.plugin = std::make_shared<test::OneInterfacePlugin>(kViewInterfaceId, view_);
    ui_ = std::make_shared<CScreenSharingUI>(&sink_, lookup_.lookup());
    ui_->setLocalParticipantId(kLocal);
    ui_->initialize();
    viewer_ = std::make_unique<CustomerViewer>();
    if (!viewer_->create(ZTResourceLibrary::getModuleHandle(), 0)) return false;
    viewer_->setSessionUI(session_);
    viewer_->setScreenSharingUI(ui_);
    pump();
    return true;
  }
  ~ViewerStage() {
    viewer_.reset();
    pump();
    pal::setFakeShell(nullptr);
  }
  void expertJoins() {
    ZTContainer local;
    local.setString(u"Name", u"Carla");
    UIParticipantInfo::setParticipantId(local, kLocal);
    ZTContainer info;
    UIParticipantInfo::setAmid(info, 12345);
    UIParticipantInfo::setLocalParticipant(info, local);
    session_->setSessionInfo(info);
    ZTContainer expert;
    UIParticipantInfo::setParticipantId(expert, kExpert);
    UIParticipantInfo::setFirstName(expert, u"Ann");
    UIParticipantInfo::setLastName(expert, u"Berg");
    session_->setExpertId(kExpert);
    session_->setExpertJoined(expert);
    viewer_->setSessionUI(session_);
    pump();
  }
  static ZTContainer record(int32_t kind, int32_t presenter) {
    ZTContainer c;
    c.setInt32(u"State", kind);
    c.setInt32(u"Presenter", presenter);
    c.setInt32(u"Requester", kExpert);
    return c;
  }
  // The expert's screen on the canvas (state 9), or the customer presenting (10).
  void viewing() {
    ui_->startScreenPlayback(kExpert);
    ui_->updateScreenSharingState(record(7, kExpert));
    pump();
  }
  void presenting() {
    ui_->startScreenPlayback(kLocal);
    ui_->updateScreenSharingState(record(7, kLocal));
    pump();
  }
  pal::WindowHandle hwnd() const { return viewer_->getHwnd(); }
  std::string strings() const { return bundle_.strings(); }

  transfertest::BundleCopy bundle_;
  pal::FakeShell shell_;
  test::RecordingSink sink_;
  test::LookupRecord lookup_;
  std::shared_ptr<SyntheticView> view_ = std::make_shared<SyntheticView>();
  std::shared_ptr<CSessionUI> session_ = std::make_shared<CSessionUI>(&sink_);
  std::shared_ptr<CScreenSharingUI> ui_;
  std::unique_ptr<CustomerViewer> viewer_;
};

}  // namespace customerui::viewertest
