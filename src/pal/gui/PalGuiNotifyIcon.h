// Notification-area icons (Shell_NotifyIcon): the records of the icons a process has put in the
// notification area, each named by its owner window and id, with its icon, tool tip and the
// message it sends its owner.
//
// The records are kept by the window system on every backend; nothing is shown on the screen
// (neither headless nor on X11). notifyIconEvent stands in for the user acting on an icon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t NIM_ADD_ = 0;
inline constexpr uint32_t NIM_MODIFY_ = 1;
inline constexpr uint32_t NIM_DELETE_ = 2;
inline constexpr uint32_t NIM_SETVERSION_ = 4;
inline constexpr uint32_t NIF_MESSAGE_ = 0x01;
inline constexpr uint32_t NIF_ICON_ = 0x02;
inline constexpr uint32_t NIF_TIP_ = 0x04;
inline constexpr uint32_t NOTIFYICON_VERSION_ = 3;
inline constexpr uint32_t NOTIFYICON_VERSION_4_ = 4;
inline constexpr uint32_t NIN_SELECT_ = 0x0400;
inline constexpr uint32_t NIN_KEYSELECT_ = 0x0401;
inline constexpr uint32_t WM_CONTEXTMENU_ = 0x007B;
// The record sizes of the two shell generations: the first allows a 63-character tool tip and
// no version, the later one 127 characters.
inline constexpr uint32_t kNotifyIconDataSizeV1_ = 152;
inline constexpr uint32_t kNotifyIconDataSize_ = 952;
}  // namespace win32

// NOTIFYICONDATAW, as far as this system uses it.
struct NotifyIconData {
  uint32_t size = win32::kNotifyIconDataSize_;
  WindowHandle window = 0;
  uint32_t id = 0;
  uint32_t flags = 0;  // NIF_ bits: which of the fields below NIM_ADD_ / NIM_MODIFY_ take
  uint32_t callbackMessage = 0;
  IconHandle icon = 0;  // not owned: the caller keeps and destroys its icon
  char16_t tip[128] = {};
  uint32_t version = 0;  // NIM_SETVERSION_
};

// NIM_ADD_ (false when the window is not a window, or the icon is there already), NIM_MODIFY_,
// NIM_DELETE_, NIM_SETVERSION_ (version 0, NOTIFYICON_VERSION_ or NOTIFYICON_VERSION_4_; the
// icon must have been added; a first-generation record has none) on the icon of data.window and
// data.id. The tool tip is cut to 63 characters with a first-generation record size, 127
// otherwise. False for any other message or a size of neither generation.
bool shellNotifyIcon(uint32_t message, const NotifyIconData& data);

// What the notification area holds for one icon.
struct NotifyIconRecord {
  WindowHandle window = 0;
  uint32_t id = 0;
  uint32_t callbackMessage = 0;  // 0: none set
  IconHandle icon = 0;
  std::u16string tip;
  uint32_t version = 0;
};

bool notifyIconRecord(WindowHandle window, uint32_t id, NotifyIconRecord& out);  // false: no such icon
std::vector<NotifyIconRecord> notifyIcons();  // in the order they were added

// The user acting on an icon: sends its owner the callback message, from the calling thread (a
// test standing in for the shell sends from a thread of its own), as the icon's version has it.
// lParam is `event` (a mouse message, NIN_SELECT_, NIN_KEYSELECT_ or WM_CONTEXTMENU_), with
// version 4 the id in its high 16 bits. wParam is the id, except with versions 3 and 4 for the
// three events that are not mouse messages, and with version 4 always: then it is the anchor
// point (x in the low 16 bits, y in the next 16). False when the icon is not there or has no
// callback message; `answer` is the owner's answer.
bool notifyIconEvent(WindowHandle window, uint32_t id, uint32_t event, Point anchor, int64_t* answer = nullptr);

}  // namespace pal
