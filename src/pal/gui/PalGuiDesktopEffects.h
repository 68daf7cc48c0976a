// The user's visual effects as the desktop keeps them, in SystemParametersInfo's form (the
// actions and carriers of PalGuiSettings.h). Where GNOME's settings exist (the gsettings program
// runs and knows org.gnome.desktop.interface), the wallpaper is GNOME's background picture, the
// menu, combo box, tool tip, selection and minimise animations are its one enable-animations
// switch, and font smoothing is its font-antialiasing; every other effect, and every effect
// without GNOME, is the window system's own record (systemParametersInfo).
//
// gsettings runs as a child process with its arguments given one by one: no shell sees a value.
// Writes change the user's GNOME settings for good (GNOME has no session-only form), which is
// why the effects control keeps a backup and restores it after a crash.
//
// Threads: any; each call starts and awaits gsettings (at most kGsettingsTimeoutMs).
#pragma once

#include <cstdint>
#include <string>

namespace pal {

inline constexpr uint32_t kGsettingsTimeoutMs = 5000;

bool desktopEffectsCall(uint32_t action, uint32_t uiParam, void* pv, uint32_t winIni);
// The program that stands for gsettings, a Windows path or a name in PATH ("gsettings" at
// first); empty: no GNOME.
void setGsettingsProgram(const std::u16string& program);
// Whether GNOME's settings answer (asked once for each program).
bool gnomeSettingsPresent();

}  // namespace pal
