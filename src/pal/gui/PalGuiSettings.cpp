/*
 * Keeps one process-wide set of desktop effect values and answers reads and writes of them by
 * action number. systemParametersInfo takes the lock and picks a route: the animation record, the
 * wallpaper text, the fixed hover time, or the flag table. Refused calls set the thread's last
 * error and leave the stored values unchanged.
 */
#include "pal/gui/PalGuiSettings.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiMouse.h"

namespace pal {
namespace {

struct Settings {
  std::mutex lock;
  // By GET action; the SET action is the GET action + 1, apart from the first two.
  std::map<uint32_t, bool> flags{
      {win32::SPI_GETDRAGFULLWINDOWS_, true},  {win32::SPI_GETFONTSMOOTHING_, true},
      {win32::SPI_GETMENUANIMATION_, true},    {win32::SPI_GETCOMBOBOXANIMATION_, true},
      {win32::SPI_GETLISTBOXSMOOTHSCROLLING_, true}, {win32::SPI_GETKEYBOARDCUES_, false},
      {win32::SPI_GETMENUFADE_, true},         {win32::SPI_GETSELECTIONFADE_, true},
      {win32::SPI_GETTOOLTIPANIMATION_, true}, {win32::SPI_GETCURSORSHADOW_, true},
      {win32::SPI_GETDROPSHADOW_, true}};
  int32_t minAnimate = 1;
  std::u16string wallpaper;
};

Settings& settings() {
  // Allocated once and never destroyed, so calls made while the process's statics are torn down
  // still find it.
  static auto* s = new Settings;
  return *s;
}

bool refuse() {
  setLastError(win32::ERROR_INVALID_PARAMETER_);
  return false;
}

// Lock held. The flag a GET or SET action names, with whether the action sets it.
bool* flagOf(Settings& s, uint32_t action, bool& sets) {
  sets = false;
  uint32_t get = action;
  if (action == win32::SPI_SETDRAGFULLWINDOWS_) {
    get = win32::SPI_GETDRAGFULLWINDOWS_;
    sets = true;
  } else if (action == win32::SPI_SETFONTSMOOTHING_ || (action >= 0x1000 && (action & 1))) {
    // Odd actions from 0x1000 up count as SET: 0x1003 gives 0x1002, the menu animation. 0x1009
    // gives 0x1008, which the table lacks, so the result is null and the caller refuses.
    get = action - 1;
    sets = true;
  }
  auto it = s.flags.find(get);
  return it == s.flags.end() ? nullptr : &it->second;
}

bool animation(Settings& s, uint32_t action, uint32_t uiParam, void* pv) {
  auto* info = static_cast<AnimationInfo*>(pv);
  // Both sizes must match before the record is read or written, for GET as well as SET.
  if (!info || uiParam != sizeof(AnimationInfo) || info->size != sizeof(AnimationInfo)) return refuse();
  if (action == win32::SPI_GETANIMATION_)
    info->minAnimate = s.minAnimate;
  else
    s.minAnimate = info->minAnimate;
  return true;
}

bool wallpaper(Settings& s, uint32_t action, uint32_t uiParam, void* pv) {
  auto* text = static_cast<char16_t*>(pv);
  if (action == win32::SPI_SETDESKWALLPAPER_) {
    s.wallpaper.clear();
    // Stops at the terminator or after 259 characters, as i + 1 must stay below 260.
    for (size_t i = 0; text && text[i] && i + 1 < win32::kMaxPath_; ++i) s.wallpaper += text[i];
    return true;
  }
  if (!text || uiParam == 0) return refuse();
  // One place is kept for the terminator: with uiParam 5, a ten-character path yields four
  // characters and a zero. The zero uiParam refused above would wrap here.
  const size_t n = std::min<size_t>(s.wallpaper.size(), uiParam - 1);
  std::copy_n(s.wallpaper.begin(), n, text);
  text[n] = u'\0';
  return true;
}

}  // namespace

bool systemParametersInfo(uint32_t action, uint32_t uiParam, void* pv, uint32_t) {
  Settings& s = settings();
  std::lock_guard lock(s.lock);
  switch (action) {
    case win32::SPI_GETANIMATION_:
    case win32::SPI_SETANIMATION_: return animation(s, action, uiParam, pv);
    case win32::SPI_GETDESKWALLPAPER_:
    case win32::SPI_SETDESKWALLPAPER_: return wallpaper(s, action, uiParam, pv);
    case win32::SPI_GETMOUSEHOVERTIME_:
      if (!pv) return refuse();
      *static_cast<uint32_t*>(pv) = win32::kMouseHoverTimeMs_;
      return true;
    default: break;
  }
  bool sets = false;
  bool* flag = flagOf(s, action, sets);
  if (!flag) return refuse();
  if (sets) {
    // These two carry the value in uiParam; for the others pv is the value itself and is never
    // dereferenced.
    const bool byNumber = action == win32::SPI_SETDRAGFULLWINDOWS_ || action == win32::SPI_SETFONTSMOOTHING_;
    *flag = byNumber ? uiParam != 0 : pv != nullptr;
    return true;
  }
  if (!pv) return refuse();
  *static_cast<int32_t*>(pv) = *flag ? 1 : 0;
  return true;
}

}  // namespace pal
