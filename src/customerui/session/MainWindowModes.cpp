// The main window's modes, layout, painting, messages and questions.
#include <algorithm>

#include "customerui/session/CChatUI.h"
#include "customerui/session/CFileTransferUI.h"
#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/session/IUICustomerHost.h"
#include "customerui/session/MainWindow.h"
#include "customerui/session/CustomerPresets.h"
#include "customerui/transfer/FileTransferControls.h"
#include "customerui/transfer/FileTransferWindow.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"
#include "customerui/viewer/CustomerViewer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

// Switches the session window between its compact and full modes, places its children, paints
// around them and carries out its messages, commands and questions. Commands and messages change a
// few shared flags (compact or full, banner shown, buttons pending). Sizing and layout then read
// those flags, so a flag has to change before resize() runs, and resize() before layout(). Layout
// also records the button columns, which painting reads later, so both must use the same offsets.
// Closing runs through WM_CLOSE to destroyWindow, and WM_DESTROY then ends the message loop.
constexpr uint64_t kFocusTimer = 17192, kForegroundTimer = 17193, kTypingTimer = 17200;
constexpr int32_t kCompactMode = 36233, kFullMode = 36234;

ZTString modeText(uint32_t id, const char16_t* fallback = u"") {
  ZTString text;
  text.fromRes(id, fallback);
  return text;
}

// DT_NOPREFIX_ keeps an ampersand in a caption or title as a plain character instead of an
// underline mark. The colour stays set in the dc, so each caller passes its own.
void drawText(pal::DcHandle dc, const ZTString& text, pal::Rect r, pal::Color color, uint32_t format) {
  pal::setTextColor(dc, color);
  pal::drawText(dc, text.c_str(), text.length(), r, format | DT_NOPREFIX_);
}

}  // namespace

// ---- modes and layout ----

void MainWindow::enterCompact() {
  // Set before resize(): sizing the window can run onSize() at once, and with the flag already set
  // the compact height is not stored as fullHeight_.
  compact_ = true;
  // The mode can also be entered by its own command, without a click on the chat button, so the
  // button's look is set here.
  chatButton_.setToggled(false);
  resize();
  for (int32_t id : {kTranscriptId, kTypingId, kInputId, kSendId}) pal::showWindow(child(id), SW_HIDE_);
  pal::showWindow(statusBar_.getHwnd(), SW_HIDE_);
  layout();
}

void MainWindow::enterFull() {
  // Set first, because resize() and layout() choose their branch by it, and onSize() from here on
  // records the height as the full one.
  compact_ = false;
  chatButton_.setToggled(true);
  resize();
  for (int32_t id : {kTranscriptId, kTypingId, kInputId, kSendId}) pal::showWindow(child(id), SW_SHOW_);
  pal::showWindow(statusBar_.getHwnd(), SW_SHOW_);
  layout();
  pal::setFocus(child(kInputId));
  // Setting a timer with the same id replaces it, so entering full mode again does not add a
  // second one. onTimer() hands each tick to the chat's typing timeout.
  pal::setTimer(getHwnd(), kTypingTimer, 500);
}

void MainWindow::resize(bool bannerOnly) {
  const pal::WindowHandle w = getHwnd();
  // The work area starts with usable values in case the monitor query does not fill it in.
  pal::Rect area{0, 0, 1024, 768}, r;
  pal::getMonitorWorkArea(w, area);
  pal::getWindowRect(w, r);
  const int32_t width = r.width();
  int32_t height = 0;
  if (compact_) {
    // Compact mode keeps its one height; the banner raises only the maximum. Both borders, the
    // caption bar, the strip and a few rows spare (the banner's 35 above them when it shows).
    height = frameBordersHeight() + 132 - (bannerShown_ ? 0 : kBannerHeight);
    // With borders of 8 in all the height is 105 without the banner and 140 with it. Showing the
    // banner from 105 gives a minimum of 105 and a maximum of 140. If the mode was entered with
    // the banner shown, the old minimum is 140, and min() lowers it to 105 when the banner goes,
    // so it does not exceed the maximum.
    const int32_t minimum = bannerOnly ? std::min(getMinTrackSize().cy, height) : height;
    // The track sizes must allow the new size before setWindowPos() below, since the system holds
    // a window to them. Equal widths in both keep the width fixed.
    setTrackSizes(pal::Size{width, minimum}, pal::Size{width, height});
  } else {
    // The remembered height is capped to the work area. With an area from 0 to 300 a height of 400
    // becomes 292.
    height = std::min(fullHeight_, area.height() - 8);
    setTrackSizes(pal::Size{width, kFullMinHeight}, pal::Size{width, kFullMaxHeight});
  }
  int32_t x = r.left, y = r.top;
  // Inside the work area with 8 pixels to spare: bottom, right, left, top.
  if (y + height > area.bottom - 8) y = area.bottom - 8 - height;
  // The left and top checks come last, so they win when the window does not fit with both margins.
  // In the area from 0 to 300 the height 292 first gives y = 0, then the top check moves it to 8,
  // and the lower margin is given up.
  if (x + width > area.right - 8) x = area.right - 8 - width;
  if (x < area.left + 8) x = area.left + 8;
  if (y < area.top + 8) y = area.top + 8;
  // The size can change because a banner came while the customer works elsewhere, so the window
  // neither takes the activation nor moves up in the stacking order.
  pal::setWindowPos(w, 0, x, y, width, height, SWP_NOZORDER_ | SWP_NOACTIVATE_);
}

void MainWindow::layout() {
  const pal::WindowHandle w = getHwnd();
  pal::Rect client;
  pal::getClientRect(w, client);
  captionBar_.placeAtTopOf(client, frameBorderWidth(), frameBorderHeight());
  const pal::Rect R = face();
  // The banner pushes everything below it down by its height. paint(), paintChat() and the
  // state-change message compute the same offset, and they must stay in step with this one.
  const int32_t top = R.top + (bannerShown_ ? kBannerHeight : 0);
  // The main buttons: a column per button as wide as its caption or its button, starting at 11,
  // 16 apart, the button centred in it.
  const pal::DcHandle dc = pal::getDC(w);
  // Measured in the font that paintStrip() draws the captions with. Without a dc the text sizes
  // stay 0 and each column is as wide as its button.
  const pal::GdiObject old = dc ? pal::selectObject(dc, captionFont_) : pal::GdiObject{};
  int32_t x = R.left + 11;
  for (size_t i = 0; i < 4; ++i) {
    const ZTString caption = modeText(kCaptionIds[i]);
    pal::Size size{0, 0};
    if (dc) pal::getTextExtentPoint(dc, caption.c_str(), caption.length(), size);
    const int32_t width = std::max(size.cx, kMainButtonWidth);
    // Client coordinates, kept for paintStrip(). With the face at 0, a first caption 71 wide gives
    // the column {11, 71}, its button at 11 + (71 - 55) / 2 = 19, and the next column at 11 + 71 +
    // 16 = 98.
    columns_[i] = {x, width};
    // The buttons are placed even while hidden, because the link's command shows them without
    // another layout. The moves do not repaint; the redraw at the end of the method covers them
    // all.
    pal::moveWindow(child(kButtonIds[i]), x + (width - kMainButtonWidth) / 2, top + 3, kMainButtonWidth,
                    kMainButtonHeight, false);
    x += width + 16;
  }
  if (dc) {
    pal::selectObject(dc, old);
    pal::releaseDC(w, dc);
  }
  // The link at the very bottom, below the title centred over the face.
  pal::moveWindow(child(kLinkId), R.left, R.bottom - kLinkHeight, R.width(), kLinkHeight, false);
  placeSpinner();
  if (!compact_) {
    // The transcript 10 pixels inside its frame at the left and top, 1 at the right and bottom;
    // the typing line so inside its own.
    const int32_t chatTop = top + 67;
    // The frame drawn by paintChat() runs from chatTop to R.bottom - 90; the 11 is the 10 rows
    // above the box and the 1 below. With a face from 0 to 370 and no banner, the frame is 67 to
    // 280 and the box 77 to 279, 202 high.
    pal::moveWindow(child(kTranscriptId), R.left + 10, chatTop + 10, R.width() - 11, R.bottom - 90 - chatTop - 11, false);
    // The frame for this line is R.bottom - 83 to R.bottom - 65, so 16 rows from R.bottom - 82
    // leave one row for its line above and below.
    pal::moveWindow(child(kTypingId), R.left + 10, R.bottom - 82, R.width() - 11, 16, false);
    // The input box ends 63 pixels short of the face's right edge and the send button starts 61
    // short of it, which leaves a gap of 2. Both end 5 rows above the status panel.
    pal::moveWindow(child(kInputId), R.left + 1, R.bottom - 53, R.width() - 64, 23, false);
    pal::moveWindow(child(kSendId), R.right - 61, R.bottom - 53, 56, 23, false);
    statusBar_.setBounds(pal::Rect{R.left, R.bottom - 25, R.right, R.bottom});
    pal::moveWindow(statusBar_.getHwnd(), R.left, R.bottom - 25, R.width(), 25, false);
  }
  uilib::redrawWindow(w, RDW_INVALIDATE_ | RDW_ALLCHILDREN_);
}

void MainWindow::setBanner(bool show) {
  // A repeated message must not count twice: in full mode each change adds or takes 35 from the
  // height.
  if (show == bannerShown_) return;
  bannerShown_ = show;
  if (compact_) {
    resize(true);
  } else {
    pal::Rect r;
    pal::getWindowRect(getHwnd(), r);
    // Based on the window's present height, so the chat keeps its rows: 400 becomes 435 with the
    // banner and goes back to 400 without it. resize() may still cap the result to the work area.
    fullHeight_ = r.height() + (show ? kBannerHeight : -kBannerHeight);
    resize();
  }
  layout();
}

void MainWindow::onSize(uint64_t, int64_t) {
  // Keeps the height the customer dragged to, so that full mode comes back with it. Compact
  // heights are left out.
  if (!compact_) {
    pal::Rect r;
    pal::getWindowRect(getHwnd(), r);
    fullHeight_ = r.height();
  }
  // A window region does not follow a new size by itself, so it is renewed with each one.
  updateWindowRegion(getHwnd());
  layout();
}

int64_t MainWindow::onNcHitTest(uint64_t wParam, int64_t lParam) {
  // Answering caption everywhere lets the customer drag the compact window by its face, and no
  // edge offers sizing. Child windows get their own hit tests, so the buttons still work.
  if (compact_) return HTCAPTION_;
  pal::Rect r;
  pal::getWindowRect(getHwnd(), r);
  // Screen coordinates are signed 16-bit values: on a monitor left of the primary one 0xFFF6 means
  // -10, which an unsigned reading would turn into 65526.
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  // The grip in the lower right corner sizes the height alone, as the width is fixed. For a window
  // ending at 1000, 700 it covers x from 982 and y from 682.
  if (x >= r.right - 18 && y >= r.bottom - 18) return HTBOTTOM_;
  return FrameWindow::onNcHitTest(wParam, lParam);
}

int64_t MainWindow::onActivate(uint64_t wParam, int64_t lParam, bool& handled) {
  // The high word tells whether the window is minimised, so it is masked off before the
  // comparison.
  const uint64_t state = wParam & 0xFFFF;
  const bool active = state == WA_ACTIVE_ || state == WA_CLICKACTIVE_;
  // The focus waits for the timer because the default handling of an activation can give the focus
  // to the window itself, after this method has run.
  if (active) pal::setTimer(getHwnd(), kFocusTimer, 400);
  if (captionBar_.isCreated()) captionBar_.setActive(active);
  return FrameWindow::onActivate(wParam, lParam, handled);
}

int64_t MainWindow::filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  // The message still goes on to the base class, whose answer decides whether the change of
  // activation proceeds.
  if (message == WM_NCACTIVATE_ && captionBar_.isCreated()) captionBar_.setActive(wParam != 0);
  return FrameWindow::filterMessage(message, wParam, lParam, handled);
}

// ---- painting ----

void MainWindow::paint(const pal::PaintInfo& info) {
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  // The clip is set on the window's own dc, not on the buffer's, so the finished picture goes
  // around the children when it is copied over.
  clipShownChildren(info.dc, client);
  uilib::MemoryDC buffer(info.dc, client);
  const pal::DcHandle dc = buffer.dc();
  pal::setBkColor(dc, 0x322D29);
  pal::fillOpaque(dc, client);
  // Text leaves the background under it alone. The background colours set later, in paintChat(),
  // therefore affect its fills and not the text.
  pal::setBkMode(dc, TRANSPARENT_);
  const pal::GdiObject oldFont = pal::selectObject(dc, font_);
  const pal::Rect R = face();
  const int32_t top = R.top + (bannerShown_ ? kBannerHeight : 0);
  // The top background over the whole face in compact mode, over the strip's 87 rows in full mode.
  uilib::stretchBitmap(dc, topBackground_.handle(), R.left, top, R.width(), compact_ ? R.bottom - top : 87);
  if (!compact_)
    uilib::drawBitmapSized(dc, bottomBackground_.handle(), R.left, R.bottom - 65, R.width(), 40);
  if (bannerShown_) {
    const pal::Rect banner{R.left, R.top, R.right, R.top + kBannerHeight};
    // Colours hold blue in the high byte and red in the low one: 0x07E2FF is red FF, green E2,
    // blue 07, a yellow.
    uilib::gradientFill(dc, banner, 0x07E2FF, 0x0B84C2, false);
    uilib::drawTransparentBitmap(dc, bannerMark_.handle(), banner.left + 9, banner.top + 7, 0xFF00FF);
    drawText(dc, modeText(35100), pal::Rect{banner.left + 32, banner.top + 4, banner.right - 4, banner.bottom},
             0x000000, DT_WORDBREAK_);
  }
  paintStrip(dc, top);
  if (compact_)
    paintCompact(dc, R);
  else
    paintChat(dc, R);
  // The font is put back before the buffer goes away, so the window's font does not stay selected
  // in its dc.
  pal::selectObject(dc, oldFont);
  // Last, over the face: the borders, which leave the caption bar's top row to the bar.
  drawCustomBorders(dc, captionBar_.isCreated());
}

// The shown children keep what they drew: the window paints around them, and around a child with
// a region (the caption bar's rounded top corners) only where the region lies, so the frame's
// corners show through beside it.
void MainWindow::clipShownChildren(pal::DcHandle dc, const pal::Rect& client) {
  // Child rectangles come in screen coordinates. Taking off the window's corner gives client
  // coordinates because the borders lie inside the client area: a child at 610, 450 in a window at
  // 600, 400 is at 10, 50.
  pal::Rect own;
  pal::getWindowRect(getHwnd(), own);
  const pal::RegionHandle clip = pal::createRectRgn(client.left, client.top, client.right, client.bottom);
  const pal::RegionHandle shape = pal::createRectRgn(0, 0, 0, 0);
  for (pal::WindowHandle c = pal::getWindow(getHwnd(), GW_CHILD_); c; c = pal::getWindow(c, GW_HWNDNEXT_)) {
    pal::Rect r;
    // A hidden child is not cut out, since the window must paint that area itself, such as the
    // title where the hidden main buttons lie.
    if (!pal::isWindowVisible(c) || !pal::getWindowRect(c, r)) continue;
    const pal::RegionHandle covered = pal::createRectRgn(r.left - own.left, r.top - own.top, r.right - own.left,
                                                         r.bottom - own.top);
    // The call copies the child's region into an existing one, so a single region serves the whole
    // loop. The copy is relative to the child's corner and has to be moved to the child's place
    // before it is combined.
    if (pal::getWindowRgn(c, shape)) {
      pal::offsetRgn(shape, r.left - own.left, r.top - own.top);
      pal::combineRgn(covered, covered, shape, RGN_AND_);
    }
    pal::combineRgn(clip, clip, covered, RGN_DIFF_);
    pal::deleteObject(covered);
  }
  // The dc takes a copy of the region, so both regions can be deleted right after.
  pal::selectClipRgn(dc, clip);
  pal::deleteObject(shape);
  pal::deleteObject(clip);
}

// The separators between the main buttons and the caption under each, coloured by its button's
// state: white, 0xA5A5A5 when disabled, 0x4F4F4F while pressed.
void MainWindow::paintStrip(pal::DcHandle dc, int32_t top) {
  // The first button stands for all four, as the link's command shows them together.
  if (!pal::isWindowVisible(child(kButtonIds[0]))) return;
  const pal::GdiObject old = pal::selectObject(dc, captionFont_);
  for (size_t i = 0; i < 4; ++i) {
    const auto [left, width] = columns_[i];
    // Centred in the 16-pixel gap before the column: with the column at 98 and a separator 2 wide
    // it covers 89 to 91, around the gap's middle at 90.
    if (i > 0) uilib::drawBitmap(dc, separator_.handle(), left - 8 - separator_.width() / 2, top + 3);
    const uilib::BitmapButtonBase* button = mainButtons()[i];
    // Disabled is tested before pressed, so a button disabled while held down gets the disabled
    // colour.
    const pal::Color colour = !pal::isWindowEnabled(button->getHwnd())       ? 0xA5A5A5
                              : button->state() == uilib::BitmapButtonBase::kPressed ? 0x4F4F4F
                                                                                   : 0xFFFFFF;
    // The button covers top + 3 to top + 43, and its caption the 14 rows from top + 44 to top +
    // 58. The state-change message invalidates these same rows.
    const pal::Rect area{left, top + 4 + kMainButtonHeight, left + width, top + 4 + kMainButtonHeight + 14};
    drawText(dc, modeText(kCaptionIds[i]), area, colour, DT_CENTER_ | DT_SINGLELINE_ | DT_END_ELLIPSIS_);
  }
  pal::selectObject(dc, old);
}

void MainWindow::paintCompact(pal::DcHandle dc, const pal::Rect&) {
  // The strip, when shown, lies over the title.
  if (pal::isWindowVisible(child(kButtonIds[0]))) return;
  const pal::Rect area = titleArea();
  // Brighter while the main buttons still wait for the link to be clicked; the link's command
  // clears the flag.
  const pal::Color colour = buttonsPending_ ? 0xFEFEFE : 0xA6A6A6;
  const pal::GdiObject old = pal::selectObject(dc, titleFont_);
  if (!spinnerControl_.isVisible()) {
    drawText(dc, title_, area, colour, DT_CENTER_ | DT_SINGLELINE_ | DT_VCENTER_);
  } else {
    // The title follows the spinner, the pair centred (placeSpinner).
    const pal::Rect at = spinnerControl_.getBounds();
    drawText(dc, title_, pal::Rect{at.right + 8, area.top, area.right, area.bottom}, colour,
             DT_SINGLELINE_ | DT_VCENTER_ | DT_END_ELLIPSIS_);
    spinnerControl_.paint(dc, at);
  }
  pal::selectObject(dc, old);
}

void MainWindow::paintChat(pal::DcHandle dc, const pal::Rect& R) {
  // The same top as the layout's chatTop. The shown boxes are clipped out of the painting, so what
  // reaches the screen here is the margin around them and the frame's line.
  const int32_t top = R.top + 67 + (bannerShown_ ? kBannerHeight : 0);
  const pal::GdiObject frame = pal::createSolidBrush(0x474747);
  const pal::Rect box{R.left, top, R.right, R.bottom - 90};
  const pal::Rect typingBox{R.left, R.bottom - 83, R.right, R.bottom - 65};
  for (const pal::Rect& r : {box, typingBox}) {
    pal::setBkColor(dc, 0x1B1B1B);
    pal::fillOpaque(dc, r);
    pal::frameRect(dc, r, frame);
  }
  pal::deleteObject(frame);
}

// ---- messages and commands ----

int64_t MainWindow::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  // Cases that return keep this true. Those that break fall through to the end, where it becomes
  // false before the base class gets the message.
  handled = true;
  switch (message) {
    case 40960:
      approveSession();
      return 0;
    case 40961:
      screenSharingRequest();
      return 0;
    case 40962:
      rebootPrompt(wParam == 1);
      return 0;
    case kFocusInput:
      pal::setFocus(child(kInputId));
      return 0;
    case 40983:
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - the send-file dialog", u"MainWindow::onSendFile()");
      if (transferControls_) transferControls_->showOpenFileDialog();
      return 0;
    case 40985:
    case 40986:
      setBanner(message == 40985);
      return 0;
    case uilib::XRichEdit::kEnterReleased:
      // The input box's Enter.
      if (chatInputAllowed())
        send();
      else
        pal::enableWindow(child(kSendId), false);
      return 0;
    case WM_NOTIFY_: {
      // Other notifications carry other structures, so just the common header is read until the
      // code and the sender both match.
      const auto* link = reinterpret_cast<const pal::ENLink*>(lParam);
      if (link && link->header.code == EN_LINK_ && link->header.from == transcriptBox_.getHwnd()) {
        onLink(*link);
        return 0;
      }
      break;
    }
    case kRestorePending:
      // Merely noted here; the chat opens when the window is next restored by the system command,
      // in restoreAfterSystemCommand().
      restorePending_ = true;
      return 0;
    case uilib::BitmapButtonBase::kStateChangedMessage: {
      // A main button drew another state: its caption follows at once.
      const int32_t top = face().top + (bannerShown_ ? kBannerHeight : 0);
      const pal::Rect captions{columns_[0].first, top + 4 + kMainButtonHeight,
                               columns_[3].first + columns_[3].second, top + 18 + kMainButtonHeight};
      pal::invalidateRect(getHwnd(), &captions, false);
      // Paints at once instead of waiting for the queue to empty, so the caption changes together
      // with its button.
      pal::updateWindow(getHwnd());
      return 0;
    }
    case kShowMessage:
      pal::showWindow(getHwnd(), SW_SHOW_);
      return 0;
    case kResetMessage:
      if (onReset_) onReset_();
      return 0;
    case WM_CLOSE_:
      // approveSession() posts 1 after a refusal, which closes without a question. The End button
      // posts 0, and the customer is asked.
      close(wParam == 1);
      return 0;
    case WM_DESTROY_:
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - WM_DESTROY", u"MainWindow::onDestroy()");
      // Ends the thread's message loop. The message is left unhandled so that it can also be
      // processed beyond this method.
      pal::postQuit(0);
      handled = false;
      return 0;
    case WM_SYSCOMMAND_:
      // The system uses the low four bits itself: a double click on a caption can send 0xF032 for
      // 0xF030. Maximise and restore both end in a plain restore, so this command does not fill
      // the screen with the window.
      if ((wParam & 0xFFF0) == SC_MAXIMIZE_ || (wParam & 0xFFF0) == SC_RESTORE_) {
        pal::showWindow(getHwnd(), SW_RESTORE_);
        restoreAfterSystemCommand();
        return 0;
      }
      break;
    default:
      break;
  }
  handled = false;
  return FrameWindow::onMessage(message, wParam, lParam, handled);
}

void MainWindow::onCommand(uint64_t wParam, int64_t lParam) {
  const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
  const uint32_t code = static_cast<uint32_t>((wParam >> 16) & 0xFFFF);
  // Every notification of the input box ends here; otherwise the others would reach the default
  // case and be passed to the file transfer as a menu command.
  if (id == kInputId) {
    if (code == EN_CHANGE_) inputChanged();
    return;
  }
  switch (id) {
    // This and the ids 12680, 36082 and 12664 below are the entries of kButtonIds, and have to
    // change together with them.
    case 36055:
      if (screenSharing_) {
        const ZTResult r = screenSharing_->stopScreenSharing();
        if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
      }
      break;
    case 12680:
      // The chat button goes through the mode commands, so a click and a command sent directly
      // take the same path.
      onCommand(compact_ ? kFullMode : kCompactMode, 0);
      break;
    case kCompactMode:
      enterCompact();
      break;
    case kFullMode:
      enterFull();
      break;
    case 36082:
      // The file-transfer menu at the Files button.
      if (transferControls_) {
        pal::Rect r;
        pal::getWindowRect(child(36082), r);
        // Opened at the button's lower right corner, in screen coordinates. A result of 0 means
        // there is no command to carry out.
        const int32_t chosen = transferControls_->showMenu(getHwnd(), r.right, r.bottom);
        if (chosen) transferControls_->onMenuCommand(chosen, getHwnd());
      }
      break;
    case 7001:
      if (transferWindow_) transferWindow_->showWindow();
      break;
    case kShowChatCommand:
      if (pal::isIconic(getHwnd())) pal::showWindow(getHwnd(), SW_RESTORE_);
      openChat();
      break;
    // The caption bar's buttons (with the window's own frame): minimise, and maximise or restore
    // through the bar's toggle, which sends 36231 or 36232 back.
    case uilib::VistaStyleCaptionBar::kMinimizeId:
      if (captionBar_.isCreated()) pal::postWindowMessage(getHwnd(), WM_SYSCOMMAND_, SC_MINIMIZE_, 0);
      break;
    case uilib::VistaStyleCaptionBar::kMaximizeId:
      if (captionBar_.isCreated()) captionBar_.onMaximizeToggle(wParam, lParam);
      break;
    case uilib::VistaStyleCaptionBar::kMaximizeCommand:
    case uilib::VistaStyleCaptionBar::kRestoreCommand:
      pal::postWindowMessage(getHwnd(), WM_SYSCOMMAND_,
                             id == uilib::VistaStyleCaptionBar::kMaximizeCommand ? SC_MAXIMIZE_ : SC_RESTORE_, 0);
      break;
    case 12664:
    case 37699:
      pal::postWindowMessage(getHwnd(), WM_CLOSE_, 0, 0);
      break;
    case kLinkId:
      buttonsChosen_ = true;
      buttonsPending_ = false;
      // Once the buttons show, paintCompact() leaves the title out, so the strip takes its place.
      pal::showWindow(child(kLinkId), SW_HIDE_);
      for (int32_t button : kButtonIds) pal::showWindow(child(button), SW_SHOW_);
      break;
    case kSendId:
      send();
      break;
    default:
      // The file-transfer menu's items, posted back to the window (7002: the send flow).
      if (id != 0 && transferControls_) transferControls_->onMenuCommand(id, getHwnd());
      break;
  }
}

void MainWindow::onTimer(uint64_t wParam, int64_t) {
  const pal::WindowHandle w = getHwnd();
  if (wParam == kFocusTimer || wParam == kForegroundTimer) {
    // A window timer repeats until it is killed, and these two are meant to fire once. The typing
    // timer below is left running.
    pal::killTimer(w, wParam);
    // The chat was opened for a line or a restore: the window comes to the front for it first.
    if (wParam == kForegroundTimer) ZTWin32Utils::forceForegroundWindow(w, false);
    pal::setFocus(child(kInputId));
  } else if (wParam == kTypingTimer && chat_) {
    chat_->checkTypingTimeout();
  }
}

void MainWindow::restoreAfterSystemCommand() {
  // An ordinary restore leaves the chat as it is. The flag is cleared at once, so one request
  // opens the chat one time.
  if (!restorePending_) return;
  restorePending_ = false;
  // The main buttons are shown first if they still wait for the link, and openChat() then switches
  // to full mode through the chat button's command.
  if (buttonsPending_) onCommand(kLinkId, 0);
  openChat();
}

void MainWindow::openChat() {
  if (viewer_ && viewer_->getHwnd() && pal::isIconic(viewer_->getHwnd()))
    pal::showWindow(viewer_->getHwnd(), SW_RESTORE_);
  if (compact_)
    onCommand(kButtonIds[1], 0);
  else
    pal::setTimer(getHwnd(), kForegroundTimer, 500);
}

// ---- questions ----

void MainWindow::close(bool withoutAsking) {
  const pal::WindowHandle w = getHwnd();
  // Windows for incoming files are closed here just on the path without a question.
  if (withoutAsking && transferControls_) transferControls_->closeIncomingWindows();
  if (!withoutAsking) {
    // A transfer still running is named in the question: ending the session ends it too.
    const bool transferring = transferControls_ && transferControls_->listPanel().list().hasUnfinished();
    const uint32_t text = transferring ? 38021 : 38020;
    const int32_t answer = uilib::showMessageEx(w, 104, modeText(193), modeText(text), 0, true, 3);
    // Any answer but Yes keeps the session, and the window stays as it was.
    if (answer != IDYES_) return;
    restorePending_ = false;
  }
  pal::destroyWindow(w);
}

void MainWindow::approveSession() {
  // The modal dialog keeps dispatching messages, so the same request can arrive while it is open.
  // It then brings the open dialog forward instead of stacking a second one.
  if (approveDialog_) {
    approveDialog_->setForegroundWindow();
    return;
  }
  uilib::CMessageDialogEx dialog(17108, true, 5);
  ZTString message;
  message.format(modeText(3188, u"%s asks to join this session.").c_str(), expertName(38028).c_str());
  dialog.setTitle(modeText(3189));
  dialog.setMessage(message);
  int32_t answer = 0;
  customerui::CustomerPresets presets;
  // With presets the configured response takes the place of the dialog, and is judged below
  // exactly like a clicked answer.
  if (customerui::customerPresets(presets)) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", u"MainWindow::approveSession(): Retrieved QBN Configuration for TVQ");
    answer = presets.approveSessionResponse;
  } else {
    approveDialog_ = &dialog;
    answer = dialog.runModal(getHwnd());
    // The pointer refers to a local object and must not outlive the dialog's run.
    approveDialog_ = nullptr;
  }
  const bool approved = answer == IDYES_;
  // The plug-in hears the answer before the close is posted. A refusal ends the session window,
  // and the 1 spares the customer a second question.
  if (plugin_) plugin_->screenSharingRequestResponse(approved);
  if (!approved) pal::postWindowMessage(getHwnd(), WM_CLOSE_, 1, 0);
}

void MainWindow::screenSharingRequest() {
  if (requestDialog_) {
    requestDialog_->setForegroundWindow();
    return;
  }
  uilib::CMessageDialogEx dialog(17101, true, 5);
  ZTString message;
  message.format(modeText(3190, u"%s asks to see your screen.").c_str(), expertName(38028).c_str());
  dialog.setTitle(modeText(3191));
  dialog.setMessage(message);
  requestDialog_ = &dialog;
  const int32_t answer = dialog.runModal(getHwnd());
  requestDialog_ = nullptr;
  // An answer of 8 sends the plug-in no response at all; any other answer but Yes goes out as a
  // refusal. Unlike in approveSession(), a refusal leaves the window open.
  if (answer != 8 && plugin_) plugin_->screenSharingRequestResponse(answer == IDYES_);
}

void MainWindow::rebootPrompt(bool safeMode) {
  if (safeMode)
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - prompting for reboot in safe mode", u"MainWindow::onReboot()");
  const bool service = session_ && session_->isRunningAsService();
  // Safe mode changes the wording only when the session runs as a service. Without a session, or
  // outside a service, the text is 38026 even for a safe-mode request.
  const uint32_t text = !service ? 38026 : (safeMode ? 38027 : 16042);
  ZTString message;
  message.format(modeText(text, u"%s asks to restart this computer.").c_str(), expertName(38028).c_str());
  const int32_t answer =
      uilib::showMessageEx(getHwnd(), service ? 17106 : 17107, modeText(16041), message, 0, true, 5);
  // The plug-in gets a response in either case, and anything but Yes counts as a refusal.
  if (plugin_) plugin_->rebootRequestResponse(answer == IDYES_);
}

bool MainWindow::askDiagnosticsConsent() {
  ZTString message;
  message.format(modeText(38201, u"%s asks to collect this computer's diagnostics. Allow it?").c_str(),
                 expertName(38028).c_str());
  // Blocks until the question is answered. Consent needs an explicit Yes; any other result is a
  // no.
  return uilib::showMessageEx(getHwnd(), 17110, modeText(38200), message, 0, true, 5) == IDYES_;
}
