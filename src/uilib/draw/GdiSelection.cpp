#include "uilib/draw/GdiSelection.h"

#include <utility>

#include "pal/gui/PalGuiText.h"

namespace uilib {

GdiSelection::GdiSelection(pal::DcHandle dc, pal::GdiObject made, pal::GdiObject selectInstead)
    : created_(made), dc_(dc) {
  const pal::GdiObject chosen = made ? made : selectInstead;
  if (chosen) previous_ = pal::selectObject(dc, chosen);
}

GdiSelection::GdiSelection(GdiSelection&& other) noexcept
    : created_(std::exchange(other.created_, 0)),
      dc_(std::exchange(other.dc_, 0)),
      previous_(std::exchange(other.previous_, 0)) {}

GdiSelection GdiSelection::pen(pal::DcHandle dc, pal::Color color) {
  if (color == kNone) return GdiSelection(dc, 0, pal::getStockObject(pal::win32::NULL_PEN_));
  return GdiSelection(dc, pal::createPen(pal::win32::PS_SOLID_, 1, color), 0);
}

GdiSelection GdiSelection::pen(pal::DcHandle dc, int32_t style, int32_t width, pal::Color color) {
  return GdiSelection(dc, pal::createPen(style, width, color), 0);
}

GdiSelection GdiSelection::brush(pal::DcHandle dc, pal::Color color) {
  if (color == kNone) return GdiSelection(dc, 0, pal::getStockObject(pal::win32::NULL_BRUSH_));
  return GdiSelection(dc, pal::createSolidBrush(color), 0);
}

GdiSelection GdiSelection::boldFont(pal::DcHandle dc, bool bold) {
  pal::LogFont font;
  if (!pal::getFontInfo(pal::getCurrentObject(dc, pal::win32::OBJ_FONT_), font)) return GdiSelection(dc, 0, 0);
  const bool isBold = font.weight == pal::win32::FW_BOLD_;
  if (bold == isBold) return GdiSelection(dc, 0, 0);
  font.weight = bold ? pal::win32::FW_BOLD_ : pal::win32::FW_NORMAL_;
  return GdiSelection(dc, pal::createFontIndirect(font), 0);
}

void GdiSelection::changePenColor(pal::Color color) {
  release();
  created_ = pal::createPen(pal::win32::PS_SOLID_, 1, color);
  previous_ = pal::selectObject(dc_, created_);
}

void GdiSelection::release() {
  if (previous_) pal::selectObject(dc_, previous_);
  if (created_) pal::deleteObject(created_);
  previous_ = 0;
  created_ = 0;
}

}  // namespace uilib
