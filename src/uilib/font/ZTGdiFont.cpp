#include "uilib/font/ZTGdiFont.h"

#include "pal/gui/PalGuiPaint.h"

namespace uilib {

void applyFontSpec(pal::LogFont& font, const ZTFontSpec& spec) {
  if ((spec.mask & ZTFontSpec::kFace) && !spec.faceName.empty()) font.faceName = spec.faceName;
  if (spec.mask & ZTFontSpec::kHeight) font.height = -spec.height;
  if (spec.mask & ZTFontSpec::kQuality) font.quality = static_cast<uint8_t>(spec.quality);
  if (spec.mask & ZTFontSpec::kWeight) font.weight = spec.weight;
  if (spec.mask & ZTFontSpec::kHeightDelta) font.height -= spec.heightDelta;
  if (spec.mask & ZTFontSpec::kWeightSteps) {
    int32_t w = (font.weight / 100 + spec.weightSteps) * 100;
    if (w <= 96) w = 100;
    if (w > 896 && w != 900) w = 900;
    font.weight = w;
  }
  if (spec.mask & ZTFontSpec::kStyle) {
    font.weight = (spec.style & ZTFontSpec::kBold) ? 700 : 400;
    font.italic = (spec.style & ZTFontSpec::kItalic) ? 1 : 0;
    font.underline = (spec.style & ZTFontSpec::kUnderline) ? 1 : 0;
    font.strikeOut = (spec.style & ZTFontSpec::kStrikeOut) ? 1 : 0;
  }
}

ZTGdiFont::ZTGdiFont(pal::FontHandle font, bool copy) {
  pal::LogFont lf;
  font_ = copy ? (pal::getFontInfo(font, lf) ? pal::createFontIndirect(lf) : 0) : font;
}

ZTGdiFont::~ZTGdiFont() {
  if (font_) pal::deleteObject(font_);
}

void ZTGdiFont::measureText(const std::u16string& text, pal::Rect& out) const {
  out = pal::Rect{};
  const pal::DcHandle dc = pal::createCompatibleDC(0);
  const pal::GdiObject old = pal::selectObject(dc, font_);
  pal::drawText(dc, text.c_str(), -1, out, pal::win32::DT_CALCRECT_);
  if (old) pal::selectObject(dc, old);
  pal::deleteDC(dc);
}

pal::FontHandle ZTGdiFont::modify(const ZTFontSpec& spec) {
  pal::LogFont lf;
  pal::getFontInfo(font_, lf);
  applyFontSpec(lf, spec);
  if (font_) pal::deleteObject(font_);
  font_ = pal::createFontIndirect(lf);
  return font_;
}

}  // namespace uilib
