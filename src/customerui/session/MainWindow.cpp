#include "customerui/session/MainWindow.h"

#include <algorithm>
#include <array>
#include <list>
#include <string>

#include "customerui/session/CChatUI.h"
#include "customerui/session/CFileTransferUI.h"
#include "customerui/session/CScreenSharingUI.h"
#include "customerui/session/CSessionUI.h"
#include "customerui/session/IUICustomerHost.h"
#include "customerui/transfer/FileTransferControls.h"
#include "customerui/transfer/FileTransferWindow.h"
#include "customerui/viewer/CustomerViewer.h"
#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiCursor.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiDrop.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "sessioncontrol/records/SessionRecords.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/graphic/GraphicControl.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/effects/DesktopPreferences.h"
#include "uilib/events/INotificationSource.h"
#include "uilib/sysmsg/SystemMessage.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

constexpr uint32_t kSysMenu = 0x00080000u;  // WS_SYSMENU

ZTString resourceText(uint32_t id, const char16_t* fallback = u"") {
  ZTString text;
  text.fromRes(id, fallback);
  return text;
}

pal::FontHandle makeFont(int32_t height, int32_t weight) {
  pal::LogFont font;
  font.height = height;
  font.weight = weight;
  return pal::createFontIndirect(font);
}

template <class T>
std::shared_ptr<uilib::INotificationListener> listener(T* object, ZTResult (T::*member)(void*)) {
  return std::make_shared<uilib::ZTMemberListener<T>>(object, member);
}

}  // namespace

MainWindow::MainWindow(IUICustomerHost* plugin, std::function<void()> onReset)
    : plugin_(plugin), onReset_(std::move(onReset)) {}

MainWindow::~MainWindow() {
  if (session_) session_->removeListener(listener(this, &MainWindow::onSessionChanged));
  if (chat_) {
    chat_->removeListener(listener(this, &MainWindow::onChatLines));
    chat_->initialisationEvent().removeListener(listener(this, &MainWindow::onChatInitialize));
    chat_->typingEvent().removeListener(listener(this, &MainWindow::onTyping));
  }
  if (screenSharing_) {
    screenSharing_->viewingStartedEvent().removeListener(listener(this, &MainWindow::onViewingStarted));
    screenSharing_->viewingEndedEvent().removeListener(listener(this, &MainWindow::onViewingEnded));
    screenSharing_->screenSharingRequestEvent().removeListener(listener(this, &MainWindow::onScreenSharingRequest));
    screenSharing_->presentingStartedEvent().removeListener(listener(this, &MainWindow::onPresentingStarted));
    screenSharing_->presentingEndedEvent().removeListener(listener(this, &MainWindow::onPresentingEnded));
    screenSharing_->preferencesChangeEvent().removeListener(listener(this, &MainWindow::onPreferencesChanged));
    screenSharing_->controllerChangeEvent().removeListener(listener(this, &MainWindow::onControllerChanged));
  }
  if (getHwnd() && pal::isWindow(getHwnd())) pal::destroyWindow(getHwnd());
  if (font_) pal::deleteObject(font_);
  if (titleFont_) pal::deleteObject(titleFont_);
  if (captionFont_) pal::deleteObject(captionFont_);
  if (grip_) pal::deleteObject(grip_);
}

// ---- sizes and places ----

int32_t MainWindow::widthFromColumns(const int32_t columns[4], int32_t frameWidth) {
  return columns[0] + columns[1] + columns[2] + columns[3] + 3 + 2 * frameWidth + 65;
}

int32_t MainWindow::preferredWidth() {
  const pal::DcHandle dc = pal::getDC(0);
  if (!dc) return 430;
  const pal::FontHandle font = makeFont(9, 400);
  const pal::GdiObject old = pal::selectObject(dc, font);
  int32_t bitmapWidth = 55;
  if (const pal::BitmapHandle bitmap = pal::loadBitmapResource(ZTString::getInstance(), 11056, 0, 0)) {
    pal::BitmapInfo info;
    if (pal::getBitmapInfo(bitmap, info)) bitmapWidth = info.width;
    pal::deleteObject(bitmap);
  }
  int32_t columns[4];
  for (int i = 0; i < 4; ++i) {
    const ZTString caption = resourceText(kCaptionIds[i]);
    pal::Size size;
    pal::getTextExtentPoint(dc, caption.c_str(), caption.length(), size);
    columns[i] = std::max(size.cx, bitmapWidth);
  }
  pal::selectObject(dc, old);
  pal::deleteObject(font);
  pal::releaseDC(0, dc);
  // No window exists yet: the frame is at least 8 wide.
  return widthFromColumns(columns, std::max(pal::getSystemMetrics(SM_CXFRAME_), 8));
}

void MainWindow::avoidTaskbar(const pal::Rect& t, int32_t w, int32_t h, int32_t& x, int32_t& y) {
  enum { eTop, eLeft, eRight, eBottom } edge;
  if (t.top == t.left)
    edge = t.bottom > t.right ? eLeft : eTop;
  else
    edge = t.top > t.left ? eBottom : eRight;
  switch (edge) {
    case eTop:
      if (y < t.bottom) y = t.bottom + 16;
      break;
    case eLeft:
      if (x < t.right) x = t.right + 16;
      break;
    case eRight:
      if (x + w > t.left) x = t.left - w - 16;
      break;
    case eBottom:
      if (y + h > t.top) y = t.top - h - 16;
      break;
  }
}

// ---- creation and set-up ----

bool MainWindow::createWindow(uilib::ModuleInstance module, int32_t x, int32_t y, int32_t width, int32_t height) {
  uilib::WindowCreateParams params;
  params.customFrame = true;
  params.module = module;
  // Files dropped anywhere on the window (its button strip too) go to the file transfer.
  params.exStyle = WS_EX_CONTROLPARENT_ | pal::win32::WS_EX_ACCEPTFILES_;
  params.style = pal::win32::WS_POPUP_ | WS_CLIPSIBLINGS_ | WS_CLIPCHILDREN_ | kSysMenu | WS_THICKFRAME_ |
                 WS_MINIMIZEBOX_;
  params.x = x;
  params.y = y;
  params.width = width;
  params.height = height;
  params.minTrackSize = pal::Size{width, uilib::scaleY(97)};
  params.maxTrackSize = pal::Size{width, 9999};
  params.className = kClassName;
  params.windowText = resourceText(193, u"Remote support");
  params.iconId = 103;
  params.background = 0x322D29;
  return create(params);
}

bool MainWindow::onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) {
  FrameWindow::onCreate(window, args);
  title_ = resourceText(38064);
  if (!createCaptionBar(window)) return false;
  font_ = makeFont(-12, 400);
  setTitleFont(-16, 500);
  captionFont_ = makeFont(9, 400);
  if (!createMainButtons(window) || !createSpinner(window)) return false;
  if (!createChatBoxes(window)) return false;
  if (!createButtons(window)) return false;
  if (!statusBar_.create(getModule(), window, kStatusBarId, pal::Rect{0, 0, 1, 1})) return false;
  // The sizing grip at the status bar's right end.
  grip_ = uilib::GraphicControl::loadPremultipliedBitmap(ZTResourceLibrary::getModuleHandle(), 12081, 0, 0);
  statusBar_.setIcon(grip_);
  enterCompact();
  return true;
}

// The window draws its own frame: its caption is the toolkit's caption bar across the top inside
// the borders, titled with the status title, with the minimise, maximise and close buttons.
bool MainWindow::createCaptionBar(pal::WindowHandle window) {
  if (!isCustomFrame()) return true;
  pal::Rect client;
  pal::getClientRect(window, client);
  const int32_t fw = frameBorderWidth(), fh = frameBorderHeight();
  const int32_t height = uilib::VistaStyleCaptionBar::kCaptionHeight;
  if (captionBar_.create(getModule(), window, fw, fh, client.width() - 2 * fw, height, title_, true)) return true;
  const int32_t error = static_cast<int32_t>(pal::lastError());
  ztLogResultAt(ZTLogLevel::eError, ztResultFromWin32(u"MainWindow::onCreate()", error), ZT_HERE);
  return false;
}

pal::Rect MainWindow::face() const {
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  return captionBar_.areaBelow(client, frameBorderWidth(), frameBorderHeight());
}

// Stop, Chat (a toggle: off, then on), Files and End, each with its pictures and its caption as
// its window text; a change of drawn state tells the window, which repaints the captions.
bool MainWindow::createMainButtons(pal::WindowHandle window) {
  const uilib::ModuleInstance module = getModule();
  const uint32_t style = WS_CHILD_ | WS_TABSTOP_ | BS_OWNERDRAW_;
  const auto make = [&](uilib::Button& button, int32_t id, const uilib::StateBitmapIds& pictures, uint32_t caption) {
    return button.create(module, window, 0, style, 0, 0, id, pictures, caption, 0, uilib::Button::kNormal, false,
                         false);
  };
  const uilib::ToggleButton::Position off{{12670, 12671, 12672, 12670, 12670}, kCaptionIds[1], 0};
  const uilib::ToggleButton::Position on{{12673, 12674, 12674, 12673, 12673}, kCaptionIds[1], 0};
  if (!make(stopButton_, kButtonIds[0], {11056, 11057, 11058, 11059, 11060}, kCaptionIds[0]) ||
      !chatButton_.create(module, window, 0, style, 0, 0, kButtonIds[1], off, on, false, uilib::Button::kNormal,
                          false, false) ||
      !make(filesButton_, kButtonIds[2], {11083, 11084, 11085, 11086, 11087}, kCaptionIds[2]) ||
      !make(endButton_, kButtonIds[3], {12662, 12663, 12663, 12662, 12662}, kCaptionIds[3]))
    return false;
  for (uilib::BitmapButtonBase* b : mainButtons()) b->setStateNotify(window);
  const pal::ResourceModule* resources = ZTResourceLibrary::getModuleHandle();
  topBackground_.load(resources, 11525);
  bottomBackground_.load(resources, 11789);
  separator_.load(resources, 11526);
  bannerMark_.load(resources, 21000);
  return true;
}

// Send: the four looks of 12906 on (three pieces each). Link: the strip 11000 in every piece and
// state, so only its text shows, in the link's colours.
bool MainWindow::createButtons(pal::WindowHandle window) {
  const uilib::ButtonEx::Pieces send = uilib::ButtonEx::fourLooks(kButtonLooks);
  uilib::ButtonEx::Pieces link;
  for (size_t state = 0; state < 5; ++state) link.first[state] = link.middle[state] = link.last[state] = 11000;
  struct Made {
    uilib::ButtonEx& button;
    int32_t id, height, state, fontHeight;
    const uilib::ButtonEx::Pieces& pieces;
    uint32_t textId;
    std::array<pal::Color, 5> colours;
  };
  const Made made[] = {
      {sendButton_, kSendId, 23, uilib::ButtonEx::kDisabled, 12, send, 36790, {0, 0, 0, 0, 0x9C9C9C}},
      {linkButton_, kLinkId, kLinkHeight, uilib::ButtonEx::kNormal, 11, link, 38122,
       {0xD08B2E, 0xDCA963, 0xD08B2E, 0xD08B2E, 0x5D5D5D}},
  };
  for (const Made& m : made) {
    if (!m.button.create(getModule(), window, 0, WS_CHILD_ | WS_TABSTOP_ | BS_OWNERDRAW_,
                         pal::Rect{0, 0, 56, m.height}, m.id, m.pieces, 0, m.state, false))
      return false;
    m.button.drawText = true;
    m.button.setFont(m.fontHeight, false, false, false);
    m.button.setTextId(m.textId);
    m.button.textColors = m.colours;
  }
  linkButton_.cursor = pal::loadSystemCursor(IDC_HAND_);
  return true;
}

void MainWindow::onDrawItem(uint64_t wParam, int64_t lParam) {
  const auto* item = reinterpret_cast<const pal::DrawItemStruct*>(lParam);
  if (!wParam || !item) return;
  bool ours = item->item == sendButton_.getHwnd() || item->item == linkButton_.getHwnd();
  for (uilib::BitmapButtonBase* b : mainButtons()) ours = ours || item->item == b->getHwnd();
  if (ours) pal::sendMessage(item->item, WM_DRAWITEM_, wParam, lParam);
}

ZTResult MainWindow::setScreenSharing(std::shared_ptr<CScreenSharingUI> ui) {
  if (!ui) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  screenSharing_ = std::move(ui);
  screenSharing_->viewingStartedEvent().addListener(listener(this, &MainWindow::onViewingStarted));
  screenSharing_->screenSharingRequestEvent().addListener(listener(this, &MainWindow::onScreenSharingRequest));
  screenSharing_->viewingEndedEvent().addListener(listener(this, &MainWindow::onViewingEnded));
  screenSharing_->presentingStartedEvent().addListener(listener(this, &MainWindow::onPresentingStarted));
  screenSharing_->presentingEndedEvent().addListener(listener(this, &MainWindow::onPresentingEnded));
  screenSharing_->preferencesChangeEvent().addListener(listener(this, &MainWindow::onPreferencesChanged));
  onPreferencesChanged(nullptr);
  screenSharing_->controllerChangeEvent().addListener(listener(this, &MainWindow::onControllerChanged));
  pal::enableWindow(child(kButtonIds[0]), screenSharing_->getState() == 10);
  return ZTError::eNoError;
}

ZTResult MainWindow::setSession(std::shared_ptr<CSessionUI> ui) {
  if (!ui) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - no session UI", u"MainWindow::setSession()");
    return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  session_ = std::move(ui);
  session_->addListener(listener(this, &MainWindow::onSessionChanged));
  return onSessionChanged(nullptr);
}

void MainWindow::releaseSessionUI() {
  if (session_) session_->removeListener(listener(this, &MainWindow::onSessionChanged));
  session_.reset();
}

ZTResult MainWindow::setChat(std::shared_ptr<CChatUI> ui) {
  if (!ui) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Missed window to initialize event sink.");
    return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  chat_ = std::move(ui);
  chat_->addListener(listener(this, &MainWindow::onChatLines));
  chat_->initialisationEvent().addListener(listener(this, &MainWindow::onChatInitialize));
  chat_->typingEvent().addListener(listener(this, &MainWindow::onTyping));
  return ZTError::eNoError;
}

pal::WindowHandle MainWindow::child(int32_t id) const { return pal::getDlgItem(getHwnd(), id); }

// ---- the feature UIs' notifications ----

ZTResult MainWindow::onSessionChanged(void*) {
  if (!session_) {
    title_ = resourceText(38118);
    captionBar_.setText(title_);
    spinner_ = false;
    placeSpinner();
    return ZTError::eNoError;
  }
  const int32_t state = session_->getState();
  const bool connected = session_->isConnected();
  const bool unattended = session_->isUnattended();
  if (session_->hasCapabilities()) {
    const ZTContainer caps = session_->getCapabilities();
    int32_t reason = 0;
    const bool chatOn = ProductCapabilities::get(caps, 4, reason);
    pal::enableWindow(child(kButtonIds[0]), ProductCapabilities::get(caps, 0, reason) && screenSharing_ &&
                                                screenSharing_->getState() > 6);
    pal::enableWindow(child(kButtonIds[1]), chatOn);
    pal::enableWindow(child(kButtonIds[2]), ProductCapabilities::get(caps, 2, reason));
    if (!chatOn && !compact_) enterCompact();
  }
  if (state != 26 && !connected) {
    setTitleFont(-16, 500);
    title_ = resourceText(38064);
    spinner_ = true;
  } else if (unattended) {
    setTitleFont(-12, 700);
    title_ = resourceText(38121);
    spinner_ = false;  // connected: nothing is awaited any more
    pal::showWindow(child(kLinkId), buttonsChosen_ ? SW_HIDE_ : SW_SHOW_);
    buttonsPending_ = !buttonsChosen_;
  } else {
    title_ = resourceText(38118);
    spinner_ = false;
  }
  const bool strip = connected && !buttonsPending_;
  for (int32_t id : kButtonIds) pal::showWindow(child(id), strip ? SW_SHOW_ : SW_HIDE_);
  if (!unattended || buttonsChosen_) pal::showWindow(child(kLinkId), SW_HIDE_);
  captionBar_.setText(title_);
  placeSpinner();
  uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_ | RDW_ALLCHILDREN_);
  return ZTError::eNoError;
}

// An attended session's title keeps the font it had.
void MainWindow::setTitleFont(int32_t height, int32_t weight) {
  pal::LogFont now;
  if (titleFont_ && pal::getFontInfo(titleFont_, now) && now.height == height && now.weight == weight) return;
  if (titleFont_) pal::deleteObject(titleFont_);
  titleFont_ = makeFont(height, weight);
}

ZTResult MainWindow::onChatInitialize(void*) {
  if (!chat_) return ZTError::eNotInitialized;
  const ZTResult r = chat_->initialize();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  return r;
}

ZTResult MainWindow::onChatLines(void*) {
  if (!chat_) return ZTError::eNotInitialized;
  const bool rebuilt = chat_->isHistoryRebuilt();
  if (rebuilt) {
    std::vector<ChatLine> history;
    chat_->getHistory(history);
    resetTranscript();
    for (const ChatLine& line : history) appendLine(line.author, line.text);
    const ZTResult sent = chat_->sendPendingTexts();
    if (sent.isError()) ztLogResultAt(ZTLogLevel::eError, sent, ZT_HERE);
    drawAttention();
  }
  std::vector<ChatLine> fresh;
  chat_->takeNewLines(fresh);
  for (const ChatLine& line : fresh) {
    appendLine(line.author, line.text);
    drawAttention();
  }
  uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_ | RDW_ALLCHILDREN_);
  const pal::WindowHandle w = getHwnd();
  if (!pal::isWindowVisible(w) || pal::isIconic(w)) return ZTError::eNoError;
  if (buttonsPending_ || rebuilt) onCommand(kLinkId, 0);
  openChat();
  return ZTError::eNoError;
}

ZTString MainWindow::expertName(uint32_t fallbackId) const {
  ZTString name;
  if (session_ && !session_->getExpertDisplayName(name).isError() && !name.empty()) return name;
  return resourceText(fallbackId, u"Expert");
}

void MainWindow::drawAttention() {
  const pal::WindowHandle w = getHwnd();
  if (pal::isIconic(w)) {
    pal::flashWindowOnce(w);
    pal::postWindowMessage(w, kRestorePending, 0, 0);
  } else if (isForeground(false)) {
    pal::setFocus(child(kInputId));
  } else {
    pal::showWindow(w, SW_SHOWNA_);
    pal::flashWindowOnce(w);
  }
}

void MainWindow::setFeatureWindows(std::shared_ptr<FileTransferControls> transfer, FileTransferWindow* transferWindow,
                                   CustomerViewer* viewer) {
  transferControls_ = std::move(transfer);
  transferWindow_ = transferWindow;
  viewer_ = viewer;
}

ZTResult MainWindow::onViewingStarted(void*) {
  pal::enableWindow(child(kButtonIds[0]), true);
  if (viewer_) viewer_->setVisible(true);
  if (requestDialog_) requestDialog_->closeWithResult(8);
  return ZTError::eNoError;
}

ZTResult MainWindow::onViewingEnded(void*) {
  pal::enableWindow(child(kButtonIds[0]), false);
  if (viewer_) viewer_->setVisible(false);
  return ZTError::eNoError;
}

ZTResult MainWindow::onScreenSharingRequest(void*) {
  if (!screenSharing_) return ZTError::eNotInitialized;
  const ZTResult r = screenSharing_->initialize();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  return r;
}

// Every dropped path goes whole, however long, in the order dropped.
void MainWindow::onDropFiles(uint64_t drop) {
  std::vector<std::u16string> paths;
  const bool read = pal::dragQueryFiles(drop, paths);
  pal::dragFinish(drop);
  if (!read || paths.empty()) return;
  if (!fileTransfer_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - File transfer UI object not initialized",
          u"MainWindow::onDropFiles()");
    return;
  }
  std::list<ZTString> files;
  for (const std::u16string& path : paths) files.emplace_back(path.c_str());
  const ZTResult r = fileTransfer_->sendFiles(files);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
}
