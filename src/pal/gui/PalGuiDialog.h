// The dialog manager: dialog templates, dialogs made from them, the modal dialog loop, the
// default dialog procedure and keyboard navigation among a dialog's controls.
//
// A resource module keeps its dialog templates as text files in the folder named as its strings
// file with ".dialogs" in place of its extension: dialog 9001 of "ui.strings" is
// "ui.dialogs/9001.dialog". One statement a line; blank lines and lines starting with '#' are
// ignored; numbers are decimal or 0x hexadecimal, texts in double quotes (\" \\ \n escapes);
// positions and sizes are pixels:
//
//   dialog style 0x90C80000 exstyle 0 at 0 0 240 120 title "Question" class "My.Class"
//   control "Button" 1 style 0x50010001 at 10 80 70 24 "OK"
//
// "class" is optional (the system's dialog class kDialogClass); the controls are created in the
// order given, the first at the top of the stacking order, so tab order is template order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalResources.h"

namespace pal {

namespace win32 {
inline constexpr int32_t DWLP_MSGRESULT_ = 0;
inline constexpr int32_t DLGWINDOWEXTRA_ = 30;
inline constexpr int64_t IDOK_ = 1;
inline constexpr int64_t IDCANCEL_ = 2;
inline constexpr int64_t IDYES_ = 6;
inline constexpr int64_t IDNO_ = 7;
}  // namespace win32

inline constexpr const char16_t* kDialogClass = u"#32770";

// DLGPROC: TRUE when it handled the message (its answer for most messages is then the window's
// DWLP_MSGRESULT_ value).
using DialogProc = int64_t (*)(WindowHandle dialog, uint32_t message, uint64_t wParam, int64_t lParam);

struct DialogItemTemplate {
  std::u16string className;
  int32_t id = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  Rect rect;
  std::u16string text;
};

struct DialogTemplate {
  uint32_t style = 0;
  uint32_t exStyle = 0;
  Rect rect;
  std::u16string title;
  std::u16string className;  // empty: kDialogClass
  std::vector<DialogItemTemplate> items;
};

// False with ERROR_INVALID_DATA_ for text that is not well formed (`error` names the line).
bool parseDialogTemplate(const std::string& text, DialogTemplate& out, std::string* error = nullptr);
// False with ERROR_RESOURCE_NAME_NOT_FOUND_ when the module has no such template.
bool loadDialogTemplate(const ResourceModule* module, uint32_t id, DialogTemplate& out, std::string* error = nullptr);

// CreateDialogParam: the dialog window (its WM_NCCREATE_ and WM_CREATE_ get CreateWindowArgs
// without a createParam: `param` reaches WM_INITDIALOG_ only), hidden until its controls exist;
// then WM_INITDIALOG_ (wParam the first tab stop, lParam param), which focuses that control when
// it answers non-zero; then shown when the template has WS_VISIBLE_. `procedure` (may be null)
// serves defDlgProc. 0 on failure (the template's error, or the window's).
WindowHandle createDialogIndirectParam(const DialogTemplate& dialog, WindowHandle owner, DialogProc procedure,
                                       intptr_t param);
WindowHandle createDialogParam(const ResourceModule* module, uint32_t id, WindowHandle owner, DialogProc procedure,
                               intptr_t param);
// DialogBoxParam: creates the dialog, disables the owner, shows the dialog and runs its
// messages (through isDialogMessage) until endDialog; then enables the owner, destroys the
// dialog and answers the result; -1 when it could not be made. A WM_QUIT_ ends the loop and is
// posted again for the caller's loop.
int64_t dialogBoxParam(const ResourceModule* module, uint32_t id, WindowHandle owner, DialogProc procedure,
                       intptr_t param);
// Marks a dialog of dialogBoxParam to end with `result` (a modeless one is only marked).
bool endDialog(WindowHandle dialog, int64_t result);

// DefDlgProc: offers the message to the dialog's procedure; what it leaves: WM_CLOSE_ sends
// WM_COMMAND_ IDCANCEL_, others go to defWindowProc.
int64_t defDlgProc(WindowHandle dialog, uint32_t message, uint64_t wParam, int64_t lParam);

// IsDialogMessage for a message taken from the queue: false when it is not for the dialog or one
// of its descendants. Tab moves the focus to the next enabled, visible WS_TABSTOP_ control (the
// window system keeps no key state, so Shift+Tab moves forward too); Enter clicks the focused
// push button, else the default one, else sends WM_COMMAND_ IDOK_; Escape sends WM_COMMAND_
// IDCANCEL_; unless the focused control claims the key (WM_GETDLGCODE_). Everything else is
// dispatched. True when it took the message.
bool isDialogMessage(WindowHandle dialog, const Message& message);
// The next (or previous) enabled, shown WS_TABSTOP_ control among the dialog's descendants, in
// stacking order, wrapping around (a control counts as shown by its own WS_VISIBLE_); 0 when
// there is none.
WindowHandle getNextDlgTabItem(WindowHandle dialog, WindowHandle control, bool previous);
WindowHandle getDlgItem(WindowHandle dialog, int32_t id);

}  // namespace pal
