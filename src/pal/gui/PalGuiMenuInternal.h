// The menu records, shared by the files of pal/gui that keep menus. Everything sits under one
// lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pal/gui/PalGuiMenu.h"

namespace pal::menus_ {

struct Item {
  uint32_t flags = 0;  // MF_ / MFT_ / MFS_ bits (they do not overlap)
  uint64_t id = 0;     // an MF_POPUP_ item: the popup it opens
  std::u16string text;
  uint64_t data = 0;
  uint64_t bitmap = 0;  // hbmpItem
  uint64_t checkedBitmap = 0;
  uint64_t uncheckedBitmap = 0;
};

struct Menu {
  bool popup = false;
  std::vector<Item> items;
};

struct Menus {
  std::mutex lock;
  std::map<MenuHandle, Menu> all;
  MenuHandle next = 0x20000;
};

Menus& menus();
// Lock held. Null with ERROR_INVALID_HANDLE_ for no such menu.
Menu* findMenu(Menus& m, MenuHandle menu);
// Lock held. The item, searching the popups the menu opens when asked by command; `holder`, when
// given, is set to the menu the item is in.
Item* findItem(Menus& m, MenuHandle menu, uint32_t item, uint32_t flags, int depth = 0, Menu** holder = nullptr);
// Lock held: the menu and the popups its items open.
void destroyLocked(Menus& m, MenuHandle menu, int depth);

}  // namespace pal::menus_
