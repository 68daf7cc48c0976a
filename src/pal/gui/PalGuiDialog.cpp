// The dialog manager (PalGuiDialog.h).
#include "pal/gui/PalGuiDialog.h"

#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/text/PalText.h"

namespace pal {
namespace {

constexpr size_t kMaxDialogFileBytes = 1 << 20;
constexpr uint32_t kErrorControlIdNotFound = 1421;  // ERROR_CONTROL_ID_NOT_FOUND

// What the manager keeps of a dialog beside its window record.
struct DialogRecord {
  DialogProc procedure = nullptr;
  bool ended = false;
  int64_t result = 0;
};

struct Dialogs {
  std::mutex lock;
  std::map<WindowHandle, DialogRecord> records;
};

Dialogs& dialogs() {
  static auto* d = new Dialogs;
  return *d;
}

template <typename F>
bool withRecord(WindowHandle dialog, F f) {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.lock);
  auto it = d.records.find(dialog);
  if (it == d.records.end()) return false;
  f(it->second);
  return true;
}

bool number(const gui::Token& t, int64_t& out) {
  if (t.quoted || t.text.empty()) return false;
  const bool hex = t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X');
  const char* first = t.text.data() + (hex ? 2 : 0);
  const char* last = t.text.data() + t.text.size();
  auto [end, ec] = std::from_chars(first, last, out, hex ? 16 : 10);
  return ec == std::errc() && end == last;
}

// Reads "style S exstyle E at X Y W H" from token `i` on; false with `error`.
bool styleAndRect(const std::vector<gui::Token>& t, size_t& i, uint32_t& style, uint32_t& exStyle, Rect& rect,
                  std::string& error) {
  int64_t v[6] = {};
  if (t.size() < i + 9 || t[i].text != "style" || t[i + 2].text != "exstyle" || t[i + 4].text != "at")
    return error = "expected: style S exstyle E at X Y W H", false;
  const size_t at[6] = {i + 1, i + 3, i + 5, i + 6, i + 7, i + 8};
  for (int k = 0; k < 6; ++k)
    if (!number(t[at[k]], v[k])) return error = "not a number: " + t[at[k]].text, false;
  style = static_cast<uint32_t>(v[0]);
  exStyle = static_cast<uint32_t>(v[1]);
  rect = Rect{static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]), static_cast<int32_t>(v[2] + v[4]),
              static_cast<int32_t>(v[3] + v[5])};
  i += 9;
  return true;
}

bool dialogStatement(const std::vector<gui::Token>& t, DialogTemplate& out, std::string& error) {
  size_t i = 1;
  if (!styleAndRect(t, i, out.style, out.exStyle, out.rect, error)) return false;
  for (; i + 1 < t.size(); i += 2) {
    if (!t[i + 1].quoted) return error = "expected a text after " + t[i].text, false;
    if (t[i].text == "title")
      out.title = utf8ToUtf16(t[i + 1].text);
    else if (t[i].text == "class")
      out.className = utf8ToUtf16(t[i + 1].text);
    else
      return error = "unknown word " + t[i].text, false;
  }
  return i == t.size() || (error = "a word left over", false);
}

bool controlStatement(const std::vector<gui::Token>& t, DialogTemplate& out, std::string& error) {
  DialogItemTemplate item;
  int64_t id = 0;
  if (t.size() < 4 || !t[1].quoted || !number(t[2], id)) return error = "expected: control \"Class\" id ...", false;
  size_t i = 3;
  if (!styleAndRect(t, i, item.style, item.exStyle, item.rect, error)) return false;
  if (i < t.size() && t[i].quoted) item.text = utf8ToUtf16(t[i++].text);
  if (i != t.size()) return error = "a word left over", false;
  item.className = utf8ToUtf16(t[1].text);
  item.id = static_cast<int32_t>(id);
  out.items.push_back(std::move(item));
  return true;
}

WindowHandle firstTabStop(WindowHandle dialog) { return getNextDlgTabItem(dialog, 0, false); }

void forgetGoneDialogs() {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.lock);
  std::erase_if(d.records, [](const auto& entry) { return !isWindow(entry.first); });
}

bool createItems(const DialogTemplate& dialog, WindowHandle window) {
  for (const DialogItemTemplate& item : dialog.items) {
    CreateWindowArgs args;
    args.exStyle = item.exStyle;
    args.className = item.className.c_str();
    args.text = item.text.c_str();
    args.style = item.style | win32::WS_CHILD_;
    args.x = item.rect.left;
    args.y = item.rect.top;
    args.width = item.rect.width();
    args.height = item.rect.height();
    args.parent = window;
    args.id = item.id;
    const WindowHandle control = createWindowEx(args);
    if (!control) return false;
    // Template order is tab order: each new control goes below the ones before it.
    setWindowPos(control, win32::HWND_BOTTOM_, 0, 0, 0, 0,
                 win32::SWP_NOMOVE_ | win32::SWP_NOSIZE_ | win32::SWP_NOACTIVATE_ | win32::SWP_NOREDRAW_);
  }
  return true;
}

bool tabStop(WindowHandle window) {
  const auto style = static_cast<uint32_t>(getWindowLongPtr(window, win32::GWL_STYLE_));
  // The control's own visibility: the dialog itself may still be hidden.
  return (style & win32::WS_TABSTOP_) && (style & win32::WS_VISIBLE_) && isWindowEnabled(window);
}

void collectControls(WindowHandle parent, std::vector<WindowHandle>& out) {
  for (WindowHandle child : childWindows(parent)) {
    out.push_back(child);
    collectControls(child, out);
  }
}

// Enter: the focused push button, else the default push button, else IDOK_.
void pressEnter(WindowHandle dialog, WindowHandle focus) {
  if (focus &&
      (sendMessage(focus, win32::WM_GETDLGCODE_, 0, 0) & (win32::DLGC_DEFPUSHBUTTON_ | win32::DLGC_UNDEFPUSHBUTTON_))) {
    sendMessage(focus, win32::BM_CLICK_, 0, 0);
    return;
  }
  std::vector<WindowHandle> controls;
  collectControls(dialog, controls);
  for (WindowHandle control : controls)
    if (isWindowEnabled(control) && (sendMessage(control, win32::WM_GETDLGCODE_, 0, 0) & win32::DLGC_DEFPUSHBUTTON_)) {
      sendMessage(control, win32::BM_CLICK_, 0, 0);
      return;
    }
  sendMessage(dialog, win32::WM_COMMAND_, static_cast<uint64_t>(win32::IDOK_), 0);
}

// The dialog keys of a key-down for the dialog; false when the focused control claims it.
bool dialogKey(WindowHandle dialog, const Message& message) {
  const uint64_t key = message.wParam;
  if (key != win32::VK_TAB_ && key != win32::VK_RETURN_ && key != win32::VK_ESCAPE_) return false;
  const WindowHandle focus = getFocus();
  const bool inDialog = focus && (focus == dialog || isChild(dialog, focus));
  if (inDialog && focus != dialog) {
    Message copy = message;
    const int64_t code = sendMessage(focus, win32::WM_GETDLGCODE_, key, reinterpret_cast<intptr_t>(&copy));
    if (code & win32::DLGC_WANTALLKEYS_) return false;
    if (key == win32::VK_TAB_ && (code & win32::DLGC_WANTTAB_)) return false;
  }
  if (key == win32::VK_TAB_) {
    if (const WindowHandle next = getNextDlgTabItem(dialog, inDialog ? focus : 0, false)) setFocus(next);
  } else if (key == win32::VK_RETURN_) {
    pressEnter(dialog, inDialog ? focus : 0);
  } else {
    sendMessage(dialog, win32::WM_COMMAND_, static_cast<uint64_t>(win32::IDCANCEL_), 0);
  }
  return true;
}

int64_t dialogClassProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return defDlgProc(window, message, wParam, lParam);
}

}  // namespace

namespace gui {

void registerDialogClass() {
  WindowClassInfo info;
  info.name = kDialogClass;
  info.procedure = &dialogClassProc;
  info.windowExtraBytes = win32::DLGWINDOWEXTRA_;
  info.background = getSysColor(win32::COLOR_BTNFACE_);
  registerClass(info);
}

}  // namespace gui

bool parseDialogTemplate(const std::string& text, DialogTemplate& out, std::string* error) {
  out = DialogTemplate{};
  bool header = false;
  std::istringstream lines(text);
  std::string line;
  for (int n = 1; std::getline(lines, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string why;
    const auto tokens = gui::tokenize(line, why);
    bool ok = tokens && !tokens->empty();
    if (ok && (*tokens)[0].text == "dialog" && !header)
      ok = header = dialogStatement(*tokens, out, why);
    else if (ok && (*tokens)[0].text == "control" && header)
      ok = controlStatement(*tokens, out, why);
    else if (ok)
      ok = false, why = header ? "unknown statement" : "the first statement must be \"dialog\"";
    if (!ok) {
      if (error) *error = "line " + std::to_string(n) + ": " + why;
      setLastError(win32::ERROR_INVALID_DATA_);
      return false;
    }
  }
  if (header) return true;
  if (error) *error = "no \"dialog\" statement";
  setLastError(win32::ERROR_INVALID_DATA_);
  return false;
}

bool loadDialogTemplate(const ResourceModule* module, uint32_t id, DialogTemplate& out, std::string* error) {
  std::ifstream file;
  if (module && !module->path().empty())
    file.open(gui::resourceImagePath(*module, ".dialogs/", id, ".dialog"), std::ios::binary);
  if (!file.is_open()) {
    if (error) *error = "no dialog " + std::to_string(id);
    setLastError(win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
    return false;
  }
  std::string text(kMaxDialogFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > kMaxDialogFileBytes) {
    if (error) *error = "the dialog file is too large";
    setLastError(win32::ERROR_INVALID_DATA_);
    return false;
  }
  return parseDialogTemplate(text, out, error);
}

WindowHandle createDialogIndirectParam(const DialogTemplate& dialog, WindowHandle owner, DialogProc procedure,
                                       intptr_t param) {
  gui::registerSystemClasses();
  forgetGoneDialogs();
  CreateWindowArgs args;
  args.exStyle = dialog.exStyle;
  args.className = dialog.className.empty() ? kDialogClass : dialog.className.c_str();
  args.text = dialog.title.c_str();
  args.style = dialog.style & ~win32::WS_VISIBLE_;
  args.x = dialog.rect.left;
  args.y = dialog.rect.top;
  args.width = dialog.rect.width();
  args.height = dialog.rect.height();
  args.parent = owner;
  {
    // The record exists before the window, so the procedure sees the creation messages too.
    Dialogs& d = dialogs();
    std::lock_guard lock(d.lock);
    d.records[0] = DialogRecord{procedure};
  }
  const WindowHandle window = createWindowEx(args);
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.lock);
    if (window) d.records[window] = d.records[0];
    d.records.erase(0);
  }
  if (!window) return 0;
  if (!createItems(dialog, window)) {
    const uint32_t error = lastError();
    destroyWindow(window);
    setLastError(error);
    return 0;
  }
  const WindowHandle first = firstTabStop(window);
  if (sendMessage(window, win32::WM_INITDIALOG_, first, param) && first && isWindow(window)) setFocus(first);
  if ((dialog.style & win32::WS_VISIBLE_) && isWindow(window)) showWindow(window, win32::SW_SHOW_);
  return isWindow(window) ? window : 0;
}

WindowHandle createDialogParam(const ResourceModule* module, uint32_t id, WindowHandle owner, DialogProc procedure,
                               intptr_t param) {
  DialogTemplate dialog;
  if (!loadDialogTemplate(module, id, dialog)) return 0;
  return createDialogIndirectParam(dialog, owner, procedure, param);
}

int64_t dialogBoxParam(const ResourceModule* module, uint32_t id, WindowHandle owner, DialogProc procedure,
                       intptr_t param) {
  const WindowHandle dialog = createDialogParam(module, id, owner, procedure, param);
  if (!dialog) return -1;
  const bool ownerWasEnabled = owner && isWindowEnabled(owner);
  if (ownerWasEnabled) enableWindow(owner, false);
  showWindow(dialog, win32::SW_SHOW_);
  bool ended = false;
  while (isWindow(dialog)) {
    withRecord(dialog, [&](DialogRecord& r) { ended = r.ended; });
    if (ended) break;
    Message m;
    if (!getMessage(m)) {
      postQuit(static_cast<int32_t>(m.wParam));  // for the caller's loop
      break;
    }
    if (!isDialogMessage(dialog, m)) dispatchMessage(m);
  }
  int64_t result = 0;
  withRecord(dialog, [&](DialogRecord& r) { result = r.result; });
  if (ownerWasEnabled && isWindow(owner)) enableWindow(owner, true);
  if (isWindow(dialog)) destroyWindow(dialog);
  forgetGoneDialogs();
  return result;
}

bool endDialog(WindowHandle dialog, int64_t result) {
  const bool known = withRecord(dialog, [&](DialogRecord& r) {
    r.ended = true;
    r.result = result;
  });
  if (!known) setLastError(win32::ERROR_INVALID_WINDOW_HANDLE_);
  return known;
}

int64_t defDlgProc(WindowHandle dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  DialogProc procedure = nullptr;
  if (!withRecord(dialog, [&](DialogRecord& r) { procedure = r.procedure; }))
    withRecord(0, [&](DialogRecord& r) { procedure = r.procedure; });  // still being created
  if (procedure) {
    if (message == win32::WM_INITDIALOG_) return procedure(dialog, message, wParam, lParam);
    if (procedure(dialog, message, wParam, lParam)) return getWindowLongPtr(dialog, win32::DWLP_MSGRESULT_);
  }
  switch (message) {
    case win32::WM_CLOSE_:
      sendMessage(dialog, win32::WM_COMMAND_, static_cast<uint64_t>(win32::IDCANCEL_), 0);
      return 0;
    case win32::WM_INITDIALOG_: return 1;
    default: return defWindowProc(dialog, message, wParam, lParam);
  }
}

bool isDialogMessage(WindowHandle dialog, const Message& message) {
  if (!dialog || !message.target) return false;
  if (message.target != dialog && !isChild(dialog, message.target)) return false;
  if (message.message == win32::WM_KEYDOWN_ && dialogKey(dialog, message)) return true;
  dispatchMessage(message);
  return true;
}

WindowHandle getNextDlgTabItem(WindowHandle dialog, WindowHandle control, bool previous) {
  std::vector<WindowHandle> all;
  collectControls(dialog, all);
  std::vector<WindowHandle> stops;
  for (WindowHandle w : all)
    if (tabStop(w)) stops.push_back(w);
  if (stops.empty()) return 0;
  size_t at = stops.size();
  for (size_t i = 0; i < stops.size(); ++i)
    if (stops[i] == control) at = i;
  if (at == stops.size()) return previous ? stops.back() : stops.front();
  return previous ? stops[(at + stops.size() - 1) % stops.size()] : stops[(at + 1) % stops.size()];
}

WindowHandle getDlgItem(WindowHandle dialog, int32_t id) {
  for (WindowHandle child : childWindows(dialog))
    if (getWindowLongPtr(child, win32::GWLP_ID_) == id) return child;
  setLastError(kErrorControlIdNotFound);
  return 0;
}

}  // namespace pal
