// The item painter of the menu engine: one owner-drawn popup item (band with check mark or icon,
// caption, accelerator text, submenu arrow, separator, highlight box) or menu-bar item, drawn
// with the engine's colours into the buffer drawItem prepared (menu font selected).
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"
#include "uilib/menu/MenuXP.h"

namespace uilib::CustomUI {

class ICaptionRenderer;

// What the product's renderer draws differently.
struct MenuPaintVariant {
  bool plainSelectionBox = false;     // a rectangle instead of the rounded box
  bool bandColoredSeparator = false;  // the separator in the band colour instead of colour 0
  bool recordsOpenBarItem = true;     // an open menu-bar item becomes the engine's rectangle
  bool selectionBehindArrow = false;  // the arrow of a highlighted enabled item on the selection colour
  ICaptionRenderer* renderer = nullptr;
};

// True exactly when it drew an open menu-bar item (and the variant records it).
bool paintMenuItem(pal::DcHandle dc, const MenuItemDescription& item, const pal::Rect& rect, bool selected,
                   bool menuBarItem, bool hot, bool inactive, bool noAccelerator,
                   const MenuPaintVariant& variant = MenuPaintVariant());

// Darkens the 4-pixel column at the right of an open menu-bar item into its shadow.
void shadeMenuBarEdge(pal::DcHandle dc, const pal::Rect& rect);

}  // namespace uilib::CustomUI
