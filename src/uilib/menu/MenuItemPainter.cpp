#include "uilib/menu/MenuItemPainter.h"

#include <algorithm>
#include <vector>

#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiSettings.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/GdiSelection.h"
#include "uilib/menu/CustomMenuItem.h"

namespace uilib::CustomUI {

using namespace pal::win32;

namespace {

struct ItemPainterLengths {
  int32_t pad = scaleX(6);
  int32_t text = scaleX(8);
  int32_t check = pal::getSystemMetrics(SM_CXMENUCHECK_);
  int32_t band() const { return check + pad; }
  int32_t textLeft() const { return pad + text + check; }
};

void fillColor(pal::DcHandle dc, const pal::Rect& r, pal::Color color) {
  const pal::GdiObject brush = pal::createSolidBrush(color);
  pal::fillRect(dc, r, brush);
  pal::deleteObject(brush);
}

void fillPopupGround(pal::DcHandle dc, const pal::Rect& rect, const ItemPainterLengths& len) {
  fillColor(dc, pal::Rect{rect.left, rect.top, len.band(), rect.bottom}, MenuXP::color(MenuXP::kBand));
  fillColor(dc, pal::Rect{len.band(), rect.top, rect.right, rect.bottom}, MenuXP::color(MenuXP::kBackground));
}

// Answers whether an open menu-bar item was drawn.
bool paintGround(pal::DcHandle dc, const MenuItemDescription& item, const pal::Rect& rect, bool selected, bool bar,
                 bool hot, bool inactive, const MenuPaintVariant& variant, const ItemPainterLengths& len) {
  const bool hotOnly = hot && !inactive;
  if (!selected && !hotOnly) {
    if (bar)
      fillColor(dc, rect, MenuXP::menuBackColor(true));
    else
      fillPopupGround(dc, rect, len);
    return false;
  }
  if (!bar || !selected) {
    const pal::Color fill = MenuXP::selectionColor();
    GdiSelection pen = GdiSelection::pen(dc, MenuXP::color(MenuXP::kBorder));
    GdiSelection brush =
        GdiSelection::brush(dc, item.disabled() || fill == GdiSelection::kNone ? GdiSelection::kNone : fill);
    if (!bar) {
      fillPopupGround(dc, rect, len);
      if (variant.plainSelectionBox)
        pal::rectangle(dc, len.band() + 2, rect.top, rect.right, rect.bottom);
      else
        pal::roundRect(dc, len.band() + 2, rect.top, rect.right, rect.bottom, len.pad, len.pad);
    } else {
      pal::rectangle(dc, rect.left, rect.top, rect.right - 4, rect.bottom);
      fillColor(dc, pal::Rect{rect.right - 4, rect.top, rect.right, rect.bottom}, MenuXP::menuBackColor(true));
    }
    return false;
  }
  const pal::Color ground = MenuXP::color(MenuXP::kBackground);
  GdiSelection pen = GdiSelection::pen(dc, pal::getSysColor(COLOR_3DDKSHADOW_));
  GdiSelection brush = GdiSelection::brush(dc, ground);
  pal::rectangle(dc, rect.left, rect.top, rect.right - 4, rect.bottom);
  fillColor(dc, pal::Rect{rect.right - 4, rect.top, rect.right, rect.bottom}, MenuXP::menuBackColor(true));
  shadeMenuBarEdge(dc, rect);
  if (!variant.recordsOpenBarItem) return false;
  MenuXP::selectedMenuBarItem() = pal::Rect{rect.left, rect.top, rect.right - 4, rect.bottom};
  return true;
}

pal::Color textColor(const MenuItemDescription& item, bool selected, bool bar, bool inactive) {
  if (inactive) return MenuXP::color(MenuXP::kInactiveText);
  if (item.disabled()) return MenuXP::color(MenuXP::kDisabledText);
  if (!selected) return MenuXP::color(bar ? MenuXP::kBarText : MenuXP::kPopupText);
  return MenuXP::color(MenuXP::kSelectedText);
}

bool keyboardCuesOn() {
  int32_t on = 1;
  if (!pal::systemParametersInfo(SPI_GETKEYBOARDCUES_, 0, &on, 0)) return true;
  return on != 0;
}

// A white C × C monochrome bitmap with a black bullet.
pal::BitmapHandle radioBullet(int32_t size) {
  const int32_t stride = ((size + 15) / 16) * 2;
  std::vector<uint8_t> bits(static_cast<size_t>(stride * size), 0xFF);
  const pal::BitmapHandle bitmap = pal::createBitmap(size, size, 1, 1, bits.data());
  const pal::DcHandle dc = pal::createCompatibleDC(0);
  const pal::GdiObject previous = pal::selectObject(dc, bitmap);
  const int32_t inset = static_cast<int32_t>(size * 0.25);
  {
    GdiSelection pen = GdiSelection::pen(dc, pal::rgb(0, 0, 0));
    GdiSelection brush = GdiSelection::brush(dc, pal::rgb(0, 0, 0));
    pal::ellipse(dc, inset, inset, size - inset, size - inset);
  }
  pal::selectObject(dc, previous);
  pal::deleteDC(dc);
  return bitmap;
}

void paintIconArea(pal::DcHandle dc, const MenuItemDescription& item, const pal::Rect& rect, bool selected,
                   const MenuPaintVariant& variant, const ItemPainterLengths& len) {
  const int32_t x = rect.left + len.pad / 2 + 1;
  const pal::Rect area{x, rect.top, x + len.check, rect.bottom};
  if (item.state & MFS_CHECKED_) {
    pal::setBkColor(dc, MenuXP::color(MenuXP::kBand));
    const pal::BitmapHandle mark =
        (item.type & MFT_RADIOCHECK_) ? radioBullet(len.check) : pal::loadOemBitmap(OBM_CHECK_);
    pal::drawState(dc, 0, mark, x, rect.top + 3, area.width(), rect.height(), DST_BITMAP_ | DSS_NORMAL_);
    pal::deleteObject(mark);
  } else if (!variant.renderer || !variant.renderer->drawImage(item, dc, area)) {
    if (item.id < 0x7FFF) {
      const pal::IconHandle icon =
          pal::loadIconResource(ZTResourceLibrary::getModuleHandle(), item.id, len.check, len.check, 0);
      if (icon) {
        pal::setBkColor(dc, MenuXP::color(MenuXP::kBand));
        pal::drawIconEx(dc, x, rect.top, icon, len.check, len.check, 0, 0, DI_NORMAL_);
        pal::destroyIcon(icon);
      }
    }
  }
  if (!item.subMenu || !pal::isMenu(item.subMenu)) return;
  const bool onSelection = variant.selectionBehindArrow && selected && !item.disabled();
  pal::setBkColor(dc, onSelection ? MenuXP::selectionColor() : MenuXP::color(MenuXP::kBackground));
  const pal::BitmapHandle arrow = pal::loadOemBitmap(OBM_MNARROW_);
  pal::BitmapInfo info;
  if (arrow && pal::getBitmapInfo(arrow, info)) {
    const int32_t right = rect.right - 2 * pal::getSystemMetrics(SM_CXBORDER_);
    pal::drawState(dc, 0, arrow, right - info.width, rect.top + (rect.height() - info.height) / 2, 0, 0,
                   DST_BITMAP_ | DSS_NORMAL_);
  }
  pal::deleteObject(arrow);
}

void paintCaption(pal::DcHandle dc, const MenuItemDescription& item, const pal::Rect& rect, bool selected, bool bar,
                  bool inactive, bool noAccelerator, const MenuPaintVariant& variant, const ItemPainterLengths& len) {
  const ZTString text = MenuXP::captionText(item.caption);
  if (text.empty()) return;
  pal::setTextColor(dc, textColor(item, selected, bar, inactive));
  pal::setBkMode(dc, TRANSPARENT_);
  uint32_t format = DT_SINGLELINE_ | DT_VCENTER_;
  if (noAccelerator && !keyboardCuesOn()) format |= DT_HIDEPREFIX_;
  if (bar) {
    pal::Rect r{rect.left, rect.top, rect.right - 4, rect.bottom};
    if (!variant.renderer || !variant.renderer->drawCaption(item.id, dc, rect, r, format | DT_CENTER_))
      drawText(dc, text, r, format | DT_CENTER_);
    return;
  }
  GdiSelection bold = GdiSelection::boldFont(dc, (item.state & MFS_DEFAULT_) != 0);
  pal::Rect r{len.textLeft(), rect.top, rect.right, rect.bottom};
  if (!variant.renderer || !variant.renderer->drawCaption(item.id, dc, rect, r, format)) drawText(dc, text, r, format);
  const ZTString accelerator = MenuXP::acceleratorText(item.caption);
  if (!accelerator.empty()) {
    pal::Rect a{len.textLeft(), rect.top, rect.right - scaleX(4) - len.text, rect.bottom};
    drawText(dc, accelerator, a, format | DT_RIGHT_);
  }
  bold.release();
  paintIconArea(dc, item, rect, selected, variant, len);
}

}  // namespace

void shadeMenuBarEdge(pal::DcHandle dc, const pal::Rect& rect) {
  const int32_t height = rect.height();
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t x = rect.right - i - 1;
    for (int32_t j = i < 2 ? 2 - i : 0; j < height - i - (i == 0 ? 2 : 1); ++j) {
      const int32_t k = j == 0 ? 0 : j == 1 ? (i > 1 ? 1 : 0) : (j == 2 && i >= 2) ? 2 : i;
      const int32_t y = rect.top + j + 4;
      const pal::Color c = pal::getPixel(dc, x, y);
      if (c == pal::kInvalidColor) continue;
      const auto dim = [k](uint32_t channel) { return channel * static_cast<uint32_t>(93 - 5 * k) / 100; };
      pal::setPixel(dc, x, y, pal::rgb(dim(c & 0xFF), dim((c >> 8) & 0xFF), dim((c >> 16) & 0xFF)));
    }
  }
}

bool paintMenuItem(pal::DcHandle dc, const MenuItemDescription& item, const pal::Rect& rect, bool selected,
                   bool menuBarItem, bool hot, bool inactive, bool noAccelerator, const MenuPaintVariant& variant) {
  const ItemPainterLengths len;
  const bool open = paintGround(dc, item, rect, selected, menuBarItem, hot, inactive, variant, len);
  if (item.separator()) {
    const int32_t middle = (rect.top + rect.bottom) / 2;
    GdiSelection pen =
        GdiSelection::pen(dc, MenuXP::color(variant.bandColoredSeparator ? MenuXP::kBand : MenuXP::kBorder));
    drawLine(dc, rect.left + len.text + len.pad + len.check, middle, rect.right - 1, middle);
    return open;
  }
  paintCaption(dc, item, rect, selected, menuBarItem, inactive, noAccelerator, variant, len);
  return open;
}

}  // namespace uilib::CustomUI
