// The system's rich edit class (PalGuiRichEdit.h).
#include "pal/gui/PalGuiRichEdit.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiRichText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/gui/PalGuiSystem.h"

namespace pal {
namespace {

// Extra bytes: the "Edit" box's 16, then these.
constexpr int32_t kRichGroundSlot = 16;  // the ground colour + 1; 0: the system window colour
constexpr int32_t kRichMaskSlot = 24;    // the ENM_ event mask
constexpr int32_t kRichUrlSlot = 32;     // 1: words holding "://" are links
constexpr int32_t kRichEditBytes = 40;

WindowProc gEditProcedure = nullptr;  // set once, when the classes are registered

bool isRichEdit(WindowHandle window) {
  bool rich = false;
  gui::withWindow(window, [&](gui::Window& w) {
    const gui::ClassNameLess less;
    const std::u16string name = kRichEditClass;
    // Equal means that neither name sorts before the other under the class table's own ordering.
    // The answer stays false if the callback is not run.
    rich = !less(w.className, name) && !less(name, w.className);
  });
  return rich;
}

// Hands a message to the "Edit" class's procedure, on which this class is built; default handling
// applies if that class was not found at registration.
int64_t toEdit(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return gEditProcedure ? gEditProcedure(window, message, wParam, lParam) : defWindowProc(window, message, wParam, lParam);
}

// A press or release on a word holding "://" tells the parent, when it asked for links.
void notifyLink(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  // Both are needed: link detection switched on by EM_AUTOURLDETECT_ and ENM_LINK_ in the event
  // mask.
  if (!getWindowLongPtr(window, kRichUrlSlot) || !(getWindowLongPtr(window, kRichMaskSlot) & win32::ENM_LINK_)) return;
  // The halves are signed, so 0xFFFF means -1, as happens when the mouse is left of or above the
  // client area.
  const Point point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
  const CharRange word = gui::richWordAt(window, point);
  if (word.cpMin < 0) return;
  // One more than the length leaves room for the terminator; the resize then cuts the string to
  // the characters really copied.
  std::u16string text(static_cast<size_t>(sendMessage(window, win32::WM_GETTEXTLENGTH_, 0, 0)) + 1, u'\0');
  text.resize(static_cast<size_t>(std::max(0, getWindowText(window, text.data(), static_cast<int32_t>(text.size())))));
  if (static_cast<size_t>(word.cpMax) > text.size() ||
      text.substr(static_cast<size_t>(word.cpMin), static_cast<size_t>(word.cpMax - word.cpMin)).find(u"://") ==
          std::u16string::npos)
    return;
  ENLink link;
  link.header.from = window;
  link.header.idFrom = static_cast<uint64_t>(getWindowLongPtr(window, win32::GWLP_ID_)) & 0xFFFF;
  link.header.code = win32::EN_LINK_;
  link.msg = message;
  link.wParam = wParam;
  link.lParam = lParam;
  link.range = word;
  // The record lives on this stack frame, so the parent can use the pointer only while it handles
  // the message. Its answer is ignored.
  if (const WindowHandle parent = getParent(window))
    sendMessage(parent, win32::WM_NOTIFY_, link.header.idFrom, reinterpret_cast<int64_t>(&link));
}

int64_t richEditProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case win32::WM_PAINT_: gui::paintRichEdit(window); return 0;
    case win32::WM_GETDLGCODE_: {
      // A multi-line box takes every key, Enter and Tab too, as the system's does.
      const int64_t code = toEdit(window, message, wParam, lParam);
      return (getWindowLongPtr(window, win32::GWL_STYLE_) & win32::ES_MULTILINE_) ? code | win32::DLGC_WANTALLKEYS_
                                                                                  : code;
    }
    case win32::EM_SETCHARFORMAT_:
      return lParam && gui::richCharFormat(window, wParam, *reinterpret_cast<const CharFormat*>(lParam)) ? 1 : 0;
    case win32::EM_GETCHARFORMAT_:
      if (lParam) {
        auto* format = reinterpret_cast<CharFormat*>(lParam);
        // Colour is the only attribute reported, and the mask tells the caller so.
        format->mask = win32::CFM_COLOR_;
        format->effects = 0;
        format->textColor = gui::richColorAt(window);
      }
      return 0;
    case win32::EM_REPLACESEL_:
      // Must come before the box handles the message, while the old text and selection are still
      // in place. A null text counts as empty here.
      gui::richReplaceSelection(window, lParam ? reinterpret_cast<const char16_t*>(lParam) : u"");
      return toEdit(window, message, wParam, lParam);
    case win32::EM_POSFROMCHAR_: {
      Point at;
      gui::richPosFromChar(window, static_cast<int32_t>(lParam), at);
      // The index comes in lParam and the point goes out through wParam; the message's own answer
      // is 0.
      if (wParam) *reinterpret_cast<Point*>(wParam) = at;
      return 0;
    }
    case win32::EM_AUTOURLDETECT_: setWindowLongPtr(window, kRichUrlSlot, wParam ? 1 : 0); return 0;
    case win32::WM_LBUTTONDOWN_:
    case win32::WM_LBUTTONUP_: {
      // The box handles the click first, so the parent is told after the caret and selection have
      // been dealt with, and the box's result is what the sender gets.
      const int64_t result = toEdit(window, message, wParam, lParam);
      notifyLink(window, message, wParam, lParam);
      return result;
    }
    // The last message a window receives, so the rich text kept for it has to be dropped here.
    case win32::WM_NCDESTROY_: gui::forgetRichText(window); return toEdit(window, message, wParam, lParam);
    case win32::EM_SETBKGNDCOLOR_: {
      // Read before the slot is overwritten, and through editGround, so the sender gets a real
      // colour even when the system one was in use.
      const Color previous = gui::editGround(window);
      // The added 1 keeps black apart from the unset state: colour 0 is stored as 1, while a
      // nonzero wParam stores 0 and returns to the system colour.
      setWindowLongPtr(window, kRichGroundSlot, wParam ? 0 : static_cast<intptr_t>(static_cast<Color>(lParam)) + 1);
      invalidateRect(window, nullptr, true);
      return previous;
    }
    case win32::EM_SETEVENTMASK_:
      // Going through uint32_t keeps a mask with its top bit set from being sign-extended in the
      // wider slot.
      return setWindowLongPtr(window, kRichMaskSlot, static_cast<intptr_t>(static_cast<uint32_t>(lParam)));
    case win32::EM_GETEVENTMASK_: return getWindowLongPtr(window, kRichMaskSlot);
    default: return toEdit(window, message, wParam, lParam);
  }
}

}  // namespace

namespace gui {

Color editGround(WindowHandle window) {
  // The class is checked first because a plain edit box has only 16 extra bytes, and this slot
  // starts just after them.
  const intptr_t ground = isRichEdit(window) ? getWindowLongPtr(window, kRichGroundSlot) : 0;
  return ground ? static_cast<Color>(ground - 1) : getSysColor(win32::COLOR_WINDOW_);
}

bool editChangeNotified(WindowHandle window) {
  // A plain edit box always reports changes; a rich one only after its mask has asked for them
  // with ENM_CHANGE_.
  return !isRichEdit(window) || (getWindowLongPtr(window, kRichMaskSlot) & win32::ENM_CHANGE_) != 0;
}

bool registerRichEditLibraryClasses() {
  registerSystemClasses();
  return true;
}

// The "Edit" class must be registered before this runs, otherwise gEditProcedure stays null and
// rich edit windows fall back to default handling.
void registerRichEditClass() {
  {
    State& s = state();
    // Held only for the lookup; the block ends so that the lock is released before registerClass
    // is called.
    std::lock_guard lock(s.lock);
    const auto edit = s.classes.find(kEditClass);
    if (edit != s.classes.end()) gEditProcedure = edit->second.info.procedure;
  }
  WindowClassInfo info;
  info.name = kRichEditClass;
  info.procedure = &richEditProc;
  // Includes the edit box's own 16 bytes, because its procedure also runs on these windows and
  // uses them.
  info.windowExtraBytes = kRichEditBytes;
  registerClass(info);
}

}  // namespace gui
}  // namespace pal
