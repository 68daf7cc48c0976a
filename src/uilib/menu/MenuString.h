// MenuString: the text of an owner-drawn menu item in the system's menu font, optionally
// emphasised (heavier), with the system check mark in front of a checked item.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiText.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

namespace uilib {

class MenuString {
 public:
  // checkWidth 0: SM_CXMENUCHECK.
  explicit MenuString(int32_t checkWidth = 0) : checkWidth_(checkWidth) {}
  ~MenuString() { deleteFonts(); }
  MenuString(const MenuString&) = delete;
  MenuString& operator=(const MenuString&) = delete;

  // The heavier weight of emphasised text for a menu font of that weight.
  static int32_t emphasisedWeight(int32_t weight);

  // Makes both fonts anew from the menu font (the default GUI font when that cannot be read).
  ZTResult createFonts();
  // width: the check area and the text; height: the font's height and 4.
  ZTResult measure(const ZTString& text, bool emphasised, int32_t& width, int32_t& height);
  // eNotInitialized without an item.
  ZTResult draw(const pal::DrawItemStruct* item, const ZTString& text, bool emphasised);

  pal::FontHandle normalFont() const { return normal_; }
  pal::FontHandle emphasisedFont() const { return emphasised_; }
  int32_t checkWidth() const;

 private:
  void deleteFonts();

  pal::FontHandle normal_ = 0;
  pal::FontHandle emphasised_ = 0;
  int32_t checkWidth_;
};

}  // namespace uilib
