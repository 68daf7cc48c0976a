// Window classes, creation and destruction, procedures, window values and properties; also the
// message-window functions of pal/window/PalWindow.h, which act on the same records.
#include "pal/gui/PalGuiWindow.h"

#include <algorithm>
#include <cstring>

#include "pal/gui/PalGuiDisplayInternal.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiRichEdit.h"
#include "pal/gui/PalGuiStatic.h"

namespace pal {
namespace gui {

// Folds only A to Z, so 'B' (66) compares as 'b' (98) while accented capitals stay distinct from
// their small forms. It is a strict ordering: two names count as the same when neither is less
// than the other, which is how setWindowText tests a class name.
bool ClassNameLess::operator()(const std::u16string& a, const std::u16string& b) const {
  const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return fold(x) < fold(y); });
}

// Created on first use and never deleted, so threads still running while the process exits find
// the records and their lock intact.
State& state() {
  static auto* s = new State;
  return *s;
}

// Call with the lock held and use the pointer only while holding it: unlink erases the record it
// points to. An unknown handle sets the last error, so callers just return their failure value.
Window* find(State& s, WindowHandle window) {
  auto it = s.windows.find(window);
  if (it == s.windows.end()) {
    setLastError(win32::ERROR_INVALID_WINDOW_HANDLE_);
    return nullptr;
  }
  return &it->second;
}

// The answer is a reference into the parent's record or the top-level list, so edits change the
// stacking order directly. The parent must still have a record, because at() throws for a missing
// one.
std::vector<WindowHandle>& siblings(State& s, const Window& w) {
  if (w.parent) return s.windows.at(w.parent).children;
  return s.topLevel;
}

// Adds up the offsets of the whole parent chain: a window at (10, 20) in a child at (5, 5) of a
// top-level window at (100, 100) gives (115, 125). Owners play no part, since an owned window is
// already in screen coordinates.
Point screenOrigin(State& s, const Window& w) {
  Point p{w.rect.left, w.rect.top};
  for (WindowHandle up = w.parent; up;) {
    const Window& parent = s.windows.at(up);
    p.x += parent.rect.left;
    p.y += parent.rect.top;
    up = parent.parent;
  }
  return p;
}

// Lists each window before its descendants, so walking the result backwards meets every child
// before its parent. destroyWindow depends on both directions.
void collectTree(State& s, WindowHandle window, std::vector<WindowHandle>& out) {
  out.push_back(window);
  for (WindowHandle child : s.windows.at(window).children) collectTree(s, child, out);
}

}  // namespace gui

using gui::State;
using gui::Window;
using gui::state;
using gui::withWindow;

namespace {

// The procedure of a window of the calling thread.
WindowProc ownProcedure(WindowHandle window) {
  WindowProc procedure = nullptr;
  uint32_t thread = 0;
  if (!withWindow(window, [&](Window& w) {
        procedure = w.procedure;
        thread = w.thread;
      }))
    return nullptr;
  // A procedure runs only on the thread that created its window, so destroyWindow, which must call
  // it, is refused on other threads.
  if (thread != currentThreadId()) {
    setLastError(win32::ERROR_ACCESS_DENIED_);
    return nullptr;
  }
  return procedure;
}

// Lock held. Takes the window out of its sibling list and the records.
void unlink(State& s, WindowHandle window) {
  // The reference dies with the erase at the end, so everything that reads the record comes first.
  // Children must be unlinked before their parent, because finding the sibling list looks up the
  // parent's record.
  Window& w = s.windows.at(window);
  std::erase(gui::siblings(s, w), window);
  auto cls = s.classes.find(w.className);
  // This count is what lets unregisterClass succeed once the last window of the class is gone.
  if (cls != s.classes.end()) --cls->second.windows;
  gui::deleteRegion(w.region);
  gui::deleteRegion(w.invalid);
  if (w.systemMenu) destroyMenu(w.systemMenu);
  // The handle must not linger as foreground, capture, focus or owner, or later calls would act on
  // a window without a record.
  if (s.foreground == window) s.foreground = 0;
  if (s.capture == window) s.capture = 0;
  for (auto& [thread, focus] : s.focus)
    if (focus == window) focus = 0;
  for (auto& [handle, other] : s.windows)
    if (other.owner == window) other.owner = 0;
  s.windows.erase(window);
}

// Lock held. Adds the record, at the top of its siblings (a top-level window that is not
// top-most: below the top-most ones).
WindowHandle link(State& s, gui::WindowClass& cls, const CreateWindowArgs& args, bool nonClient) {
  const WindowHandle window = s.next++;
  Window w;
  w.procedure = cls.info.procedure;
  w.thread = currentThreadId();
  w.nonClient = nonClient;
  w.className = cls.name;
  // The visible bit is left out of the stored style: visibility is kept in its own field, and
  // create shows the window only after its procedure has accepted it.
  w.style = args.style & ~win32::WS_VISIBLE_;
  w.exStyle = args.exStyle;
  w.id = args.id;
  w.text = args.text ? args.text : u"";
  if (args.style & win32::WS_CHILD_)
    w.parent = args.parent;
  else
    w.owner = args.parent;
  // A negative size becomes an empty rectangle: x 10 with width -5 gives left 10 and right 10.
  w.rect = Rect{args.x, args.y, args.x + std::max(0, args.width), args.y + std::max(0, args.height)};
  w.extra.assign(static_cast<size_t>(std::max(0, cls.info.windowExtraBytes)), 0);
  w.background = cls.info.background;
  ++cls.windows;
  // The record is stored before the sibling list is fetched, since the list is chosen by the
  // parent field of the stored record.
  auto& list = gui::siblings(s, s.windows.emplace(window, std::move(w)).first->second);
  auto at = list.begin();
  if (!(args.style & win32::WS_CHILD_) && !(args.exStyle & win32::WS_EX_TOPMOST_))
    at = std::find_if(list.begin(), list.end(),
                      [&](WindowHandle h) { return !(s.windows.at(h).exStyle & win32::WS_EX_TOPMOST_); });
  // Children and top-most windows go to the very front. Any other top-level window goes before the
  // first one that is not top-most: adding B to T1, T2, A gives T1, T2, B, A.
  list.insert(at, window);
  return window;
}

// Shared by createWindowEx and createWindow. With nonClientMessages the window gets the
// WM_NCCREATE and WM_NCDESTROY pair as well; the flag is kept in the record so that destroyWindow
// follows the same choice.
WindowHandle create(const CreateWindowArgs& args, bool nonClientMessages, int64_t createLParam) {
  gui::registerSystemClasses();
  State& s = state();
  WindowHandle window;
  {
    std::lock_guard lock(s.lock);
    auto it = args.className ? s.classes.find(args.className) : s.classes.end();
    if (it == s.classes.end()) {
      setLastError(win32::ERROR_CANNOT_FIND_WND_CLASS_);
      return 0;
    }
    // Checked before linking, because link looks up the parent's record to reach its list of
    // children.
    if ((args.style & win32::WS_CHILD_) && !gui::find(s, args.parent)) return 0;
    window = link(s, it->second, args, nonClientMessages);
  }
  ensureMessageQueue();
  // The messages go out after the lock is released, so the procedure can call functions here that
  // take it. The record already exists by then, so those calls find the window. A refusal here
  // skips WM_CREATE.
  bool refused = nonClientMessages && gui::deliverSent(window, win32::WM_NCCREATE_, 0, createLParam, true) == 0;
  if (!refused) refused = gui::deliverSent(window, win32::WM_CREATE_, 0, createLParam, true) == -1;
  if (refused) {
    if (nonClientMessages) {
      gui::deliverSent(window, win32::WM_DESTROY_, 0, 0, true);
      gui::deliverSent(window, win32::WM_NCDESTROY_, 0, 0, true);
    }
    gui::forgetTimers(window);
    std::lock_guard lock(s.lock);
    // The procedure may have destroyed the window itself while handling these messages, and unlink
    // needs an existing record.
    if (s.windows.count(window)) unlink(s, window);
    // Set last, so that errors from the procedure's own calls do not replace the reason for the
    // refusal.
    setLastError(win32::ERROR_CANCELLED_);
    return 0;
  }
  if (args.style & win32::WS_VISIBLE_) showWindow(window, win32::SW_SHOW_);
  return window;
}

}  // namespace


bool registerClass(const WindowClassInfo& info) {
  if (!info.name || !*info.name || !info.procedure || info.windowExtraBytes < 0) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  State& s = state();
  std::lock_guard lock(s.lock);
  gui::WindowClass cls{info, info.name, 0};
  // The caller's string may be gone after this call, so no pointer to it is kept.
  cls.info.name = nullptr;  // the record keeps its own copy of the name
  if (!s.classes.emplace(cls.name, std::move(cls)).second) {
    setLastError(win32::ERROR_CLASS_ALREADY_EXISTS_);
    return false;
  }
  return true;
}

bool registerWindowClass(const char16_t* className, WindowProc procedure, int32_t iconId) {
  WindowClassInfo info;
  info.name = className;
  info.procedure = procedure;
  info.iconId = iconId;  // nothing shows an icon
  return registerClass(info);
}

bool unregisterClass(const char16_t* className) {
  State& s = state();
  std::lock_guard lock(s.lock);
  auto it = className ? s.classes.find(className) : s.classes.end();
  if (it == s.classes.end()) {
    setLastError(win32::ERROR_CLASS_DOES_NOT_EXIST_);
    return false;
  }
  // Live windows still refer to the class by name, so it stays until their count is down to 0.
  if (it->second.windows > 0) {
    setLastError(win32::ERROR_CLASS_HAS_WINDOWS_);
    return false;
  }
  s.classes.erase(it);
  return true;
}

WindowHandle createWindowEx(const CreateWindowArgs& args) {
  // The lParam points to the caller's own arguments, so a procedure may read it only during the
  // creation messages and must copy what it wants to keep.
  return create(args, true, reinterpret_cast<intptr_t>(&args));
}

WindowHandle createWindow(const char16_t* className, uint32_t exStyle, uint32_t style, void* createParam) {
  CreateWindowArgs args;
  args.className = className;
  args.exStyle = exStyle;
  args.style = style & ~win32::WS_CHILD_;  // message windows are top-level
  // Here WM_CREATE gets createParam itself as lParam, not a pointer to the arguments as from
  // createWindowEx.
  return create(args, false, reinterpret_cast<intptr_t>(createParam));
}

bool destroyWindow(WindowHandle window) {
  // Covers both an unknown window and one of another thread; the last error tells them apart.
  if (!ownProcedure(window)) return false;
  State& s = state();
  std::vector<WindowHandle> tree;
  bool nonClient;
  {
    std::lock_guard lock(s.lock);
    // The tree is copied under the lock and then walked without it, because the procedures called
    // below may themselves change the tree.
    gui::collectTree(s, window, tree);
    nonClient = s.windows.at(window).nonClient;
  }
  // WM_DESTROY parents first, WM_NCDESTROY children first, as Windows sends them.
  for (WindowHandle w : tree)
    gui::deliverSent(w, win32::WM_DESTROY_, 0, 0, true);
  // For P with children C and D, where C has child G, the list is P, C, G, D and this loop runs D,
  // G, C, P. Each parent therefore still has its record when a child is unlinked.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    if (nonClient) gui::deliverSent(*it, win32::WM_NCDESTROY_, 0, 0, true);
    gui::forgetTimers(*it);
    gui::displayDestroyed(*it);
    uint32_t thread = 0;
    {
      std::lock_guard lock(s.lock);
      auto found = s.windows.find(*it);
      // A procedure may already have destroyed this window in a nested call; then nothing is left
      // to unlink.
      if (found == s.windows.end()) continue;
      // Read before unlink erases the record, as the queue to clear is found by thread.
      thread = found->second.thread;
      unlink(s, *it);
    }
    // A paint queued for the window would reach the loop after it is gone; Windows never
    // delivers one for a destroyed window.
    dropMessages(thread, *it, win32::WM_PAINT_);
  }
  return true;
}

bool isWindow(WindowHandle window) {
  State& s = state();
  std::lock_guard lock(s.lock);
  return s.windows.count(window) != 0;
}

bool postWindowMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  uint32_t thread = 0;
  if (!withWindow(window, [&](Window& w) { thread = w.thread; })) return false;
  return postMessage(thread, window, message, wParam, lParam);
}

WindowProc windowProcedure(WindowHandle window) {
  WindowProc procedure = nullptr;
  withWindow(window, [&](Window& w) { procedure = w.procedure; });
  return procedure;
}

// Answers null for a null procedure and for an unknown window alike; in both cases nothing is
// replaced.
WindowProc setWindowProcedure(WindowHandle window, WindowProc procedure) {
  WindowProc previous = nullptr;
  if (!procedure) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return nullptr;
  }
  withWindow(window, [&](Window& w) {
    previous = w.procedure;
    w.procedure = procedure;
  });
  return previous;
}

int64_t callWindowProc(WindowProc procedure, WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

intptr_t getWindowLongPtr(WindowHandle window, int32_t index) {
  intptr_t value = 0;
  withWindow(window, [&](Window& w) {
    switch (index) {
      case win32::GWLP_WNDPROC_: value = reinterpret_cast<intptr_t>(w.procedure); break;
      case win32::GWLP_HWNDPARENT_: value = static_cast<intptr_t>(w.parent ? w.parent : w.owner); break;
      case win32::GWLP_ID_: value = w.id; break;
      // The visible bit is put back from the separate field, so callers see the style as Windows
      // reports it.
      case win32::GWL_STYLE_: value = static_cast<intptr_t>(w.style | (w.visible ? win32::WS_VISIBLE_ : 0)); break;
      case win32::GWL_EXSTYLE_: value = static_cast<intptr_t>(w.exStyle); break;
      case win32::GWLP_USERDATA_: value = w.userData; break;
      default:
        // All 8 bytes must fit: with 12 extra bytes, offset 4 is accepted (4 + 8 = 12) and offset
        // 5 is not. The sign is tested first because the cast would turn a negative index into a
        // huge one. The copy goes through memcpy since an offset need not be aligned.
        if (index >= 0 && static_cast<size_t>(index) + sizeof(intptr_t) <= w.extra.size())
          std::memcpy(&value, w.extra.data() + index, sizeof value);
        else
          setLastError(win32::ERROR_INVALID_INDEX_);
    }
  });
  return value;
}

intptr_t setWindowLongPtr(WindowHandle window, int32_t index, intptr_t value) {
  if (index == win32::GWLP_WNDPROC_)
    return reinterpret_cast<intptr_t>(setWindowProcedure(window, reinterpret_cast<WindowProc>(value)));
  if (index == win32::GWL_STYLE_) {
    // Read before the change, so the answer still carries the old visible bit.
    const intptr_t previous = getWindowLongPtr(window, index);
    withWindow(window, [&](Window& w) { w.style = static_cast<uint32_t>(value) & ~win32::WS_VISIBLE_; });
    // The visible bit is never stored in the style; it becomes a real show or hide, made outside
    // withWindow.
    showWindow(window, (value & win32::WS_VISIBLE_) ? win32::SW_SHOW_ : win32::SW_HIDE_);
    return previous;
  }
  if (index == win32::GWL_EXSTYLE_) {
    const intptr_t previous = static_cast<intptr_t>(windowExStyle(window));
    setWindowExStyle(window, static_cast<uint32_t>(value));
    return previous;
  }
  intptr_t previous = 0;
  withWindow(window, [&](Window& w) {
    switch (index) {
      case win32::GWLP_HWNDPARENT_: previous = static_cast<intptr_t>(w.owner); w.owner = static_cast<WindowHandle>(value); break;
      case win32::GWLP_ID_: previous = w.id; w.id = value; break;
      case win32::GWLP_USERDATA_: previous = w.userData; w.userData = value; break;
      default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof(intptr_t) <= w.extra.size()) {
          std::memcpy(&previous, w.extra.data() + index, sizeof previous);
          std::memcpy(w.extra.data() + index, &value, sizeof value);
        } else {
          setLastError(win32::ERROR_INVALID_INDEX_);
        }
    }
  });
  return previous;
}

bool setProp(WindowHandle window, const char16_t* name, intptr_t value) {
  if (!name || !*name) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  return withWindow(window, [&](Window& w) { w.props[name] = value; });
}

// Answers 0 both for a missing property and for one stored as 0; callers that must tell them apart
// need a nonzero value.
intptr_t getProp(WindowHandle window, const char16_t* name) {
  intptr_t value = 0;
  if (name)
    withWindow(window, [&](Window& w) {
      auto it = w.props.find(name);
      if (it != w.props.end()) value = it->second;
    });
  return value;
}

intptr_t removeProp(WindowHandle window, const char16_t* name) {
  intptr_t value = 0;
  if (name)
    withWindow(window, [&](Window& w) {
      auto it = w.props.find(name);
      if (it == w.props.end()) return;
      value = it->second;
      w.props.erase(it);
    });
  return value;
}

intptr_t setWindowUserData(WindowHandle window, intptr_t value) {
  return setWindowLongPtr(window, win32::GWLP_USERDATA_, value);
}

intptr_t windowUserData(WindowHandle window) { return getWindowLongPtr(window, win32::GWLP_USERDATA_); }

bool setWindowText(WindowHandle window, const char16_t* text) {
  bool label = false;
  const bool set = withWindow(window, [&](Window& w) {
    w.text = text ? text : u"";
    const gui::ClassNameLess less;
    const auto is = [&](const char16_t* name) { return !less(w.className, name) && !less(name, w.className); };
    label = is(kStaticClass) || is(kButtonClass) || is(kEditClass) || is(kRichEditClass);
  });
  // A label or control paints its text: the old text must not stay on screen.
  if (set && label) invalidateRect(window, nullptr, true);
  return set;
}

int32_t getWindowText(WindowHandle window, char16_t* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  // Ends the buffer at once, so the caller gets an empty string even when the window is unknown.
  buffer[0] = 0;
  int32_t copied = 0;
  withWindow(window, [&](Window& w) {
    // One place is kept for the terminator, which the answer does not count: "Window" with
    // capacity 5 gives "Wind" and 4.
    copied = static_cast<int32_t>(std::min<size_t>(w.text.size(), static_cast<size_t>(capacity - 1)));
    w.text.copy(buffer, static_cast<size_t>(copied));
    buffer[copied] = 0;
  });
  return copied;
}

std::vector<WindowHandle> topLevelWindows() {
  State& s = state();
  std::lock_guard lock(s.lock);
  std::vector<WindowHandle> out;
  // Includes hidden and owned windows, and follows the order of the records rather than the
  // stacking order that s.topLevel keeps.
  for (const auto& [handle, w] : s.windows)
    if (!w.parent) out.push_back(handle);
  return out;
}

uint32_t windowThreadId(WindowHandle window) {
  uint32_t thread = 0;
  withWindow(window, [&](Window& w) { thread = w.thread; });
  return thread;
}

bool threadOwnsWindows(uint32_t threadId) {
  State& s = state();
  std::lock_guard lock(s.lock);
  return std::any_of(s.windows.begin(), s.windows.end(), [&](const auto& e) { return e.second.thread == threadId; });
}

bool setForegroundWindow(WindowHandle window) {
  State& s = state();
  WindowHandle previous = 0;
  {
    std::lock_guard lock(s.lock);
    if (!gui::find(s, window)) return false;
    previous = s.foreground;
    s.foreground = window;
  }
  // Announced after the lock is released, with the previous window saved under it, so the change
  // is already recorded when others hear of it.
  gui::announceActivation(previous, window);
  return true;
}

WindowHandle foregroundWindow() {
  State& s = state();
  std::lock_guard lock(s.lock);
  return s.foreground;
}

}  // namespace pal
