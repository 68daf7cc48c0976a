// A font owned by the toolkit, and the description of changes to make another from it.
#pragma once

#include <cstdint>
#include <string>

#include "pal/gui/PalGuiText.h"

namespace uilib {

struct ZTFontSpec {
  static constexpr uint32_t kFace = 0x1, kHeight = 0x2, kStyle = 0x4, kQuality = 0x8, kWeight = 0x10,
                            kHeightDelta = 0x100, kWeightSteps = 0x200;
  static constexpr uint32_t kBold = 0x4, kItalic = 0x8, kUnderline = 0x10, kStrikeOut = 0x20;
  uint32_t mask = 0;
  std::u16string faceName;
  int32_t height = 0;
  uint32_t style = 0;
  int32_t quality = 0;
  int32_t weight = 0;
  int32_t heightDelta = 0;
  int32_t weightSteps = 0;  // in hundreds
};

// Applies the spec's changes to the font description, in their fixed order.
void applyFontSpec(pal::LogFont& font, const ZTFontSpec& spec);

class ZTGdiFont {
 public:
  // With `copy` a new font is made from the given one's description; else the handle is taken over.
  ZTGdiFont(pal::FontHandle font, bool copy);
  virtual ~ZTGdiFont();
  ZTGdiFont(const ZTGdiFont&) = delete;
  ZTGdiFont& operator=(const ZTGdiFont&) = delete;
  virtual pal::FontHandle getHandle() const { return font_; }
  virtual void measureText(const std::u16string& text, pal::Rect& out) const;
  // Replaces the font with one changed by the spec; answers the new handle.
  virtual pal::FontHandle modify(const ZTFontSpec& spec);

 private:
  pal::FontHandle font_ = 0;
};

}  // namespace uilib
