// The two ways other code takes over menu item drawing from the engine: ICustomMenuItem measures
// and draws whole items (registered with MenuXP::addCustomItem), ICaptionRenderer draws an
// item's caption or its image for the item painter.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiPaint.h"
#include "uilib/menu/MenuXP.h"

namespace uilib {
class MemoryDC;
}

namespace uilib::CustomUI {

class ICustomMenuItem {
 public:
  virtual ~ICustomMenuItem() = default;
  // True when it measured the item.
  virtual bool measureItem(pal::MeasureItemStruct* item) = 0;
  // True when it drew the item into `buffer` (whose context item->dc is); `reserved` is null.
  virtual bool drawItem(pal::WindowHandle menuWindow, const pal::DrawItemStruct* item,
                        const MenuItemDescription& description, MemoryDC& buffer, void* reserved) = 0;
};

class ICaptionRenderer {
 public:
  virtual ~ICaptionRenderer() = default;
  virtual bool drawCaption(uint32_t id, pal::DcHandle dc, const pal::Rect& itemRect, pal::Rect& textRect,
                           uint32_t format) = 0;
  virtual bool drawImage(const MenuItemDescription& item, pal::DcHandle dc, const pal::Rect& area) = 0;
};

}  // namespace uilib::CustomUI
