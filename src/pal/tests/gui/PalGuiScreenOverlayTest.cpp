// The X11 screen overlay's image stamps on a private Xvfb at the two kinds of screen it meets: a
// TrueColor one and an 8-bit palette one, read back through the desktop capture's palette.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pal/desktop/PalDisplay.h"
#include "pal/desktop/PalX11TestWindow.h"
#include "pal/gui/PalGuiScreenOverlay.h"
#include "pal/tests/gui/PalGuiXvfb.h"

namespace pal {
namespace {

// 0x00RRGGBB of one screen pixel, whatever the screen's format.
uint32_t screenPixel(desktop::Display& display, int32_t x, int32_t y) {
  const desktop::PixelFormat format = display.format();
  uint32_t raw = 0;
  EXPECT_TRUE(display.capture({x, y, x + 1, y + 1}, reinterpret_cast<uint8_t*>(&raw), 4));
  if (format.hasPalette) return format.palette[raw & 0xFF];
  return raw & 0xFFFFFF;
}

class PalGuiScreenOverlayTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PalGuiScreenOverlayTest, AStampedImageLeavesTheScreenUnderItsBlackPixels) {
  x11test::PrivateXvfb server(GetParam());
  if (!x11test::PrivateXvfb::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  ASSERT_FALSE(server.display().empty()) << "no Xvfb came up";
  auto window = desktop::X11TestWindow::open(server.display().c_str(), {0, 0, 320, 240});
  ASSERT_TRUE(window);
  auto display = desktop::openX11Display(server.display().c_str());
  ASSERT_TRUE(display);
  auto overlay = openX11ScreenOverlay(server.display(), nullptr);
  ASSERT_TRUE(overlay) << "the overlay opens on this screen";
  const OverlayImage image{2, 2, {0xF7FD00, 0x000000, 0x000000, 0x0000FF}};
  ASSERT_TRUE(overlay->stampImage(image, {{10, 20}, {40, 50}}));
  struct Case {
    int32_t x, y;
    uint32_t rgb;
  };
  for (const Case& c : {Case{10, 20, 0xF7FD00}, Case{11, 20, 0xFFFFFF}, Case{10, 21, 0xFFFFFF}, Case{11, 21, 0x0000FF},
                        Case{40, 50, 0xF7FD00}, Case{41, 51, 0x0000FF}, Case{12, 22, 0xFFFFFF}})
    EXPECT_EQ(screenPixel(*display, c.x, c.y), c.rgb) << c.x << "," << c.y << " on " << GetParam();
  EXPECT_FALSE(overlay->stampImage(OverlayImage{2, 2, {1, 2, 3}}, {{0, 0}})) << "pixels that do not fill the size";
}

INSTANTIATE_TEST_SUITE_P(Depths, PalGuiScreenOverlayTest, ::testing::Values("320x240x24", "320x240x8"));

}  // namespace
}  // namespace pal
