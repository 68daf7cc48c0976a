/*
 * Checks systemParametersInfo by writing settings and reading them back: on/off effects, the
 * animation record and the wallpaper path. The settings outlive a single call and are shared by
 * the tests, so each test puts back what it changed. readFlag and writeFlag hide the two ways in
 * which an effect's value is passed.
 */
#include "pal/gui/PalGuiSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"

namespace pal {
namespace {

int32_t readFlag(uint32_t get) {
  // -1 is neither off nor on, so a call that reports success without writing a value is noticed.
  int32_t value = -1;
  EXPECT_TRUE(systemParametersInfo(get, 0, &value, 0)) << std::hex << get;
  return value;
}

// Some settings take the value in uiParam, others in the pointer argument itself, where 1 is a
// number dressed as a pointer and not an address. Switching on therefore passes (1, null) by
// number and (0, 1) otherwise; switching off passes 0 and null both ways.
void writeFlag(uint32_t set, bool byNumber, bool on) {
  void* asPointer = on ? reinterpret_cast<void*>(uintptr_t{1}) : nullptr;
  EXPECT_TRUE(systemParametersInfo(set, byNumber && on ? 1 : 0, byNumber ? nullptr : asPointer, 0)) << std::hex << set;
}

TEST(GuiSettingsTest, EachEffectReadsBackWhatWasWritten) {
  const struct {
    uint32_t get;
    uint32_t set;
    bool byNumber;  // the value travels in uiParam
    int32_t initially;
  } effects[] = {
      {win32::SPI_GETDROPSHADOW_, win32::SPI_SETDROPSHADOW_, false, 1},
      {win32::SPI_GETSELECTIONFADE_, win32::SPI_SETSELECTIONFADE_, false, 1},
      {win32::SPI_GETTOOLTIPANIMATION_, win32::SPI_SETTOOLTIPANIMATION_, false, 1},
      {win32::SPI_GETCURSORSHADOW_, win32::SPI_SETCURSORSHADOW_, false, 1},
      {win32::SPI_GETCOMBOBOXANIMATION_, win32::SPI_SETCOMBOBOXANIMATION_, false, 1},
      {win32::SPI_GETLISTBOXSMOOTHSCROLLING_, win32::SPI_SETLISTBOXSMOOTHSCROLLING_, false, 1},
      {win32::SPI_GETMENUANIMATION_, win32::SPI_SETMENUANIMATION_, false, 1},
      {win32::SPI_GETMENUFADE_, win32::SPI_SETMENUFADE_, false, 1},
      {win32::SPI_GETKEYBOARDCUES_, win32::SPI_SETKEYBOARDCUES_, false, 0},
      {win32::SPI_GETDRAGFULLWINDOWS_, win32::SPI_SETDRAGFULLWINDOWS_, true, 1},
      {win32::SPI_GETFONTSMOOTHING_, win32::SPI_SETFONTSMOOTHING_, true, 1},
  };
  for (const auto& e : effects) {
    EXPECT_EQ(readFlag(e.get), e.initially) << std::hex << e.get;
    writeFlag(e.set, e.byNumber, !e.initially);
    EXPECT_EQ(readFlag(e.get), !e.initially) << std::hex << e.get;
    // Catches two settings that share one store: with this one flipped, each of the others must
    // still have its starting value.
    for (const auto& other : effects) {
      if (&other != &e) {
        EXPECT_EQ(readFlag(other.get), other.initially) << "only its own setting changes";
      }
    }
    // Put back before the next row, whose checks expect the starting values everywhere.
    writeFlag(e.set, e.byNumber, e.initially);
    EXPECT_EQ(readFlag(e.get), e.initially);
  }
  // A read needs somewhere to put its answer, so a null pointer is refused. The error is read at
  // once, before another call can replace it.
  EXPECT_FALSE(systemParametersInfo(win32::SPI_GETDROPSHADOW_, 0, nullptr, 0));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_PARAMETER_);
  int32_t value = 0;
  EXPECT_FALSE(systemParametersInfo(0x1FFF, 0, &value, 0)) << "an unknown action";
}

TEST(GuiSettingsTest, TheAnimationRecordAndTheWallpaperPath) {
  AnimationInfo info;
  ASSERT_TRUE(systemParametersInfo(win32::SPI_GETANIMATION_, sizeof info, &info, 0));
  EXPECT_EQ(info.minAnimate, 1);
  info.minAnimate = 0;
  ASSERT_TRUE(systemParametersInfo(win32::SPI_SETANIMATION_, sizeof info, &info, 0));
  AnimationInfo read;
  ASSERT_TRUE(systemParametersInfo(win32::SPI_GETANIMATION_, sizeof read, &read, 0));
  EXPECT_EQ(read.minAnimate, 0);
  // The record and the argument both say 12, so they agree with each other and it is the size
  // itself that is refused.
  read.size = 12;
  EXPECT_FALSE(systemParametersInfo(win32::SPI_GETANIMATION_, 12, &read, 0)) << "a record of another size";
  info.minAnimate = 1;
  systemParametersInfo(win32::SPI_SETANIMATION_, sizeof info, &info, 0);

  // Filled beforehand, so a call that leaves the buffer untouched does not pass for an empty path.
  char16_t path[win32::kMaxPath_] = u"junk";
  ASSERT_TRUE(systemParametersInfo(win32::SPI_GETDESKWALLPAPER_, win32::kMaxPath_, path, 0));
  EXPECT_EQ(std::u16string(path), u"") << "no wallpaper at first";
  // 300 characters are more than a path buffer holds, so the stored path has to be cut.
  std::u16string longPath(300, u'w');
  ASSERT_TRUE(systemParametersInfo(win32::SPI_SETDESKWALLPAPER_, 0, longPath.data(), 0));
  ASSERT_TRUE(systemParametersInfo(win32::SPI_GETDESKWALLPAPER_, win32::kMaxPath_, path, 0));
  EXPECT_EQ(std::u16string(path).size(), win32::kMaxPath_ - 1) << "259 characters are kept";
  // Room for three characters and the closing zero.
  char16_t small[4];
  ASSERT_TRUE(systemParametersInfo(win32::SPI_GETDESKWALLPAPER_, 4, small, 0));
  EXPECT_EQ(std::u16string(small), u"www") << "cut to the buffer, ended by a zero";
  // A null path clears the wallpaper, which also restores the state the test began with.
  ASSERT_TRUE(systemParametersInfo(win32::SPI_SETDESKWALLPAPER_, 0, nullptr, 0));
  ASSERT_TRUE(systemParametersInfo(win32::SPI_GETDESKWALLPAPER_, win32::kMaxPath_, path, 0));
  EXPECT_EQ(std::u16string(path), u"");
}

}  // namespace
}  // namespace pal
