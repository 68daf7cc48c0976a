// The display backend behind the window system. Headless (the default) keeps every top-level
// window's image in memory only; X11 also shows each top-level window as a real X window and
// copies its image there after painting, so both show the same pixels. Choose before the first
// window is shown; the choice holds for the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal {

enum class DisplayKind : uint8_t { Headless, X11 };

// X11: `display` is the X display name (empty: $DISPLAY). False, staying headless, when the
// display cannot be opened.
bool selectDisplay(DisplayKind kind, const std::string& display = {});
DisplayKind currentDisplay();
// The screen's size: the X screen's, or 1024 × 768 headless.
Size displayScreenSize();

// X11 only: the X window id showing a top-level window (0: none, or headless), and the pixels of
// that X window read back from the server (XGetImage), top-down 0x00RRGGBB, for tests.
uint64_t displayWindowId(WindowHandle window);
bool readBackDisplayPixels(WindowHandle window, std::vector<uint32_t>& pixels, Size& size);
// X11 only, for tests: what the server shows in that part of the screen (top-down 0x00RRGGBB),
// and the opacity a window was given (_NET_WM_WINDOW_OPACITY; 0xFFFFFFFF without one, 0 for no
// such window). A window's region, less its colour-key pixels when layered with one, shapes its
// X window; its constant alpha becomes its opacity, which a compositing manager applies.
bool readBackDisplayScreen(const Rect& area, std::vector<uint32_t>& pixels);
uint32_t readBackDisplayOpacity(WindowHandle window);

}  // namespace pal
