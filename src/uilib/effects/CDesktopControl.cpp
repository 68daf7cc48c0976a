#include "uilib/effects/CDesktopControl.h"

#include <algorithm>
#include <memory>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiDesktopEffects.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/registry/ZTClearEntry.h"

namespace uilib {

using namespace pal::win32;

namespace {

// How an effect's value travels through SystemParametersInfo.
enum class EffectCarrier { eWallpaper, eValueAsPointer, eAnimation, eValueAsNumber };

struct EffectEntry {
  uint32_t bit;
  const char16_t* logName;
  const char16_t* valueName;
  uint32_t get;
  uint32_t set;
  const char16_t* getName;
  const char16_t* setName;
  EffectCarrier carrier;
  int32_t DisplayEffectsState::*field;  // null for the wallpaper
};

// In bit order; the first eight are read only on Windows 2000 or later.
const EffectEntry kEffectTable[] = {
    {DisplayEffect::eDeskWallpaper, u"CDesktopControl::eDeskWallpaper", u"DeskWallpaper", SPI_GETDESKWALLPAPER_,
     SPI_SETDESKWALLPAPER_, u"SPI_GETDESKWALLPAPER", u"SPI_SETDESKWALLPAPER", EffectCarrier::eWallpaper, nullptr},
    {DisplayEffect::eDropShadow, u"CDesktopControl::eDropShadow", u"DropShadow", SPI_GETDROPSHADOW_, SPI_SETDROPSHADOW_,
     u"SPI_GETDROPSHADOW", u"SPI_SETDROPSHADOW", EffectCarrier::eValueAsPointer, &DisplayEffectsState::dropShadow},
    {DisplayEffect::eSelectionFade, u"CDesktopControl::eSelectionFade", u"SelectionFade", SPI_GETSELECTIONFADE_,
     SPI_SETSELECTIONFADE_, u"SPI_GETSELECTIONFADE", u"SPI_SETSELECTIONFADE", EffectCarrier::eValueAsPointer,
     &DisplayEffectsState::selectionFade},
    {DisplayEffect::eToolTipAnimation, u"CDesktopControl::eToolTipAnimation", u"ToolTipAnimation",
     SPI_GETTOOLTIPANIMATION_, SPI_SETTOOLTIPANIMATION_, u"SPI_GETTOOLTIPANIMATION", u"SPI_SETTOOLTIPANIMATION",
     EffectCarrier::eValueAsPointer, &DisplayEffectsState::toolTipAnimation},
    {DisplayEffect::eCursorShadow, u"CDesktopControl::eCursorShadow", u"CursorShadow", SPI_GETCURSORSHADOW_,
     SPI_SETCURSORSHADOW_, u"SPI_GETCURSORSHADOW", u"SPI_SETCURSORSHADOW", EffectCarrier::eValueAsPointer,
     &DisplayEffectsState::cursorShadow},
    {DisplayEffect::eComboBoxAnimation, u"CDesktopControl::eComboBoxAnimation", u"ComboBoxAnimation",
     SPI_GETCOMBOBOXANIMATION_, SPI_SETCOMBOBOXANIMATION_, u"SPI_GETCOMBOBOXANIMATION", u"SPI_SETCOMBOBOXANIMATION",
     EffectCarrier::eValueAsPointer, &DisplayEffectsState::comboBoxAnimation},
    {DisplayEffect::eListBoxSmoothScrolling, u"CDesktopControl::eListBoxSmoothScrolling", u"ListBoxSmoothScrolling",
     SPI_GETLISTBOXSMOOTHSCROLLING_, SPI_SETLISTBOXSMOOTHSCROLLING_, u"SPI_GETLISTBOXSMOOTHSCROLLING",
     u"SPI_SETLISTBOXSMOOTHSCROLLING", EffectCarrier::eValueAsPointer, &DisplayEffectsState::listBoxSmoothScrolling},
    {DisplayEffect::eMenuAnimation, u"CDesktopControl::eMenuAnimation", u"MenuAnimation", SPI_GETMENUANIMATION_,
     SPI_SETMENUANIMATION_, u"SPI_GETMENUANIMATION", u"SPI_SETMENUANIMATION", EffectCarrier::eValueAsPointer,
     &DisplayEffectsState::menuAnimation},
    {DisplayEffect::eAnimation, u"CDesktopControl::eAnimation", u"Animation", SPI_GETANIMATION_, SPI_SETANIMATION_,
     u"SPI_GETANIMATION", u"SPI_SETANIMATION", EffectCarrier::eAnimation, &DisplayEffectsState::minAnimate},
    {DisplayEffect::eDragFullWindow, u"CDesktopControl::eDragFullWindow", u"DragFullWindow", SPI_GETDRAGFULLWINDOWS_,
     SPI_SETDRAGFULLWINDOWS_, u"SPI_GETDRAGFULLWINDOWS", u"SPI_SETDRAGFULLWINDOWS", EffectCarrier::eValueAsNumber,
     &DisplayEffectsState::dragFullWindows},
    {DisplayEffect::eFontSmoothing, u"CDesktopControl::eFontSmoothing", u"FontSmoothing", SPI_GETFONTSMOOTHING_,
     SPI_SETFONTSMOOTHING_, u"SPI_GETFONTSMOOTHING", u"SPI_SETFONTSMOOTHING", EffectCarrier::eValueAsNumber,
     &DisplayEffectsState::fontSmoothing},
};

struct DesktopControlState {
  DisplayEffectsState saved;
  ZTString productName{CDesktopControl::kDefaultProductName};
  CDesktopControl::SettingsCall call;
};

DesktopControlState& desktopControl() {
  static auto* s = new DesktopControlState;  // outlives the library's unload, which still reverts
  return *s;
}

bool effectsSettingsCall(uint32_t action, uint32_t uiParam, void* pv) {
  const auto& call = desktopControl().call;
  return call ? call(action, uiParam, pv, 0) : pal::desktopEffectsCall(action, uiParam, pv, 0);
}

void logEffectFailure(const char16_t* what) {
  ztLog(ZTLogLevel::eWarning, u"", u"", u"%s failed! (%d)", what, static_cast<int32_t>(pal::lastError()));
}

bool readEffect(const EffectEntry& e, DisplayEffectsState& state) {
  switch (e.carrier) {
    case EffectCarrier::eWallpaper: {
      const bool ok = effectsSettingsCall(e.get, kMaxPath_, state.wallpaper);
      state.wallpaper[kMaxPath_ - 1] = u'\0';
      return ok;
    }
    case EffectCarrier::eAnimation: {
      pal::AnimationInfo info;
      if (!effectsSettingsCall(e.get, sizeof(info), &info)) return false;
      state.minAnimate = info.minAnimate;
      return true;
    }
    default: return effectsSettingsCall(e.get, 0, &(state.*e.field));
  }
}

bool writeEffect(const EffectEntry& e, const DisplayEffectsState& state) {
  switch (e.carrier) {
    case EffectCarrier::eWallpaper: return effectsSettingsCall(e.set, 0, const_cast<char16_t*>(state.wallpaper));
    case EffectCarrier::eAnimation: {
      pal::AnimationInfo info;
      info.minAnimate = state.minAnimate;
      return effectsSettingsCall(e.set, sizeof(info), &info);
    }
    case EffectCarrier::eValueAsPointer:
      return effectsSettingsCall(e.set, 0, reinterpret_cast<void*>(static_cast<intptr_t>(state.*e.field)));
    case EffectCarrier::eValueAsNumber:
      return effectsSettingsCall(e.set, static_cast<uint32_t>(state.*e.field), nullptr);
  }
  return false;
}

// Turned on again since the switch-off: the user's newer choice stays.
bool isEffectOnNow(const EffectEntry& e, const DisplayEffectsState& current) {
  if (!(current.flags & e.bit)) return false;
  return e.field ? current.*e.field != 0 : current.wallpaper[0] != u'\0';
}

void logDesktopDisplayMode() {
  const int32_t width = pal::getSystemMetrics(SM_CXSCREEN_);
  const int32_t height = pal::getSystemMetrics(SM_CYSCREEN_);
  const pal::DcHandle dc = pal::getDC(0);
  const int32_t bits = dc ? pal::getDeviceCaps(dc, BITSPIXEL_) : 0;
  if (dc) pal::releaseDC(0, dc);
  if (width <= 0 || height <= 0) {
    ztLog(ZTLogLevel::eWarning, u"", u"", u"Desktop Control - Could not get current display settings.");
    return;
  }
  ztLog(ZTLogLevel::eInfo, u"", u"", u"Desktop Control - %s %d x %d (%d bpp, %d Hz)",
        u"initial mode (saved as original):", width, height, bits, 60);
}

}  // namespace

const DisplayEffectsState& CDesktopControl::saved() { return desktopControl().saved; }

void CDesktopControl::setProductName(const ZTString& name) { desktopControl().productName = name; }

void CDesktopControl::setSettingsCall(SettingsCall call) { desktopControl().call = std::move(call); }

ZTString CDesktopControl::backupKeyPath() {
  ZTString path(u"Software/Orvane/");
  path += desktopControl().productName;
  path += u"/DisplayEffects";
  return path;
}

void CDesktopControl::readDisplayEffects(DisplayEffectsState& state) {
  state.flags = 0;
  const bool full = ZTPlatform::isWindows2000(true);
  for (const EffectEntry& e : kEffectTable) {
    if (e.bit < DisplayEffect::eAnimation && !full) continue;
    if (readEffect(e, state))
      state.flags |= e.bit;
    else
      logEffectFailure(e.getName);
  }
}

void CDesktopControl::writeDisplayEffects(const DisplayEffectsState& state, uint32_t& applied) {
  applied = 0;
  for (const EffectEntry& e : kEffectTable) {
    if (!(state.flags & e.bit)) continue;
    if (writeEffect(e, state)) {
      applied |= e.bit;
    } else if (e.carrier == EffectCarrier::eAnimation) {
      ztLog(ZTLogLevel::eWarning, u"", u"", u"SPI_SETANIMATION failed! iMinAnimate=%d (%d)", state.minAnimate,
            static_cast<int32_t>(pal::lastError()));
    } else {
      logEffectFailure(e.setName);
    }
  }
}

bool CDesktopControl::_disableDisplayEffects(uint32_t mask) {
  ztLog(ZTLogLevel::eInfo, u"", u"", u"CDesktopControl::_disableDisplayEffects(mask=0x%x)", mask);
  DisplayEffectsState& saved = desktopControl().saved;
  if (saved.flags) {
    ztLog(ZTLogLevel::eInfo, u"", u"", u"CDesktopControl::revertDisplayEffects()");
    _revertDisplayEffects(saved);
    saved.flags = 0;
    deleteBackup();
  }
  readDisplayEffects(saved);
  DisplayEffectsState off;
  off.flags = mask & saved.flags;
  const uint32_t wanted = off.flags;
  writeDisplayEffects(off, saved.flags);
  writeBackup(saved);
  ztLog(ZTLogLevel::eInfo, u"", u"", u"CDesktopControl::_disableDisplayEffects() - changed=0x%lx", saved.flags);
  return saved.flags == wanted;
}

bool CDesktopControl::_revertDisplayEffects(DisplayEffectsState& state) {
  ztLog(ZTLogLevel::eInfo, u"", u"", u"CDesktopControl::_revertDisplayEffects(mask=0x%x)", state.flags);
  uint32_t reverted = 0;
  if (state.flags) {
    DisplayEffectsState current;
    readDisplayEffects(current);
    for (const EffectEntry& e : kEffectTable) {
      if (!(state.flags & e.bit) || !isEffectOnNow(e, current)) continue;
      state.flags &= ~e.bit;
      ztLog(ZTLogLevel::eInfo, u"", u"", u"Skipping flag %s", e.logName);
    }
    writeDisplayEffects(state, reverted);
  }
  ztLog(ZTLogLevel::eInfo, u"", u"", u"CDesktopControl::_revertDisplayEffects() - mask=0x%1x, reverted=0x%lx",
        state.flags, reverted);
  state.flags ^= reverted;
  return state.flags == 0;
}

void CDesktopControl::revertAll() {
  ztLog(ZTLogLevel::eDebug, u"", u"", u">>> %s", u"CDesktopControl::revertAll()");
  ztLog(ZTLogLevel::eInfo, u"", u"", u"CDesktopControl::revertDisplayEffects()");
  DisplayEffectsState& saved = desktopControl().saved;
  if (saved.flags) {
    _revertDisplayEffects(saved);
    saved.flags = 0;
  }
  deleteBackup();
  ztLog(ZTLogLevel::eInfo, u"", u"", u"CDesktopControl::revertDisplaySize()");
  ztLog(ZTLogLevel::eDebug, u"", u"", u"<<< %s", u"CDesktopControl::revertAll()");
}

void CDesktopControl::startUp() {
  desktopControl().saved = DisplayEffectsState();
  logDesktopDisplayMode();
  DisplayEffectsState left;
  if (!readBackup(left)) return;
  // An earlier process ended with effects switched off: put back what it saved.
  ztLog(ZTLogLevel::eInfo, u"", u"", u"%s - restoring from backup 0x%x", u"CDesktopControl::startUp()", left.flags);
  _revertDisplayEffects(left);
  deleteBackup();
}

void CDesktopControl::writeBackup(const DisplayEffectsState& state) {
  if (!state.flags) return;
  ZTClearEntry entry(backupKeyPath(), 1, 0);
  for (const EffectEntry& e : kEffectTable) {
    if (!(state.flags & e.bit)) continue;
    const ZTResult r = e.field ? entry.writeDWORD(e.valueName, static_cast<uint32_t>(state.*e.field))
                               : entry.writeString(e.valueName, state.wallpaper);
    ztLogIfError(ZTLogLevel::eWarning, r, ZT_HERE);
  }
}

bool CDesktopControl::readBackup(DisplayEffectsState& state) {
  state = DisplayEffectsState();
  ZTClearEntry entry(backupKeyPath(), 1, 0);
  for (const EffectEntry& e : kEffectTable) {
    if (entry.valueExists(e.valueName).getCode() != ZTStatus::eYes) continue;
    if (e.field) {
      uint32_t value = 0;
      if (entry.readDWORD(e.valueName, value, 0).isError()) continue;
      state.*e.field = static_cast<int32_t>(value);
    } else {
      ZTString path;
      if (entry.readString(e.valueName, path, u"").isError()) continue;
      const int32_t n = std::min<int32_t>(path.length(), kMaxPath_ - 1);
      std::copy_n(path.c_str(), n, state.wallpaper);
      state.wallpaper[n] = u'\0';
    }
    state.flags |= e.bit;
  }
  return state.flags != 0;
}

void CDesktopControl::deleteBackup() {
  ZTClearEntry entry(backupKeyPath(), 1, 0);
  entry.deleteKey();
}

}  // namespace uilib
