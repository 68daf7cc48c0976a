// DesktopPreferences: the expert's host preferences as the customer UI applies them for a
// session. Destroying the object puts every effect back.
#pragma once

#include <cstdint>

namespace uilib {

class DesktopPreferences {
 public:
  static constexpr uint32_t kDisplayEffects = 0x1FE;
  static constexpr uint32_t kWallpaper = 0x001;
  static constexpr uint32_t kDragFullWindow = 0x200;
  static constexpr uint32_t kFontSmoothing = 0x400;

  DesktopPreferences() = default;
  DesktopPreferences(const DesktopPreferences&) = delete;
  DesktopPreferences& operator=(const DesktopPreferences&) = delete;
  virtual ~DesktopPreferences();

  // The effect mask that `preferences` asks to switch off.
  static uint32_t effectMask(uint32_t preferences);
  static void applyHostPreferences(uint32_t preferences);
};

}  // namespace uilib
