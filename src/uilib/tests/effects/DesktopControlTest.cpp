#include "uilib/effects/CDesktopControl.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/registry/ZTClearEntry.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqSysRoot.h"
#include "uilib/effects/DesktopPreferences.h"

namespace {

using namespace pal::win32;
using uilib::CDesktopControl;
using uilib::DesktopPreferences;
namespace Effect = uilib::DisplayEffect;

// The user's settings as a desktop keeps them; actions in `failing` fail.
struct EffectsFakeSettings {
  // By GET action; every effect starts switched on.
  std::map<uint32_t, int32_t> values{{SPI_GETDROPSHADOW_, 1},        {SPI_GETSELECTIONFADE_, 1},
                                     {SPI_GETTOOLTIPANIMATION_, 1},  {SPI_GETCURSORSHADOW_, 1},
                                     {SPI_GETCOMBOBOXANIMATION_, 1}, {SPI_GETLISTBOXSMOOTHSCROLLING_, 1},
                                     {SPI_GETMENUANIMATION_, 1},     {SPI_GETANIMATION_, 1},
                                     {SPI_GETDRAGFULLWINDOWS_, 1},   {SPI_GETFONTSMOOTHING_, 1}};
  std::u16string wallpaper = u"C:\\Users\\me\\beach.png";
  std::set<uint32_t> failing;
  std::vector<uint32_t> writes;

  static uint32_t getOf(uint32_t set) {
    switch (set) {
      case SPI_SETDESKWALLPAPER_: return SPI_GETDESKWALLPAPER_;
      case SPI_SETDRAGFULLWINDOWS_: return SPI_GETDRAGFULLWINDOWS_;
      default: return set - 1;
    }
  }
  bool call(uint32_t action, uint32_t uiParam, void* pv) {
    if (failing.count(action)) return false;
    if (action == SPI_GETDESKWALLPAPER_) {
      std::u16string cut = wallpaper.substr(0, uiParam - 1);
      std::copy(cut.begin(), cut.end(), static_cast<char16_t*>(pv));
      static_cast<char16_t*>(pv)[cut.size()] = u'\0';
      return true;
    }
    if (action == SPI_GETANIMATION_) {
      static_cast<pal::AnimationInfo*>(pv)->minAnimate = values[action];
      return true;
    }
    if (values.count(action)) {
      *static_cast<int32_t*>(pv) = values[action];
      return true;
    }
    writes.push_back(action);
    const uint32_t get = getOf(action);
    if (action == SPI_SETDESKWALLPAPER_)
      wallpaper = pv ? static_cast<const char16_t*>(pv) : u"";
    else if (action == SPI_SETANIMATION_)
      values[get] = static_cast<pal::AnimationInfo*>(pv)->minAnimate;
    else if (action == SPI_SETDRAGFULLWINDOWS_ || action == SPI_SETFONTSMOOTHING_)
      values[get] = static_cast<int32_t>(uiParam);
    else
      values[get] = pv != nullptr;
    return true;
  }
};

class DesktopControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDesktopControl::setSettingsCall(
        [this](uint32_t action, uint32_t uiParam, void* pv, uint32_t) { return fake.call(action, uiParam, pv); });
  }
  void TearDown() override {
    CDesktopControl::revertAll();
    CDesktopControl::setSettingsCall(nullptr);
  }
  std::vector<ZTString> backupValues() {
    ZTClearEntry entry(CDesktopControl::backupKeyPath(), 1, 0);
    std::vector<ZTString> names;
    entry.enumValueNames(names);
    return names;
  }
  bool allOn(uint32_t from, uint32_t to) {
    bool on = true;
    for (const auto& [action, value] : fake.values)
      if (action >= from && action <= to) on = on && value != 0;
    return on;
  }

  tvqtest::SysRoot root;
  EffectsFakeSettings fake;
};

TEST(DesktopPreferencesTest, PreferencesSelectTheirEffects) {
  const struct {
    uint32_t preferences;
    uint32_t mask;
  } table[] = {{0x002, 0x1FE}, {0x100, 0x1FE}, {0x001, 0x001}, {0x400, 0x400},
               {0x200, 0x200}, {0x601, 0x601}, {0x1800, 0},    {0, 0}};
  for (const auto& row : table)
    EXPECT_EQ(DesktopPreferences::effectMask(row.preferences), row.mask) << std::hex << row.preferences;
}

TEST_F(DesktopControlTest, NoPreferencesChangeNothing) {
  zttest::LogCaptureScope log;
  DesktopPreferences::applyHostPreferences(0);
  EXPECT_TRUE(fake.writes.empty());
  EXPECT_TRUE(log.capture->contains(u"DesktopPreferences::applyHostPreferences() - there are no preferences to apply"));
}

TEST_F(DesktopControlTest, DropShadowPreferenceSwitchesOffTheWholeEffectGroupAndRevertsIt) {
  {
    DesktopPreferences preferences;
    preferences.applyHostPreferences(0x002);
    EXPECT_EQ(CDesktopControl::saved().flags, 0x1FEu);
    for (const auto& [action, value] : fake.values) {
      const bool kept = action == SPI_GETDRAGFULLWINDOWS_ || action == SPI_GETFONTSMOOTHING_;
      EXPECT_EQ(value, kept ? 1 : 0) << std::hex << action;
    }
    EXPECT_EQ(fake.wallpaper, u"C:\\Users\\me\\beach.png");
    EXPECT_EQ(backupValues().size(), 8u) << "one value per effect of 0x1FE";
  }
  EXPECT_TRUE(allOn(0, 0xFFFF)) << "the destructor restores every effect";
  EXPECT_EQ(CDesktopControl::saved().flags, 0u);
  EXPECT_TRUE(backupValues().empty());
  ZTClearEntry parent(u"Software/Orvane/Tessaly Ondrel Customer", 1, 0);
  EXPECT_EQ(parent.subKeyExists(u"DisplayEffects").getCode(), ZTStatus::eNo);
}

TEST_F(DesktopControlTest, AnUnreadableEffectIsNeverTouched) {
  fake.failing = {SPI_GETDROPSHADOW_};
  EXPECT_TRUE(CDesktopControl::_disableDisplayEffects(0x1FE));
  EXPECT_EQ(CDesktopControl::saved().flags, 0x1FCu);
  CDesktopControl::revertAll();
  for (uint32_t action : fake.writes) EXPECT_NE(action, SPI_SETDROPSHADOW_);
}

TEST_F(DesktopControlTest, AFailedWriteIsLeftOutOfTheSavedSet) {
  fake.failing = {SPI_SETMENUANIMATION_};
  zttest::LogCaptureScope log;
  EXPECT_FALSE(CDesktopControl::_disableDisplayEffects(0x1FE));
  EXPECT_EQ(CDesktopControl::saved().flags, 0x17Eu);
  EXPECT_TRUE(log.capture->contains(u"SPI_SETMENUANIMATION failed!"));
}

TEST_F(DesktopControlTest, AWallpaperChosenDuringTheSessionIsKept) {
  CDesktopControl::_disableDisplayEffects(Effect::eDeskWallpaper | Effect::eFontSmoothing);
  EXPECT_EQ(fake.wallpaper, u"");
  fake.wallpaper = u"C:\\Users\\me\\mountain.png";
  zttest::LogCaptureScope log;
  CDesktopControl::revertAll();
  EXPECT_TRUE(log.capture->contains(u"Skipping flag CDesktopControl::eDeskWallpaper"));
  EXPECT_EQ(fake.wallpaper, u"C:\\Users\\me\\mountain.png");
  EXPECT_EQ(fake.values[SPI_GETFONTSMOOTHING_], 1);
}

TEST_F(DesktopControlTest, ASecondApplicationRevertsTheFirstBeforeSwitchingOff) {
  DesktopPreferences::applyHostPreferences(0x001);
  DesktopPreferences::applyHostPreferences(0x400);
  EXPECT_EQ(fake.wallpaper, u"C:\\Users\\me\\beach.png") << "the first switch-off was undone";
  EXPECT_EQ(fake.values[SPI_GETFONTSMOOTHING_], 0);
  EXPECT_EQ(CDesktopControl::saved().flags, uint32_t{Effect::eFontSmoothing});
  ASSERT_EQ(backupValues().size(), 1u);
  EXPECT_EQ(std::u16string(backupValues()[0].c_str()), u"FontSmoothing");
}

TEST_F(DesktopControlTest, TheBackupLeftByAnEndedProcessIsRestoredAtStartUp) {
  fake.values[SPI_GETANIMATION_] = 3;
  CDesktopControl::_disableDisplayEffects(Effect::eAll);
  EXPECT_EQ(fake.values[SPI_GETANIMATION_], 0);
  // The process ends without reverting; the next one starts with a fresh state.
  CDesktopControl::startUp();
  EXPECT_TRUE(allOn(0, 0xFFFF));
  EXPECT_EQ(fake.values[SPI_GETANIMATION_], 3);
  EXPECT_EQ(fake.wallpaper, u"C:\\Users\\me\\beach.png");
  EXPECT_TRUE(backupValues().empty());
  EXPECT_EQ(CDesktopControl::saved().flags, 0u);
}

}  // namespace
