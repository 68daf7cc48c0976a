// The popup menu windows and the modal loop that tracks them.
#include "pal/gui/PalGuiPopupMenu.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"

namespace pal {
namespace {

// Shows a menu as a stack of popup windows and runs a message loop on the calling thread until a
// command is chosen or the menu is dismissed. The loop's state lives on the stack of
// trackPopupMenuEx and is reached through a thread-local pointer, which is how the window
// procedure finds the items to paint. Keyboard and mouse messages are taken before dispatch and
// turned into a highlight, an opened or closed level, or a final choice. Levels are added and
// removed only at the end of the stack. The items' screen rectangles are also copied to a table
// under a lock, for other threads.
constexpr const char16_t* kMenuClass = u"#32768";
constexpr int32_t kBorder = 2;
// Kept free at the right of every item that is not owner-drawn, whether or not it has a submenu.
constexpr int32_t kArrowRoom = 16;

// A snapshot of one menu item, taken by layOut when its popup opens; a later change to the menu
// does not reach a popup already shown.
struct Entry {
  uint32_t flags = 0;
  uint32_t id = 0;
  MenuHandle sub = 0;
  std::u16string text;
  uint64_t data = 0;
  Rect rect;  // client coordinates of the menu window
  bool separator() const { return flags & win32::MF_SEPARATOR_; }
  bool enabled() const { return !(flags & (win32::MF_GRAYED_ | win32::MF_DISABLED_)); }
};

// One open popup. `selected` indexes `items`, with -1 for no highlight; `screen` is the window's
// rectangle, which hit testing subtracts to get the client coordinates of the items.
struct Level {
  MenuHandle menu = 0;
  WindowHandle window = 0;
  std::vector<Entry> items;
  int32_t selected = -1;
  Rect screen;
};

// levels[0] is the menu that was asked for; each further level is the popup of the highlighted
// item in the level before it.
struct Tracking {
  WindowHandle owner = 0;
  uint32_t flags = 0;
  std::vector<Level> levels;
  bool done = false;
  // 0 stands for no choice, so an item with id 0 ends the menu but is reported like a dismissal.
  uint32_t chosen = 0;
  bool notify() const { return !(flags & win32::TPM_NONOTIFY_); }
};

// Not null while this thread tracks a menu; that also makes trackPopupMenuEx refuse a second one
// on the same thread.
thread_local Tracking* tracking = nullptr;

// Where each shown menu's items are on the screen, for any thread to ask.
struct Shown {
  std::mutex lock;
  // Rectangles are in screen coordinates and indexed by item position, separators included.
  std::map<MenuHandle, std::pair<WindowHandle, std::vector<Rect>>> menus;
};
Shown& shown() {
  // Allocated once and never freed, so no destructor at process exit can take the table from a
  // thread still asking.
  static auto* s = new Shown;
  return *s;
}

// Without a tab, find gives npos and substr returns the whole text. "Open\tCtrl+O" splits into
// "Open" here and "Ctrl+O" in afterTab.
std::u16string beforeTab(const std::u16string& text) { return text.substr(0, text.find(u'\t')); }
std::u16string afterTab(const std::u16string& text) {
  const size_t tab = text.find(u'\t');
  return tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
}

Size textSize(DcHandle dc, const std::u16string& text) {
  Rect r{0, 0, 0, 0};
  if (!text.empty()) drawText(dc, text.c_str(), -1, r, win32::DT_CALCRECT_ | win32::DT_SINGLELINE_);
  return Size{r.width(), r.height()};
}

// Reads the menu's items and lays them out top to bottom; answers the window's size.
Size layOut(Level& level, WindowHandle owner) {
  const DcHandle dc = createCompatibleDC(0);
  TextMetrics tm;
  getTextMetrics(dc, tm);
  // paintItem computes the same width for itself; change both together or the captions no longer
  // fit the measured column.
  const int32_t checkWidth = getSystemMetrics(win32::SM_CXMENUCHECK_) + 6;
  // With text and check mark both 13 high this is max(19, 17) = 19.
  const int32_t itemHeight = std::max(tm.height + 6, getSystemMetrics(win32::SM_CYMENUCHECK_) + 4);
  int32_t textWidth = 0, accelWidth = 0, ownerWidth = 0;
  // A negative count, the answer for a failed query, is treated as an empty menu.
  const int32_t count = std::max(0, getMenuItemCount(level.menu));
  for (int32_t i = 0; i < count; ++i) {
    const auto pos = static_cast<uint32_t>(i);
    Entry e;
    e.flags = getMenuState(level.menu, pos, win32::MF_BYPOSITION_);
    e.id = getMenuItemID(level.menu, i);
    e.sub = getSubMenu(level.menu, i);
    e.text = menuItemText(level.menu, pos, win32::MF_BYPOSITION_);
    e.data = menuItemData(level.menu, pos, win32::MF_BYPOSITION_);
    int32_t height = e.separator() ? 8 : itemHeight;
    if (e.flags & win32::MF_OWNERDRAW_) {
      // The owner writes the size into this local while sendMessage waits. Both sizes start at 0,
      // so an item whose owner sets nothing gets no height. This is sent even with TPM_NONOTIFY_.
      MeasureItemStruct measure{win32::ODT_MENU_, 0, e.id, 0, 0, e.data};
      sendMessage(owner, win32::WM_MEASUREITEM_, 0, reinterpret_cast<int64_t>(&measure));
      height = static_cast<int32_t>(measure.itemHeight);
      ownerWidth = std::max(ownerWidth, static_cast<int32_t>(measure.itemWidth));
    } else if (!e.separator()) {
      // Captions and accelerators are measured as two columns, each as wide as its own widest
      // text, which may come from different items.
      textWidth = std::max(textWidth, textSize(dc, beforeTab(e.text)).cx);
      accelWidth = std::max(accelWidth, textSize(dc, afterTab(e.text)).cx);
    }
    // Items follow one another without gaps, the first one below the border. The right edge stays
    // 0 until all widths are known.
    const int32_t top = level.items.empty() ? kBorder : level.items.back().rect.bottom;
    e.rect = Rect{kBorder, top, 0, top + height};
    level.items.push_back(std::move(e));
  }
  deleteDC(dc);
  // With checkWidth 19, captions 60 and accelerators 40 wide this is 19 + 60 + 56 + 16 = 151, and
  // the window is 155 wide. An owner-drawn width competes with the whole sum and gets no room
  // added.
  const int32_t inner =
      std::max(ownerWidth, checkWidth + textWidth + (accelWidth ? accelWidth + 16 : 0) + kArrowRoom);
  for (Entry& e : level.items) e.rect.right = kBorder + inner;
  // An empty menu still gets a window 8 pixels high: 2 + 4 and the lower border of 2.
  const int32_t bottom = level.items.empty() ? kBorder + 4 : level.items.back().rect.bottom;
  return Size{inner + 2 * kBorder, bottom + kBorder};
}

void fill(DcHandle dc, const Rect& r, int32_t colour) { fillRect(dc, r, getSysColorBrush(colour)); }

void paintItem(DcHandle dc, const Level& level, size_t index, WindowHandle owner) {
  const Entry& e = level.items[index];
  const bool selected = static_cast<int32_t>(index) == level.selected;
  if (e.flags & win32::MF_OWNERDRAW_) {
    uint32_t state = selected ? win32::ODS_SELECTED_ : 0;
    if (e.flags & win32::MF_GRAYED_) state |= win32::ODS_GRAYED_;
    if (e.flags & win32::MF_DISABLED_) state |= win32::ODS_DISABLED_;
    if (e.flags & win32::MF_CHECKED_) state |= win32::ODS_CHECKED_;
    if (e.flags & win32::MF_DEFAULT_) state |= win32::ODS_DEFAULT_;
    // The owner draws straight into the menu window's context, in client coordinates, and nothing
    // is drawn over it afterwards.
    DrawItemStruct draw{win32::ODT_MENU_, 0, e.id, win32::ODA_DRAWENTIRE_, state, level.menu, dc, e.rect, e.data};
    sendMessage(owner, win32::WM_DRAWITEM_, 0, reinterpret_cast<int64_t>(&draw));
    return;
  }
  if (e.separator()) {
    // Two one-pixel lines meet at the middle: for an item from 21 to 29, row 24 is dark and row 25
    // light.
    const int32_t mid = (e.rect.top + e.rect.bottom) / 2;
    fill(dc, Rect{e.rect.left + 2, mid - 1, e.rect.right - 2, mid}, win32::COLOR_BTNSHADOW_);
    fill(dc, Rect{e.rect.left + 2, mid, e.rect.right - 2, mid + 1}, win32::COLOR_BTNHIGHLIGHT_);
    return;
  }
  const int32_t ground = selected ? win32::COLOR_HIGHLIGHT_ : win32::COLOR_MENU_;
  fill(dc, e.rect, ground);
  // Being disabled wins over being highlighted, so a highlighted disabled item has grey text on
  // the highlight ground.
  const Color ink = !e.enabled() ? getSysColor(win32::COLOR_GRAYTEXT_)
                    : selected   ? getSysColor(win32::COLOR_HIGHLIGHTTEXT_)
                                 : getSysColor(win32::COLOR_MENUTEXT_);
  // The marks further down take their colours from these settings too, so they must be set even
  // for an item without text.
  setTextColor(dc, ink);
  setBkColor(dc, getSysColor(ground));
  setBkMode(dc, win32::TRANSPARENT_);
  const int32_t checkWidth = getSystemMetrics(win32::SM_CXMENUCHECK_) + 6;
  // Caption and accelerator share this rectangle, one aligned left and the other right; the column
  // widths from layOut keep them apart.
  Rect text{e.rect.left + checkWidth, e.rect.top, e.rect.right - kArrowRoom, e.rect.bottom};
  const std::u16string caption = beforeTab(e.text), accel = afterTab(e.text);
  const uint32_t format = win32::DT_SINGLELINE_ | win32::DT_VCENTER_;
  if (!caption.empty()) drawText(dc, caption.c_str(), -1, text, format);
  if (!accel.empty()) drawText(dc, accel.c_str(), -1, text, format | win32::DT_RIGHT_);
  for (const auto& [shown, id, left] : {std::tuple{(e.flags & win32::MF_CHECKED_) != 0, win32::OBM_CHECK_, e.rect.left + 3},
                                        std::tuple{e.sub != 0, win32::OBM_MNARROW_, e.rect.right - kArrowRoom}}) {
    if (!shown) continue;
    const BitmapHandle mark = loadOemBitmap(id);  // in the text colour on the item's ground
    BitmapInfo info;
    getBitmapInfo(mark, info);
    drawState(dc, 0, mark, left, (e.rect.top + e.rect.bottom - info.height) / 2, 0, 0,
              win32::DST_BITMAP_ | win32::DSS_NORMAL_);
    // The mark is loaded anew at each paint, so without this every repaint would leave a bitmap
    // behind.
    deleteObject(mark);
  }
}

// Null when no menu is tracked, and for a popup whose handle openLevel has not stored yet. The
// pointer holds only until a level is added or removed.
Level* levelOf(WindowHandle window) {
  if (!tracking) return nullptr;
  for (Level& l : tracking->levels)
    if (l.window == window) return &l;
  return nullptr;
}

// Only painting is done here; the tracking loop handles mouse and key input before it would be
// dispatched.
int64_t menuProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message != win32::WM_PAINT_) return defWindowProc(window, message, wParam, lParam);
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  // With no level found, beginPaint and endPaint still run, which validates the window and keeps
  // WM_PAINT_ from coming again.
  if (const Level* level = levelOf(window)) {
    Rect client;
    getClientRect(window, client);
    fill(dc, client, win32::COLOR_MENU_);
    frameRect(dc, client, getSysColorBrush(win32::COLOR_BTNSHADOW_));
    for (size_t i = 0; i < level->items.size(); ++i) paintItem(dc, *level, i, tracking->owner);
  }
  endPaint(window, paint);
  return 0;
}

bool registerMenuClass() {
  // Runs once per process, also when several threads get here together. A failure is remembered as
  // well and is not tried again.
  static const bool registered = [] {
    WindowClassInfo info;
    info.name = kMenuClass;
    info.procedure = &menuProc;
    return registerClass(info);
  }();
  return registered;
}

// The window's place: at the anchor as the flags align it, moved off `exclude`, kept on screen.
Rect placeMenu(Size size, Point anchor, uint32_t flags, const Rect* exclude) {
  int32_t x = anchor.x, y = anchor.y;
  if (flags & win32::TPM_RIGHTALIGN_) x -= size.cx;
  else if (flags & win32::TPM_CENTERALIGN_) x -= size.cx / 2;
  if (flags & win32::TPM_BOTTOMALIGN_) y -= size.cy;
  else if (flags & win32::TPM_VCENTERALIGN_) y -= size.cy / 2;
  // An overlap with `exclude` is resolved only downwards: the menu goes directly below it.
  if (exclude && !exclude->empty() && x < exclude->right && x + size.cx > exclude->left && y < exclude->bottom &&
      y + size.cy > exclude->top)
    y = exclude->bottom;
  const Size screen = displayScreenSize();
  // Done last, so staying on the screen wins over alignment and `exclude`. On a 1024-pixel screen
  // a 200-wide menu at 900 moves to 824; one larger than the screen starts at 0.
  x = std::max(0, std::min(x, screen.cx - size.cx));
  y = std::max(0, std::min(y, screen.cy - size.cy));
  return Rect{x, y, x + size.cx, y + size.cy};
}

void publish(const Level& level) {
  std::vector<Rect> rects;
  for (const Entry& e : level.items)
    rects.push_back(Rect{level.screen.left + e.rect.left, level.screen.top + e.rect.top,
                         level.screen.left + e.rect.right, level.screen.top + e.rect.bottom});
  // The rectangles are built before the lock is taken, which keeps it held only for the swap.
  Shown& s = shown();
  std::lock_guard lock(s.lock);
  s.menus[level.menu] = {level.window, std::move(rects)};
}

void openLevel(Tracking& t, MenuHandle menu, Point anchor, uint32_t align, const Rect* exclude, int32_t position) {
  // Must come before layOut, so that the owner can still change the items that are about to be
  // read.
  if (t.notify()) sendMessage(t.owner, win32::WM_INITMENUPOPUP_, menu, position);
  Level level;
  level.menu = menu;
  const Size size = layOut(level, t.owner);
  level.screen = placeMenu(size, anchor, align, exclude);
  // Growing the vector may move the levels, so a reference to a level or its items taken before
  // openLevel must not be used after it.
  t.levels.push_back(std::move(level));
  Level& l = t.levels.back();
  CreateWindowArgs args;
  args.className = kMenuClass;
  args.exStyle = win32::WS_EX_TOPMOST_ | win32::WS_EX_TOOLWINDOW_;
  args.style = win32::WS_POPUP_;
  args.x = l.screen.left;
  args.y = l.screen.top;
  args.width = l.screen.width();
  args.height = l.screen.height();
  args.parent = t.owner;
  const WindowHandle window = createWindowEx(args);
  t.levels.back().window = window;
  publish(t.levels.back());
  // SW_SHOWNA_ shows the popup without activating it, so the owner stays the active window.
  showWindow(window, win32::SW_SHOWNA_);
  updateWindow(window);
}

// Closes the innermost level; the stack must not be empty.
void closeLevel(Tracking& t) {
  Level& l = t.levels.back();
  if (t.notify()) sendMessage(t.owner, win32::WM_UNINITMENUPOPUP_, l.menu, 0);
  {
    Shown& s = shown();
    std::lock_guard lock(s.lock);
    // Removed before the window is destroyed, so that menuWindow stops handing out a handle that
    // is about to die.
    s.menus.erase(l.menu);
  }
  // Copied because pop_back destroys the level `l` refers to. The level goes first, so messages
  // sent during the destruction find none.
  const WindowHandle window = l.window;
  t.levels.pop_back();
  if (window) destroyWindow(window);
}

void repaintItem(const Level& l, int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(l.items.size())) return;
  invalidateRect(l.window, &l.items[static_cast<size_t>(index)].rect, false);
}

// Highlights item `index` of level `at` (closing the levels below it); with `open` an enabled
// submenu item opens its popup beside it.
void select(Tracking& t, size_t at, int32_t index, bool open) {
  // The levels below stay only while they are the popup of the item that stays highlighted.
  while (t.levels.size() > at + 1) {
    // With three levels open and `at` 0, the same index closes the third and keeps the second;
    // another index closes both.
    if (t.levels.size() == at + 2 && t.levels[at].selected == index) break;
    closeLevel(t);
  }
  Level& l = t.levels[at];
  // Moving the mouse within one item ends here, without a repaint or another WM_MENUSELECT_.
  if (l.selected != index) {
    repaintItem(l, l.selected);
    l.selected = index;
    repaintItem(l, index);
    updateWindow(l.window);
    if (t.notify() && index >= 0) {
      const Entry& e = l.items[static_cast<size_t>(index)];
      // A submenu item is reported by its position, a command by its id, cut to 16 bits: id
      // 0x12345 arrives as 0x2345.
      const uint32_t item = e.sub ? static_cast<uint32_t>(index) : e.id;
      const uint64_t wParam = (item & 0xFFFF) | (static_cast<uint64_t>((e.flags | win32::MF_HILITE_) & 0xFFFF) << 16);
      sendMessage(t.owner, win32::WM_MENUSELECT_, wParam, static_cast<int64_t>(l.menu));
    }
  }
  // A level still open below is already this item's popup, so it is not opened twice.
  if (!open || index < 0 || t.levels.size() > at + 1) return;
  // A copy, since openLevel sends messages and adds a level while the submenu handle is in use.
  const Entry e = l.items[static_cast<size_t>(index)];
  if (!e.sub || !e.enabled() || !isMenu(e.sub)) return;
  // Moving up by the border lines up the popup's first item with this one: level top 100 and item
  // top 21 give 119, and the first item lies at 121.
  const Point anchor{l.screen.left + e.rect.right, l.screen.top + e.rect.top - kBorder};
  openLevel(t, e.sub, anchor, win32::TPM_LEFTALIGN_, nullptr, index);
}

// Chooses the item: a command ends the menu, a submenu opens with its first item highlighted.
void activate(Tracking& t, size_t at, int32_t index) {
  if (index < 0) return;
  const Entry& e = t.levels[at].items[static_cast<size_t>(index)];
  if (!e.enabled() || e.separator()) return;
  if (!e.sub) {
    t.chosen = e.id;
    t.done = true;
    return;
  }
  select(t, at, index, true);
  // Holds for a popup just opened and for one the mouse had opened before; it fails when the
  // submenu could not be opened.
  if (t.levels.size() > at + 1) {
    Level& sub = t.levels.back();
    for (size_t i = 0; i < sub.items.size(); ++i)
      if (!sub.items[i].separator()) {
        // `open` is false so that a first item with a submenu does not open its own popup in turn.
        select(t, t.levels.size() - 1, static_cast<int32_t>(i), false);
        break;
      }
  }
}

int32_t step(const Level& l, int32_t direction) {
  const auto n = static_cast<int32_t>(l.items.size());
  int32_t i = l.selected;
  for (int32_t tries = 0; tries < n; ++tries) {
    // Wraps at both ends: of 4 items, down from 3 gives (3 + 1 + 4) % 4 = 0. With nothing
    // highlighted, down starts at the first item and up at the last.
    i = i < 0 ? (direction > 0 ? 0 : n - 1) : (i + direction + n) % n;
    if (!l.items[static_cast<size_t>(i)].separator()) return i;
  }
  // Reached for an empty menu or one of separators only; select then clears the highlight.
  return -1;
}

int32_t mnemonicItem(const Level& l, char16_t c) {
  const auto upper = [](char16_t ch) { return static_cast<char16_t>(std::towupper(static_cast<wint_t>(ch))); };
  for (size_t i = 0; i < l.items.size(); ++i) {
    const Entry& e = l.items[i];
    if (e.separator() || (e.flags & win32::MF_OWNERDRAW_)) continue;
    const std::u16string caption = beforeTab(e.text);
    // The bound keeps k + 1 inside the text, so a lone & at the end marks nothing.
    for (size_t k = 0; k + 1 < caption.size(); ++k) {
      if (caption[k] != u'&') continue;
      // A doubled & is a literal character and both are skipped: in "Save && E&xit" the mnemonic
      // is x.
      if (caption[k + 1] == u'&') {
        ++k;
        continue;
      }
      if (upper(caption[k + 1]) == upper(c)) return static_cast<int32_t>(i);
      // Only the first mnemonic of a caption counts.
      break;
    }
  }
  return -1;
}

void onKey(Tracking& t, uint64_t key) {
  // Keys go to the innermost popup. The first level stays open until the loop has ended, so there
  // is always one.
  const size_t at = t.levels.size() - 1;
  Level& l = t.levels[at];
  if (key == win32::VK_DOWN_ || key == win32::VK_UP_) {
    select(t, at, step(l, key == win32::VK_DOWN_ ? 1 : -1), false);
  } else if (key == win32::VK_RIGHT_ && l.selected >= 0 && l.items[static_cast<size_t>(l.selected)].sub) {
    activate(t, at, l.selected);
  } else if (key == win32::VK_LEFT_ || key == win32::VK_ESCAPE_) {
    // Closes one popup at a time; on the first level Left does nothing and Escape dismisses the
    // menu.
    if (at > 0) closeLevel(t);
    else if (key == win32::VK_ESCAPE_) t.done = true;
  } else if (key == win32::VK_RETURN_) {
    activate(t, at, l.selected);
  }
}

void onChar(Tracking& t, char16_t c) {
  const size_t at = t.levels.size() - 1;
  const int32_t found = mnemonicItem(t.levels[at], c);
  // A disabled item that matches also ends the search: activate ignores it and the owner is not
  // asked.
  if (found >= 0) return activate(t, at, found);
  const uint64_t wParam = c | (static_cast<uint64_t>(win32::MF_POPUP_) << 16);
  const int64_t answer = sendMessage(t.owner, win32::WM_MENUCHAR_, wParam, static_cast<int64_t>(t.levels[at].menu));
  // The low word of the answer is an item position and the high word the action: MNC_EXECUTE_ with
  // 3 activates the fourth item. The mask rules out negative positions, so only the upper bound is
  // checked.
  const int32_t position = static_cast<int32_t>(answer & 0xFFFF);
  const bool valid = position < static_cast<int32_t>(t.levels[at].items.size());
  switch ((answer >> 16) & 0xFFFF) {
    case win32::MNC_CLOSE_: t.done = true; break;
    case win32::MNC_EXECUTE_: if (valid) activate(t, at, position); break;
    case win32::MNC_SELECT_: if (valid) select(t, at, position, false); break;
    default: break;
  }
}

void onMouse(Tracking& t, const Message& m) {
  // The casts keep the sign: with the capture held, a point left of the window comes as 0xFFFB,
  // which is -5.
  Point p{static_cast<int16_t>(m.lParam & 0xFFFF), static_cast<int16_t>((m.lParam >> 16) & 0xFFFF)};
  if (m.target) clientToScreen(m.target, p);
  // Searched from the innermost level outwards, because a popup may cover part of its parent.
  int32_t at = static_cast<int32_t>(t.levels.size()) - 1;
  while (at >= 0 && !t.levels[static_cast<size_t>(at)].screen.contains(p.x, p.y)) --at;
  const bool down = m.message == win32::WM_LBUTTONDOWN_ || m.message == win32::WM_RBUTTONDOWN_ ||
                    m.message == win32::WM_MBUTTONDOWN_;
  if (at < 0) {
    if (down) t.done = true;  // a click outside dismisses the menu
    return;
  }
  const Level& l = t.levels[static_cast<size_t>(at)];
  // Stays -1 over a separator or the border, and a move there clears the highlight.
  int32_t index = -1;
  for (size_t i = 0; i < l.items.size(); ++i) {
    const Rect& r = l.items[i].rect;
    if (!l.items[i].separator() && r.contains(p.x - l.screen.left, p.y - l.screen.top)) index = static_cast<int32_t>(i);
  }
  const bool up = m.message == win32::WM_LBUTTONUP_ ||
                  (m.message == win32::WM_RBUTTONUP_ && (t.flags & win32::TPM_RIGHTBUTTON_));
  // Worked out before select, which can add a level and leave `l` dangling.
  const bool command = index >= 0 && !l.items[static_cast<size_t>(index)].sub;
  if (m.message == win32::WM_MOUSEMOVE_ || down) select(t, static_cast<size_t>(at), index, true);
  if (up && command) activate(t, static_cast<size_t>(at), index);
}

// Input for any window of this thread counts, not just the popups, so the owner's windows get no
// clicks or key presses while the menu is up. Other messages, key releases among them, are
// dispatched as usual.
bool isMenuInput(const Message& m) {
  const bool mouse = m.message >= win32::WM_MOUSEMOVE_ && m.message <= win32::WM_MBUTTONUP_;
  const bool key = m.message == win32::WM_KEYDOWN_ || m.message == win32::WM_CHAR_;
  return (mouse || key) && (m.target == 0 || windowThreadId(m.target) == currentThreadId());
}

}  // namespace

int32_t trackPopupMenuEx(MenuHandle menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner,
                         const Rect* exclude) {
  if (!isMenu(menu)) {
    setLastError(win32::ERROR_INVALID_HANDLE_);
    return 0;
  }
  if (!isWindow(owner)) {
    setLastError(win32::ERROR_INVALID_WINDOW_HANDLE_);
    return 0;
  }
  if (tracking || !registerMenuClass()) {
    setLastError(win32::ERROR_ACCESS_DENIED_);
    return 0;
  }
  Tracking t;
  t.owner = owner;
  t.flags = flags;
  tracking = &t;
  if (t.notify()) {
    sendMessage(owner, win32::WM_ENTERMENULOOP_, 1, 0);
    sendMessage(owner, win32::WM_INITMENU_, menu, 0);
  }
  openLevel(t, menu, Point{x, y}, flags, exclude, 0);
  // The capture brings in mouse input from outside the popups, which onMouse needs to see a
  // dismissing click.
  setCapture(t.levels.front().window);
  bool quit = false;
  int32_t exitCode = 0;
  // Also ends when the owner is destroyed while the menu is open.
  while (!t.done && isWindow(owner)) {
    Message m;
    if (!getMessage(m)) {
      // The quit message is consumed here, so its code is kept and posted again after the cleanup;
      // otherwise the caller's own loop would not end.
      quit = true;
      exitCode = static_cast<int32_t>(m.wParam);
      break;
    }
    if (!isMenuInput(m)) dispatchMessage(m);
    else if (m.message == win32::WM_KEYDOWN_) onKey(t, m.wParam);
    else if (m.message == win32::WM_CHAR_) onChar(t, static_cast<char16_t>(m.wParam));
    else onMouse(t, m);
  }
  while (!t.levels.empty()) closeLevel(t);
  releaseCapture();
  if (t.notify()) {
    sendMessage(owner, win32::WM_MENUSELECT_, 0xFFFF0000u, 0);  // the menu closed
    sendMessage(owner, win32::WM_EXITMENULOOP_, 1, 0);
  }
  // `t` is about to go out of scope; a pointer left behind would dangle and block every later menu
  // on this thread.
  tracking = nullptr;
  if (quit) postQuit(exitCode);
  if (flags & win32::TPM_RETURNCMD_) return static_cast<int32_t>(t.chosen);
  // Posted, not sent, so the owner handles the command after this call has returned. With
  // TPM_NONOTIFY_ nothing is posted, yet the answer is still 1.
  if (t.chosen && t.notify()) postWindowMessage(owner, win32::WM_COMMAND_, t.chosen, 0);
  return t.chosen ? 1 : 0;
}

bool getMenuItemRect(WindowHandle window, MenuHandle menu, uint32_t position, Rect& out) {
  (void)window;
  Shown& s = shown();
  std::lock_guard lock(s.lock);
  auto it = s.menus.find(menu);
  // False for a menu that is not shown and for a position past its last item; `out` is then left
  // alone.
  if (it == s.menus.end() || position >= it->second.second.size()) return false;
  out = it->second.second[position];
  return true;
}

WindowHandle menuWindow(MenuHandle menu) {
  Shown& s = shown();
  std::lock_guard lock(s.lock);
  auto it = s.menus.find(menu);
  return it == s.menus.end() ? 0 : it->second.first;
}

}  // namespace pal
