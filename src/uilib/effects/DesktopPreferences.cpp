#include "uilib/effects/DesktopPreferences.h"

#include "runtime/core/ZTLog.h"
#include "uilib/effects/CDesktopControl.h"

namespace uilib {

namespace {

constexpr const char16_t* kApplyPreferences = u"DesktopPreferences::applyHostPreferences()";

struct HostPreference {
  uint32_t bits;
  const char16_t* text;
  uint32_t effects;
};

const HostPreference kHostPreferences[] = {
    {DesktopPreferences::kDisplayEffects, u"%s - Display effects: disabled", DesktopPreferences::kDisplayEffects},
    {DesktopPreferences::kWallpaper, u"%s - Show desktop wallpaper: no", DisplayEffect::eDeskWallpaper},
    {DesktopPreferences::kFontSmoothing, u"%s - Font smoothing: disabled", DisplayEffect::eFontSmoothing},
    {DesktopPreferences::kDragFullWindow, u"%s - Show window contents while dragging: no",
     DisplayEffect::eDragFullWindow},
};

}  // namespace

DesktopPreferences::~DesktopPreferences() { CDesktopControl::revertAll(); }

uint32_t DesktopPreferences::effectMask(uint32_t preferences) {
  uint32_t mask = 0;
  for (const HostPreference& p : kHostPreferences)
    if (preferences & p.bits) mask |= p.effects;
  return mask;
}

void DesktopPreferences::applyHostPreferences(uint32_t preferences) {
  if (!preferences) {
    ztLog(ZTLogLevel::eInfo, u"", u"", u"%s - there are no preferences to apply", kApplyPreferences);
    return;
  }
  for (const HostPreference& p : kHostPreferences)
    if (preferences & p.bits) ztLog(ZTLogLevel::eInfo, u"", u"", p.text, kApplyPreferences);
  CDesktopControl::_disableDisplayEffects(effectMask(preferences));
}

}  // namespace uilib
