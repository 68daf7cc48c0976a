// The system's list view class (PalGuiListView.h).
#include "pal/gui/PalGuiListView.h"

#include <algorithm>
#include <vector>

#include "pal/clock/PalClock.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiFileIcons.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiPopupMenu.h"  // the arrow keys
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiTrackbar.h"  // the page keys

namespace pal {
namespace listviewclass {
namespace {

// Byte offset of the ListState pointer in the window's extra bytes, which registerListViewClass
// reserves.
constexpr int32_t kStateSlot = 0;
constexpr int32_t kIconLeft = 4;
constexpr int32_t kTextLeft = kIconLeft + kFileIconSize + 6;
constexpr int32_t kWheelRows = 3;

// One row. Once it is in the list its state bits change through setState, which keeps
// ListState::focus in step and tells the parent.
struct Item {
  std::u16string text;
  int32_t image = -1;
  int64_t param = 0;
  uint32_t state = 0;
};

// One window's data, allocated at WM_CREATE_ and freed at WM_NCDESTROY_. The indices are positions
// in items with -1 for none, so insertItem has to shift focus and anchor when a row goes in at or
// before them.
struct ListState {
  std::vector<Item> items;
  int32_t top = 0;      // the first row shown
  int32_t focus = -1;   // the focused item
  int32_t anchor = -1;  // where a Shift selection starts
  // The item of the last press; -1 after a press below the items or a finished double click, so
  // that neither can start another one.
  int32_t lastPress = -1;
  uint32_t lastPressTick = 0;
};

// Null once WM_NCDESTROY_ has cleared the slot. listProc tests it before dispatching, and press,
// key, scroll and the others it calls rely on that.
ListState* stateOf(WindowHandle w) { return reinterpret_cast<ListState*>(getWindowLongPtr(w, kStateSlot)); }

// Counts whole rows only. The floor of 1 lets the page keys move in a window lower than one row
// and keeps the bounds of ensureVisible's clamp in order.
int32_t visibleRows(WindowHandle w) {
  Rect client;
  getClientRect(w, client);
  return std::max(1, client.height() / kListViewRowHeight);
}

// Client coordinates, not clipped: with s.top at 3, item 1 gets a top two row heights above the
// client area.
Rect rowRect(WindowHandle w, const ListState& s, int32_t index) {
  Rect client;
  getClientRect(w, client);
  const int32_t top = (index - s.top) * kListViewRowHeight;
  return Rect{0, top, client.right, top + kListViewRowHeight};
}

int32_t itemAt(WindowHandle w, const ListState& s, int64_t lParam) {
  const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  // Division rounds toward zero, so without this test a point a few pixels above the client area
  // would hit the first row shown.
  if (y < 0) return -1;
  const int32_t index = s.top + y / kListViewRowHeight;
  (void)w;
  return index < static_cast<int32_t>(s.items.size()) ? index : -1;
}

// Reports to the parent as WM_NOTIFY_. An item outside the list, such as -1 for a click on empty
// ground, is passed on as it is, but no param is looked up for it.
void notify(WindowHandle w, uint32_t code, int32_t item, uint32_t newState = 0, uint32_t oldState = 0) {
  const WindowHandle parent = getParent(w);
  if (!parent) return;
  ListViewNotify n;
  n.header.from = w;
  n.header.idFrom = static_cast<uint64_t>(getWindowLongPtr(w, win32::GWLP_ID_));
  n.header.code = code;
  n.item = item;
  n.newState = newState;
  n.oldState = oldState;
  if (const ListState* s = stateOf(w); s && item >= 0 && item < static_cast<int32_t>(s->items.size()))
    n.param = s->items[static_cast<size_t>(item)].param;
  // The record lives on this stack frame, so it has to be sent, not posted: the parent reads it
  // before the call returns.
  sendMessage(parent, win32::WM_NOTIFY_, n.header.idFrom, reinterpret_cast<intptr_t>(&n));
}

// Sets the `mask` bits of item `index` to `state`, telling the parent when they changed.
void setState(WindowHandle w, int32_t index, uint32_t state, uint32_t mask) {
  ListState* s = stateOf(w);
  if (!s || index < 0 || index >= static_cast<int32_t>(s->items.size())) return;
  Item& item = s->items[static_cast<size_t>(index)];
  const uint32_t before = item.state;
  item.state = (before & ~mask) | (state & mask);
  // An unchanged item causes neither a repaint nor a notification, so callers may set bits that
  // are already set.
  if (item.state == before) return;
  if (item.state & win32::LVIS_FOCUSED_) {
    // Only one item holds the focus. Moving it from 2 to 5 first clears item 2 through a nested
    // call, so the parent hears of the loss before the gain; the nested call leaves s->focus at -1
    // until the next line.
    if (s->focus >= 0 && s->focus != index) setState(w, s->focus, 0, win32::LVIS_FOCUSED_);
    s->focus = index;
  } else if (s->focus == index) {
    s->focus = -1;
  }
  invalidateRect(w, nullptr, true);
  notify(w, win32::LVN_ITEMCHANGED_, index, item.state, before);
}

void ensureVisible(WindowHandle w, int32_t index) {
  ListState* s = stateOf(w);
  if (!s || index < 0) return;
  const int32_t rows = visibleRows(w);
  // Scrolls the least that shows the row. With 8 rows and top 0, index 10 gives clamp(0, 3, 10) =
  // 3, making it the last whole row; with top 5, index 2 gives 2, making it the first.
  const int32_t top = std::clamp(s->top, index - rows + 1, index);
  if (top != s->top) {
    s->top = top;
    invalidateRect(w, nullptr, true);
  }
}

bool singleSelection(WindowHandle w) {
  return (getWindowLongPtr(w, win32::GWL_STYLE_) & win32::LVS_SINGLESEL_) != 0;
}

// Selects the items from `first` to `last` (either order) alone and focuses `focus`.
void selectRun(WindowHandle w, int32_t first, int32_t last, int32_t focus) {
  ListState* s = stateOf(w);
  const int32_t low = std::min(first, last), high = std::max(first, last);
  // Items outside the run are cleared before those inside are set. Items in the run that were
  // already selected are left alone, so the parent gets no deselect and reselect for them.
  for (int32_t i = 0; i < static_cast<int32_t>(s->items.size()); ++i)
    if (i < low || i > high) setState(w, i, 0, win32::LVIS_SELECTED_);
  for (int32_t i = low; i <= high; ++i) setState(w, i, win32::LVIS_SELECTED_, win32::LVIS_SELECTED_);
  setState(w, focus, win32::LVIS_FOCUSED_, win32::LVIS_FOCUSED_);
  ensureVisible(w, focus);
}

void press(WindowHandle w, int64_t lParam, uint64_t keys, bool doubleClick) {
  setFocus(w);
  ListState* s = stateOf(w);
  const int32_t index = itemAt(w, *s, lParam);
  const uint32_t now = tickCount();
  // A second press on the same item in time counts as a double click even when it arrives as a
  // plain button-down. The unsigned difference survives the tick counter's wrap: 5 less 0xFFFFFFFB
  // is 10.
  doubleClick = doubleClick || (index >= 0 && index == s->lastPress && now - s->lastPressTick <= kDoubleClickMs);
  // Forgetting the item after a double click makes a third quick press a single click again.
  s->lastPress = doubleClick ? -1 : index;
  s->lastPressTick = now;
  const bool single = singleSelection(w);
  if (index < 0) {
    // A press below the last item drops the selection but leaves the focus and the anchor where
    // they were.
    for (int32_t i = 0; i < static_cast<int32_t>(s->items.size()); ++i) setState(w, i, 0, win32::LVIS_SELECTED_);
  } else if (doubleClick) {
    selectRun(w, index, index, index);
  } else if ((keys & win32::MK_CONTROL_) && !single) {
    // Control toggles this item and leaves the rest of the selection; it is tested before Shift,
    // so it wins when both are held.
    const bool selected = s->items[static_cast<size_t>(index)].state & win32::LVIS_SELECTED_;
    setState(w, index, selected ? 0 : win32::LVIS_SELECTED_, win32::LVIS_SELECTED_);
    setState(w, index, win32::LVIS_FOCUSED_, win32::LVIS_FOCUSED_);
    s->anchor = index;
  } else if ((keys & win32::MK_SHIFT_) && !single && s->anchor >= 0) {
    // The anchor stays put, so further Shift presses stretch or shrink the run from the same item.
    selectRun(w, s->anchor, index, index);
  } else {
    selectRun(w, index, index, index);
    s->anchor = index;
  }
  // Sent for the second press of a double click too, ahead of NM_DBLCLK_ and LVN_ITEMACTIVATE_,
  // and with -1 for empty ground.
  notify(w, win32::NM_CLICK_, index);
  if (doubleClick && index >= 0) {
    notify(w, win32::NM_DBLCLK_, index);
    notify(w, win32::LVN_ITEMACTIVATE_, index);
  }
}

void key(WindowHandle w, uint64_t vk) {
  ListState* s = stateOf(w);
  const int32_t count = static_cast<int32_t>(s->items.size());
  // Handled before the empty-list test, so Return is reported even without items; the item is then
  // -1.
  if (vk == win32::VK_RETURN_) {
    notify(w, win32::NM_RETURN_, s->focus);
    return;
  }
  if (count == 0) return;
  const int32_t rows = visibleRows(w);
  int32_t to = s->focus;
  switch (vk) {
    case win32::VK_UP_: to = s->focus - 1; break;
    case win32::VK_DOWN_: to = s->focus + 1; break;
    case win32::VK_HOME_: to = 0; break;
    case win32::VK_END_: to = count - 1; break;
    case win32::VK_PRIOR_: to = s->focus - rows; break;
    case win32::VK_NEXT_: to = s->focus + rows; break;
    default: return;
  }
  // Clamping covers both ends and the unfocused list: Up from focus -1 gives -2 and lands on 0,
  // and a page of 8 down from 15 in 20 items gives 23 and lands on 19.
  to = std::clamp(to, 0, count - 1);
  selectRun(w, to, to, to);
  s->anchor = to;
}

void paintRow(WindowHandle w, DcHandle dc, const ListState& s, int32_t index) {
  const Item& item = s.items[static_cast<size_t>(index)];
  const Rect row = rowRect(w, s, index);
  // The selection is drawn in the highlight colour only while the list has the focus, so listProc
  // repaints on focus changes.
  const bool focused = getFocus() == w;
  const bool selected = item.state & win32::LVIS_SELECTED_;
  if (selected) fillRect(dc, row, getSysColorBrush(focused ? win32::COLOR_HIGHLIGHT_ : win32::COLOR_BTNFACE_));
  drawFileIcon(dc, kIconLeft, row.top + (kListViewRowHeight - kFileIconSize) / 2, item.image);
  Rect text{kTextLeft, row.top, row.right - 4, row.bottom};
  setTextColor(dc, getSysColor(selected && focused ? win32::COLOR_HIGHLIGHTTEXT_ : win32::COLOR_WINDOWTEXT_));
  drawText(dc, item.text.c_str(), -1, text,
           win32::DT_SINGLELINE_ | win32::DT_VCENTER_ | win32::DT_END_ELLIPSIS_ | win32::DT_NOPREFIX_);
  if (focused && index == s.focus) frameRect(dc, row, getSysColorBrush(win32::COLOR_BTNSHADOW_));
}

void paintList(WindowHandle w) {
  PaintInfo paint;
  const DcHandle dc = beginPaint(w, paint);
  if (!dc) return;
  const ListState* s = stateOf(w);
  Rect client;
  getClientRect(w, client);
  fillRect(dc, client, getSysColorBrush(win32::COLOR_WINDOW_));
  setBkMode(dc, win32::TRANSPARENT_);
  const int32_t count = static_cast<int32_t>(s->items.size());
  const int32_t rows = visibleRows(w);
  // The bound takes in one row more than the whole ones, to fill a partly visible row at the
  // bottom.
  for (int32_t i = s->top; i < count && i <= s->top + rows; ++i) paintRow(w, dc, *s, i);
  if (count > rows) {  // where the rows shown lie in the whole list
    // The mark's length is the visible share of the list, at least 12 pixels. For a client 200
    // high with 10 of 40 rows shown it is 50; at top 15 it starts at 150 * 15 / 30 = 75, and at
    // top 30 it ends exactly at the bottom.
    const int32_t height = std::max(12, client.height() * rows / count);
    const int32_t top = (client.height() - height) * s->top / std::max(1, count - rows);
    fillRect(dc, Rect{client.right - 5, top, client.right - 1, top + height},
             getSysColorBrush(win32::COLOR_BTNSHADOW_));
  }
  frameRect(dc, client, getSysColorBrush(win32::COLOR_BTNSHADOW_));
  endPaint(w, paint);
}

int32_t insertItem(WindowHandle w, const ListViewItem* in) {
  ListState* s = stateOf(w);
  if (!in) return -1;
  // A position past the end appends and a negative one inserts at the front; the position really
  // used is returned.
  const int32_t at = std::clamp(in->item, 0, static_cast<int32_t>(s->items.size()));
  s->items.insert(s->items.begin() + at, Item{in->text, in->image, in->param, 0});
  // Keeps focus and anchor on the same items after the shift. A value of -1 stays, as the position
  // is never below 0.
  if (s->focus >= at) ++s->focus;
  if (s->anchor >= at) ++s->anchor;
  invalidateRect(w, nullptr, true);
  return at;
}

// The search starts after the given item, so -1 starts at the first; passing each result back in
// walks the whole selection until -1 comes.
int64_t nextItem(const ListState& s, int32_t after, uint32_t flags) {
  for (int32_t i = std::max(-1, after) + 1; i < static_cast<int32_t>(s.items.size()); ++i)
    if (!(flags & win32::LVNI_SELECTED_) || (s.items[static_cast<size_t>(i)].state & win32::LVIS_SELECTED_)) return i;
  return -1;
}

// The LVM_ messages; false for others.
bool listMessage(WindowHandle w, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result) {
  ListState* s = stateOf(w);
  // The narrowing turns a wParam of all ones back into -1, which LVM_GETNEXTITEM_ takes as the
  // start and LVM_SETITEMSTATE_ as every item.
  const auto index = static_cast<int32_t>(wParam);
  const bool known = index >= 0 && index < static_cast<int32_t>(s->items.size());
  result = 0;
  switch (message) {
    case win32::LVM_GETITEMCOUNT_: result = static_cast<int64_t>(s->items.size()); return true;
    // Resets scroll position, focus, anchor and last press along with the items, since they would
    // point at rows that are gone. No LVN_ITEMCHANGED_ is sent.
    case win32::LVM_DELETEALLITEMS_:
      *s = ListState{};
      invalidateRect(w, nullptr, true);
      result = 1;
      return true;
    case win32::LVM_INSERTITEMW_: result = insertItem(w, reinterpret_cast<const ListViewItem*>(lParam)); return true;
    case win32::LVM_GETNEXTITEM_: result = nextItem(*s, index, static_cast<uint32_t>(lParam)); return true;
    case win32::LVM_GETITEMSTATE_:
      result = known ? s->items[static_cast<size_t>(index)].state & static_cast<uint32_t>(lParam) : 0;
      return true;
    case win32::LVM_SETITEMSTATE_: {
      const auto* item = reinterpret_cast<const ListViewItem*>(lParam);
      if (!item) return true;
      if (index == -1)
        for (int32_t i = 0; i < static_cast<int32_t>(s->items.size()); ++i)
          setState(w, i, item->state, item->stateMask);
      else
        setState(w, index, item->state, item->stateMask);
      result = 1;
      return true;
    }
    // Here the index comes from the record the caller passes, not from wParam.
    case win32::LVM_GETITEMW_: {
      auto* item = reinterpret_cast<ListViewItem*>(lParam);
      if (!item || item->item < 0 || item->item >= static_cast<int32_t>(s->items.size())) return true;
      const Item& held = s->items[static_cast<size_t>(item->item)];
      item->text = held.text;
      item->image = held.image;
      item->param = held.param;
      item->state = held.state;
      result = 1;
      return true;
    }
    case win32::LVM_GETITEMRECT_:
      if (known && lParam) *reinterpret_cast<Rect*>(lParam) = rowRect(w, *s, index);
      result = known;
      return true;
    case win32::LVM_ENSUREVISIBLE_: ensureVisible(w, index); result = known; return true;
    default: return false;
  }
}

void scroll(WindowHandle w, int32_t rows) {
  ListState* s = stateOf(w);
  // The highest top that still fills the window: 20 items with 8 rows shown give 12. A list that
  // fits gives 0 and does not scroll.
  const int32_t most = std::max(0, static_cast<int32_t>(s->items.size()) - visibleRows(w));
  const int32_t top = std::clamp(s->top + rows, 0, most);
  if (top == s->top) return;
  s->top = top;
  invalidateRect(w, nullptr, true);
}

int64_t listProc(WindowHandle w, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == win32::WM_CREATE_) {
    setWindowLongPtr(w, kStateSlot, reinterpret_cast<intptr_t>(new ListState));
    return 0;
  }
  // The slot is cleared with the delete, so that a later message finds null and goes to
  // defWindowProc.
  if (message == win32::WM_NCDESTROY_) {
    delete stateOf(w);
    setWindowLongPtr(w, kStateSlot, 0);
    return defWindowProc(w, message, wParam, lParam);
  }
  if (!stateOf(w)) return defWindowProc(w, message, wParam, lParam);
  int64_t result = 0;
  if (listMessage(w, message, wParam, lParam, result)) return result;
  switch (message) {
    case win32::WM_PAINT_: paintList(w); return 0;
    case win32::WM_ERASEBKGND_: return 1;  // painting fills it
    case win32::WM_LBUTTONDOWN_: press(w, lParam, wParam, false); return 0;
    case win32::WM_LBUTTONDBLCLK_: press(w, lParam, wParam, true); return 0;
    case win32::WM_MOUSEWHEEL_:
      // Only the sign of the wheel delta counts: a positive one scrolls three rows up, whatever
      // its size.
      scroll(w, static_cast<int16_t>((wParam >> 16) & 0xFFFF) > 0 ? -kWheelRows : kWheelRows);
      return 0;
    case win32::WM_KEYDOWN_: key(w, wParam); return 0;
    // Scrolling by 0 applies the limit again: if 20 items at top 12 now have 15 visible rows, top
    // drops to 5 and no blank rows are left below.
    case win32::WM_SIZE_: scroll(w, 0); return 0;
    case win32::WM_SETFOCUS_:
    case win32::WM_KILLFOCUS_:
    case win32::WM_ENABLE_: invalidateRect(w, nullptr, true); return 0;
    case win32::WM_GETDLGCODE_:
      // In a dialog the arrow keys are always claimed, and Return as well, so that it reaches key
      // and becomes NM_RETURN_ instead of pressing the default button.
      return win32::DLGC_WANTARROWS_ | (wParam == win32::VK_RETURN_ ? win32::DLGC_WANTALLKEYS_ : 0);
    default: return defWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace
}  // namespace listviewclass

namespace gui {

void registerListViewClass() {
  WindowClassInfo info;
  info.name = kListViewClass;
  info.procedure = &listviewclass::listProc;
  // Room for one 64-bit pointer, the ListState at kStateSlot.
  info.windowExtraBytes = 8;
  registerClass(info);
}

}  // namespace gui
}  // namespace pal
