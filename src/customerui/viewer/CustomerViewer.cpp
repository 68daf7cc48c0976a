/*
 * Runs the window in which the customer watches the shared screen: a caption strip with buttons
 * and title over a canvas that shows the picture. create() opens it hidden, and onCreate builds
 * the canvas, state panel, fonts and buttons, after which resizeControls places them on each size
 * change. The session, screen sharing and file transfer objects are handed in through setters and
 * may be absent, so the code tests for them before use. Commands go first to the window's own
 * cases, then to the canvas, then to the file transfer menu. Full-screen changes also carry the
 * file transfer window's topmost state along, so that it is not left behind the viewer.
 */
#include "customerui/viewer/CustomerViewer.h"

#include <algorithm>

#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/transfer/ChildClipping.h"
#include "customerui/transfer/FileTransferControls.h"
#include "customerui/transfer/FileTransferWindow.h"
#include "customerui/viewer/ViewerInputLink.h"
#include "customerui/viewer/ViewerStates.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

constexpr uint32_t kSysMenu = 0x00080000u, kMaximizeBox = 0x00010000u, kAppWindow = 0x00040000u;
// A private window message from the range that Win32 leaves to applications (0x8000 to 0xBFFF);
// onMessage answers it by focusing the canvas.
constexpr uint32_t kFocusCanvas = 40967;
constexpr int32_t kMinimize = 36107, kFullScreen = 36231, kRestore = 36232, kClose = 37699, kShowFiles = 7001;
constexpr pal::Color kCaptionColor = pal::rgb(37, 58, 69);

// An id of 0 stands for no text and yields an empty string without a lookup.
ZTString resource(uint32_t id) {
  ZTString text;
  if (id) text.fromRes(id, u"");
  return text;
}

}  // namespace

// ---- the caption buttons ----

void ViewButton::setDropdown(bool on) {
  // Only a real change repaints. The flag also changes widthForText, so the caption has to be laid
  // out again by resizeControls for the new width to take effect.
  if (on == dropdown_) return;
  dropdown_ = on;
  redraw();
}

void ViewButton::setEnabled(bool on) {
  if (on == !disabled_) return;
  disabled_ = !on;
  redraw();
}

// Adds the room around the label: 46 with the arrow, 38 without. A label 60 wide needs 106 or 98.
// Without a device context the text counts as 0 wide and only the margin is returned.
int32_t ViewButton::widthForText() {
  ZTString label;
  getText(label);
  pal::Size size{0, 0};
  if (const pal::DcHandle dc = pal::getDC(getHwnd())) {
    pal::getTextExtentPoint(dc, label.c_str(), label.length(), size);
    pal::releaseDC(getHwnd(), dc);
  }
  return size.cx + (dropdown_ ? 46 : 34 + 4);
}

int64_t ViewButton::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  // A disabled button takes no click.
  if (disabled_ && (message == WM_LBUTTONDOWN_ || message == WM_LBUTTONUP_)) {
    // Marking the message handled keeps it from TextButton, so no press begins. Other messages,
    // such as mouse moves, still reach the base class.
    handled = true;
    return 0;
  }
  return TextButton::onMessage(message, wParam, lParam, handled);
}

void ViewButton::paint(const pal::PaintInfo& info) {
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  uilib::MemoryDC buffer(info.dc, c);
  const pal::DcHandle dc = buffer.dc();
  // The lighter gradient shows only while the mouse is over the button and it is not pressed. The
  // label colour looks at hovering alone, so it stays white during a press. The disabled state
  // overrides both.
  const bool hot = isHovering() && !isPressed();
  const pal::Color top = disabled_ ? 0x808080 : (hot ? 0x525252 : 0x3D3D3D);
  const pal::Color bottom = disabled_ ? 0x848484 : (hot ? 0x383838 : 0x2A2A2A);
  uilib::gradientFill(dc, c, top, bottom, false);
  ZTString label;
  getText(label);
  pal::setBkMode(dc, TRANSPARENT_);
  pal::setTextColor(dc, disabled_ ? 0x646464 : (isHovering() ? 0xFFFFFF : 0xA6A6A6));
  // Moving the top and the bottom down by one pixel while pressed keeps the rectangle's height, so
  // the vertically centred label sinks by exactly one pixel.
  pal::Rect text{c.left + 8 + 24 - 16, c.top + (isPressed() ? 1 : 0), c.right, c.bottom + (isPressed() ? 1 : 0)};
  pal::drawText(dc, label.c_str(), label.length(), text, DT_SINGLELINE_ | DT_VCENTER_ | DT_NOPREFIX_);
  if (dropdown_) {
    pal::Size size{0, 0};
    pal::getTextExtentPoint(dc, label.c_str(), label.length(), size);
    const int32_t x = text.left + size.cx + 6, y = c.height() / 2 - 1;
    const pal::GdiObject pen = pal::createPen(PS_SOLID_, 1, disabled_ ? 0x646464 : 0xA6A6A6);
    const pal::GdiObject old = pal::selectObject(dc, pen);
    // Draws the arrow as three shrinking lines, from x to x + 6, x + 1 to x + 5 and x + 2 to x +
    // 4, each one pixel lower than the last.
    for (int32_t i = 0; i < 3; ++i) uilib::drawLine(dc, x + i, y + i, x + 6 - i, y + i);
    // The old pen goes back first, since a GDI object must not be deleted while it is selected
    // into a device context.
    pal::selectObject(dc, old);
    pal::deleteObject(pen);
  }
}

// ---- the window ----

CustomerViewer::CustomerViewer() = default;

// Hides the window before taking it apart, so the steps are not seen. The canvas goes before its
// parent window, while this host, whose address it was given, is still whole. The fonts are
// deleted last, when the window and its child controls no longer draw with them.
CustomerViewer::~CustomerViewer() {
  if (getHwnd() && pal::isWindow(getHwnd())) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - release window", u"CustomerViewer::~CustomerViewer()");
    pal::showWindow(getHwnd(), SW_HIDE_);
  }
  canvas_.reset();
  if (getHwnd() && pal::isWindow(getHwnd())) pal::destroyWindow(getHwnd());
  session_.reset();
  ui_.reset();
  for (pal::FontHandle f : {textFont_, buttonFont_})
    if (f) pal::deleteObject(f);
}

bool CustomerViewer::create(uilib::ModuleInstance module, pal::WindowHandle owner) {
  owner_ = owner;
  // The 1024 by 768 area is the starting value, used if the query for the work area does not fill
  // it in.
  pal::Rect work{0, 0, 1024, 768};
  pal::getMonitorWorkArea(0, work);
  const pal::Rect r = viewerstates::initialViewerRect(work);
  uilib::WindowCreateParams params;
  params.customFrame = true;
  params.module = module;
  params.exStyle = kAppWindow | WS_EX_CONTROLPARENT_;
  params.style = WS_POPUP_ | WS_CLIPSIBLINGS_ | WS_CLIPCHILDREN_ | kSysMenu | WS_THICKFRAME_ | WS_MINIMIZEBOX_ | kMaximizeBox;
  params.x = r.left;
  params.y = r.top;
  params.width = r.width();
  params.height = r.height();
  params.minTrackSize = pal::Size{uilib::scaleX(430), uilib::scaleY(97)};
  // Allows four times the work area, so a work area of 1920 by 1040 permits 7680 by 4160.
  params.maxTrackSize = pal::Size{work.width() * 4, work.height() * 4};
  params.className = kClassName;
  params.windowText = resource(193);
  params.iconId = 103;
  params.background = 0;
  // Created hidden; setVisible(true) shows it.
  params.showCommand = SW_HIDE_;
  // Kept as the base values for updateTrackSizes, which computes from them anew each time. They
  // are stored before the window is created because messages can arrive while create() is still
  // running.
  createdMinTrack_ = params.minTrackSize;
  createdMaxTrack_ = params.maxTrackSize;
  if (!uilib::FrameWindow::create(params)) {
    ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eUnexpected, ZT_HERE), ZT_HERE);
    return false;
  }
  return true;
}

// Builds the children in order of dependence: the canvas before the state panel, which is its
// child, the fonts before the buttons that receive one, and the buttons before resizeControls,
// which measures their labels. A failed canvas, panel or button gives up with false; missing
// multi-monitor navigation is only logged.
bool CustomerViewer::onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) {
  if (!ViewerFrame::onCreate(window, args)) return false;
  canvas_ = std::make_unique<ViewerCanvas>();
  if (!canvas_->createCanvas(getModule(), window, contentRect())) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Error Creating SessionCanvas", u"CustomerViewer::onCreate()");
    return false;
  }
  canvas_->setHostState(0);
  canvas_->setHost(this);
  canvas_->setLinkFactory(&makeViewerInputLink);
  // fileTransfer_ is looked up when files are dropped, so setFileTransfer may be called after the
  // window is created. Until then a drop is only logged.
  canvas_->setDropHandler([this](const std::list<ZTString>& files) {
    if (fileTransfer_)
      fileTransfer_->sendFiles(files);
    else
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - File transfer UI object not initialized",
            u"CustomerViewer::onDropFiles()");
  });
  if (!canvas_->initMultiMonitorNavigation())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - failed to initialize multimonitor navigation manager",
          u"CustomerViewer::onCreate()");
  pal::showWindow(canvas_->getHwnd(), SW_SHOW_);
  if (!statePanel_.create(getModule(), canvas_->getHwnd(), kStatePanel, pal::Rect{0, 0, 1, 1})) return false;
  pal::showWindow(statePanel_.getHwnd(), SW_HIDE_);
  canvas_->registerPanel(18, &statePanel_);
  const std::pair<uint32_t, int32_t> images[] = {{13014, 0x10000}, {13015, 0x1000F}, {13016, 0x10007}, {13017, 0x1001A},
                                                 {13018, 0x20002}, {13019, 0x20004}, {13020, 0x20006}, {13021, 0x20008}};
  for (const auto& [id, key] : images) canvas_->registerStateImage(id, key);
  toolbar().setBackgroundColor(kCaptionColor);
  toolbar().setFace([this](pal::DcHandle dc, const pal::Rect& bar) { paintCaption(dc, bar); });
  pal::showWindow(toolbar().getHwnd(), SW_SHOW_);
  textFont_ = uilib::createUIFont(-16, 500);
  buttonFont_ = uilib::createUIFont(-10, 400);
  if (!initializeButtons()) return false;
  resizeControls();
  redrawAll();
  return true;
}

bool CustomerViewer::initializeButtons() {
  // For each button its id, text resource, starting width and whether it has an arrow. The widths
  // are provisional: resizeControls replaces them with ones measured from the text.
  const std::tuple<ViewButton*, int32_t, uint32_t, int32_t, bool> buttons[] = {
      {&view_, kViewButton, 38093, 122, true}, {&chat_, kChatButton, 36023, 100, false}, {&third_, kThirdButton, 36027, 120, true}};
  for (const auto& [button, id, text, width, dropdown] : buttons) {
    if (!button->create(getModule(), toolbar().getHwnd(), id, pal::Rect{0, 0, width, captionHeight()})) {
      ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eUnexpected, ZT_HERE), ZT_HERE);
      return false;
    }
    button->setFont(buttonFont_);
    button->setText(resource(text));
    button->setDropdown(dropdown);
    pal::showWindow(button->getHwnd(), SW_SHOW_);
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - chat width: %d", u"CustomerViewer::initializeButtons()",
        chat_.widthForText());
  return true;
}

// Every id other than the first two gives the third button, including ids that belong to no
// button.
ViewButton& CustomerViewer::button(int32_t id) { return id == kViewButton ? view_ : (id == kChatButton ? chat_ : third_); }

void CustomerViewer::resizeControls() {
  if (!getHwnd()) return;
  const pal::Rect top = topAreaRect();
  toolbar().setBounds(top);
  layoutSizeLabel();
  // The caption buttons from the strip's left, each as wide as its text needs.
  int32_t x = 8;
  // Each button is 8 wider than its text needs, with a gap of 2 after it. If the first label is 60
  // wide and has an arrow, the button is 60 + 46 + 8 = 114 wide at x = 8, and the next one starts
  // at 124.
  for (ViewButton* b : {&view_, &chat_, &third_}) {
    const int32_t width = b->widthForText() + 8;
    pal::moveWindow(b->getHwnd(), x, 0, width, captionHeight() - 2, true);
    x += width + 2;
  }
  // Sizing can happen before onCreate has made the canvas.
  if (canvas_) {
    canvas_->resize(contentRect());
    canvas_->centerInfoWindow();
  }
}

void CustomerViewer::onSize(uint64_t wParam, int64_t) {
  if (wParam == 1) return;  // minimised
  updateWindowRegion(getHwnd());
  resizeControls();
  redrawAll();
}

// Derives the smallest height from the smallest width, so that the picture area keeps the remote
// screen's aspect ratio. With a width of 500, borders of 4 and a ratio of 1.6 the picture needs
// 492 / 1.6, cut to 307, plus the top area and status height. Without screen sharing the ratio
// counts as 1.
void CustomerViewer::updateTrackSizes() {
  const int32_t top = topAreaHeight();
  pal::Size minimum{0, 0}, maximum = createdMaxTrack_;
  if (canvas_) {
    minimum.cx = std::max(createdMinTrack_.cx, uilib::scaleX(500));
    const float aspect = ui_ ? ui_->getAspectRatio() : 1.0f;
    minimum.cy = top + kStatusHeight + static_cast<int32_t>(static_cast<float>(minimum.cx - 2 * frameBorderWidth()) / aspect);
    // A collapsed window with its canvas hidden may not be drawn taller than its top area.
    if (isCollapsed() && !pal::isWindowVisible(canvas_->getHwnd())) maximum.cy = top;
  } else {
    minimum.cy = top + kStatusHeight;
    minimum.cx = std::max(createdMinTrack_.cx, minimum.cy);
  }
  setTrackSizes(minimum, maximum);
}

void CustomerViewer::onSizing(uint64_t edge, pal::Rect* proposed) {
  // The limits are refreshed before the base class handles the proposed rectangle, as the aspect
  // ratio or the collapsed state may have changed since the last drag.
  updateTrackSizes();
  ViewerFrame::onSizing(edge, proposed);
  resizeControls();
}

void CustomerViewer::setVisible(bool show) {
  const pal::WindowHandle w = getHwnd();
  if (!w || !pal::isWindow(w)) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Invalid window handle", u"CustomerViewer::setVisible()");
    return;
  }
  if (!show) {
    // Gives up the mouse capture first, so that a hidden window does not go on receiving the
    // mouse.
    pal::releaseCapture();
    pal::showWindow(w, SW_HIDE_);
    return;
  }
  pal::showWindow(w, SW_SHOW_);
  if (pal::isIconic(w)) pal::showWindow(w, SW_RESTORE_);
  pal::setForegroundWindow(w);
  // The viewer is topmost only in full screen. The file transfer window gets the same state
  // afterwards, so a full-screen viewer does not cover it for good.
  pal::setWindowTopMost(w, isFullScreen());
  fileTransferTopMost(isFullScreen());
}

void CustomerViewer::fileTransferTopMost(bool topMost) {
  if (fileTransferWindow_ && fileTransferWindow_->getHwnd()) pal::setWindowTopMost(fileTransferWindow_->getHwnd(), topMost);
}

// Accepts null, which detaches the session from the canvas too. The title is made from the names
// only if they can be read and are not both empty; otherwise the former title stays. A missing
// last name leaves no trailing space.
void CustomerViewer::setSessionUI(std::shared_ptr<CSessionUI> session) {
  session_ = std::move(session);
  if (canvas_) canvas_->setSessionUI(session_);
  ZTString first, last;
  if (session_ && !session_->getExpertNames(first, last).isError()) {
    const ZTString name = last.empty() ? first : first + u" " + last;
    if (!name.empty()) {
      title_.format(resource(38094).c_str(), name.c_str());
      pal::setWindowText(getHwnd(), title_.c_str());
      // paintCaption draws title_ itself, so changing the window text alone would not update the
      // strip.
      toolbar().redraw();
    }
  }
}

void CustomerViewer::setScreenSharingUI(std::shared_ptr<CScreenSharingUI> ui) {
  ui_ = ui;
  if (canvas_) canvas_->setScreenSharingUI(std::move(ui));
}

// The window is a plain pointer that this class does not delete: it must outlive its use here or
// be replaced by null. The controls are shared.
void CustomerViewer::setFileTransfer(FileTransferWindow* window, std::shared_ptr<FileTransferControls> controls) {
  fileTransferWindow_ = window;
  fileTransfer_ = std::move(controls);
}

void CustomerViewer::setChatEnabled(bool on) { chat_.setEnabled(on); }
void CustomerViewer::setThirdButtonEnabled(bool on) { third_.setEnabled(on); }

void CustomerViewer::onActivation() { redrawAll(); }

// ---- the canvas's host ----

ZTResult CustomerViewer::addThumbnailObserver(std::shared_ptr<uilib::INotificationListener> listener) {
  return thumbnailUpdateEvent().addListener(std::move(listener));
}

ZTResult CustomerViewer::removeThumbnailObserver(std::shared_ptr<uilib::INotificationListener> listener) {
  return thumbnailUpdateEvent().removeListener(std::move(listener));
}

ZTString CustomerViewer::sessionStateText(int32_t state, int32_t kind) {
  ZTString text = resource(viewerstates::sessionStateText(state, kind));
  // The text for this one case is a format string, with 5 as its argument; the others are shown as
  // they are.
  if (state == 11 && kind == 2) {
    ZTString formatted;
    formatted.format(text.c_str(), 5);
    return formatted;
  }
  return text;
}

ZTString CustomerViewer::screenSharingStateText(int32_t state, int32_t kind) {
  return resource(viewerstates::screenSharingStateText(state, kind));
}

// Gives a percentage only in state 9. An empty result tells updateSizeLabel to hide the label. The
// fraction is cut off, not rounded: 0.755 shows as 75%.
ZTString CustomerViewer::sizeLabelText() const {
  if (!ui_ || ui_->getState() != 9) return ZTString(u"");
  ZTString text;
  text.format(u"%d%%", static_cast<int32_t>(ui_->getScale() * 100));
  return text;
}

void CustomerViewer::updateSizeLabel() {
  const ZTString label = sizeLabelText();
  if (label.empty()) {
    pal::showWindow(sizeLabel().getHwnd(), SW_HIDE_);
    return;
  }
  int32_t width = 800, height = 600;
  if (ui_) ui_->getRemoteSize(width, height);
  ZTString text;
  // ui_ is certain to be set here, because without it the label is empty and the method has
  // returned. The window text carries the remote size as well, for example 75%;1280;720, while the
  // label's own text is the percentage alone.
  text.format(u"%d%%;%d;%d", static_cast<int32_t>(ui_->getScale() * 100), width, height);
  sizeLabel().setText(label);
  pal::setWindowText(sizeLabel().getHwnd(), text.c_str());
  pal::showWindow(sizeLabel().getHwnd(), SW_SHOW_);
  sizeLabel().redraw();
}

// ---- commands and messages ----

void CustomerViewer::onCommand(uint64_t wParam, int64_t) {
  // The low 16 bits hold the command id; the high ones carry the notification code of a control
  // and are dropped.
  const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
  const pal::WindowHandle w = getHwnd();
  switch (id) {
    case kShowFiles:
      if (fileTransferWindow_) fileTransferWindow_->showWindow();
      return;
    case kChatButton:
    case kThirdButton:
      // The owner window carries out these two commands; without an owner they do nothing.
      if (owner_) pal::postWindowMessage(owner_, WM_COMMAND_, static_cast<uint64_t>(id), 0);
      return;
    case kMinimize:
      pal::postWindowMessage(w, WM_SYSCOMMAND_, SC_MINIMIZE_, 0);
      return;
    case kFullScreen:
      // Sent, not posted, so the viewer has changed its state before the file transfer window's
      // topmost state is set.
      pal::sendMessage(w, WM_SYSCOMMAND_, SC_MAXIMIZE_, 0);
      fileTransferTopMost(true);
      return;
    case kRestore:
      pal::sendMessage(w, WM_SYSCOMMAND_, SC_RESTORE_, 0);
      fileTransferTopMost(false);
      return;
    case kClose:
      pal::sendMessage(w, WM_SYSCOMMAND_, SC_CLOSE_, 0);
      fileTransferTopMost(false);
      return;
    case kViewButton: {
      pal::Rect r;
      pal::getWindowRect(view_.getHwnd(), r);
      // Opens the menu near the button's lower right corner: for a button 120 by 20 that is 15
      // left of its right edge and 4 above its bottom. A result of 0 means nothing was chosen. A
      // chosen command is posted, so it comes back through this method after the menu call has
      // returned.
      const int32_t chosen = canvas_ ? canvas_->showViewMenu(w, r.right - r.width() / 8, r.bottom - r.height() / 5) : 0;
      if (chosen) pal::postWindowMessage(w, WM_COMMAND_, static_cast<uint64_t>(chosen), 0);
      return;
    }
    default:
      break;
  }
  if (canvas_ && canvas_->handleCommand(id)) {
    // Commands from 6012 upwards return the keyboard focus to the canvas once it has handled them.
    if (id >= 6012) canvas_->focus();
  } else if (fileTransfer_) {
    fileTransfer_->onMenuCommand(id, w);
  }
}

// Closing a visible viewer during playback hides it and stops the sharing, but keeps the window;
// true tells onMessage to swallow WM_CLOSE. In other cases, such as a viewer already hidden, false
// lets the base class handle the message. A failed stop is logged and the window stays hidden.
bool CustomerViewer::onClose() {
  if (canvas_ && ui_ && canvas_->isPlaying() && pal::isWindowVisible(getHwnd())) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Stopping Screen Sharing", u"CustomerViewer::onClose()");
    setVisible(false);
    const ZTResult r = ui_->stopScreenSharing();
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return true;
  }
  return false;
}

int64_t CustomerViewer::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  switch (message) {
    case WM_CLOSE_:
      if (onClose()) {
        handled = true;
        return 0;
      }
      break;
    case WM_DESTROY_:
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - WM_DESTROY", u"CustomerViewer::onMessage()");
      break;
    case kFocusCanvas:
      if (canvas_) canvas_->focus();
      // Counts as handled even without a canvas, since the message has no meaning for the base
      // class.
      handled = true;
      return 0;
    default:
      break;
  }
  return ViewerFrame::onMessage(message, wParam, lParam, handled);
}

void CustomerViewer::onNcLButtonDblClk(uint64_t wParam, int64_t) {
  // Only the caption reacts; a double click on a border falls through. The toggle goes through the
  // command, so the file transfer window's topmost state follows.
  if (static_cast<int64_t>(wParam) != HTCAPTION_) return;
  pal::sendMessage(getHwnd(), WM_COMMAND_, static_cast<uint64_t>(isFullScreen() ? kRestore : kFullScreen), 0);
}

int64_t CustomerViewer::onNcHitTest(uint64_t wParam, int64_t lParam) {
  pal::Rect r;
  pal::getWindowRect(getHwnd(), r);
  // The cast to a signed 16-bit value matters on a monitor above the primary one, where y is
  // negative: 0xFFF6 must read as -10 and not 65526.
  const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  if (isFullScreen() && canvas_ && !pal::isWindowVisible(canvas_->getHwnd())) return HTCLIENT_;
  const int64_t frame = ViewerFrame::onNcHitTest(wParam, lParam);
  // Turns the client area's caption band into a title bar, so the window can be dragged by it.
  // With the window top at 100, a border of 4 and a caption of 26, this holds for y below 130.
  // Border hits from the base class are kept, so resizing still works.
  if (frame == HTCLIENT_ && y < r.top + frameBorderHeight() + captionHeight()) return HTCAPTION_;
  return frame;
}

void CustomerViewer::paint(const pal::PaintInfo& info) {
  // Shown children are cut out before anything is drawn, so the background does not paint over the
  // canvas and toolbar and make them flicker.
  customerui::excludeShownChildren(info.dc, getHwnd());
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  uilib::MemoryDC buffer(info.dc, c);
  const pal::DcHandle dc = buffer.dc();
  uiFillSolidRect(dc, &c, pal::rgb(0, 0, 0));
  const pal::Rect caption{c.left, c.top, c.right, c.top + frameBorderHeight() + captionHeight()};
  uilib::gradientFill(dc, caption, pal::rgb(60, 60, 60), kCaptionColor, false);
  const pal::Rect area = contentRect();
  uilib::gradientFill(dc, area, pal::rgb(0, 0, 0), pal::rgb(44, 44, 44), false);
  pal::setBkMode(dc, TRANSPARENT_);
  const pal::GdiObject was = pal::selectObject(dc, textFont_);
  // Behind the canvas: seen while it is hidden or not yet placed.
  const ZTString behind = resource(38096);
  if (!behind.empty()) {
    pal::Rect t = area;
    if (!isFullScreen()) {
      // Top and bottom move by the same amount, so the centred text sits half a toolbar height
      // lower and the rectangle keeps its size.
      t.top += toolbarHeight() / 2;
      t.bottom += toolbarHeight() / 2;
    }
    pal::setTextColor(dc, pal::rgb(102, 102, 102));
    pal::drawText(dc, behind.c_str(), behind.length(), t, DT_CENTER_ | DT_VCENTER_ | DT_SINGLELINE_ | DT_NOPREFIX_);
  }
  pal::selectObject(dc, was);
  if (!isFullScreen()) drawCustomBorders(dc);
}

// Draws the toolbar's face, called back through the function set in onCreate. The colours are the
// same as those paint() uses for the caption, so the strip and the frame around it match. Below
// the caption height the rest of the bar is filled plainly.
void CustomerViewer::paintCaption(pal::DcHandle dc, const pal::Rect& bar) {
  const pal::Rect caption{bar.left, bar.top, bar.right, bar.top + captionHeight()};
  uilib::gradientFill(dc, caption, pal::rgb(60, 60, 60), kCaptionColor, false);
  const pal::Rect strip{bar.left, caption.bottom, bar.right, bar.bottom};
  uiFillSolidRect(dc, &strip, kCaptionColor);
  pal::setBkMode(dc, TRANSPARENT_);
  pal::setTextColor(dc, pal::rgb(200, 200, 200));
  const pal::GdiObject was = pal::selectObject(dc, textFont_);
  // The title is right-aligned, 12 from the edge, because the buttons start from the left; one too
  // long for the strip ends in an ellipsis.
  pal::Rect t{caption.left, caption.top, caption.right - 12, caption.bottom};
  pal::drawText(dc, title_.c_str(), title_.length(), t, DT_RIGHT_ | DT_VCENTER_ | DT_SINGLELINE_ | DT_END_ELLIPSIS_);
  pal::selectObject(dc, was);
}
