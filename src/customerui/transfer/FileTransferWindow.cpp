/*
 * Turns clicks, system messages and messages from the transfer controls into calls on those
 * controls, and paints the frame around their panels. createWindow makes the native window first,
 * with onCreate building the font, caption bar and texts, and then creates the controls in the
 * space the bar leaves. The controls are held weakly, so handlers lock them and do without them
 * once they are gone. Resizing, showing and clearing meet in relayout, which places the bar before
 * the controls.
 */
#include "customerui/transfer/FileTransferWindow.h"

#include "customerui/transfer/FTIncomingWindow.h"
#include "customerui/transfer/FileTransferControls.h"
#include "customerui/transfer/ChildClipping.h"
#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "transfer/records/FileTransferNotification.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

constexpr uint32_t kSysMenuStyle = 0x00080000u;  // WS_SYSMENU

}  // namespace

FileTransferWindow::FileTransferWindow() = default;

FileTransferWindow::~FileTransferWindow() {
  // The window is destroyed before the font, which its painting selects, and while this class's
  // members still exist for any message sent on the way.
  if (getHwnd() && pal::isWindow(getHwnd())) pal::destroyWindow(getHwnd());
  if (font_) pal::deleteObject(font_);
}

bool FileTransferWindow::createWindow(uilib::ModuleInstance module, std::shared_ptr<FileTransferControls> controls) {
  // Stored before create so that messages arriving during creation can lock it. Only a weak
  // reference is kept, so another owner must keep the controls alive.
  controls_ = controls;
  ZTString caption;
  caption.fromRes(37662, u"");
  uilib::WindowCreateParams params;
  params.customFrame = true;
  params.module = module;
  params.exStyle = WS_EX_CONTROLPARENT_;
  params.style = WS_POPUP_ | WS_CLIPSIBLINGS_ | WS_CLIPCHILDREN_ | WS_THICKFRAME_ | WS_MINIMIZEBOX_ | kSysMenuStyle;
  params.x = uilib::scaleX(544);
  params.y = uilib::scaleY(192);
  params.width = uilib::scaleX(444);
  params.height = uilib::scaleY(300);
  params.minTrackSize = pal::Size{uilib::scaleX(444), uilib::scaleY(300)};
  params.maxTrackSize = pal::Size{uilib::scaleX(1280), uilib::scaleY(1024)};
  params.className = kClassName;
  params.windowText = caption;
  params.iconId = 103;
  params.background = pal::rgb(40, 40, 132);
  params.showCommand = SW_HIDE_;
  if (!create(params)) return false;
  // Comes after create because it needs the window as parent and the finished caption bar to
  // compute the area. Null controls give false although the window exists by then; the destructor
  // removes it.
  return controls && controls->create(module, getHwnd(), controlsArea());
}

bool FileTransferWindow::onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) {
  FrameWindow::onCreate(window, args);
  font_ = uilib::createUIFont(16, 400);
  if (!createCaptionBar(window)) return false;
  loadTexts();
  return true;
}

// With its own frame the window's caption is the toolkit's caption bar, titled with the window's
// text, with the minimise and close buttons (36107 and 37699: the window does not maximise).
bool FileTransferWindow::createCaptionBar(pal::WindowHandle window) {
  // Without a custom frame no bar is made and that counts as success, which is why loadTexts and
  // paint test isCreated.
  if (!isCustomFrame()) return true;
  pal::Rect client;
  pal::getClientRect(window, client);
  const int32_t fw = frameBorderWidth(), fh = frameBorderHeight();
  ZTString title;
  getText(title);
  captionBar_.setShowMaximize(false);
  // The bar sits inside the borders on both sides: a client width of 444 with 4-pixel borders
  // gives x = 4 and a width of 436.
  if (!captionBar_.create(getModule(), window, fw, fh, client.width() - 2 * fw,
                          uilib::VistaStyleCaptionBar::kCaptionHeight, title, true)) {
    // Read at once, before the logging calls can change the thread's last error.
    const int32_t error = static_cast<int32_t>(pal::lastError());
    ztLogResultAt(ZTLogLevel::eError, ztResultFromWin32(u"FileTransferWindow::onCreate()", error), ZT_HERE);
    return false;
  }
  return true;
}

void FileTransferWindow::loadTexts() {
  noticeText_[0].fromRes(37050, u"");
  noticeText_[1].fromRes(37051, u"");
  ZTString caption;
  caption.fromRes(37662, u"");
  pal::setWindowText(getHwnd(), caption.c_str());
  if (captionBar_.isCreated()) captionBar_.setText(caption);
}

pal::Rect FileTransferWindow::controlsArea() const {
  pal::Rect c{0, 0, 0, 0};
  pal::getClientRect(getHwnd(), c);
  // Uses the same borders as placeAtTopOf in relayout; if the two differ, the controls overlap the
  // bar or leave a gap.
  return captionBar_.areaBelow(c, frameBorderWidth(), frameBorderHeight());
}

void FileTransferWindow::relayout() {
  pal::Rect c{0, 0, 0, 0};
  pal::getClientRect(getHwnd(), c);
  captionBar_.placeAtTopOf(c, frameBorderWidth(), frameBorderHeight());
  if (const auto controls = controls_.lock()) controls->setArea(controlsArea());
  uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_ | RDW_ALLCHILDREN_);
}

void FileTransferWindow::onSize(uint64_t, int64_t) {
  updateWindowRegion(getHwnd());
  relayout();
}

void FileTransferWindow::showWindow() {
  const pal::WindowHandle w = getHwnd();
  // The hook runs only on the step from hidden to shown, and before it, so a window that is
  // already visible is not moved and no jump is seen.
  if (!pal::isWindowVisible(w) && beforeShow_) beforeShow_(*this);
  pal::showWindow(w, SW_SHOW_);
  bringToFront();
}

int64_t FileTransferWindow::onNcHitTest(uint64_t wParam, int64_t lParam) {
  if (const auto controls = controls_.lock()) {
    pal::Rect bar;
    const pal::Size grip = controls->statusPanel().getGripSize();
    // Screen coordinates are packed as signed 16-bit halves. On a monitor left of the primary one
    // 0xFFF6 means -10, not 65526, hence the cast.
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    // With bar.right at 1000 and a grip 16 wide, x from 984 to 999 counts. Answering bottom-right
    // lets the system resize the window from the grip.
    if (pal::getWindowRect(controls->statusPanel().getHwnd(), bar) && x >= bar.right - grip.cx && x < bar.right &&
        y >= bar.bottom - grip.cy && y < bar.bottom)
      return HTBOTTOMRIGHT_;
  }
  return FrameWindow::onNcHitTest(wParam, lParam);
}

void FileTransferWindow::onCommand(uint64_t wParam, int64_t) {
  const auto controls = controls_.lock();
  switch (static_cast<int32_t>(wParam & 0xFFFF)) {
    case kMinimize:
      pal::postWindowMessage(getHwnd(), WM_SYSCOMMAND_, SC_MINIMIZE_, 0);
      break;
    case FTStatusPanel::kCancelAll:
      // With false the user is asked first; kCancelAllConfirmed passes true.
      if (controls) controls->cancelAll(false);
      break;
    case FTStatusPanel::kClear:
      if (controls) controls->removeFinished();
      relayout();
      break;
    case kHide:
      if (pal::isWindowVisible(getHwnd())) pal::showWindow(getHwnd(), SW_HIDE_);
      break;
    default:
      break;
  }
}

int64_t FileTransferWindow::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  const auto controls = controls_.lock();
  handled = true;
  switch (message) {
    case WM_SHOWWINDOW_:
      if (wParam) relayout();
      handled = false;
      break;
    case WM_SYSCOMMAND_:
      // The system uses the low four bits of wParam itself, so 0xF063 must still compare as
      // 0xF060, the close command.
      if ((wParam & 0xFFF0) == SC_CLOSE_) {
        pal::showWindow(getHwnd(), SW_HIDE_);
        return 0;
      }
      handled = false;
      break;
    case FileTransferControls::kCancelRequest:
      // lParam is the transfer's cookie and a nonzero wParam means a received transfer; the two
      // together find the row.
      if (controls) controls->handleCancelRequest(static_cast<int32_t>(lParam), wParam != 0);
      return 0;
    case FTItemList::kNewRow:
      if (controls) {
        // The row's window is made here, then laid out with the rest. Without controls nobody
        // takes the item, so the other branch deletes it.
        controls->listPanel().addRowWindow(reinterpret_cast<FTTransferItem*>(lParam));
        controls->layout();
      } else {
        delete reinterpret_cast<FTTransferItem*>(lParam);
      }
      showWindow();
      return 0;
    case FileTransferControls::kIncomingClosed:
      if (controls) controls->removeIncomingWindow(reinterpret_cast<const FTIncomingWindow*>(lParam));
      return 0;
    case FileTransferControls::kTargetDirectoryRequest: {
      // Takes ownership before the controls are checked, so the object is freed even when they are
      // gone.
      std::unique_ptr<CFileTransferSetDirectoryInfo> info(reinterpret_cast<CFileTransferSetDirectoryInfo*>(wParam));
      if (controls && info) controls->requestTargetDirectoryEventHandler(*info);
      return 0;
    }
    case FileTransferControls::kExistingFileQuestion: {
      std::unique_ptr<CFileTransferExistsInfo> info(reinterpret_cast<CFileTransferExistsInfo*>(wParam));
      if (controls && info) controls->preExistingFileEventHandler(*info);
      return 0;
    }
    case FileTransferControls::kLayout:
      if (controls) controls->layout();
      return 0;
    case kReloadTexts:
      loadTexts();
      if (controls) {
        controls->listPanel().reloadTexts();
        controls->statusPanel().reloadTexts();
      }
      uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_ | RDW_ALLCHILDREN_);
      return 0;
    case kFirstNotice:
    case kSecondNotice:
      // The message number gives the index: 41769 - 41768 = 1 for the second notice. A wParam
      // other than 1 switches the notice off.
      notice_[message - kFirstNotice] = wParam == 1;
      uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_);
      return 0;
    case kCancelAllConfirmed:
      if (wParam == 1 && controls) controls->cancelAll(true);
      return 0;
    default:
      handled = false;
      break;
  }
  return FrameWindow::onMessage(message, wParam, lParam, handled);
}

void FileTransferWindow::setCaptionActive(bool active) {
  // Both onActivate and filterMessage come here, so a state that is already set returns without
  // another repaint.
  if (!captionBar_.isCreated() || captionBar_.isActive() == active) return;
  captionBar_.setActive(active);
  uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_);
}

int64_t FileTransferWindow::onActivate(uint64_t wParam, int64_t lParam, bool& handled) {
  const uint64_t state = wParam & 0xFFFF;
  setCaptionActive(state == WA_ACTIVE_ || state == WA_CLICKACTIVE_);
  return FrameWindow::onActivate(wParam, lParam, handled);
}

int64_t FileTransferWindow::filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  if (message == WM_NCACTIVATE_) setCaptionActive(wParam != 0);
  return FrameWindow::filterMessage(message, wParam, lParam, handled);
}

void FileTransferWindow::paint(const pal::PaintInfo& info) {
  // Clipping comes first so that the background drawn below does not cover the panels.
  customerui::excludeShownChildren(info.dc, getHwnd());
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  uilib::MemoryDC buffer(info.dc, c);
  const pal::DcHandle dc = buffer.dc();
  uiFillSolidRect(dc, &c, pal::rgb(0, 0, 0));
  const pal::Rect band{c.left, c.top, c.right, c.top + 140};
  uilib::gradientFill(dc, band, pal::rgb(43, 43, 43), pal::rgb(0, 0, 0), false);
  if (captionBar_.isCreated()) {
    const int32_t fw = frameBorderWidth(), fh = frameBorderHeight();
    const pal::Rect caption{c.left + fw, c.top + fh, c.right - fw, c.top + fh + captionBar_.getCaptionHeight()};
    uiFillSolidRect(dc, &caption, pal::rgb(76, 76, 76));
  }
  // Only one notice is drawn and the first wins: with both on, index 0 shows, and switching it off
  // uncovers index 1.
  const int shown = notice_[0] ? 0 : (notice_[1] ? 1 : -1);
  if (shown >= 0) {
    const pal::GdiObject old = pal::selectObject(dc, font_);
    pal::setBkMode(dc, TRANSPARENT_);
    pal::setTextColor(dc, pal::rgb(128, 128, 128));
    pal::Rect r{c.left, c.top + 85, c.right, c.bottom};
    pal::drawText(dc, noticeText_[shown].c_str(), noticeText_[shown].length(), r,
                  DT_CENTER_ | DT_SINGLELINE_ | DT_END_ELLIPSIS_ | DT_NOPREFIX_);
    // The old font goes back because font_ must not be deleted while a device context still holds
    // it.
    pal::selectObject(dc, old);
  }
  drawCustomBorders(dc, captionBar_.isCreated());
}
