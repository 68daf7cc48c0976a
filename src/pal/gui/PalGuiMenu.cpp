/*
 * Keeps menus as records in one table keyed by handle and answers lookups and changes on them. A
 * public call takes the table's lock, resolves its menu or item through findMenu or findItem, and
 * reads or edits the record before the lock goes. A popup is a separate table entry that an item
 * opens by holding its handle as id, so searching and destroying go from handle to handle. The
 * lock is not recursive: code that holds it must not call the public functions.
 */
#include "pal/gui/PalGuiMenu.h"

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiMenuInternal.h"

namespace pal {
namespace {

using namespace menus_;

MenuHandle addMenu(bool popup) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  // Handles count up from 0x20000 and are not reused after a destroy, so a stale one finds nothing
  // and 0 stays free to mean no menu.
  const MenuHandle h = m.next++;
  m.all[h].popup = popup;
  return h;
}

}  // namespace

namespace menus_ {

Menus& menus() {
  // Allocated and not freed, so the table stays usable by code that still runs while static
  // objects are destroyed.
  static auto* m = new Menus;
  return *m;
}

Menu* findMenu(Menus& m, MenuHandle menu) {
  auto it = m.all.find(menu);
  if (it != m.all.end()) return &it->second;
  setLastError(win32::ERROR_INVALID_HANDLE_);
  return nullptr;
}

Item* findItem(Menus& m, MenuHandle menu, uint32_t item, uint32_t flags, int depth, Menu** holder) {
  // The bound ends a search through popups that open each other in a ring; depths 0 to 15 are
  // searched.
  Menu* found = depth < 16 ? findMenu(m, menu) : nullptr;
  if (!found) return nullptr;
  if (flags & win32::MF_BYPOSITION_) {
    if (item >= found->items.size()) return nullptr;
    if (holder) *holder = found;
    return &found->items[item];
  }
  for (Item& i : found->items) {
    // A popup item is passed over here because its id is a handle, which could equal a command id.
    // The walk is depth first in item order, so the first of duplicate ids wins.
    if (!(i.flags & win32::MF_POPUP_) && i.id == item) {
      if (holder) *holder = found;
      return &i;
    }
    if (i.flags & win32::MF_POPUP_)
      if (Item* inner = findItem(m, i.id, item, flags, depth + 1, holder)) return inner;
  }
  return nullptr;
}

void destroyLocked(Menus& m, MenuHandle menu, int depth) {
  auto it = m.all.find(menu);
  if (it == m.all.end() || depth > 16) return;
  // Items are moved out and the record erased before descending, so a popup leading back to this
  // menu finds no entry.
  const std::vector<Item> items = std::move(it->second.items);
  m.all.erase(it);
  for (const Item& i : items)
    if (i.flags & win32::MF_POPUP_) destroyLocked(m, i.id, depth + 1);
}

// Replaces the bits of `mask` in the item's flags; answers the previous ones.
int32_t changeState(MenuHandle menu, uint32_t item, uint32_t flags, uint32_t mask) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  Item* i = findItem(m, menu, item, flags);
  if (!i) return -1;
  const auto previous = static_cast<int32_t>(i->flags & mask);
  // For example, graying by position (flags 0x401, mask 0x3) turns 0x8 into 0x9 and answers 0;
  // MF_BYPOSITION_ lies outside the mask and is not stored.
  i->flags = (i->flags & ~mask) | (flags & mask);
  return previous;
}

}  // namespace

MenuHandle createMenu() { return addMenu(false); }
MenuHandle createPopupMenu() { return addMenu(true); }

bool destroyMenu(MenuHandle menu) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  if (!findMenu(m, menu)) return false;
  destroyLocked(m, menu, 0);
  return true;
}

bool isMenu(MenuHandle menu) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  return m.all.count(menu) != 0;
}

bool appendMenu(MenuHandle menu, uint32_t flags, uint64_t id, const char16_t* text) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  Menu* found = findMenu(m, menu);
  if (!found) return false;
  // MF_BYPOSITION_ tells how to find an item and is no state of one, so it is dropped.
  found->items.push_back(Item{flags & ~win32::MF_BYPOSITION_, id, text ? std::u16string(text) : std::u16string()});
  return true;
}

int32_t getMenuItemCount(MenuHandle menu) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  Menu* found = findMenu(m, menu);
  return found ? static_cast<int32_t>(found->items.size()) : -1;
}

int32_t checkMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
  return changeState(menu, item, flags, win32::MF_CHECKED_);
}

int32_t enableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
  return changeState(menu, item, flags, win32::MF_GRAYED_ | win32::MF_DISABLED_);
}

uint32_t getMenuState(MenuHandle menu, uint32_t item, uint32_t flags) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  const Item* i = findItem(m, menu, item, flags);
  return i ? i->flags : 0xFFFFFFFFu;
}

std::u16string menuItemText(MenuHandle menu, uint32_t item, uint32_t flags) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  const Item* i = findItem(m, menu, item, flags);
  return i ? i->text : std::u16string();
}

uint32_t getMenuItemID(MenuHandle menu, int32_t position) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  const Item* i = position < 0 ? nullptr : findItem(m, menu, static_cast<uint32_t>(position), win32::MF_BYPOSITION_);
  return i && !(i->flags & win32::MF_POPUP_) ? static_cast<uint32_t>(i->id) : 0xFFFFFFFFu;
}

MenuHandle getSubMenu(MenuHandle menu, int32_t position) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  const Item* i = position < 0 ? nullptr : findItem(m, menu, static_cast<uint32_t>(position), win32::MF_BYPOSITION_);
  return i && (i->flags & win32::MF_POPUP_) ? i->id : 0;
}

bool setMenuItemData(MenuHandle menu, uint32_t item, uint32_t flags, uint64_t data) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  Item* i = findItem(m, menu, item, flags);
  if (i) i->data = data;
  return i != nullptr;
}

uint64_t menuItemData(MenuHandle menu, uint32_t item, uint32_t flags) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  const Item* i = findItem(m, menu, item, flags);
  return i ? i->data : 0;
}

}  // namespace pal
