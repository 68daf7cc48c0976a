// The system's tree view class (PalGuiTreeView.h).
#include "pal/gui/PalGuiTreeView.h"

#include <algorithm>
#include <vector>

#include "pal/clock/PalClock.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiFileIcons.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiListView.h"  // the double-click time
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiPopupMenu.h"  // the arrow keys
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"

namespace pal {
namespace treeviewclass {
namespace {

constexpr int32_t kStateSlot = 0;
constexpr int32_t kExpanderWidth = 14;
constexpr int32_t kWheelRows = 3;

// A freed node stays in its place with used false. Its number is not given out again until the
// whole tree is cleared, so an old item number finds nothing rather than another item.
struct Node {
  bool used = false;
  uint64_t parent = 0;
  std::vector<uint64_t> children;
  std::u16string text;
  int32_t image = -1;
  int64_t param = 0;
  bool hasChildren = false;
  bool expanded = false;
};

// One per window, owned through kStateSlot: made at WM_CREATE_ and deleted at WM_NCDESTROY_. Item
// 0 means none, as a selection, a parent or a last press. The field top is the index of the first
// row on screen among the shown rows.
struct TreeState {
  std::vector<Node> nodes;  // item n is nodes[n - 1]
  std::vector<uint64_t> roots;
  uint64_t selected = 0;
  int32_t top = 0;
  uint64_t lastPress = 0;
  uint32_t lastPressTick = 0;
};

TreeState* stateOf(WindowHandle w) { return reinterpret_cast<TreeState*>(getWindowLongPtr(w, kStateSlot)); }

// The pointer is good only until the next insertion, which can move the whole vector. Code that
// calls notify must look the item up again before using it, as the parent may insert items
// meanwhile.
Node* nodeOf(TreeState& s, uint64_t item) {
  if (item == 0 || item > s.nodes.size() || !s.nodes[item - 1].used) return nullptr;
  return &s.nodes[item - 1];
}

struct Row {
  uint64_t item;
  int32_t depth;
};

// Walks depth first, so a row's index is its place on screen before scrolling. Children of a
// collapsed item are left out, even those that are themselves expanded.
void collectRows(TreeState& s, const std::vector<uint64_t>& items, int32_t depth, std::vector<Row>& rows) {
  for (uint64_t item : items) {
    rows.push_back({item, depth});
    const Node* node = nodeOf(s, item);
    if (node && node->expanded) collectRows(s, node->children, depth + 1, rows);
  }
}

// Built afresh at each use rather than kept, so no insertion, deletion or expansion has to update
// it. A list held across a notification can be out of date.
std::vector<Row> shownRows(TreeState& s) {
  std::vector<Row> rows;
  collectRows(s, s.roots, 0, rows);
  return rows;
}

// -1 means the item is not shown: it is 0, unknown, or below a collapsed ancestor.
int32_t rowOf(const std::vector<Row>& rows, uint64_t item) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].item == item) return static_cast<int32_t>(i);
  return -1;
}

// Counts whole rows only. The minimum of 1 also keeps the bounds in ensureVisible in order: with 0
// rows the lower one would be row + 1, above the upper.
int32_t visibleRows(WindowHandle w) {
  Rect client;
  getClientRect(w, client);
  return std::max(1, client.height() / kTreeViewRowHeight);
}

// The flag lets an item show an expander before its children exist; the parent can insert them
// when the item is first opened.
bool expandable(const Node& node) { return node.hasChildren || !node.children.empty(); }

// The notification lives on the stack and is sent synchronously, so the receiver must not keep the
// pointer. The parent's code runs inside this call and can change the tree. With itemNew 0 or
// unknown, paramNew keeps its default.
void notify(WindowHandle w, uint32_t code, uint32_t action, uint64_t itemOld, uint64_t itemNew) {
  const WindowHandle parent = getParent(w);
  if (!parent) return;
  TreeViewNotify n;
  n.header.from = w;
  n.header.idFrom = static_cast<uint64_t>(getWindowLongPtr(w, win32::GWLP_ID_));
  n.header.code = code;
  n.action = action;
  n.itemOld = itemOld;
  n.itemNew = itemNew;
  if (const Node* node = nodeOf(*stateOf(w), itemNew)) n.paramNew = node->param;
  sendMessage(parent, win32::WM_NOTIFY_, n.header.idFrom, reinterpret_cast<intptr_t>(&n));
}

void ensureVisible(WindowHandle w, uint64_t item) {
  TreeState& s = *stateOf(w);
  // Opens the ancestors directly, without TVN_ITEMEXPANDINGW_; they already have children, as the
  // item is one of their descendants. The item itself is not opened.
  for (Node* up = nodeOf(s, nodeOf(s, item) ? nodeOf(s, item)->parent : 0); up; up = nodeOf(s, up->parent))
    up->expanded = true;
  const int32_t row = rowOf(shownRows(s), item);
  if (row < 0) return;
  // Scrolls as little as possible. With 10 visible rows and row 25, a top of 3 becomes 16, which
  // puts the row last; a top of 30 becomes 25, which puts it first; a top of 20 stays.
  s.top = std::clamp(s.top, row - visibleRows(w) + 1, row);
  invalidateRect(w, nullptr, true);
}

// Item 0 clears the selection. Selecting the current item again succeeds without a notification,
// so a parent that repeats the selection in its handler does not loop.
bool select(WindowHandle w, uint64_t item) {
  TreeState& s = *stateOf(w);
  if (item && !nodeOf(s, item)) return false;
  if (item == s.selected) return true;
  const uint64_t before = s.selected;
  // Stored before the notification, so that a parent asking for TVGN_CARET_ in its handler gets
  // the new item.
  s.selected = item;
  if (item) ensureVisible(w, item);
  invalidateRect(w, nullptr, true);
  notify(w, win32::TVN_SELCHANGEDW_, 0, before, item);
  return true;
}

bool expand(WindowHandle w, uint64_t item, uint32_t how) {
  TreeState& s = *stateOf(w);
  Node* node = nodeOf(s, item);
  if (!node) return false;
  // Any code other than toggle or expand collapses.
  const bool open = how == win32::TVE_TOGGLE_ ? !node->expanded : how == win32::TVE_EXPAND_;
  if (open == node->expanded) return true;
  if (open && !expandable(*node)) return false;
  if (open) {
    // Sent before the children are looked at, which gives the parent the chance to insert them
    // now. Collapsing sends no such notice.
    notify(w, win32::TVN_ITEMEXPANDINGW_, win32::TVE_EXPAND_, 0, item);
    node = nodeOf(s, item);  // the parent may have inserted children
    if (!node) return false;
    // The parent added nothing, so the promise of children is withdrawn: the item stays closed,
    // its expander goes at the next paint, and the call still answers true.
    if (node->children.empty()) node->hasChildren = false;
    node->expanded = !node->children.empty();
  } else {
    // Cleared before the selection moves, so that ensureVisible counts rows without the hidden
    // ones. The expanded flags below stay, and opening the item again shows its subtree as it was.
    node->expanded = false;
    // A selection hidden under the collapsed item moves up to it.
    for (Node* up = nodeOf(s, nodeOf(s, s.selected) ? nodeOf(s, s.selected)->parent : 0); up;
         up = nodeOf(s, up->parent))
      if (up == node) {
        select(w, item);
        break;
      }
  }
  // Collapsing can leave fewer rows than the view was scrolled to. With 12 rows left and 10
  // visible, a top of 20 comes back to 2.
  const int32_t most = std::max(0, static_cast<int32_t>(shownRows(s).size()) - visibleRows(w));
  s.top = std::clamp(s.top, 0, most);
  invalidateRect(w, nullptr, true);
  return true;
}

// Removes the children first, then unlinks the item and frees its place. The nodes vector never
// changes size here, so node and siblings stay valid through the recursion.
void deleteItem(TreeState& s, uint64_t item) {
  Node* node = nodeOf(s, item);
  if (!node) return;
  // Goes over a copy, because each call erases the child from the very list being walked.
  for (uint64_t child : std::vector<uint64_t>(node->children)) deleteItem(s, child);
  std::vector<uint64_t>& siblings = nodeOf(s, node->parent) ? nodeOf(s, node->parent)->children : s.roots;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
  // The selection is dropped without a TVN_SELCHANGEDW_.
  if (s.selected == item) s.selected = 0;
  *node = Node{};
}

// Appends as the last child of the parent, or as the last root when the parent is 0. Answers the
// new item's number, or 0 for a null argument or an unknown parent.
uint64_t insertItem(WindowHandle w, const TreeViewItem* in) {
  TreeState& s = *stateOf(w);
  if (!in || (in->parent && !nodeOf(s, in->parent))) return 0;
  Node node;
  node.used = true;
  node.parent = in->parent;
  node.text = in->text;
  node.image = in->image;
  node.param = in->param;
  node.hasChildren = in->hasChildren;
  s.nodes.push_back(std::move(node));
  // The size after the insertion is the item number: the first node, at index 0, is item 1. The
  // parent is looked up only after this, since push_back may have moved the nodes.
  const uint64_t item = s.nodes.size();
  (in->parent ? nodeOf(s, in->parent)->children : s.roots).push_back(item);
  invalidateRect(w, nullptr, true);
  return item;
}

// A parent walks the tree with this: TVGN_CHILD_ of 0 gives the first root, then TVGN_NEXT_ goes
// along the siblings. 0 ends each list and also answers an unknown item.
uint64_t nextItem(TreeState& s, uint32_t how, uint64_t item) {
  const Node* node = nodeOf(s, item);
  switch (how) {
    case win32::TVGN_ROOT_: return s.roots.empty() ? 0 : s.roots.front();
    case win32::TVGN_CARET_: return s.selected;
    case win32::TVGN_PARENT_: return node ? node->parent : 0;
    case win32::TVGN_CHILD_:
      if (!item) return s.roots.empty() ? 0 : s.roots.front();
      return node && !node->children.empty() ? node->children.front() : 0;
    case win32::TVGN_NEXT_: {
      if (!node) return 0;
      // A root has parent 0, which nodeOf does not find, so its siblings are the roots.
      const std::vector<uint64_t>& siblings = nodeOf(s, node->parent) ? nodeOf(s, node->parent)->children : s.roots;
      const auto at = std::find(siblings.begin(), siblings.end(), item);
      return at != siblings.end() && at + 1 != siblings.end() ? *(at + 1) : 0;
    }
    default: return 0;
  }
}

// The item number comes in through out->item and the other fields are filled. The text is a copy,
// so it outlives later changes to the tree.
bool getItem(TreeState& s, TreeViewItem* out) {
  const Node* node = out ? nodeOf(s, out->item) : nullptr;
  if (!node) return false;
  out->parent = node->parent;
  out->text = node->text;
  out->image = node->image;
  out->param = node->param;
  // Answers whether the item can be opened, so it is true for one with children even if it was
  // inserted without the flag.
  out->hasChildren = expandable(*node);
  out->expanded = node->expanded;
  return true;
}

// Needs the item to be among the shown rows, but not on screen: with top 5, row 2 gets a rectangle
// three rows above the client. Nothing is written on failure.
bool itemRect(WindowHandle w, uint64_t item, int64_t lParam) {
  TreeState& s = *stateOf(w);
  const int32_t row = rowOf(shownRows(s), item);
  if (row < 0 || !lParam) return false;
  Rect client;
  getClientRect(w, client);
  const int32_t top = (row - s.top) * kTreeViewRowHeight;
  *reinterpret_cast<Rect*>(lParam) = Rect{0, top, client.right, top + kTreeViewRowHeight};
  return true;
}

// The TVM_ messages; false for others.
bool treeMessage(WindowHandle w, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result) {
  TreeState& s = *stateOf(w);
  const auto item = static_cast<uint64_t>(lParam);
  result = 0;
  switch (message) {
    case win32::TVM_INSERTITEMW_:
      result = static_cast<int64_t>(insertItem(w, reinterpret_cast<const TreeViewItem*>(lParam)));
      return true;
    case win32::TVM_DELETEITEM_:
      // Item 0 clears everything, the selection and scroll position included, and numbering starts
      // at 1 again, so numbers kept from before can then name new items.
      if (item == 0) {
        *stateOf(w) = TreeState{};
      } else {
        deleteItem(s, item);
      }
      invalidateRect(w, nullptr, true);
      result = 1;
      return true;
    case win32::TVM_EXPAND_: result = expand(w, item, static_cast<uint32_t>(wParam)); return true;
    case win32::TVM_GETCOUNT_:
      // Counts the used nodes, as the vector also holds the places of deleted ones.
      result = std::count_if(s.nodes.begin(), s.nodes.end(), [](const Node& n) { return n.used; });
      return true;
    case win32::TVM_GETNEXTITEM_:
      result = static_cast<int64_t>(nextItem(s, static_cast<uint32_t>(wParam), item));
      return true;
    case win32::TVM_SELECTITEM_: result = select(w, item); return true;
    case win32::TVM_ENSUREVISIBLE_: ensureVisible(w, item); result = 1; return true;
    case win32::TVM_GETITEMW_: result = getItem(s, reinterpret_cast<TreeViewItem*>(lParam)); return true;
    // The one message here that carries the item in wParam, because lParam holds the Rect pointer.
    case win32::TVM_GETITEMRECT_: result = itemRect(w, static_cast<uint64_t>(wParam), lParam); return true;
    default: return false;
  }
}

void press(WindowHandle w, int64_t lParam, bool doubleClick) {
  setFocus(w);
  TreeState& s = *stateOf(w);
  const std::vector<Row> rows = shownRows(s);
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  // The sign is tested first because division rounds towards zero: a y of -1 would otherwise count
  // as the top row.
  const int32_t index = y < 0 ? -1 : s.top + y / kTreeViewRowHeight;
  if (index < 0 || index >= static_cast<int32_t>(rows.size())) return;
  const Row row = rows[static_cast<size_t>(index)];
  const uint32_t now = tickCount();
  // A second press on the same item within the time counts as a double click even if the window
  // system sent a plain press. The unsigned difference stays right when the tick counter wraps.
  doubleClick = doubleClick || (row.item == s.lastPress && now - s.lastPressTick <= kDoubleClickMs);
  // Forgotten after a double click, so a third quick press starts a new pair instead of toggling
  // the item back.
  s.lastPress = doubleClick ? 0 : row.item;
  s.lastPressTick = now;
  // Must match the left edge in paintTree. A root's expander takes x from 2 to 15.
  const int32_t expanderLeft = 2 + row.depth * kTreeViewIndent;
  // The expander toggles without selecting. Returning here also keeps a double click on it from
  // toggling twice.
  if (x >= expanderLeft && x < expanderLeft + kExpanderWidth) {
    expand(w, row.item, win32::TVE_TOGGLE_);
    return;
  }
  select(w, row.item);
  if (doubleClick) expand(w, row.item, win32::TVE_TOGGLE_);
}

void key(WindowHandle w, uint64_t vk) {
  TreeState& s = *stateOf(w);
  // Handled before the check for rows, so the parent hears of Return in an empty tree too, with
  // item 0.
  if (vk == win32::VK_RETURN_) {
    notify(w, win32::NM_RETURN_, 0, 0, s.selected);
    return;
  }
  const std::vector<Row> rows = shownRows(s);
  if (rows.empty()) return;
  // -1 when nothing is selected, and then Up and Down both come to row 0: max(0, -2) and min(last,
  // 0).
  const int32_t at = rowOf(rows, s.selected);
  const Node* node = nodeOf(s, s.selected);
  switch (vk) {
    case win32::VK_UP_: select(w, rows[static_cast<size_t>(std::max(0, at - 1))].item); return;
    case win32::VK_DOWN_:
      select(w, rows[static_cast<size_t>(std::min(static_cast<int32_t>(rows.size()) - 1, at + 1))].item);
      return;
    case win32::VK_RIGHT_:
      if (!node) return;
      // The first Right opens the item and the next goes to its first child. On an item without
      // children expand refuses, and nothing changes.
      if (!node->expanded) expand(w, s.selected, win32::TVE_EXPAND_);
      else if (!node->children.empty()) select(w, node->children.front());
      return;
    case win32::VK_LEFT_:
      if (!node) return;
      // The reverse of Right: an open item closes, a closed one passes the selection to its
      // parent. A closed root stays selected.
      if (node->expanded) expand(w, s.selected, win32::TVE_COLLAPSE_);
      else if (node->parent) select(w, node->parent);
      return;
    default: return;
  }
}

// A filled triangle of four one-pixel strips, 7, 5, 3 and 1 long. Opened they are stacked
// downwards; closed they stand side by side to the right.
void paintExpander(DcHandle dc, int32_t left, int32_t top, bool open) {
  const GdiObject brush = getSysColorBrush(win32::COLOR_BTNSHADOW_);
  const int32_t cx = left + kExpanderWidth / 2 - 1, cy = top + kTreeViewRowHeight / 2;
  for (int32_t i = 0; i < 4; ++i) {
    if (open)  // pointing down
      fillRect(dc, Rect{cx - 3 + i, cy - 2 + i, cx + 4 - i, cy - 1 + i}, brush);
    else  // pointing right
      fillRect(dc, Rect{cx - 2 + i, cy - 3 + i, cx - 1 + i, cy + 4 - i}, brush);
  }
}

void paintTree(WindowHandle w) {
  PaintInfo paint;
  const DcHandle dc = beginPaint(w, paint);
  if (!dc) return;
  TreeState& s = *stateOf(w);
  Rect client;
  getClientRect(w, client);
  fillRect(dc, client, getSysColorBrush(win32::COLOR_WINDOW_));
  setBkMode(dc, win32::TRANSPARENT_);
  const std::vector<Row> rows = shownRows(s);
  const bool focused = getFocus() == w;
  // The <= takes in one row beyond the whole ones, so a row cut off by the lower edge is painted
  // as well.
  for (int32_t i = s.top; i < static_cast<int32_t>(rows.size()) && i <= s.top + visibleRows(w); ++i) {
    // Listed items have a used node, because deleteItem unlinks an item before it clears the node.
    const Node& node = *nodeOf(s, rows[static_cast<size_t>(i)].item);
    const int32_t top = (i - s.top) * kTreeViewRowHeight;
    const int32_t left = 2 + rows[static_cast<size_t>(i)].depth * kTreeViewIndent;
    if (expandable(node)) paintExpander(dc, left, top, node.expanded);
    drawFileIcon(dc, left + kExpanderWidth, top + (kTreeViewRowHeight - kFileIconSize) / 2, node.image);
    Rect text{left + kExpanderWidth + kFileIconSize + 4, top, client.right - 4, top + kTreeViewRowHeight};
    const bool selected = rows[static_cast<size_t>(i)].item == s.selected;
    if (selected) {
      Size extent;
      getTextExtentPoint(dc, node.text.c_str(), static_cast<int32_t>(node.text.size()), extent);
      // The mark follows the text's width but stops at the text rectangle's edge, where a long
      // text ends in an ellipsis.
      const Rect mark{text.left - 2, top + 1, std::min(text.right, text.left + extent.cx + 3),
                      top + kTreeViewRowHeight - 1};
      fillRect(dc, mark, getSysColorBrush(focused ? win32::COLOR_HIGHLIGHT_ : win32::COLOR_BTNFACE_));
    }
    setTextColor(dc, getSysColor(selected && focused ? win32::COLOR_HIGHLIGHTTEXT_ : win32::COLOR_WINDOWTEXT_));
    drawText(dc, node.text.c_str(), -1, text,
             win32::DT_SINGLELINE_ | win32::DT_VCENTER_ | win32::DT_END_ELLIPSIS_ | win32::DT_NOPREFIX_);
  }
  // Drawn last, over any row that reaches the client's edge.
  frameRect(dc, client, getSysColorBrush(win32::COLOR_BTNSHADOW_));
  endPaint(w, paint);
}

// Keeps the last row from scrolling above the bottom of a full view. When all rows fit, most is 0
// and the tree stays at the top.
void scroll(WindowHandle w, int32_t by) {
  TreeState& s = *stateOf(w);
  const int32_t most = std::max(0, static_cast<int32_t>(shownRows(s).size()) - visibleRows(w));
  s.top = std::clamp(s.top + by, 0, most);
  invalidateRect(w, nullptr, true);
}

int64_t treeProc(WindowHandle w, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == win32::WM_CREATE_) {
    setWindowLongPtr(w, kStateSlot, reinterpret_cast<intptr_t>(new TreeState));
    return 0;
  }
  // Frees the state and clears the slot, so that a message arriving afterwards takes the default
  // path below instead of using a deleted state.
  if (message == win32::WM_NCDESTROY_) {
    delete stateOf(w);
    setWindowLongPtr(w, kStateSlot, 0);
    return defWindowProc(w, message, wParam, lParam);
  }
  // Messages can come before WM_CREATE_ as well; everything below may take the state as present.
  if (!stateOf(w)) return defWindowProc(w, message, wParam, lParam);
  int64_t result = 0;
  if (treeMessage(w, message, wParam, lParam, result)) return result;
  switch (message) {
    case win32::WM_PAINT_: paintTree(w); return 0;
    case win32::WM_ERASEBKGND_: return 1;  // painting fills it
    case win32::WM_LBUTTONDOWN_: press(w, lParam, false); return 0;
    case win32::WM_LBUTTONDBLCLK_: press(w, lParam, true); return 0;
    case win32::WM_MOUSEWHEEL_:
      // The high half is a signed wheel distance: a positive one moves up by kWheelRows, whatever
      // its size.
      scroll(w, static_cast<int16_t>((wParam >> 16) & 0xFFFF) > 0 ? -kWheelRows : kWheelRows);
      return 0;
    case win32::WM_KEYDOWN_: key(w, wParam); return 0;
    case win32::WM_SETFOCUS_:
    case win32::WM_KILLFOCUS_:
    case win32::WM_ENABLE_: invalidateRect(w, nullptr, true); return 0;
    case win32::WM_GETDLGCODE_:
      // Return is claimed only when the dialog asks about that key, so the others, such as Tab and
      // Escape, keep their dialog meaning.
      return win32::DLGC_WANTARROWS_ | (wParam == win32::VK_RETURN_ ? win32::DLGC_WANTALLKEYS_ : 0);
    default: return defWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace
}  // namespace treeviewclass

namespace gui {

void registerTreeViewClass() {
  WindowClassInfo info;
  info.name = kTreeViewClass;
  info.procedure = &treeviewclass::treeProc;
  // Room for the one pointer at kStateSlot.
  info.windowExtraBytes = 8;
  registerClass(info);
}

}  // namespace gui
}  // namespace pal
