// What the desktop shell tells and does for a window: the taskbar's rectangle, the work area of
// the monitor a window is on, the monitors themselves, a flash of the window to draw the user's
// attention, and opening a web address in the user's browser or a local file or folder with the
// desktop's handler for it.
//
// Tests put a fake shell in place of the desktop's: its taskbar and work areas, and records of
// the flashes and the addresses opened (nothing is started then).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {

struct FakeShell {
  std::optional<Rect> taskbar;   // none: no taskbar
  std::vector<Rect> workAreas;   // one per monitor; empty: the screen
  std::vector<Rect> monitors;    // the monitors' full rectangles, primary first; empty: the screen
  std::vector<WindowHandle> flashed;
  std::vector<std::string> opened;
};

// The fake shell in use until it is cleared again (null: the desktop's).
void setFakeShell(FakeShell* shell);
// Runs `act` on the fake shell under the shell's lock (nothing without one).
void withFakeShell(void (*act)(FakeShell&, void*), void* context);

// The taskbar's rectangle in screen coordinates: on X11 the widest strip that the window
// manager's work area leaves of the screen; false when the desktop has none.
bool getTaskbarRect(Rect& out);
// The work area of the monitor nearest the window (its screen without the panels; on X11 the
// running window manager's _NET_WORKAREA, else the whole screen); false when it cannot be read.
bool getMonitorWorkArea(WindowHandle window, Rect& out);
// The monitors' full rectangles in screen coordinates, primary first (the whole screen as one
// monitor when the desktop tells no more); false when none can be read.
bool getMonitorRects(std::vector<Rect>& out);
// Flashes the window's taskbar entry once; a minimised window asks the window manager for the
// user's attention (the urgency hint and _NET_WM_STATE_DEMANDS_ATTENTION) until it is restored.
bool flashWindowOnce(WindowHandle window);
// Opens an http:// or https:// address with xdg-open, the address as its one argument; anything
// else is refused (false) and nothing is started.
bool openWebAddress(const std::u16string& address);
// Opens an absolute local path (a file or a folder) with xdg-open, the path as its one argument;
// a relative or empty path, or one holding control characters, is refused (false).
bool openLocalPath(const std::u16string& path);
// Whether the text is an http:// or https:// address (case-insensitive scheme, no control
// characters, no spaces).
bool isWebAddress(const std::u16string& address);

}  // namespace pal
