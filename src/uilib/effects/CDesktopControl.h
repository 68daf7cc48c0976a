// CDesktopControl: switches the user's visual effects off for a support session and puts them
// back. The effects are the desktop's: GNOME's settings where present, else the window system's
// own (pal/gui/PalGuiDesktopEffects.h). The values found before the switch-off are kept in
// memory and, as a backup, under HKEY_CURRENT_USER "Software/Orvane/<product>/DisplayEffects",
// one value per effect switched off. The backup exists exactly while effects are switched off;
// a process that ended without putting them back leaves it behind, and the next start-up
// restores from it (GNOME keeps its settings across sessions, so nothing else would).
//
// Each process has one state. It is unguarded: the UI thread that applies the preferences and
// the start-up and shutdown of the library use it, never at the same time.
#pragma once

#include <cstdint>
#include <functional>

#include "pal/gui/PalGuiSettings.h"
#include "runtime/core/ZTString.h"

namespace uilib {

// Which effects a record holds, and which to switch off.
namespace DisplayEffect {
inline constexpr uint32_t eDeskWallpaper = 0x001;
inline constexpr uint32_t eDropShadow = 0x002;
inline constexpr uint32_t eSelectionFade = 0x004;
inline constexpr uint32_t eToolTipAnimation = 0x008;
inline constexpr uint32_t eCursorShadow = 0x010;
inline constexpr uint32_t eComboBoxAnimation = 0x020;
inline constexpr uint32_t eListBoxSmoothScrolling = 0x040;
inline constexpr uint32_t eMenuAnimation = 0x080;
inline constexpr uint32_t eAnimation = 0x100;
inline constexpr uint32_t eDragFullWindow = 0x200;
inline constexpr uint32_t eFontSmoothing = 0x400;
inline constexpr uint32_t eAll = 0x7FF;
}  // namespace DisplayEffect

struct DisplayEffectsState {
  uint32_t flags = 0;  // which fields below hold a value
  char16_t wallpaper[pal::win32::kMaxPath_] = {};
  int32_t dropShadow = 0;
  int32_t selectionFade = 0;
  int32_t toolTipAnimation = 0;
  int32_t cursorShadow = 0;
  int32_t comboBoxAnimation = 0;
  int32_t listBoxSmoothScrolling = 0;
  int32_t menuAnimation = 0;
  int32_t minAnimate = 0;
  int32_t dragFullWindows = 0;
  int32_t fontSmoothing = 0;
};

class CDesktopControl {
 public:
  // SystemParametersInfo's form; tests give one that fails chosen actions.
  using SettingsCall = std::function<bool(uint32_t action, uint32_t uiParam, void* pv, uint32_t winIni)>;
  static constexpr const char16_t* kDefaultProductName = u"Tessaly Ondrel Customer";

  // Library start-up: clears the state, logs the display mode and restores from a backup that an
  // earlier process left behind (then deletes it).
  static void startUp();
  // Library unload.
  static void shutDown() { revertAll(); }

  static void revertAll();
  static void readDisplayEffects(DisplayEffectsState& state);
  static void writeDisplayEffects(const DisplayEffectsState& state, uint32_t& applied);
  // True when every requested effect that could be read was switched off.
  static bool _disableDisplayEffects(uint32_t mask);
  // True when every flagged effect was restored; the flags keep what could not be.
  static bool _revertDisplayEffects(DisplayEffectsState& state);

  // The saved previous values (flags 0: nothing to revert).
  static const DisplayEffectsState& saved();
  // "Software/Orvane/<product>/DisplayEffects".
  static ZTString backupKeyPath();
  static void setProductName(const ZTString& name);
  // null: pal::desktopEffectsCall.
  static void setSettingsCall(SettingsCall call);

 private:
  static void writeBackup(const DisplayEffectsState& state);
  static bool readBackup(DisplayEffectsState& state);
  static void deleteBackup();
};

}  // namespace uilib
