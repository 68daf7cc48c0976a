#include "screenshare/host/CDlgRecognizer.h"

#include <algorithm>

#include "runtime/core/ZTLog.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

using Window = IZTLogonWindows::Window;
constexpr uint32_t kPassword = IZTLogonWindows::kPasswordStyle;

CWindowTemplate dialogTemplate() { return {u"#32770", 0, 0, {}}; }
CWindowTemplate staticTemplate(std::vector<int32_t> ids = {}) { return {u"Static", 0, 0, std::move(ids)}; }
CWindowTemplate buttonTemplate(std::vector<int32_t> ids) { return {u"Button", 0, 0, std::move(ids)}; }
CWindowTemplate comboTemplate(std::vector<int32_t> ids = {}) { return {u"ComboBox", 0, 0, std::move(ids)}; }
CWindowTemplate editTemplate(std::vector<int32_t> ids = {}) { return {u"Edit", 0, 0, std::move(ids)}; }
CWindowTemplate passwordTemplate(std::vector<int32_t> ids = {}) { return {u"Edit", kPassword, kPassword, std::move(ids)}; }
CWindowTemplate plainEditTemplate(std::vector<int32_t> ids = {}) { return {u"Edit", kPassword, 0, std::move(ids)}; }

// Children that do not make a dialog more than a message: texts, pictures, links, hidden buttons.
bool harmless(IZTLogonWindows& w, Window child) {
  static const CWindowTemplate kHarmless[] = {
      staticTemplate(), {u"SysAnimate32", 0, 0, {}}, {u"Link Window", 0, 0, {}},
      {u"Button", IZTLogonWindows::kVisibleStyle, 0, {}},
      {u"Edit", IZTLogonWindows::kReadOnlyStyle, IZTLogonWindows::kReadOnlyStyle, {}}};
  return std::any_of(std::begin(kHarmless), std::end(kHarmless), [&](const CWindowTemplate& t) { return t.matches(w, child); });
}

// Restores a control it found enabled, and with `clear` empties it, however the step ends.
class CControlGuard {
 public:
  CControlGuard(IZTLogonWindows& w, Window window, bool disable, bool clear)
      : w_(w), window_(w.isEnabled(window) ? window : 0), clear_(clear) {
    if (window_ && disable) w_.enable(window_, false);
  }
  ~CControlGuard() {
    if (!window_ || !w_.exists(window_)) return;
    w_.enable(window_, true);
    if (clear_) w_.setText(window_, ZTString());
  }
  CControlGuard(const CControlGuard&) = delete;
  CControlGuard& operator=(const CControlGuard&) = delete;

 private:
  IZTLogonWindows& w_;
  Window window_;
  bool clear_;
};

ZTResult unexpected(const char16_t* text, const char16_t* file, int32_t line, const char* function) {
  return text ? ztErrorAt(ZTError::eUnexpected, text, file, line, function)
              : ztErrorAt(ZTError::eUnexpected, file, line, function);
}

}  // namespace

bool CWindowTemplate::matches(IZTLogonWindows& w, Window window) const {
  if (className && w.className(window) != ZTString(className)) return false;
  if ((w.style(window) & styleMask) != styleValue) return false;
  return ids.empty() || std::find(ids.begin(), ids.end(), w.controlId(window)) != ids.end();
}

bool CDlgRecognizer::match() {
  if (!windows_.onLogonDesktop()) {
    ztLog(ZTLogLevel::eWarning, nullptr, channels::kLogCategory, u"It is not on logon desktop");
    return false;
  }
  reset();
  const Window foreground = windows_.foreground();
  return foreground != 0 && matchTree(foreground);
}

bool CDlgRecognizer::matchTree(Window foreground) {
  std::vector<Window> pending{foreground};
  while (!pending.empty()) {
    const Window window = pending.front();
    pending.erase(pending.begin());
    std::vector<Window> children = windows_.children(window);
    if (dialogTemplate().matches(windows_, window)) {
      dialog_ = window;
      return matchDialog(window, children);
    }
    pending.insert(pending.begin(), children.begin(), children.end());
  }
  return false;
}

CDlgRecognizer::Window CDlgRecognizer::child(int32_t id) {
  for (Window c : windows_.children(dialog_))
    if (windows_.controlId(c) == id) return c;
  return 0;
}

ZTResult CDlgRecognizer::runProceed(const ZTString& domain, const ZTString& user, const ZTString& password) {
  if (!windows_.onLogonDesktop()) return ztErrorAt(ZTError::eUnexpected, u"It can't set Logon desktop", ZT_HERE);
  ZTResult r = proceed(domain, user, password);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

bool MessageDlgRecognizer::matchDialog(Window, const std::vector<Window>& children) {
  button_ = 0;
  for (Window c : children) {
    // A child with children of its own is no part of a message box.
    if (!windows_.children(c).empty()) return false;
    if (harmless(windows_, c)) continue;
    if (wantsButton() && button_ == 0 && buttonTemplate({1, 2}).matches(windows_, c)) {
      button_ = windows_.controlId(c);
      continue;
    }
    return false;
  }
  return !wantsButton() || button_ != 0;
}

ZTResult MessageDlgRecognizer::proceed(const ZTString&, const ZTString&, const ZTString&) {
  windows_.command(dialog_, button_);
  windows_.settle();
  return ZTError::eNoError;
}

ZTResult CtrlAltDelDlgRecognizer::proceed(const ZTString&, const ZTString&, const ZTString&) {
  if (!windows_.sendCtrlAltDel()) return unexpected(u"Failed to send ctrlAltDel", ZT_HERE);
  windows_.settle();
  return ZTError::eNoError;
}

bool CTemplateDlgRecognizer::matchDialog(Window, const std::vector<Window>& children) {
  bool domain = false, user = false, password = false;
  for (Window c : children) {
    if (!windows_.children(c).empty()) return false;
    const bool known = std::any_of(templates_.begin(), templates_.end(),
                                   [&](const CWindowTemplate& t) { return t.matches(windows_, c); });
    if (!known) return false;
    const int32_t id = windows_.controlId(c);
    domain = domain || id == fields_.domain;
    user = user || id == fields_.user;
    password = password || id == fields_.password;
  }
  return fields_.password == 0 || (domain && user && password);
}

ZTResult CTemplateDlgRecognizer::fill(const ZTString& domain, const ZTString& user, const ZTString& password,
                                      bool disableAll) {
  const Window domainBox = child(fields_.domain), userEdit = child(fields_.user), passwordEdit = child(fields_.password);
  if (!domainBox || !userEdit || !passwordEdit) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  CControlGuard passwordGuard(windows_, passwordEdit, disableAll, true);
  CControlGuard domainGuard(windows_, disableAll ? domainBox : 0, true, false);
  CControlGuard userGuard(windows_, disableAll ? userEdit : 0, true, false);
  if (!domain.empty()) {
    ZTString upper = domain;
    upper.toUpper();
    if (windows_.selectString(domainBox, upper) == -1)
      return unexpected(u"Failed to select the domain in the comboBox", ZT_HERE);
  }
  if (!windows_.setText(userEdit, user) || !windows_.setText(passwordEdit, password))
    return unexpected(nullptr, ZT_HERE);
  if (windows_.command(dialog_, 1) != 0) return unexpected(nullptr, ZT_HERE);
  windows_.settle();
  if (MessageDlgRecognizer(windows_).match())
    return ztErrorAt(ZTError::eNotFound, u"A message is shown, most probable wrong user or password", ZT_HERE);
  return ZTError::eNoError;
}

WinShutdownDlgRecognizer::WinShutdownDlgRecognizer(IZTLogonWindows& windows)
    : CTemplateDlgRecognizer(windows,
                             {staticTemplate({-1, 2202, 2205, 2503, 2504, 2505}), buttonTemplate({1, 2, 9, 2206, 2506}),
                              comboTemplate({2201, 2204}), editTemplate({2502})},
                             {}) {}

ZTResult WinShutdownDlgRecognizer::proceed(const ZTString&, const ZTString&, const ZTString&) {
  windows_.command(dialog_, 2);
  windows_.settle();
  return ZTError::eNoError;
}

WinLogonDlgRecognizer::WinLogonDlgRecognizer(IZTLogonWindows& windows)
    : CTemplateDlgRecognizer(windows,
                             {staticTemplate({1506, 1507, 1508, 1852, 1952, 2400, 2404, 2406}),
                              buttonTemplate({1, 2, 1501, 1505, 1514, 2421}), plainEditTemplate({1502}),
                              passwordTemplate({1503}), comboTemplate({1504})},
                             {1504, 1502, 1503}) {}

ScriptLogicLoginDlgRecognizer::ScriptLogicLoginDlgRecognizer(IZTLogonWindows& windows)
    : CTemplateDlgRecognizer(windows,
                             {staticTemplate({1852, 1952, 1858, 1931, 1957, 2406, 2404}), buttonTemplate({1, 2, 2401}),
                              plainEditTemplate({1953}), passwordTemplate({1954}), comboTemplate({1956})},
                             {1956, 1953, 1954}) {}

bool GenericLogonDlgRecognizer::matchDialog(Window, const std::vector<Window>& children) {
  int32_t users = 0, passwords = 0, domains = 0;
  bool ok = false;
  user_ = password_ = domain_ = 0;
  for (Window c : children) {
    if (buttonTemplate({1}).matches(windows_, c)) ok = true;
    if (plainEditTemplate().matches(windows_, c)) ++users, user_ = c;
    if (passwordTemplate().matches(windows_, c)) ++passwords, password_ = c;
    if (comboTemplate().matches(windows_, c)) ++domains, domain_ = c;
  }
  if (passwordOnly_) return ok && passwords == 1;
  return ok && users == 1 && passwords == 1 && domains <= 1;
}

ZTResult GenericLogonDlgRecognizer::proceed(const ZTString& domain, const ZTString& user, const ZTString& password) {
  if (!password_ || (!passwordOnly_ && !user_)) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  CControlGuard guard(windows_, password_, passwordOnly_, !passwordOnly_);
  if (!passwordOnly_) {
    if (!domain.empty() && domain_) {
      ZTString upper = domain;
      upper.toUpper();
      if (windows_.selectString(domain_, upper) == -1)
        return unexpected(u"Failed to select the domain in the combo box", ZT_HERE);
    }
    if (!windows_.setText(user_, user)) return unexpected(u"Failed to set the user name", ZT_HERE);
  }
  if (!windows_.setText(password_, password)) return unexpected(u"Failed to set the password", ZT_HERE);
  if (windows_.command(dialog_, 1) != 0) return unexpected(u"Failed to select OK button", ZT_HERE);
  windows_.settle();
  return ZTError::eNoError;
}

bool FUSDlgRecognizer::matchTree(Window foreground) {
  std::vector<Window> pending{foreground};
  while (!pending.empty()) {
    const Window window = pending.front();
    pending.erase(pending.begin());
    if (passwordTemplate().matches(windows_, window)) {
      // The walk ends at the first password edit, whatever its parents are.
      const Window sink = windows_.parent(window), ui = windows_.parent(sink), host = windows_.parent(ui);
      const bool fus = windows_.className(sink) == ZTString(u"CtrlNotifySink") &&
                       windows_.className(ui) == ZTString(u"DirectUIHWND") &&
                       windows_.className(host) == ZTString(u"NativeHWNDHost") && host == foreground;
      password_ = fus ? window : 0;
      return fus;
    }
    std::vector<Window> children = windows_.children(window);
    pending.insert(pending.begin(), children.begin(), children.end());
  }
  return false;
}

ZTResult FUSDlgRecognizer::proceed(const ZTString&, const ZTString&, const ZTString& password) {
  CControlGuard guard(windows_, password_, false, true);
  windows_.enable(password_, true);
  windows_.focusAndClick(password_);
  if (!windows_.setText(password_, password)) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  windows_.typeReturn();
  windows_.settle();
  return ZTError::eNoError;
}

bool WelcomeScreenRecognizer::matchTree(Window foreground) {
  std::vector<Window> pending{foreground};
  while (!pending.empty()) {
    const Window window = pending.front();
    pending.erase(pending.begin());
    const Window parent = windows_.parent(window);
    if (windows_.className(window) == ZTString(u"DirectUIHWND") &&
        windows_.className(parent) == ZTString(u"NativeHWNDHost") && parent == foreground)
      return true;
    std::vector<Window> children = windows_.children(window);
    pending.insert(pending.begin(), children.begin(), children.end());
  }
  return false;
}
