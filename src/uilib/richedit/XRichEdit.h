// XRichEdit: the chat and text areas' box ("RichEdit20W", or a plain "EDIT" box where the rich
// edit library cannot be loaded). Its replaced procedure can report Enter released in
// the box and the context menu to the parent, and keeps a read-only box out of the dialog keys'
// way. UI thread only.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"
#include "uilib/uiobj/CUIObj.h"

namespace uilib {

class XRichEdit : public CUIObj {
 public:
  static constexpr uint32_t kEnterReleased = 0x81A4;
  static constexpr uint32_t kContextMenu = 0x81A5;
  static constexpr uint32_t EM_SETBKGNDCOLOR_ = 0x0443;
  static constexpr uint32_t EM_SETEVENTMASK_ = 0x0445;
  static constexpr uint32_t ENM_CHANGE_ = 0x00000001;

  struct CreateParams {
    ModuleInstance module = nullptr;
    pal::WindowHandle parent = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    pal::Rect rect;
    int32_t controlId = 0;
    uint32_t textId = 0;
    ZTString text;
    pal::Color background = 0;
    pal::FontHandle font = 0;
    bool show = true;
  };

  bool create(const CreateParams& params);
  int32_t getWidth() const override;
  int32_t getHeight() const override;
  virtual bool onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result);
  void setNotifyOnEnter(bool notify) { notifyOnEnter_ = notify; }
  void setParentContextMenu(bool toParent) { parentContextMenu_ = toParent; }
  bool isRichEdit() const { return rich_; }

 private:
  static int64_t windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

  bool notifyOnEnter_ = false;
  bool parentContextMenu_ = false;
  bool rich_ = false;
};

}  // namespace uilib
