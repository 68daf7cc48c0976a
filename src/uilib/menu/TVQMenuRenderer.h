// TVQMenuRenderer: the product's drawing of owner-drawn menu items. Registered with the engine
// (MenuXP::addCustomItem) it draws every item of the thread with the item painter's product
// variant and shows per-command images (premultiplied bitmap resources, one for the enabled and
// one for the disabled state) in the left band instead of icon resources.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "uilib/menu/CustomMenuItem.h"

namespace uilib::CustomUI {

class TVQMenuRenderer : public ICustomMenuItem, public ICaptionRenderer {
 public:
  TVQMenuRenderer() = default;
  ~TVQMenuRenderer() override { images_.clear(); }

  // A command already present keeps its first entry.
  void setItemImages(int32_t id, int32_t enabledImage, int32_t disabledImage);

  bool measureItem(pal::MeasureItemStruct* item) override;
  bool drawItem(pal::WindowHandle menuWindow, const pal::DrawItemStruct* item, const MenuItemDescription& description,
                MemoryDC& buffer, void* reserved) override;
  bool drawCaption(uint32_t id, pal::DcHandle dc, const pal::Rect& itemRect, pal::Rect& textRect,
                   uint32_t format) override;
  bool drawImage(const MenuItemDescription& item, pal::DcHandle dc, const pal::Rect& area) override;

 private:
  std::map<int32_t, std::pair<int32_t, int32_t>> images_;
};

}  // namespace uilib::CustomUI
