// ZTThemeLibrary: the visual-style functions, bound from the theme library at run time. Where
// the library or any of its ten functions is missing, isAvailable() is false and users draw with
// the plain system colours instead; the functions must then not be called.
//
// Made for a short while where one draws (a paint handler's stack). A theme handle stored with
// setTheme is closed when the object goes.
#pragma once

#include <cstdint>

#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"
#include "runtime/platform/ZTLoadLibrary.h"

namespace uilib {

using ThemeHandle = uint64_t;  // HTHEME; 0: none

// DLLVERSIONINFO, as DllGetVersion fills it.
struct DllVersionInfo {
  uint32_t size = sizeof(DllVersionInfo);
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  uint32_t platformId = 0;
};

// The signatures the theme library's exports have.
namespace theme {
using IsAppThemed = bool();
using IsThemeActive = bool();
using EnableThemeDialogTexture = pal::HRESULT(pal::WindowHandle window, uint32_t flags);
using OpenThemeData = ThemeHandle(pal::WindowHandle window, const char16_t* classList);
using CloseThemeData = pal::HRESULT(ThemeHandle theme);
using DrawThemeBackground = pal::HRESULT(ThemeHandle theme, pal::DcHandle dc, int32_t part, int32_t state,
                                         const pal::Rect* rect, const pal::Rect* clip);
using DrawThemeParentBackground = pal::HRESULT(pal::WindowHandle window, pal::DcHandle dc, const pal::Rect* rect);
using DrawThemeText = pal::HRESULT(ThemeHandle theme, pal::DcHandle dc, int32_t part, int32_t state,
                                   const char16_t* text, int32_t count, uint32_t flags, uint32_t flags2,
                                   const pal::Rect* rect);
using GetThemeFont = pal::HRESULT(ThemeHandle theme, pal::DcHandle dc, int32_t part, int32_t state, int32_t property,
                                  pal::LogFont* font);
using GetThemeSysFont = pal::HRESULT(ThemeHandle theme, int32_t fontId, pal::LogFont* font);
using DllGetVersion = pal::HRESULT(DllVersionInfo* info);
}  // namespace theme

class ZTThemeLibrary : public ZTLoadLibrary {
 public:
  ZTThemeLibrary();
  ~ZTThemeLibrary() override;

  // The library loaded and all ten functions were found.
  bool isAvailable() const { return available_; }
  // Available, IsAppThemed and IsThemeActive say yes, and the common controls report version 6
  // or later through DllGetVersion (the version that draws visual styles).
  bool isThemedWithCommonControls6() const;

  void setTheme(ThemeHandle theme) { theme_ = theme; }
  ThemeHandle getTheme() const { return theme_; }

  // Call only while isAvailable().
  theme::IsAppThemed* isAppThemed = nullptr;
  theme::IsThemeActive* isThemeActive = nullptr;
  theme::EnableThemeDialogTexture* enableThemeDialogTexture = nullptr;
  theme::OpenThemeData* openThemeData = nullptr;
  theme::CloseThemeData* closeThemeData = nullptr;
  theme::DrawThemeBackground* drawThemeBackground = nullptr;
  theme::DrawThemeParentBackground* drawThemeParentBackground = nullptr;
  theme::DrawThemeText* drawThemeText = nullptr;
  theme::GetThemeFont* getThemeFont = nullptr;
  theme::GetThemeSysFont* getThemeSysFont = nullptr;

 private:
  template <typename Function>
  void resolve(const char* name, Function*& member);

  ThemeHandle theme_ = 0;
  bool available_ = false;
};

}  // namespace uilib
