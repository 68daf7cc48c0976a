// Tip: the toolkit's own tool-tip, a small top-most popup of class "Tip" showing one text next
// to the mouse pointer; buttons own one each and show it while hovered. UI thread only.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"
#include "uilib/uiobj/CUIObj.h"

namespace uilib {

class Tip : public CUIObj {
 public:
  // Makes the hidden window (none when that fails) with the text of the string resource.
  Tip(ModuleInstance module, pal::WindowHandle owner, uint32_t textId);
  ~Tip() override;

  void setText(const ZTString& text);
  // Loads the string resource, takes it and hides the tip; nothing without a module.
  void setTextRes(uint32_t textId);
  // Beside the cursor, moved back onto the screen where it would pass its right or bottom edge.
  void showAtCursor();
  void hide();
  // A hovered button shows its tip unless it is disabled; a button left hides it.
  void followHover(bool hovering, bool disabled);
  const ZTString& text() const { return text_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  static int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  void paintTip(pal::WindowHandle window);

  ZTString text_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace uilib
