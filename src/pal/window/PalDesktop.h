// Desktops. A Linux session has one desktop and no window stations: every thread sits on
// "Default", which is also the desktop receiving input. There is no secure desktop; "Winlogon"
// exists only while a test declares it the input desktop (setInputDesktopForTesting).
//
// Desktop handles are the layer's own values, closed with closeDesktop (not closeHandle). The
// handle a thread uses stays valid while the thread uses it: closing it fails with ERROR_BUSY_.
// All functions are thread-safe; each thread's desktop is its own.
#pragma once

#include <cstdint>
#include <string>

namespace pal {

using DesktopHandle = uint64_t;  // 0: none

namespace win32 {
inline constexpr uint32_t DESKTOP_READOBJECTS_ = 0x0001;
inline constexpr uint32_t DESKTOP_CREATEWINDOW_ = 0x0002;
inline constexpr uint32_t DESKTOP_CREATEMENU_ = 0x0004;
inline constexpr uint32_t DESKTOP_HOOKCONTROL_ = 0x0008;
inline constexpr uint32_t DESKTOP_JOURNALRECORD_ = 0x0010;
inline constexpr uint32_t DESKTOP_JOURNALPLAYBACK_ = 0x0020;
inline constexpr uint32_t DESKTOP_ENUMERATE_ = 0x0040;
inline constexpr uint32_t DESKTOP_WRITEOBJECTS_ = 0x0080;
inline constexpr uint32_t DESKTOP_SWITCHDESKTOP_ = 0x0100;
}  // namespace win32

// The desktop of that name (ignoring case); ERROR_FILE_NOT_FOUND_ when there is none. Access is
// recorded, not enforced: every caller may do everything here.
DesktopHandle openDesktop(const char16_t* name, bool inherit, uint32_t access);
// The desktop receiving input. Null when none can be opened, with the declared last error, which
// may be 0 (as a locked workstation answers).
DesktopHandle openInputDesktop(uint32_t access);
// The calling thread's desktop; owned by the layer, not to be closed.
DesktopHandle threadDesktop();
// Moves the calling thread onto the desktop. ERROR_INVALID_HANDLE_ for a handle that is not
// open, ERROR_BUSY_ while the thread owns windows.
bool setThreadDesktop(DesktopHandle desktop);
// ERROR_INVALID_HANDLE_ for a handle that is not open, ERROR_BUSY_ while a thread uses it.
bool closeDesktop(DesktopHandle desktop);
// The desktop's name as the desktop spells it.
bool desktopName(DesktopHandle desktop, std::u16string& name);

// Which desktop receives input, for tests: `name` null means none can be opened, failing with
// `error`. Null restores the normal answer ("Default").
struct InputDesktopOverride {
  const char16_t* name = nullptr;
  uint32_t error = 0;
};
void setInputDesktopForTesting(const InputDesktopOverride* override);

}  // namespace pal
