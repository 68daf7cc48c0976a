// EditMenuRenderer: gives edit boxes the toolkit's own context menu (undo, cut, copy, paste,
// delete, select all; menu resource 13016) drawn by the owner-drawn menu engine.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiMenu.h"
#include "uilib/edit/IMessageFilterHandler.h"

namespace uilib {

class EditMenuRenderer : public IMessageFilterHandler {
 public:
  static constexpr uint32_t kMenuResource = 13016;
  enum Command : uint32_t {
    kUndo = 38145,
    kCut = 38146,
    kCopy = 38147,
    kPaste = 38148,
    kDelete = 38149,
    kSelectAll = 38150,
  };

  bool filterMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                     int64_t* result) override;
  bool attach(pal::WindowHandle window) override {
    edit_ = window;
    return true;
  }

  // Grays the commands the edit box cannot carry out now.
  static void applyEditState(pal::MenuHandle menu, pal::WindowHandle edit);
  // The message (and its wParam, lParam) that carries out a command; false for another id.
  static bool commandMessage(uint32_t command, uint32_t& message, uint64_t& wParam, int64_t& lParam);

 private:
  bool onContextMenu(int32_t x, int32_t y);

  pal::WindowHandle edit_ = 0;
};

}  // namespace uilib
