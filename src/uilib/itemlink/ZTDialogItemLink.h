// ZTDialogItemLink: a hyperlink inside an ordinary static control of a dialog. The part of the
// control's text between two bars "|" is drawn underlined in the link colour (the whole text
// when it has no bars); over that part the cursor is a hand, and a click there sends a command
// to a window, opens a URL in the browser, or opens the control's text with the desktop's
// opener. The link turns to the visited colour at the first click and stays so.
//
// The object lives as long as its control (it deletes itself at WM_NCDESTROY). UI thread only.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "uilib/itemlink/ZTDialogItem.h"

namespace uilib {

class ZTDialogItemLink : public ZTDialogItem {
 public:
  static constexpr pal::Color kNormalColor = 0x00FF0000;   // RGB(0, 0, 255)
  static constexpr pal::Color kVisitedColor = 0x00800080;  // RGB(128, 0, 128)
  static constexpr int32_t kTextCapacity = 260;
  enum class Cursor { eNone, eArrow, eHand };

  ZTDialogItemLink(pal::WindowHandle dialog, int32_t controlId, pal::WindowHandle commandTarget);
  ZTDialogItemLink(pal::WindowHandle dialog, int32_t controlId, const ZTString& url);

  ZTResult onPaint() override;
  ZTResult onLeftMouseDown() override;
  ZTResult onLeftMouseUp() override;
  ZTResult onSetCursor() override;

  const ZTString& linkText() const { return linkText_; }
  pal::Color linkColor() const { return linkColor_; }
  const pal::Rect& linkRect() const { return linkRect_; }
  // The cursor the last WM_SETCURSOR chose.
  Cursor cursor() const { return cursor_; }

 private:
  void prepareText();
  bool isCursorOverLink() const;

  bool pressed_ = false;
  pal::Color linkColor_ = kNormalColor;
  pal::Rect linkRect_;
  ZTString linkText_;
  pal::WindowHandle commandTarget_ = 0;
  ZTString url_;
  Cursor cursor_ = Cursor::eNone;
};

// A link object that lives as long as its control; 2004 when it cannot be made, 2008 when the
// dialog has no such control, 2029 when the control has an item already.
ZTResult createDialogItemLink(pal::WindowHandle dialog, int32_t controlId, pal::WindowHandle commandTarget);
ZTResult createDialogItemLink(pal::WindowHandle dialog, int32_t controlId, const ZTString& url);

}  // namespace uilib
