// Real capture on a private Xvfb at depths 8, 16 and 24: what XFillRectangle draws comes back as
// exactly its rectangle, the 8-bit palette is read from the colormap and the XFixes cursor
// becomes a depth-32 shape block.
#include <gtest/gtest.h>

#include "capture/cursor/ZTCursorCapture.h"
#include "capture/image/ZTPlatformUtils.h"
#include "capture/screen/ZTScreenWatcherGeneric.h"
#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalDisplayX11.h"
#include "runtime/core/ZTClock.h"

namespace {

struct DepthCase {
  const char* name;
  int32_t depth;
  int32_t bitsPerPixel;
  uint32_t pixel;
};

class ZTX11CaptureTest : public ::testing::TestWithParam<DepthCase> {
 protected:
  void SetUp() override {
    if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    server_ = std::make_unique<capturetest::XvfbServer>("640x480x" + std::to_string(GetParam().depth));
    ASSERT_FALSE(server_->display().empty()) << "no Xvfb came up";
    display_ = pal::desktop::openX11Display(server_->display().c_str());
    painter_ = pal::desktop::X11TestPainter::open(server_->display().c_str());
    ASSERT_TRUE(display_ && painter_);
    ZTPlatformUtils::setDisplay(display_);
  }
  void TearDown() override {
    ZTPlatformUtils::setDisplay(nullptr);
    painter_.reset();
    display_.reset();
    server_.reset();
  }

  std::unique_ptr<capturetest::XvfbServer> server_;
  std::shared_ptr<pal::desktop::Display> display_;
  std::unique_ptr<pal::desktop::X11TestPainter> painter_;
};

TEST_P(ZTX11CaptureTest, AFilledRectangleComesBackExactly) {
  EXPECT_EQ(display_->format().bitsPerPixel, GetParam().bitsPerPixel);
  ZTScreenWatcherGeneric watcher;
  watcher.setCaptureCursor(false);
  watcher.setIdleSleepInterval(1);
  ASSERT_FALSE(watcher.construct({}).isError());
  ZTScreenWatcherGeneric::DisplayOut display;
  ZTScreenWatcherGeneric::ChangeOut change;
  ZTScreenWatcherGeneric::CursorOut cursor;
  ASSERT_EQ(watcher.waitForChange(display, change, cursor).getCode(), ZTError::eNoError);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->rect, (ZTRect{0, 0, 640, 480}));
  EXPECT_EQ(display->bitsPerPixel, GetParam().bitsPerPixel);
  ASSERT_TRUE(painter_->fillRect({100, 50, 140, 70}, GetParam().pixel));
  ASSERT_EQ(watcher.waitForChange(display, change, cursor).getCode(), ZTError::eNoError);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->exactRect, (ZTRect{100, 50, 140, 70}));
  // The watcher drains the hints as it goes; a fill after its last round is reported to us.
  ASSERT_TRUE(painter_->fillRect({200, 150, 240, 170}, GetParam().pixel));
  bool hinted = false;
  for (int i = 0; i < 200 && !hinted; ++i) {
    std::vector<pal::desktop::Rect> hints;
    display_->takeDamage(hints);
    for (const auto& h : hints) hinted = hinted || (h.left <= 200 && h.top <= 150 && h.right >= 240 && h.bottom >= 170);
    if (!hinted) ZTSleep(10);
  }
  EXPECT_TRUE(hinted) << "XDamage reports the filled area";
}

TEST_P(ZTX11CaptureTest, TheCursorBecomesADepth32Block) {
  ASSERT_TRUE(painter_->defineTestCursor());
  ASSERT_TRUE(painter_->movePointer(50, 60));
  ZTCursorCaptureWin32 capture;
  capture.setCaptureRect({0, 0, 640, 480});
  std::shared_ptr<ZTCursorInfoWin32> record;
  ASSERT_FALSE(capture.capture(record).isError());
  ASSERT_TRUE(record && record->shape);
  EXPECT_EQ(record->x, 50);
  EXPECT_EQ(record->y, 60);
  const uint8_t* h = record->shape->data();
  EXPECT_EQ((std::vector<int>{h[0], h[1], h[2], h[3], h[4]}), (std::vector<int>{16, 16, 7, 7, 32}));
  EXPECT_EQ(record->shape->size(), 5u + 16 * 4 + 16 * 64 + 12);
}

INSTANTIATE_TEST_SUITE_P(Depths, ZTX11CaptureTest,
                         ::testing::Values(DepthCase{"Depth8", 8, 8, 1}, DepthCase{"Depth16", 16, 16, 0xF800},
                                           DepthCase{"Depth24", 24, 32, 0xFF0000}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

TEST(ZTX11PaletteTest, EightBitPaletteComesFromTheColormap) {
  if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  capturetest::XvfbServer server("320x240x8");
  ASSERT_FALSE(server.display().empty());
  auto display = pal::desktop::openX11Display(server.display().c_str());
  auto painter = pal::desktop::X11TestPainter::open(server.display().c_str());
  ASSERT_TRUE(display && painter);
  const int32_t pixel = painter->allocColor(0x123456);
  ASSERT_GE(pixel, 0);
  const pal::desktop::PixelFormat f = display->format();
  ASSERT_TRUE(f.hasPalette);
  EXPECT_EQ(f.palette[static_cast<size_t>(pixel)], 0x123456u);
  ZTPlatformUtils::setDisplay(display);
  std::shared_ptr<ZTColorInfo> info;
  ZTColorInfoWin32::create(info);
  info->initializeFromDisplay();
  auto palette = ZTPlatformUtils::createSystemPalette();
  ZTPlatformUtils::setDisplay(nullptr);
  EXPECT_EQ(info->colorTable[static_cast<size_t>(pixel)], 0x123456u);
  ASSERT_TRUE(palette);
  ASSERT_EQ(palette->entries.size(), 256u);
  EXPECT_EQ(palette->entries[static_cast<size_t>(pixel)], 0x123456u);
  EXPECT_TRUE(palette->noCollapse[0] && palette->noCollapse[255]);
}

// The screen saver is X's other desktop: its coming and going each need one selection.
TEST(ZTX11DesktopTest, ScreenSaverTakesInputAsAnotherDesktop) {
  if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
  capturetest::XvfbServer server("320x240x24");
  ASSERT_FALSE(server.display().empty());
  auto display = pal::desktop::openX11Display(server.display().c_str());
  auto painter = pal::desktop::X11TestPainter::open(server.display().c_str());
  ASSERT_TRUE(display && painter);
  EXPECT_TRUE(display->inputDesktopSelected());
  for (bool saver : {true, false}) {
    ASSERT_TRUE(painter->setScreenSaver(saver));
    EXPECT_FALSE(display->inputDesktopSelected()) << saver;
    display->selectInputDesktop();
    EXPECT_TRUE(display->inputDesktopSelected()) << saver;
  }
}

}  // namespace
