// The capture thread on a private Xvfb: text drawn into a window arrives as tile packets that
// decode, with the viewer's codecs, to exactly the pixels on the screen (mode 0 is lossless over
// the standard palette, which holds black and white).
#include <gtest/gtest.h>

#include "capture/image/ZTColorInfo.h"
#include "capture/image/ZTPlatformUtils.h"
#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalX11TestWindow.h"
#include "screenshare/tests/host/CaptureHarness.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 200;

class CScreenCaptureX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!capturetest::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
    server_ = std::make_unique<capturetest::XvfbServer>("320x200x24");
    ASSERT_FALSE(server_->display().empty()) << "no Xvfb came up";
    display_ = pal::desktop::openX11Display(server_->display().c_str());
    ASSERT_TRUE(display_);
    ZTPlatformUtils::setDisplay(display_);
    window_ = pal::desktop::X11TestWindow::open(server_->display().c_str(), {20, 30, 260, 150});
    ASSERT_TRUE(window_);
    screen_ = ztCodecImage(kWidth, kHeight, 8, nullptr);
  }
  void TearDown() override {
    thread_.reset();
    window_.reset();
    ZTPlatformUtils::setDisplay(nullptr);
    display_.reset();
    server_.reset();
  }
  // Runs rounds until one publishes, and paints its tiles into the viewer's screen.
  void receiveRound() {
    const size_t before = net_.sends({7, 15}).size();
    for (int i = 0; i < 4 && net_.sends({7, 15}).size() == before; ++i) {
      bool finished = false;
      ASSERT_EQ(thread_->round(finished).getCode(), ZTError::eNoError);
    }
    const auto all = capturehost::epochs(net_, 7, before);
    ASSERT_EQ(all.size(), 1u);
    for (const auto& packet : all[0].added) {
      if (packet[0] == 201) {
        ASSERT_TRUE(capturehost::decodeTile(packet, 0, *screen_));
      }
    }
  }
  // The viewer's screen through the standard palette against the X server's pixels.
  int32_t differences() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    EXPECT_TRUE(display_->capture({0, 0, kWidth, kHeight}, pixels.data(), kWidth * 4));
    const auto palette = ZTColorInfo::create256ColorPalette();
    int32_t different = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint32_t real = 0;
        std::memcpy(&real, &pixels[(static_cast<size_t>(y) * kWidth + x) * 4], 4);
        const uint32_t shown = palette->colorTable[screen_->getScanLine(y)[x]];
        different += (real & 0xFFFFFF) != (shown & 0xFFFFFF) ? 1 : 0;
      }
    }
    return different;
  }

  std::unique_ptr<capturetest::XvfbServer> server_;
  std::shared_ptr<pal::desktop::Display> display_;
  std::unique_ptr<pal::desktop::X11TestWindow> window_;
  channeltest::FakeNet net_;
  std::shared_ptr<capturehost::StoreSession> session_ = std::make_shared<capturehost::StoreSession>(net_);
  capturehost::Owner owner_;
  std::unique_ptr<CScreenCaptureThread> thread_;
  std::shared_ptr<ZTImage> screen_;
};

TEST_F(CScreenCaptureX11Test, TextInAWindowArrivesAsTilesThatDecodeToTheScreensPixels) {
  ASSERT_TRUE(window_->drawText(10, 20, "Hello, screen sharing"));
  thread_ = std::make_unique<CScreenCaptureThread>(&owner_, 0, true, 15, 16, 1024);
  ASSERT_EQ(thread_->init(session_, u"Software/tvq-tests/capture-x11").getCode(), ZTError::eNoError);
  thread_->setCaptureLocalCursor(false);
  thread_->setCaptureRect({0, 0, kWidth, kHeight});
  receiveRound();
  EXPECT_EQ(differences(), 0);
  int32_t ink = 0;
  for (int32_t x = 30; x < 270; ++x) ink += screen_->getScanLine(45)[x] == 0 ? 1 : 0;
  EXPECT_GT(ink, 0) << "the text's black pixels inside the white window";
  ASSERT_TRUE(window_->drawText(10, 60, "a second line of text 0123456789"));
  receiveRound();
  EXPECT_EQ(differences(), 0) << "the changed tiles follow";
}

}  // namespace
