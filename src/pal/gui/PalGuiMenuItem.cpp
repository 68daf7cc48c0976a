/*
 * Reads and edits whole menu items through a record whose mask picks the fields, and builds the
 * window menu from the same parts. Item calls hold the menu table's lock while itemOf finds the
 * item; apply then writes the chosen fields, or takeOut removes the item from the menu that holds
 * it. The window menu is made through the public menu functions, which take that lock themselves,
 * so getSystemMenu must not hold it.
 */
#include "pal/gui/PalGuiMenuItem.h"

#include <algorithm>
#include <utility>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiMenuInternal.h"

namespace pal {
namespace {

using namespace menus_;

// The type bits (0x6B64) and state bits (0x108B) share no bit and both leave out MF_POPUP_ (0x10),
// so writing type or state cannot change whether an item opens a popup.
constexpr uint32_t kTypeBits = win32::MFT_BITMAP_ | win32::MFT_MENUBARBREAK_ | win32::MFT_MENUBREAK_ |
                               win32::MFT_OWNERDRAW_ | win32::MFT_RADIOCHECK_ | win32::MFT_SEPARATOR_ |
                               win32::MFT_RIGHTORDER_ | win32::MFT_RIGHTJUSTIFY_;
constexpr uint32_t kStateBits = win32::MFS_DISABLED_ | win32::MFS_CHECKED_ | win32::MFS_HILITE_ | win32::MFS_DEFAULT_;

uint32_t flagsOf(bool byPosition) { return byPosition ? win32::MF_BYPOSITION_ : win32::MF_BYCOMMAND_; }

// Lock held: the item, null with ERROR_MENU_ITEM_NOT_FOUND_ for a menu without it.
Item* itemOf(Menus& m, MenuHandle menu, uint32_t item, uint32_t flags, Menu** holder = nullptr) {
  // Asked first so that a missing menu keeps ERROR_INVALID_HANDLE_. An error set while searching
  // nested popups is replaced below when no item turns up.
  if (!findMenu(m, menu)) return nullptr;
  Item* i = findItem(m, menu, item, flags, 0, holder);
  if (!i) setLastError(win32::ERROR_MENU_ITEM_NOT_FOUND_);
  return i;
}

void apply(Item& i, const MenuItemInfo& info) {
  const uint32_t mask = info.mask;
  if (mask & (win32::MIIM_FTYPE_ | win32::MIIM_TYPE_)) i.flags = (i.flags & ~kTypeBits) | (info.type & kTypeBits);
  if (mask & win32::MIIM_STATE_) i.flags = (i.flags & ~kStateBits) | (info.state & kStateBits);
  // A popup item's id is its popup's handle, so a command id must not overwrite it. This runs
  // before the submenu step, which replaces the id when both are asked for.
  if ((mask & win32::MIIM_ID_) && !(i.flags & win32::MF_POPUP_)) i.id = info.id;
  if (mask & win32::MIIM_SUBMENU_) {
    if (info.subMenu) {
      i.flags |= win32::MF_POPUP_;
      i.id = info.subMenu;
    } else if (i.flags & win32::MF_POPUP_) {
      i.flags &= ~win32::MF_POPUP_;
      // An item that stops opening a popup would otherwise keep the handle as its command id. The
      // popup itself is not destroyed here.
      i.id = (mask & win32::MIIM_ID_) ? info.id : 0;
    }
  }
  if (mask & win32::MIIM_CHECKMARKS_) {
    i.checkedBitmap = info.checkedBitmap;
    i.uncheckedBitmap = info.uncheckedBitmap;
  }
  if (mask & win32::MIIM_DATA_) i.data = info.itemData;
  if (mask & (win32::MIIM_STRING_ | win32::MIIM_TYPE_)) i.text = info.text;
  if (mask & win32::MIIM_BITMAP_) i.bitmap = info.bitmap;
}

// Lock held: takes the item out of its menu, answering it.
bool takeOut(MenuHandle menu, uint32_t item, uint32_t flags, Item& out) {
  Menus& m = menus();
  Menu* holder = nullptr;
  Item* i = itemOf(m, menu, item, flags, &holder);
  if (!i) return false;
  out = std::move(*i);
  // The holder may be a nested popup rather than the menu named, so the index is counted from the
  // holder's own first item.
  holder->items.erase(holder->items.begin() + (i - holder->items.data()));
  return true;
}

}  // namespace

bool getMenuItemInfo(MenuHandle menu, uint32_t item, bool byPosition, MenuItemInfo& info) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  const Item* i = itemOf(m, menu, item, flagsOf(byPosition));
  if (!i) return false;
  const uint32_t mask = info.mask;
  if (mask & (win32::MIIM_FTYPE_ | win32::MIIM_TYPE_)) info.type = i->flags & kTypeBits;
  if (mask & win32::MIIM_STATE_) info.state = i->flags & kStateBits;
  // For a popup item this is the handle cut to 32 bits; the full handle comes with MIIM_SUBMENU_.
  if (mask & win32::MIIM_ID_) info.id = static_cast<uint32_t>(i->id);
  if (mask & win32::MIIM_SUBMENU_) info.subMenu = (i->flags & win32::MF_POPUP_) ? i->id : 0;
  if (mask & win32::MIIM_CHECKMARKS_) {
    info.checkedBitmap = i->checkedBitmap;
    info.uncheckedBitmap = i->uncheckedBitmap;
  }
  if (mask & win32::MIIM_DATA_) info.itemData = i->data;
  if (mask & (win32::MIIM_STRING_ | win32::MIIM_TYPE_)) info.text = i->text;
  if (mask & win32::MIIM_BITMAP_) info.bitmap = i->bitmap;
  return true;
}

bool setMenuItemInfo(MenuHandle menu, uint32_t item, bool byPosition, const MenuItemInfo& info) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  Item* i = itemOf(m, menu, item, flagsOf(byPosition));
  if (i) apply(*i, info);
  return i != nullptr;
}

bool insertMenuItem(MenuHandle menu, uint32_t item, bool byPosition, const MenuItemInfo& info) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  Menu* target = findMenu(m, menu);
  if (!target) return false;
  size_t at = target->items.size();
  if (byPosition) {
    // In a menu of 3 items, position 1 inserts before the second and 0xFFFFFFFF becomes 3, the
    // end.
    at = std::min<size_t>(item, at);
  } else {
    // Moves target on to the menu holding the item, so the index and the insertion below refer to
    // the same vector.
    Item* before = itemOf(m, menu, item, win32::MF_BYCOMMAND_, &target);
    if (!before) return false;
    at = static_cast<size_t>(before - target->items.data());
  }
  Item fresh;
  apply(fresh, info);
  target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(fresh));
  return true;
}

bool modifyMenu(MenuHandle menu, uint32_t item, uint32_t flags, uint64_t id, const char16_t* text) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  Item* i = itemOf(m, menu, item, flags);
  if (!i) return false;
  // Naming the same popup again keeps it alive. The handle is saved now because the assignment
  // below replaces the whole item, its data and bitmaps included.
  const MenuHandle oldPopup = (i->flags & win32::MF_POPUP_) && i->id != id ? i->id : 0;
  *i = Item{flags & ~win32::MF_BYPOSITION_, id, text ? std::u16string(text) : std::u16string()};
  if (oldPopup) destroyLocked(m, oldPopup, 0);  // the replaced item's popup goes with it
  return true;
}

bool removeMenu(MenuHandle menu, uint32_t item, uint32_t flags) {
  std::lock_guard lock(menus().lock);
  Item gone;
  return takeOut(menu, item, flags, gone);
}

bool deleteMenu(MenuHandle menu, uint32_t item, uint32_t flags) {
  Menus& m = menus();
  std::lock_guard lock(m.lock);
  Item gone;
  if (!takeOut(menu, item, flags, gone)) return false;
  if (gone.flags & win32::MF_POPUP_) destroyLocked(m, gone.id, 0);
  return true;
}

MenuHandle getSystemMenu(WindowHandle window, bool revert) {
  MenuHandle menu = 0;
  bool minimized = false;
  bool maximized = false;
  if (!gui::withWindow(window, [&](gui::Window& w) {
        // The swap leaves the window without a menu and hands the old handle out, so it is
        // destroyed after the callback.
        if (revert) std::swap(menu, w.systemMenu);
        menu = revert ? menu : w.systemMenu;
        minimized = w.minimized;
        maximized = w.maximized;
      }))
    return 0;
  if (revert) {
    if (menu) destroyMenu(menu);
    return 0;
  }
  // The menu is filled before it is stored in the window, so another thread cannot get a
  // half-built one from there.
  if (!menu) {
    menu = createPopupMenu();
    appendMenu(menu, win32::MF_STRING_, win32::SC_RESTORE_, u"&Restore");
    appendMenu(menu, win32::MF_STRING_, win32::SC_MOVE_, u"&Move");
    appendMenu(menu, win32::MF_STRING_, win32::SC_SIZE_, u"&Size");
    appendMenu(menu, win32::MF_STRING_, win32::SC_MINIMIZE_, u"Mi&nimize");
    appendMenu(menu, win32::MF_STRING_, win32::SC_MAXIMIZE_, u"Ma&ximize");
    appendMenu(menu, win32::MF_SEPARATOR_, 0, nullptr);
    appendMenu(menu, win32::MF_STRING_ | win32::MF_DEFAULT_, win32::SC_CLOSE_, u"&Close\tAlt+F4");
    MenuHandle unused = 0;
    const bool stored = gui::withWindow(window, [&](gui::Window& w) {
      if (w.systemMenu)
        unused = std::exchange(menu, w.systemMenu);  // another thread made one meanwhile
      else
        w.systemMenu = menu;
    });
    // The window went away since the first look, so nothing owns the new menu and it is destroyed.
    if (!stored) unused = std::exchange(menu, 0);
    if (unused) destroyMenu(unused);
    if (!menu) return 0;
  }
  const bool normal = !minimized && !maximized;
  // Runs on each call, since the menu outlives the state it was made in. For a minimized window
  // Restore and Maximize are enabled while Move, Size and Minimize are grayed.
  const auto enable = [&](uint32_t id, bool on) { enableMenuItem(menu, id, on ? win32::MF_ENABLED_ : win32::MF_GRAYED_); };
  enable(win32::SC_RESTORE_, !normal);
  enable(win32::SC_MOVE_, normal);
  enable(win32::SC_SIZE_, normal);
  enable(win32::SC_MINIMIZE_, !minimized);
  enable(win32::SC_MAXIMIZE_, !maximized);
  return menu;
}

}  // namespace pal
