/*
 * Turns state changes, window messages and timers into what the tray icon shows and into launcher
 * events. setState() picks the icon, the tip and the running timers. Messages pass the mouse
 * tracker first and are then sorted by onMessage() into icon messages, menu commands and menu
 * drawing. A click only starts a timer, and the menu opens when that runs out without a double
 * click. Double clicks and balloon clicks are posted back as WM_COMMAND, so they take the same
 * path through onMenuCommand() as a menu choice. create() must have made the window before icon or
 * timers can work.
 */
#include "customerui/launcher/TrayUI.h"

#include <chrono>
#include <thread>

#include "customerui/launcher/LauncherDialogs.h"
#include "customerui/launcher/LauncherMenu.h"
#include "customerui/launcher/LauncherUIInterfaces.h"
#include "launcher/storage/Preferences.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResultCodes.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/edit/TrayIconMouseTracker.h"

namespace UICustomerLauncher {

namespace {

constexpr const char16_t* kTrayFn = u"UICustomerLauncher::TrayUI";
constexpr uint32_t kTrayClickMs = 1000;
constexpr uint32_t kTrayAnimationMs = 350;
constexpr uint32_t kTrayRefreshMs = 5000;
constexpr int64_t kTrayStartTimeoutMs = 20000;
constexpr int32_t kTrayCloseQuestion = 104;
constexpr int32_t kTrayAnswerYes = 6;
constexpr uint32_t kTrayBalloonClick = 0x0405;  // NIN_BALLOONUSERCLICK
// The main UI ends the stored-password dialog on it.
constexpr uint32_t kUSRemovedMessage = 40970;

// What the icon shows for one state: the icon resource and the string id of the state text.
struct TrayStateLook {
  uint32_t icon;
  uint32_t text;  // 0: none
};

// The icon and tip text of states 0 to 6; state 6 depends on the session.
TrayStateLook trayLookOf(int32_t state, bool inSession) {
  // Indexed by states 0 to 5 without a range check, so callers ask knownTrayState() first.
  static constexpr TrayStateLook kLooks[] = {{1400, 280}, {1400, 281}, {1410, 284}, {1412, 282},
                                         {1410, 286}, {1400, 283}};
  // Online without a session has no text here: the tip then shows just the product name and
  // version, and showAbout() uses a text of its own.
  if (state == BaseUI::kOnline) return inSession ? TrayStateLook{1411, 287} : TrayStateLook{1413, 0};
  return kLooks[state];
}

bool knownTrayState(int32_t state) { return state >= 0 && state <= BaseUI::kOnline; }

}  // namespace

TrayUI::TrayUI(IUICustomerLauncherEventSink* events, bool showOnInit) : showOnInit_(showOnInit), events_(events) {
  // Default menu opener and asker; both can be replaced through their setters. A menu that fails
  // to open is only logged.
  openMenu_ = [](pal::WindowHandle window, TrayUI& tray, int32_t x, int32_t y) {
    const ZTResult r = LauncherMenu::show(window, tray, x, y);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  };
  // The questions' texts are drawn by the dialog (their text controls are owner-drawn).
  ask_ = [](pal::WindowHandle owner, int32_t templateId, const ZTString& first, const ZTString& second) {
    return uilib::showMessageEx(owner, templateId, first, second, 0, true, 4);
  };
}

TrayUI::~TrayUI() {
  icon_.hide();
  // The about box is modeless and may still be open when the launcher window goes.
  if (about_ && about_->getHandle()) about_->closeWithResult(2);
}

bool TrayUI::create() {
  // The listener is added before the window is created, so that it is in place for the window's
  // first messages.
  messageWindow().addListener(this);
  const ZTResult r = messageWindow().create(u"QEL.PQT.CustomerLauncherTray");
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
    return false;
  }
  tracker_ = std::make_shared<uilib::TrayIconMouseTracker>();
  // The tracker needs the window handle, so it is attached after create() has succeeded.
  tracker_->attach(window());
  return true;
}

// Fails only for an invalid window. A missing icon is no failure: iconAdded_ then stays false and
// show() tries to add it once more.
ZTResult TrayUI::onInitialize(pal::WindowHandle window) {
  if (!pal::isWindow(window)) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Invalid hwnd from caller", kTrayFn);
    return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  }
  (void)BaseUI::onInitialize(window);
  const auto started = std::chrono::steady_clock::now();
  int32_t retryCount = 0;
  // The notification area may not be up yet at log-on: try again for a while, then go on without.
  for (;;) {
    icon_.setWindow(window);
    icon_.initialize(kIconId, kIconResource, tooltip());
    icon_.setWindow(window);
    const ZTResult r = icon_.show();
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - _icon.enable: %d", kTrayFn, int32_t(r.getCode()));
    if (!r.isError()) {
      iconAdded_ = true;
      iconResource_ = kIconResource;
      break;
    }
    ++retryCount;
    // Blocks the calling thread between tries. With 200 ms each, the 20 seconds allow about 100
    // tries; the limit is tested after the sleep, so a first failure is followed by a wait in any
    // case.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (std::chrono::steady_clock::now() - started > std::chrono::milliseconds(kTrayStartTimeoutMs)) {
      ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - _icon.create() 20 sec minute Timeout exceeded", kTrayFn);
      break;
    }
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - retryCount: %d", kTrayFn, retryCount);
  updateTooltip();
  if (showOnInit_) show();
  return ZTError::eNoError;
}

void TrayUI::show() {
  BaseUI::show();
  // Adds the icon when onInitialize() could not or when command 35 took it away; an icon already
  // there is left alone.
  if (!iconAdded_) {
    icon_.setWindow(window());
    iconAdded_ = !icon_.show().isError();
  }
  if (iconAdded_)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - tray icon ok", kTrayFn);
  else
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - the tray icon could not be added", kTrayFn);
}

void TrayUI::setState(int32_t state, bool force) {
  // The look of the online state also depends on the session, so redrawing it for a session change
  // within the same state needs `force`.
  if (state == getState() && !force) return;
  // The base takes the new state first, because tooltip() below reads it back through getState().
  BaseUI::setState(state, force);
  if (state != 1) stopTimer(kAnimationTimer);
  // States 3 and 4 let a running refresh timer go on but do not start one: going from online to 3
  // keeps it, going from online to 2 stops it.
  if (state < kOnline && state != 3 && state != 4) stopTimer(kStatusRefreshTimer);
  // An unknown state leaves the icon and the tip as they were.
  if (!knownTrayState(state)) return;
  setIcon(trayLookOf(state, inSession()).icon);
  if (state == 1) {
    animationFrame_ = 0;
    startTimer(kAnimationTimer, kTrayAnimationMs);
  } else if (state == kOnline) {
    startTimer(kStatusRefreshTimer, kTrayRefreshMs);
  }
  updateTooltip();
}

ZTResult TrayUI::handleUICommand(int32_t command, uint64_t a, int64_t b) {
  switch (command) {
    case 35:
      icon_.hide();
      // Lets a later show() add the icon again.
      iconAdded_ = false;
      return ZTError::eNoError;
    case 36:
      ask_(window(), 241, ZTString(), ZTString());
      return ZTError::eNoError;
    case 38:
      // Any answer but Yes ends as cancelled, and the second message is not shown.
      if (ask_(window(), 106, ZTString(), ZTString()) != kTrayAnswerYes) return ztErrorAt(ZTError::eUserCanceled, ZT_HERE);
      ask_(window(), 243, ZTString(), ZTString());
      return ZTError::eNoError;
    case 41:
      ask_(window(), 243, ZTString(), ZTString());
      return ZTError::eNoError;
    case 42:
      ask_(window(), 239, ZTString(), ZTString());
      return ZTError::eNoError;
    case 17:
      showHelp();
      return ZTError::eNoError;
    case 18:
      showAbout();
      return ZTError::eNoError;
    default:
      return BaseUI::handleUICommand(command, a, b);
  }
}

// The return value is true in every case; the customer's decision is in `allow`. With neither a
// session nor unattended support there is no question and closing is allowed.
bool TrayUI::queryClose(bool& allow) {
  allow = true;
  if (!inSession() && !usEnabled) return true;
  const ZTString title = resourceText(193);
  // A running session decides the wording even when unattended support is enabled too.
  ZTString text = inSession() ? resourceText(38047)
                              : ZTString::formatFromResource(38048, title.c_str(), resourceText(38028).c_str());
  text += ZTString::formatFromResource(38049, title.c_str());
  allow = ask_(window(), kTrayCloseQuestion, ZTString(), text) == kTrayAnswerYes;
  // State 1 is the animated one; leaving it for 2 also stops the animation timer.
  if (allow && getState() == 1) setState(2, false);
  return true;
}

bool TrayUI::onClose(bool force) {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s = force: %s", kTrayFn, force ? u"true" : u"false");
  // A forced close skips the question. Otherwise a refusal returns here, before the quit message
  // is sent or the flag is set.
  if (!force) {
    bool allow = true;
    queryClose(allow);
    if (!allow) return false;
  }
  // Sent, not posted: the window is gone before a posted message would arrive.
  pal::sendMessage(window(), kQuitRequested, 0, 0);
  setFlag(true);
  return true;
}

ZTString TrayUI::tooltip() {
  std::u16string tip = resourceText(193).c_str();
  tip += u" 1.6 Build 309";
  const int32_t state = getState();
  if (knownTrayState(state)) {
    const uint32_t text = trayLookOf(state, inSession()).text;
    if (text) tip += u" - " + std::u16string(resourceText(text).c_str());
  }
  return ZTString(tip.c_str());
}

void TrayUI::updateTooltip() { icon_.setTip(tooltip(), true); }

void TrayUI::setIcon(uint32_t resource) {
  iconResource_ = resource;
  icon_.setIcon(resource);
}

void TrayUI::startTimer(uint64_t timerId, uint32_t ms) {
  pal::setTimer(window(), timerId, ms);
  // The set mirrors the running timers for timerRunning(). Starting an id that already runs
  // restarts its time and leaves a single entry.
  timers_.insert(timerId);
}

void TrayUI::stopTimer(uint64_t timerId) {
  // Without a window there is no timer to kill, but the id is still taken out of the set.
  if (window()) pal::killTimer(window(), timerId);
  timers_.erase(timerId);
}

void TrayUI::onTimer(uint64_t timerId) {
  switch (timerId) {
    case kAnimationTimer:
      // Runs through the ten icons 1400 to 1409 and back to 1400: at 350 ms a frame, one round
      // takes 3.5 seconds.
      animationFrame_ = (animationFrame_ + 1) % 10;
      setIcon(kIconResource + animationFrame_);
      return;
    case kStatusRefreshTimer:
      pal::postWindowMessage(window(), kStatusRefresh, 0, 0);
      return;
    case kClickTimer:
      // A single click: the double click did not come within the timer's second.
      stopTimer(kClickTimer);
      // Killing a timer does not remove a timer message already in the queue, so a double click
      // also sets this flag and a late message opens no menu.
      if (clickHandled_) return;
      // Set before the menu opens, since messages may still be handled while it is up.
      clickHandled_ = true;
      openMenu_(window(), *this, clickPoint_.x, clickPoint_.y);
      return;
    default:
      BaseUI::onTimer(timerId);
  }
}

void TrayUI::onIconMessage(int64_t lParam) {
  // The low 16 bits hold the mouse message or the balloon notification.
  switch (uint32_t(lParam & 0xFFFF)) {
    case kTrayBalloonClick:
      // A balloon click counts only for a warning balloon while a stored password update is
      // pending. Command 16074 then becomes event 42.
      if (storedPasswordUpdatePending && lastBalloonKind_ == 1) pal::postWindowMessage(window(), pal::win32::WM_COMMAND_, 16074, 0);
      return;
    case pal::win32::WM_LBUTTONDOWN_:
      // The window must be in the foreground for the menu, or a click elsewhere would not close
      // it.
      ZTWin32Utils::forceForegroundWindow(window(), false);
      startTimer(kClickTimer, kTrayClickMs);
      clickHandled_ = false;
      // The menu opens up to a second later, when the cursor may have moved on, so the point of
      // the click is kept for it.
      pal::getCursorPos(clickPoint_);
      return;
    case pal::win32::WM_LBUTTONDBLCLK_:
      // The first press of the pair has started the click timer. Flag and timer are both settled
      // here, so the join does not bring up the menu as well.
      clickHandled_ = true;
      stopTimer(kClickTimer);
      pal::postWindowMessage(window(), pal::win32::WM_COMMAND_, kJoinCommand, 0);
      return;
    default:
      return;
  }
}

bool TrayUI::showBalloonInfo(int32_t kind, uint32_t timeoutMs, const ZTString& title, const ZTString& text) {
  if (title.empty() || text.empty()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - title and message strings are required", kTrayFn);
    return false;
  }
  // Kept for the balloon click, which reacts to kind 1. A refused notice leaves the previous kind
  // in place.
  lastBalloonKind_ = kind;
  // A desktop without a notification service is no fault: the notice stays in the log.
  if (!icon_.showBalloon(resourceText(193), kind, timeoutMs, title, text))
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - no notification service, the balloon: %s - %s", kTrayFn,
          title.c_str(), text.c_str());
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - queued message: %s", kTrayFn, text.c_str());
  // True means the notice was accepted, not that a balloon appeared.
  return true;
}

void TrayUI::onMenuCommand(uint32_t command) {
  // askRemoveUnattendedSupport() uses events_ without a check of its own and relies on this one.
  if (!events_) return;
  switch (command) {
    case 12003: events_->dispatchEvent(34); return;
    case 16055: events_->dispatchEvent(38); return;
    case 16074: events_->dispatchEvent(42); return;
    // Passes the opposite of the current block: false while access is blocked, true while it is
    // not.
    case 12000: events_->dispatchEvent(32, !accessBlocked.load()); return;
    case 12002: events_->dispatchEvent(29); return;
    case kJoinCommand: events_->dispatchEvent(25); return;
    case 12001: events_->dispatchEvent(33); return;
    case 16064: events_->dispatchEvent(41); return;
    // Posted, so that closing starts as a message of its own and not inside this command.
    case 203: pal::postWindowMessage(window(), pal::win32::WM_CLOSE_, 0, 0); return;
    case 201: showAbout(); return;
    case 202: showHelp(); return;
    case 16062: askRemoveUnattendedSupport(); return;
    default: return;
  }
}

void TrayUI::showAbout() {
  // One about box at a time: an open one comes to the front, a closed one still held is replaced
  // below.
  if (about_ && about_->getHandle()) {
    about_->setForegroundWindow();
    return;
  }
  ZTString gateways;
  startParameters_.getString(u"RDLDNS", gateways);
  const int32_t state = getState();
  ZTString stateText;
  // trayLookOf() has no text for online without a session, so 285 stands in. An unknown state
  // leaves the text empty.
  if (state == kOnline && !inSession()) stateText = resourceText(285);
  else if (knownTrayState(state)) stateText = resourceText(trayLookOf(state, inSession()).text);
  about_ = std::make_unique<CAboutDialog>(getStatusText(), gateways, stateText);
  // The modeless box lives on after this call and must stay owned by about_; if it could not be
  // created, nothing is kept.
  if (!about_->createModeless(window(), 0)) about_.reset();
}

void TrayUI::showHelp() {
  ZTString url;
  const ZTResult r = Preferences::getHelpUrl(url);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  else openPage(url);
}

void TrayUI::askRemoveUnattendedSupport() {
  ZTString text = resourceText(36952);
  text.append(resourceText(38195));
  // Without a Yes nothing is posted and no event goes out. On Yes both follow: the message to this
  // window and event 46 to the sink.
  if (ask_(window(), 17101, resourceText(16036), text) != kTrayAnswerYes) return;
  pal::postWindowMessage(window(), kUSRemovedMessage, 0, 0);
  events_->dispatchEvent(46);
}

ZTResult TrayUI::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                           int64_t* result) {
  // A message the tracker takes goes no further; it has also been given `result` to fill.
  if (tracker_ && tracker_->filterMessage(window, message, wParam, lParam, result)) return ZTError::eNoError;
  switch (message) {
    case uilib::ZTSysTrayIcon::kCallbackMessage:
      onIconMessage(lParam);
      return ZTError::eNoError;
    case pal::win32::WM_CONTEXTMENU_:
      // There is no click point for this message, so the menu is placed at the cursor.
      openMenu_(window, *this, -1, -1);
      return ZTError::eNoError;
    case pal::win32::WM_COMMAND_:
      onMenuCommand(uint32_t(wParam & 0xFFFF));
      return ZTError::eNoError;
    case pal::win32::WM_MEASUREITEM_:
    case pal::win32::WM_DRAWITEM_: {
      // For menus wParam is 0, for controls it is the control's id. Controls, and messages without
      // a structure to read, go to the base.
      if (wParam != 0 || lParam == 0) return BaseUI::onMessage(window, message, wParam, lParam, result);
      const ZTResult r = message == pal::win32::WM_MEASUREITEM_
                             ? LauncherMenu::measureItem(*reinterpret_cast<pal::MeasureItemStruct*>(lParam))
                             : LauncherMenu::drawItem(*reinterpret_cast<const pal::DrawItemStruct*>(lParam));
      if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
      // 1 tells the sender that the item was handled; after a failure it gets 0, while the message
      // itself still counts as dealt with.
      if (result) *result = r.isError() ? 0 : 1;
      return ZTError::eNoError;
    }
    default:
      return BaseUI::onMessage(window, message, wParam, lParam, result);
  }
}

}  // namespace UICustomerLauncher
