/*
 * Registers fake functions under the export names of UxTheme.dll and comctl32.dll and checks what
 * ZTThemeLibrary concludes from them. Availability depends on finding the complete set of names,
 * while the themed answer also needs active themes and common controls version 6. The
 * registrations outlive a single library object, so the fake removes them in its destructor.
 */
#include "uilib/theme/ZTThemeLibrary.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/modules/PalModules.h"

namespace uilib {
namespace {

bool yes() { return true; }
bool no() { return false; }
int closed = 0;
pal::HRESULT closeTheme(ThemeHandle) {
  ++closed;
  return 0;
}
// Fills the slots whose functions the tests do not call themselves; a lookup needs no more than a
// non-null address.
pal::HRESULT notUsed() { return 0; }
// Read by dllVersion at each call, so a test can change the reported version after the export has
// been registered.
uint32_t controlsMajor = 6;
pal::HRESULT dllVersion(DllVersionInfo* info) {
  info->majorVersion = controlsMajor;
  return 0;
}

const std::vector<const char*> kNames = {"IsAppThemed",      "IsThemeActive",     "EnableThemeDialogTexture",
                                         "OpenThemeData",    "CloseThemeData",    "DrawThemeBackground",
                                         "DrawThemeParentBackground", "DrawThemeText", "GetThemeFont",
                                         "GetThemeSysFont"};

// A stand-in theme library holding the named functions (all but `missing`).
struct FakeThemes {
  explicit FakeThemes(const char* missing = nullptr) {
    for (const char* name : kNames) {
      if (missing && std::string(name) == missing) continue;
      pal::ProcAddress f = reinterpret_cast<pal::ProcAddress>(&notUsed);
      if (std::string(name) == "IsAppThemed" || std::string(name) == "IsThemeActive")
        f = reinterpret_cast<pal::ProcAddress>(&yes);
      if (std::string(name) == "CloseThemeData") f = reinterpret_cast<pal::ProcAddress>(&closeTheme);
      pal::addModuleExport(u"UxTheme.dll", name, f);
    }
  }
  // Names left registered would make the themes look present to a later test that expects none.
  // The DllGetVersion export is removed here too, although the test adds it.
  ~FakeThemes() {
    for (const char* name : kNames) pal::removeModuleExport(u"UxTheme.dll", name);
    pal::removeModuleExport(u"comctl32.dll", "DllGetVersion");
  }
};

TEST(ZTThemeLibraryTest, ThemesAreAbsentHereAndUsersTakeThePlainPath) {
  ZTThemeLibrary themes;
  EXPECT_FALSE(themes.isAvailable());
  EXPECT_FALSE(themes.isThemedWithCommonControls6());
}

TEST(ZTThemeLibraryTest, OneMissingFunctionMakesTheLibraryUnavailable) {
  FakeThemes nine("GetThemeSysFont");
  ZTThemeLibrary themes;
  EXPECT_FALSE(themes.isAvailable());
  EXPECT_NE(themes.drawThemeText, nullptr) << "the names after a missing one are still looked up";
  EXPECT_EQ(themes.getThemeSysFont, nullptr);
}

TEST(ZTThemeLibraryTest, VisualStylesNeedActiveThemesAndCommonControlsSix) {
  // Declared outside the block so that the fake exports are still registered while the library
  // objects are destroyed.
  FakeThemes all;
  {
    ZTThemeLibrary themes;
    ASSERT_TRUE(themes.isAvailable());
    EXPECT_FALSE(themes.isThemedWithCommonControls6()) << "no common controls library";
    pal::addModuleExport(u"comctl32.dll", "DllGetVersion", reinterpret_cast<pal::ProcAddress>(&dllVersion));
    controlsMajor = 6;
    EXPECT_TRUE(themes.isThemedWithCommonControls6());
    controlsMajor = 5;
    // The same object answered true for 6 just before, so the version is asked for again and not
    // remembered.
    EXPECT_FALSE(themes.isThemedWithCommonControls6());
    controlsMajor = 6;
    pal::addModuleExport(u"UxTheme.dll", "IsThemeActive", reinterpret_cast<pal::ProcAddress>(&no));
    // A fresh object is needed to pick up the replaced IsThemeActive export.
    ZTThemeLibrary switchedOff;
    EXPECT_FALSE(switchedOff.isThemedWithCommonControls6()) << "visual styles switched off by the user";
    // Reset because the counter is global. Only `themes` is given a handle, so one close is
    // expected from the two objects.
    closed = 0;
    themes.setTheme(42);
  }
  EXPECT_EQ(closed, 1) << "a stored theme is closed with the library";
}

}  // namespace
}  // namespace uilib
