#include "customerui/transfer/FTIncomingWindow.h"

#include <algorithm>

#include "customerui/transfer/FileTransferControls.h"
#include "customerui/transfer/ChildClipping.h"
#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiFileIcons.h"
#include "pal/gui/PalGuiListView.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTLog.h"
#include "transfer/records/FileTransferNotification.h"
#include "uilib/browse/CDirectoryBrowse.h"
#include "uilib/dialog/CDialog.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;
namespace ftn = FileTransferNotification;

constexpr pal::Color kBlack = pal::rgb(0, 0, 0);

// The visible, enabled top-level windows of this thread but `except`, now disabled.
std::vector<pal::WindowHandle> disableThreadWindows(pal::WindowHandle except) {
  std::vector<pal::WindowHandle> disabled;
  const uint32_t thread = pal::currentThreadId();
  for (pal::WindowHandle w : pal::topLevelWindows()) {
    if (w == except || pal::windowThreadId(w) != thread || !pal::isWindowVisible(w) || !pal::isWindowEnabled(w))
      continue;
    pal::enableWindow(w, false);
    disabled.push_back(w);
  }
  return disabled;
}

std::u16string fileNamePart(const ZTString& path) {
  std::u16string p(path.c_str());
  while (!p.empty() && (p.back() == u'/' || p.back() == u'\\')) p.pop_back();
  const size_t cut = p.find_last_of(u"/\\");
  return cut == std::u16string::npos ? p : p.substr(cut + 1);
}

}  // namespace

FTIncomingWindow::FTIncomingWindow() : browseEvent_(u"FTIncomingWindow::_browseEvent", 1) {}

FTIncomingWindow::~FTIncomingWindow() {
  browser_.reset();
  if (getHwnd() && pal::isWindow(getHwnd())) pal::destroyWindow(getHwnd());
  for (pal::FontHandle font : {headingFont_, labelFont_, textFont_})
    if (font) pal::deleteObject(font);
}

bool FTIncomingWindow::createWindow(uilib::ModuleInstance module, pal::WindowHandle owner, bool customStyle) {
  customStyle_ = customStyle;
  ZTString caption, product;
  caption.fromRes(37902, u"");
  product.fromRes(193, u"");
  uilib::WindowCreateParams params;
  params.customFrame = true;
  params.module = module;
  params.parent = owner;
  params.style = WS_POPUP_ | WS_CLIPSIBLINGS_ | WS_CLIPCHILDREN_ | WS_THICKFRAME_;
  params.x = uilib::scaleX(600);
  params.y = uilib::scaleY(192);
  params.width = uilib::scaleX(350);
  params.height = uilib::scaleY(300);
  params.minTrackSize = pal::Size{uilib::scaleX(350), uilib::scaleY(300)};
  params.maxTrackSize = pal::Size{uilib::scaleX(1280), uilib::scaleY(1024)};
  params.className = u"FTIncomingWindow";
  params.windowText = caption + u" - " + product;
  params.background = pal::rgb(40, 40, 132);
  params.showCommand = SW_HIDE_;
  return create(params);
}

bool FTIncomingWindow::onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) {
  FrameWindow::onCreate(window, args);
  pal::showWindow(window, SW_HIDE_);
  headingFont_ = uilib::createUIFont(11, 700);
  labelFont_ = uilib::createUIFont(10, 700);
  textFont_ = uilib::createUIFont(10, 400);
  if (!createCaptionBar(window)) return false;
  heading_.fromRes(37902, u"");
  label_.fromRes(37905, u"");
  pal::CreateWindowArgs a;
  a.className = pal::kListViewClass;
  a.text = u"FileListWithAssociatedIcons";
  a.style = WS_CHILD_ | WS_TABSTOP_ | WS_VISIBLE_ | 0x4901;
  a.parent = window;
  a.id = kFileList;
  a.x = 13;
  a.y = 77;
  a.width = 321;
  a.height = 111;
  list_ = pal::createWindowEx(a);
  if (!list_) return false;
  pal::sendMessage(list_, WM_SETFONT_, static_cast<uint64_t>(headingFont_), 0);
  const std::tuple<pal::WindowHandle*, int32_t, pal::Rect> buttons[] = {
      {&change_, kChangeButton, pal::Rect{249, 214, 336, 237}},
      {&save_, kSaveButton, pal::Rect{181, 259, 255, 282}},
      {&decline_, kDeclineButton, pal::Rect{262, 259, 336, 282}}};
  // Text buttons over the bundle's four button looks, black text, grey while disabled.
  const uilib::ButtonEx::Pieces looks = uilib::ButtonEx::fourLooks(kButtonLooks);
  for (size_t i = 0; i < 3; ++i) {
    const auto& [handle, id, r] = buttons[i];
    uilib::ButtonEx& button = buttons_[i];
    if (!button.create(getModule(), window, 0, WS_CHILD_ | WS_TABSTOP_ | BS_OWNERDRAW_, r, id, looks, 0,
                       uilib::ButtonEx::kNormal, true))
      return false;
    button.drawText = true;
    button.setFont(-10, false, false, false);
    button.textColors = {0, 0, 0, 0, 0x9C9C9C};
    *handle = button.getHwnd();
  }
  reloadTexts();
  layout();
  return true;
}

// With its own frame the window's caption is the toolkit's caption bar, titled with the window's
// text; it offers only the close button (the window neither minimises nor maximises).
bool FTIncomingWindow::createCaptionBar(pal::WindowHandle window) {
  if (!isCustomFrame()) return true;
  pal::Rect client;
  pal::getClientRect(window, client);
  const int32_t fw = frameBorderWidth(), fh = frameBorderHeight();
  ZTString title;
  getText(title);
  captionBar_.setShowMinimize(false);
  captionBar_.setShowMaximize(false);
  captionBar_.setIconKind(customStyle_);
  if (!captionBar_.create(getModule(), window, fw, fh, client.width() - 2 * fw,
                          uilib::VistaStyleCaptionBar::kCaptionHeight, title, true)) {
    const int32_t error = static_cast<int32_t>(pal::lastError());
    ztLogResultAt(ZTLogLevel::eError, ztResultFromWin32(u"FTIncomingWindow::onCreate()", error), ZT_HERE);
    return false;
  }
  updateWindowRegion(window);
  return true;
}

void FTIncomingWindow::setCustomCaption(bool custom) {
  customStyle_ = custom;
  if (captionBar_.isCreated()) {
    captionBar_.setIconKind(custom);
    captionBar_.reloadIcon();
    captionBar_.redraw();
  }
  layout();
}

void FTIncomingWindow::reloadTexts() {
  constexpr uint32_t kTexts[3] = {37919, 38045, 38007};
  for (size_t i = 0; i < 3; ++i) {
    buttons_[i].setTextId(kTexts[i]);
    // The window text too, for whoever reads the button's name.
    pal::setWindowText(buttons_[i].getHwnd(), buttons_[i].text().c_str());
  }
  heading_.fromRes(37902, u"");
  label_.fromRes(37905, u"");
  uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_ | RDW_ALLCHILDREN_);
}

void FTIncomingWindow::layout() {
  pal::Rect c;
  if (!getHwnd() || !pal::getClientRect(getHwnd(), c)) return;
  // The heading, the list and the buttons keep their places below the caption bar, which the
  // window's own numbers leave room for.
  captionBar_.placeAtTopOf(c, frameBorderWidth(), frameBorderHeight());
  pal::moveWindow(list_, c.left + 10, c.top + 56, c.width() - 20, std::max(0, c.height() - 56 - 109), true);
  const auto place = [](pal::WindowHandle b, int32_t x, int32_t y) {
    pal::Rect r;
    pal::getWindowRect(b, r);
    pal::moveWindow(b, x, y, r.width(), r.height(), true);
  };
  place(change_, c.right - 94, c.bottom - 82);
  place(save_, c.right - 161, c.bottom - 38);
  place(decline_, c.right - 80, c.bottom - 38);
}

void FTIncomingWindow::onDrawItem(uint64_t wParam, int64_t lParam) {
  const auto* item = reinterpret_cast<const pal::DrawItemStruct*>(lParam);
  if (!wParam || !item) return;
  for (const uilib::ButtonEx& button : buttons_)
    if (item->item == button.getHwnd()) pal::sendMessage(item->item, WM_DRAWITEM_, wParam, lParam);
}

void FTIncomingWindow::onSize(uint64_t, int64_t) {
  updateWindowRegion(getHwnd());
  layout();
}

bool FTIncomingWindow::fill(FileTransferControls* controls, const ZTContainer& offer, const ZTString& defaultFolder) {
  if (!getHwnd() || !list_) return false;
  controls_ = controls;
  cookie_ = ftn::getSendCookie(offer);
  folder_ = defaultFolder;
  pal::sendMessage(list_, LVM_DELETEALLITEMS_, 0, 0);
  int32_t index = 0;
  for (const ZTContainer& entry : ftn::getFileEntries(offer)) {
    const ZTString path = ftn::getFullPath(entry);
    pal::ListViewItem item;
    item.item = index++;
    item.text = fileNamePart(path);
    item.image = static_cast<int32_t>(pal::fileIconFor(item.text, ftn::isFolder(entry)));
    pal::sendMessage(list_, LVM_INSERTITEMW_, 0, reinterpret_cast<int64_t>(&item));
  }
  return true;
}

std::vector<FTIncomingWindow::Item> FTIncomingWindow::items() const {
  std::vector<Item> out;
  const int64_t count = pal::sendMessage(list_, LVM_GETITEMCOUNT_, 0, 0);
  for (int32_t i = 0; i < count; ++i) {
    pal::ListViewItem item;
    item.item = i;
    pal::sendMessage(list_, LVM_GETITEMW_, 0, reinterpret_cast<int64_t>(&item));
    out.push_back(Item{item.text, item.image});
  }
  return out;
}

bool FTIncomingWindow::display(FileTransferControls* controls, const ZTContainer& offer, const ZTString& defaultFolder) {
  if (!fill(controls, offer, defaultFolder)) return false;
  const pal::WindowHandle active = pal::foregroundWindow();
  const std::vector<pal::WindowHandle> disabled = disableThreadWindows(getHwnd());
  pal::showWindow(getHwnd(), SW_SHOW_);
  pal::updateWindow(getHwnd());
  FileTransferDialogResponse answer;
  if (automation_ && automation_->getAutomationResponse(answer)) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: Retrieved QBN Configuration for TVQ", u"FTIncomingWindow::display()");
    const int32_t command = answer.incomingWindowResponse == FileTransferDialogResponse::FT_SAVE      ? kSaveButton
                            : answer.incomingWindowResponse == FileTransferDialogResponse::FT_DECLINE ? kDeclineButton
                            : answer.incomingWindowResponse == FileTransferDialogResponse::FT_CHANGE  ? kChangeButton
                                                                                                      : kClose;
    onCommand(static_cast<uint64_t>(command), 0);
  }
  runLoop();
  for (pal::WindowHandle w : disabled)
    if (pal::isWindow(w)) pal::enableWindow(w, true);
  if (active && pal::isWindow(active)) pal::setForegroundWindow(active);
  pal::showWindow(getHwnd(), SW_HIDE_);
  return true;
}

void FTIncomingWindow::runLoop() {
  while (!closed_) {
    pal::Message m;
    if (!pal::getMessage(m)) {
      pal::postQuit(static_cast<int32_t>(m.wParam));  // the outer loop ends too
      break;
    }
    if (!uilib::CDialog::isDialogMessage(m, true)) pal::dispatchMessage(m);
  }
}

void FTIncomingWindow::changeFolder() {
  if (browser_) return;
  ZTString title;
  title.fromRes(38011, u"");
  browseEvent_.reset();
  browser_ = std::make_shared<uilib::CDirectoryBrowse>(getHwnd(), title, folder_, &browseEvent_);
  const ZTResult started = browser_->start();
  if (started.isError()) {
    ztLogResultAt(ZTLogLevel::eError, started, ZT_HERE);
    browser_.reset();
    return;
  }
  // The picker runs on its own thread; this thread keeps painting and serving its messages.
  ZTSync* events[] = {&browseEvent_};
  while (browseEvent_.isSet() != ZTStatus::eYes) {
    const ZTResult waited = ZTSync::waitForObjectsPumping(events, 1, -1, false);
    if (waited.isError()) break;  // a WM_QUIT stays queued for the loop above
  }
  const bool changed = browseEvent_.isSet() == ZTStatus::eYes && !browser_->result().isError() &&
                       !browser_->path().empty() && browser_->path() != folder_;
  if (changed) folder_ = browser_->path();
  browser_.reset();
  if (changed) uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_);
}

void FTIncomingWindow::onCommand(uint64_t wParam, int64_t) {
  switch (static_cast<int32_t>(wParam & 0xFFFF)) {
    case kChangeButton:
      changeFolder();
      break;
    case kSaveButton:
      if (controls_ && cookie_ != -1) controls_->setTargetDirectory(folder_, cookie_);
      pal::postWindowMessage(getHwnd(), WM_CLOSE_, 0, 0);
      break;
    case kDeclineButton:
    case kClose:
      pal::postWindowMessage(getHwnd(), WM_CLOSE_, 0, 0);
      break;
    default:
      break;
  }
}

int64_t FTIncomingWindow::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  switch (message) {
    case WM_CLOSE_:
      if (!closed_) pal::postWindowMessage(pal::getParent(getHwnd()), kClosedMessage, 0, reinterpret_cast<int64_t>(this));
      closed_ = true;
      handled = true;
      return 0;
    case WM_SHOWWINDOW_:
      if (wParam && pal::isWindowEnabled(getHwnd())) pal::setForegroundWindow(getHwnd());
      break;
    case WM_SYSCOMMAND_:
      if ((wParam & 0xFFF0) == SC_CLOSE_) {
        handled = true;
        return 0;
      }
      break;
    default:
      break;
  }
  return FrameWindow::onMessage(message, wParam, lParam, handled);
}

void FTIncomingWindow::setCaptionActive(bool active) {
  if (!captionBar_.isCreated() || captionBar_.isActive() == active) return;
  captionBar_.setActive(active);
  uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_);
}

int64_t FTIncomingWindow::onActivate(uint64_t wParam, int64_t lParam, bool& handled) {
  const uint64_t state = wParam & 0xFFFF;
  setCaptionActive(state == WA_ACTIVE_ || state == WA_CLICKACTIVE_);
  return FrameWindow::onActivate(wParam, lParam, handled);
}

int64_t FTIncomingWindow::filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  if (message == WM_NCACTIVATE_) setCaptionActive(wParam != 0);
  return FrameWindow::filterMessage(message, wParam, lParam, handled);
}

void FTIncomingWindow::paint(const pal::PaintInfo& info) {
  customerui::excludeShownChildren(info.dc, getHwnd());
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  uilib::MemoryDC buffer(info.dc, c);
  const pal::DcHandle dc = buffer.dc();
  uiFillSolidRect(dc, &c, pal::rgb(255, 255, 255));
  if (captionBar_.isCreated()) {
    const int32_t fw = frameBorderWidth(), y = frameBorderHeight() + captionBar_.getCaptionHeight();
    const pal::Rect line{c.left + fw, c.top + y, c.right - fw, c.top + y + 1};
    uiFillSolidRect(dc, &line, pal::rgb(76, 76, 76));
  }
  pal::Rect listRect;
  if (pal::getWindowRect(list_, listRect)) {
    pal::Rect own;
    pal::getWindowRect(getHwnd(), own);
    pal::Rect frame{listRect.left - own.left - 1, listRect.top - own.top - 1, listRect.right - own.left + 1,
                    listRect.bottom - own.top + 1};
    const pal::GdiObject brush = pal::createSolidBrush(pal::rgb(127, 157, 185));
    pal::frameRect(dc, frame, brush);
    pal::deleteObject(brush);
  }
  const pal::Rect separator{c.left + 10, c.bottom - 51, c.right - 10, c.bottom - 50};
  uiFillSolidRect(dc, &separator, pal::rgb(170, 181, 183));
  pal::setBkMode(dc, TRANSPARENT_);
  pal::setTextColor(dc, kBlack);
  const auto text = [&](const ZTString& t, pal::FontHandle font, pal::Rect r) {
    const pal::GdiObject old = pal::selectObject(dc, font);
    pal::drawText(dc, t.c_str(), t.length(), r, DT_SINGLELINE_ | DT_END_ELLIPSIS_ | DT_NOPREFIX_);
    pal::selectObject(dc, old);
  };
  text(heading_, headingFont_, pal::Rect{c.left + 13, c.top + 35, c.right - 10, c.top + 52});
  text(label_, labelFont_, pal::Rect{c.left + 13, c.bottom - 97, c.right - 10, c.bottom - 82});
  text(folder_, textFont_, pal::Rect{c.left + 13, c.bottom - 76, c.right - 100, c.bottom - 60});
  drawCustomBorders(dc, captionBar_.isCreated());
}
