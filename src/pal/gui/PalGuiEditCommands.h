// The "Edit" class's selection and editing commands, and the clipboard they use.
//
// Selection: EM_SETSEL_ (start, end; end -1: to the end of the text; start -1: no selection) and
// EM_GETSEL_ (answers start in the low 16 bits and end in the next 16; wParam and lParam, when
// not null, point to uint32_t that take them). A new text leaves the caret at its end.
// Editing: WM_CUT_ and WM_COPY_ (nothing for ES_PASSWORD_ boxes), WM_PASTE_ and WM_CLEAR_
// (nothing for ES_READONLY_ boxes, whose cut only copies) act on the selection; each change can
// be taken back once with WM_UNDO_, and EM_CANUNDO_ answers whether there is one. EM_REPLACESEL_
// (lParam the text) puts the text in the selection's place, read-only boxes too, with the caret
// after it.
//
// The clipboard is the window system's own record of one text for the whole process (it is not
// shared with other programs).
#pragma once

#include <cstdint>
#include <string>

namespace pal {

namespace win32 {
inline constexpr uint32_t ES_PASSWORD_ = 0x0020;
inline constexpr uint32_t EM_GETSEL_ = 0x00B0;
inline constexpr uint32_t EM_CANUNDO_ = 0x00C6;
inline constexpr uint32_t WM_CUT_ = 0x0300;
inline constexpr uint32_t WM_COPY_ = 0x0301;
inline constexpr uint32_t WM_PASTE_ = 0x0302;
inline constexpr uint32_t WM_CLEAR_ = 0x0303;
inline constexpr uint32_t WM_UNDO_ = 0x0304;
inline constexpr uint32_t CF_UNICODETEXT_ = 13;
}  // namespace win32

bool setClipboardText(const std::u16string& text);
bool getClipboardText(std::u16string& out);  // false: the clipboard holds no text
bool emptyClipboard();
bool isClipboardFormatAvailable(uint32_t format);  // CF_UNICODETEXT_ only

}  // namespace pal
