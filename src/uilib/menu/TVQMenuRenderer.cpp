#include "uilib/menu/TVQMenuRenderer.h"

#include <algorithm>

#include "pal/gui/PalGuiMenu.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/graphic/GraphicControl.h"
#include "uilib/menu/MenuItemPainter.h"

namespace uilib::CustomUI {

using namespace pal::win32;

void TVQMenuRenderer::setItemImages(int32_t id, int32_t enabledImage, int32_t disabledImage) {
  images_.emplace(id, std::make_pair(enabledImage, disabledImage));
}

bool TVQMenuRenderer::measureItem(pal::MeasureItemStruct*) { return false; }

bool TVQMenuRenderer::drawItem(pal::WindowHandle, const pal::DrawItemStruct* item,
                               const MenuItemDescription& description, MemoryDC& buffer, void*) {
  MenuPaintVariant variant;
  variant.plainSelectionBox = true;
  variant.bandColoredSeparator = true;
  variant.recordsOpenBarItem = false;
  variant.selectionBehindArrow = true;
  variant.renderer = this;
  const uint32_t state = item->itemState;
  paintMenuItem(buffer.dc(), description, item->itemRect, (state & ODS_SELECTED_) != 0, item->itemData == 0,
                (state & ODS_HOTLIGHT_) != 0, (state & ODS_INACTIVE_) != 0, (state & ODS_NOACCEL_) != 0, variant);
  return true;
}

bool TVQMenuRenderer::drawCaption(uint32_t, pal::DcHandle, const pal::Rect&, pal::Rect&, uint32_t) { return false; }

bool TVQMenuRenderer::drawImage(const MenuItemDescription& item, pal::DcHandle dc, const pal::Rect& area) {
  const auto found = images_.find(static_cast<int32_t>(item.id));
  if (found == images_.end()) return false;
  const int32_t id = item.disabled() ? found->second.second : found->second.first;
  const int32_t box = std::min(area.width(), area.height());
  const pal::BitmapHandle image =
      GraphicControl::loadPremultipliedBitmap(ZTResourceLibrary::getModuleHandle(), static_cast<uint16_t>(id), 0, 0);
  pal::BitmapInfo info;
  if (!image || !pal::getBitmapInfo(image, info)) {
    if (image) pal::deleteObject(image);
    return true;
  }
  const pal::Color band = MenuXP::color(MenuXP::kBand);
  if (info.width < box) {
    // Small images are flattened onto the band colour first, so that scaling them up does not
    // smear their transparent edge.
    const pal::DcHandle work = pal::createCompatibleDC(dc);
    const pal::BitmapHandle flat = GraphicControl::create32bppDIB(info.height, info.width, work);
    const pal::GdiObject previous = pal::selectObject(work, flat);
    const pal::GdiObject ground = pal::createSolidBrush(band);
    pal::fillRect(work, pal::Rect{0, 0, info.width, info.height}, ground);
    GraphicControl::drawAlphaBitmap(work, 0, 0, image, 255);
    pal::fillRect(dc, area, ground);
    pal::deleteObject(ground);
    pal::stretchBlt(dc, area.left, area.top, box, box, work, 0, 0, info.width, info.height, SRCCOPY_);
    pal::selectObject(work, previous);
    pal::deleteObject(flat);
    pal::deleteDC(work);
  } else {
    GraphicControl::drawAlphaBitmap(dc, area.left + (area.width() - info.width) / 2,
                                    area.top + (area.height() - info.height) / 2, image, 255);
  }
  pal::deleteObject(image);
  return true;
}

}  // namespace uilib::CustomUI
