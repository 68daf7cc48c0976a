// The window forms of the shared stamp and the transparent window, and the engine's part in
// erasing a participant's annotations. Windows are the process's own message windows.
#include <gtest/gtest.h>

#include <memory>

#include "capture/annotation/ZTAnnotationTool.h"
#include "capture/annotation/ZTStampToolWin32.h"
#include "capture/image/ZTPlatformUtils.h"
#include "pal/desktop/PalDisplayFake.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"

namespace {

pal::Rect rectOf(uint64_t window) {
  pal::Rect r;
  EXPECT_TRUE(pal::getWindowRect(window, r));
  return r;
}

TEST(ZTStampToolWin32Test, StampingMovesTheMarkerAndShowsIt) {
  ZTStampToolWin32 stamp;
  EXPECT_EQ(stamp.show(true).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(stamp.moveTo({1, 1}).getCode(), ZTError::eNotInitialized);
  ASSERT_FALSE(stamp.init().isError());
  ASSERT_TRUE(stamp.window());
  EXPECT_FALSE(pal::isWindowVisible(stamp.window()));
  EXPECT_NE(pal::windowExStyle(stamp.window()) & pal::win32::WS_EX_TOPMOST_, 0u);
  stamp.setOwner(5, 0x0000FF, true);
  ASSERT_FALSE(stamp.drawPoint({100, 50}).isError());
  EXPECT_TRUE(pal::isWindowVisible(stamp.window()));
  EXPECT_EQ(rectOf(stamp.window()), (pal::Rect{67, 35, 67 + ZTStampToolWin32::kWidth, 35 + ZTStampToolWin32::kHeight}));
  stamp.drawLine({100, 50}, {300, 300});
  EXPECT_EQ(rectOf(stamp.window()).left, 67) << "a stroke leaves the stamp where it was put";
  EXPECT_EQ(stamp.getOwner(), 5u);
  EXPECT_EQ(stamp.getColor(), 0x0000FFu);
}

TEST(ZTAnnotationEngineTest, ErasingHidesTheStampOnlyForItsOwner) {
  ZTAnnotationEngine engine;
  engine.eraseAnnotations(3);  // no stamp yet: nothing to do
  ASSERT_FALSE(engine.init(nullptr, nullptr).isError());
  auto* stamp = dynamic_cast<ZTStampToolWin32*>(engine.stamp().get());
  ASSERT_TRUE(stamp && stamp->window()) << "init makes the shared window stamp";
  stamp->show(true);
  engine.eraseAnnotations(3);
  EXPECT_TRUE(pal::isWindowVisible(stamp->window())) << "a never-used stamp belongs to nobody";
  stamp->setOwner(3, 0x3232C8, false);
  engine.eraseAnnotations(4);
  EXPECT_TRUE(pal::isWindowVisible(stamp->window()));
  engine.eraseAnnotations(3);
  EXPECT_FALSE(pal::isWindowVisible(stamp->window()));
  ASSERT_FALSE(engine.init(nullptr, nullptr).isError());
  EXPECT_EQ(engine.stamp().get(), stamp) << "a second init keeps the stamp";
}

TEST(ZTTransparentWindowTest, InitCoversTheVirtualScreenAtItsDepth) {
  auto display = std::make_shared<pal::desktop::FakeDisplay>(640, 480, 8);
  display->setMonitors({{0, 0, 320, 480}, {320, 0, 640, 480}}, 1);
  ZTPlatformUtils::setDisplay(display);
  ZTTransparentWindow transparent;
  ASSERT_FALSE(transparent.init().isError());
  ZTPlatformUtils::setDisplay(nullptr);
  const uint64_t window = transparent.window();
  ASSERT_TRUE(window);
  EXPECT_EQ(rectOf(window), (pal::Rect{0, 0, 640, 480}));
  EXPECT_NE(pal::windowExStyle(window) & pal::win32::WS_EX_TRANSPARENT_, 0u) << "clicks pass through";
  transparent.show(true);
  EXPECT_FALSE(pal::isWindowVisible(window)) << "the screen's 8 bits keep it hidden";
  transparent.setDisplayBPP(16);
  transparent.show(true);
  EXPECT_TRUE(pal::isWindowVisible(window));
}

}  // namespace
