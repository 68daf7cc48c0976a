// The transparent window's form. Windows are the process's own message windows.
#include <gtest/gtest.h>

#include <memory>

#include "capture/annotation/ZTAnnotationTool.h"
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
