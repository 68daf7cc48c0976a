#include <gtest/gtest.h>

#include "capture/screen/ZTDetectors.h"
#include "capture/screen/ZTScreen.h"
#include "capture/image/ZTImageUtils.h"
#include "capture/tests/CaptureTestSupport.h"

namespace {

// A screen whose retry loop runs on a manual clock.
class ClockedScreen : public ZTScreenWin32 {
 public:
  using ZTScreenWin32::ZTScreenWin32;
  uint64_t now = 1'000'000;
  std::vector<int32_t> pauses;

 protected:
  uint64_t nowMicros() override { return now; }
  void pause(int32_t ms) override {
    pauses.push_back(ms);
    now += static_cast<uint64_t>(ms) * 1000;
  }
};

class ZTScreenCaptureTest : public capturetest::FakeDisplayTest {
 protected:
  std::shared_ptr<ClockedScreen> ready(const ZTRect& requested) {
    auto screen = std::make_shared<ClockedScreen>(requested);
    std::shared_ptr<ZTDisplayInfo> info;
    EXPECT_FALSE(screen->refreshDisplayInfo(info).isError());
    return screen;
  }
};

TEST_F(ZTScreenCaptureTest, RequestOutsideTheDesktopGivesAnEmptyCaptureRect) {
  useDisplay(640, 480, 32);
  capturetest::LogLines log;
  auto screen = std::make_shared<ClockedScreen>(ZTRect{5000, 5000, 5100, 5100});
  std::shared_ptr<ZTDisplayInfo> info;
  ASSERT_FALSE(screen->refreshDisplayInfo(info).isError());
  EXPECT_TRUE(screen->getCaptureRect().isEmpty());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->rect.isEmpty());
  EXPECT_EQ(log.count(u"empty capture rect detected"), 1);
}

TEST_F(ZTScreenCaptureTest, MoveWithoutResizeIsNoDisplayChange) {
  useDisplay(640, 480, 32);
  auto screen = ready({0, 0, 100, 100});
  screen->setRequestedCaptureRect({10, 20, 110, 120});
  EXPECT_TRUE(screen->isDisplayChanged());
  std::shared_ptr<ZTDisplayInfo> info;
  ASSERT_FALSE(screen->refreshDisplayInfo(info).isError());
  EXPECT_FALSE(info);
  EXPECT_EQ(screen->getCaptureRect(), (ZTRect{10, 20, 110, 120}));
  EXPECT_FALSE(screen->isDisplayChanged());
  screen->setRequestedCaptureRect({10, 20, 120, 120});
  ASSERT_FALSE(screen->refreshDisplayInfo(info).isError());
  EXPECT_TRUE(info);
}

TEST_F(ZTScreenCaptureTest, ThreeFailedBlitsThenTheRecoveryLine) {
  useDisplay(64, 32, 32);
  auto screen = ready({});
  display_->fillRect({0, 0, 64, 32}, 0x00ABCDEF);
  display_->failCaptures(3);
  capturetest::LogLines log;
  std::shared_ptr<ZTImage> image;
  ASSERT_FALSE(screen->captureScreenT(5000, image).isError());
  EXPECT_EQ(screen->pauses, (std::vector<int32_t>{100, 100, 100}));
  EXPECT_EQ(log.count(u"capture failed [3] times before recovering"), 1);
  uint32_t v;
  std::memcpy(&v, image->getPixelAddress(63, 31), 4);
  EXPECT_EQ(v, 0x00ABCDEFu);
}

TEST_F(ZTScreenCaptureTest, FullCaptureGivesUpAfterItsBudget) {
  useDisplay(64, 32, 32);
  auto screen = ready({});
  display_->failCaptures(1000);
  std::shared_ptr<ZTImage> image;
  EXPECT_EQ(screen->captureScreenT(5000, image).getCode(), ZTError::eUnexpected);
  EXPECT_EQ(screen->pauses.size(), 50u);
  EXPECT_FALSE(image);
}

TEST_F(ZTScreenCaptureTest, WrongSizedCallerImageIsReplaced) {
  useDisplay(64, 32, 16);
  auto screen = ready({});
  auto wrong = ZTImageUtils::createImage({3, 3}, 16);
  std::shared_ptr<ZTImage> image = wrong;
  ASSERT_FALSE(screen->getRectangle({0, 0, 10, 5}, image).isError());
  EXPECT_NE(image, wrong);
  EXPECT_EQ(image->getSize(), (ZTSize{10, 5}));
  EXPECT_EQ(image->getBitsPerPixel(), 16);
}

TEST(ZTDetectorTest, BitReversedScanOrder) {
  auto visits = [](int32_t n) {
    const std::vector<int32_t> order = ZTDumbDetector::visitOrder(n);
    return order;
  };
  EXPECT_EQ(visits(16), (std::vector<int32_t>{8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0}));
  EXPECT_EQ(visits(8), (std::vector<int32_t>{4, 2, 6, 1, 5, 3, 7, 0}));
  EXPECT_EQ(visits(10), (std::vector<int32_t>{5, 2, 8, 1, 7, 4, 9, 0, 6, 3}));
}

TEST_F(ZTScreenCaptureTest, OnePixelChangeIsFoundEstimatedAndTrimmed) {
  useDisplay(1024, 768, 32);
  auto screen = ready({});
  std::shared_ptr<ZTImage> reference;
  ASSERT_FALSE(screen->captureScreenT(1000, reference).isError());
  ZTDumbDetector detector(32);
  ZTVerticalEstimator estimator;
  ZTPerfector perfector;
  ASSERT_FALSE(detector.initialize(screen, reference).isError());
  ASSERT_FALSE(estimator.initialize(screen, reference).isError());
  ASSERT_FALSE(perfector.initialize(screen, reference).isError());
  display_->setPixel(500, 300, 0x00FFFFFF);
  int32_t line = -1, first = -1, last = -1, rounds = 0;
  ZTResultCode code = ZTCaptureStatus::eNoChange;
  while (code == ZTCaptureStatus::eNoChange && rounds++ < 100) code = detector.detectChange(line, first, last).getCode();
  ASSERT_EQ(code, ZTCaptureStatus::eChange);
  EXPECT_EQ(line, 300);
  EXPECT_EQ(first, 500);
  EXPECT_EQ(last, 500);
  ZTRect estimated;
  ASSERT_EQ(estimator.estimate(line, first, last, estimated).getCode(), ZTCaptureStatus::eChange);
  EXPECT_EQ(estimated, (ZTRect{460, 280, 541, 321}));
  std::shared_ptr<ZTImage> update;
  ZTRect exact;
  ASSERT_EQ(perfector.doPerfect(estimated, update, exact).getCode(), ZTCaptureStatus::eChange);
  EXPECT_EQ(exact, (ZTRect{500, 300, 501, 301}));
  EXPECT_EQ(update->getSize(), (ZTSize{1, 1}));
}

TEST_F(ZTScreenCaptureTest, HotSpotsLearnOnlyShortChanges) {
  useDisplay(200, 400, 32);
  auto screen = ready({});
  std::shared_ptr<ZTImage> reference;
  ASSERT_FALSE(screen->captureScreenT(1000, reference).isError());
  ZTHotSpotDetector hot(5, 50, 20, 5, 60000);
  ASSERT_FALSE(hot.initialize(screen, reference).isError());
  hot.changeComplete({0, 100, 50, 151});
  EXPECT_TRUE(hot.spots().empty());
  hot.changeComplete({0, 200, 50, 204});
  ASSERT_EQ(hot.spots().size(), 1u);
  EXPECT_EQ(hot.spots()[0].rect.height(), 20);
  EXPECT_EQ(hot.spots()[0].rect.top, 192);
  display_->setPixel(10, hot.spots()[0].next, 0x00010203);
  int32_t line, first, last;
  EXPECT_EQ(hot.detectChange(line, first, last).getCode(), ZTCaptureStatus::eChange);
  EXPECT_EQ(first, 10);
}

}  // namespace
