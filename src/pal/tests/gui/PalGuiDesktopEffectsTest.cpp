#include "pal/gui/PalGuiDesktopEffects.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pal/gui/PalGuiSettings.h"
#include "testsupport/TvqSysRoot.h"

namespace pal {
namespace {

// A stand-in for gsettings that keeps each key in a file of its folder and logs its calls; the
// user's real desktop settings are never touched.
class GsettingsStandIn {
 public:
  GsettingsStandIn() {
    put("org.gnome.desktop.interface", "enable-animations", "true");
    put("org.gnome.desktop.interface", "font-antialiasing", "'rgba'");
    put("org.gnome.desktop.background", "picture-uri", "'file://" + root.path() + "/Users/me/sea%20side.png'");
    // The script receives the verb, schema, key and value as $1 to $4. Setting enable-animations
    // to false thus writes false to keys/org.gnome.desktop.interface.enable-animations, the same
    // file that put and value use. Getting a key without a file prints nothing and exits with a
    // failure.
    const std::string script = R"(#!/bin/sh
echo "$*" >> ")" + root.path() +
                               R"(/calls.log"
f=")" + root.path() + R"(/keys/$2.$3"
case "$1" in
  get) [ -f "$f" ] && cat "$f" ;;
  set) printf '%s\n' "$4" > "$f" ;;
  *) exit 1 ;;
esac
)";
    root.write("bin/gsettings", script);
    ::chmod((root / "bin/gsettings").c_str(), 0755);
    setGsettingsProgram(u"C:\\bin\\gsettings");  // the system root is drive C:
  }
  ~GsettingsStandIn() { setGsettingsProgram(u"gsettings"); }
  void put(const std::string& schema, const std::string& key, const std::string& value) {
    root.write("keys/" + schema + "." + key, value + "\n");
  }
  // Both put and the script end a value with a newline, which is taken off here so that tests
  // compare the bare text, including the quotes gsettings puts around strings.
  std::string value(const std::string& schema, const std::string& key) {
    std::string v = root.read("keys/" + schema + "." + key);
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  }
  tvqtest::SysRoot root;
};

int32_t readDesktopFlag(uint32_t action) {
  // Starts at -1, which is neither on nor off, so a call that succeeds without writing its answer
  // is noticed.
  int32_t value = -1;
  EXPECT_TRUE(desktopEffectsCall(action, 0, &value, 0)) << std::hex << action;
  return value;
}

TEST(DesktopEffectsTest, AnimationsAreGnomesOneSwitch) {
  GsettingsStandIn gnome;
  ASSERT_TRUE(gnomeSettingsPresent());
  EXPECT_EQ(readDesktopFlag(win32::SPI_GETMENUANIMATION_), 1);
  // This action carries its new value in the pointer argument itself, so a null pointer means off.
  // Font smoothing below takes its value from the second argument instead.
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_SETMENUANIMATION_, 0, nullptr, 0));
  EXPECT_EQ(gnome.value("org.gnome.desktop.interface", "enable-animations"), "false");
  // The tooltip flag was never set itself. It reads 0 because it shares the one GNOME switch that
  // the menu call has just turned off.
  EXPECT_EQ(readDesktopFlag(win32::SPI_GETTOOLTIPANIMATION_), 0);
  AnimationInfo info;
  info.minAnimate = 1;
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_SETANIMATION_, sizeof info, &info, 0));
  EXPECT_EQ(gnome.value("org.gnome.desktop.interface", "enable-animations"), "true");
}

TEST(DesktopEffectsTest, FontSmoothingComesBackAsItWas) {
  GsettingsStandIn gnome;
  EXPECT_EQ(readDesktopFlag(win32::SPI_GETFONTSMOOTHING_), 1);
  // Turning smoothing off overwrites 'rgba' with 'none', so the earlier kind can no longer be read
  // from the setting. Turning it on again must still bring back 'rgba', which means it was
  // remembered on the way.
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_SETFONTSMOOTHING_, 0, nullptr, 0));
  EXPECT_EQ(gnome.value("org.gnome.desktop.interface", "font-antialiasing"), "'none'");
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_SETFONTSMOOTHING_, 1, nullptr, 0));
  EXPECT_EQ(gnome.value("org.gnome.desktop.interface", "font-antialiasing"), "'rgba'");
}

TEST(DesktopEffectsTest, TheWallpaperIsTheBackgroundPictureAsAWindowsPath) {
  GsettingsStandIn gnome;
  char16_t path[260] = {};
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_GETDESKWALLPAPER_, 260, path, 0));
  EXPECT_EQ(std::u16string(path), u"C:\\Users\\me\\sea side.png");
  char16_t none[] = u"";
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_SETDESKWALLPAPER_, 0, none, 0));
  EXPECT_EQ(gnome.value("org.gnome.desktop.background", "picture-uri"), "''");
  // The apostrophe is stored as %27 because the whole value stands in single quotes. The drive
  // letter becomes the system root's folder and the backslashes become slashes.
  char16_t back[] = u"C:\\Users\\me\\it's.png";
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_SETDESKWALLPAPER_, 0, back, 0));
  EXPECT_EQ(gnome.value("org.gnome.desktop.background", "picture-uri"),
            "'file://" + gnome.root.path() + "/Users/me/it%27s.png'");
  // A broken escape in the desktop's value is kept as text rather than ending the process.
  gnome.put("org.gnome.desktop.background", "picture-uri", "'file://" + gnome.root.path() + "/Users/me/a%zz.png'");
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_GETDESKWALLPAPER_, 260, path, 0));
  EXPECT_EQ(std::u16string(path), u"C:\\Users\\me\\a%zz.png");
}

TEST(DesktopEffectsTest, EffectsGnomeLacksAndADesktopWithoutGnomeUseTheOwnRecord) {
  GsettingsStandIn gnome;
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_SETDROPSHADOW_, 0, nullptr, 0));
  EXPECT_EQ(readDesktopFlag(win32::SPI_GETDROPSHADOW_), 0);
  int32_t own = -1;
  systemParametersInfo(win32::SPI_GETDROPSHADOW_, 0, &own, 0);
  EXPECT_EQ(own, 0) << "the window system's record";
  ASSERT_TRUE(desktopEffectsCall(win32::SPI_SETDROPSHADOW_, 0, reinterpret_cast<void*>(uintptr_t{1}), 0));
  setGsettingsProgram(u"");
  EXPECT_FALSE(gnomeSettingsPresent());
  EXPECT_EQ(readDesktopFlag(win32::SPI_GETMENUANIMATION_), 1) << "the own record, untouched by GNOME's switch";
}

}  // namespace
}  // namespace pal
