// The operations of a dialog on its controls by control id. They act on the window of the
// dialog's current dialog window object (what getItemsWindow answers); without one they change
// nothing and answer false, except enableItem, showItem and limitItemText, which always answer
// true, and focusItem, which answers 0.
#pragma once

#include <cstdint>

#include "pal/window/PalWindow.h"
#include "runtime/core/ZTString.h"

namespace uilib {

class CDialogItems {
 public:
  virtual ~CDialogItems() = default;
  // The window whose controls the operations reach; 0 when the dialog has none.
  virtual pal::WindowHandle getItemsWindow() const = 0;

  bool enableItem(int32_t id, bool enable) const;
  bool showItem(int32_t id, bool visible) const;
  bool setItemText(int32_t id, const ZTString& text) const;
  // At most maxChars characters; true when at least one was read.
  bool getItemText(int32_t id, ZTString& out, int32_t maxChars) const;
  bool checkItem(int32_t id, bool checked) const;
  bool isItemChecked(int32_t id) const;
  bool limitItemText(int32_t id, int32_t maxChars) const;
  // Answers the window that had the focus.
  pal::WindowHandle focusItem(int32_t id) const;

 private:
  pal::WindowHandle item(int32_t id) const;
};

}  // namespace uilib
