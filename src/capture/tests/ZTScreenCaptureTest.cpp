#include <gtest/gtest.h>

#include <cstring>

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

uint32_t pixelAt(const ZTImage& image, int32_t x, int32_t y) {
  uint32_t v = 0;
  std::memcpy(&v, image.getPixelAddress(x, y), 4);
  return v;
}

std::shared_ptr<ZTImage> filledImage(ZTSize size, uint32_t value) {
  auto image = ZTImageUtils::createImage(size, 32);
  for (int32_t y = 0; y < size.height; ++y) {
    for (int32_t x = 0; x < size.width; ++x) std::memcpy(image->getPixelAddress(x, y), &value, 4);
  }
  return image;
}

constexpr uint32_t kDesktop = 0x00102030, kLayered = 0x00E0D0C0, kUntouched = 0x00777777;

// The desktop carries a translucent window everywhere; the capture rectangle starts at (8, 2), so
// the regions (capture coordinates) sit at a different desktop position than their numbers say.
class ZTScreenRegionTest : public ZTScreenCaptureTest {
 protected:
  std::shared_ptr<ClockedScreen> layeredDesktop() {
    useDisplay(64, 32, 32);
    display_->fillRect({0, 0, 64, 32}, kDesktop);
    display_->fillLayeredRect({0, 0, 64, 32}, kLayered);
    display_->fillRect({8, 2, 9, 3}, kDesktop + 1);  // the capture's top-left pixel
    return ready({8, 2, 64, 32});
  }
  const ZTRect opaqueArea_{4, 4, 20, 20};
  const ZTRect transparentArea_{30, 4, 50, 20};
};

TEST_F(ZTScreenRegionTest, RegionsClipAndChooseTheLayer) {
  struct Case {
    const char* name;
    bool opaque, transparent;
    uint32_t inOpaque, inTransparent, outside;
  };
  const Case cases[] = {
      {"both", true, true, kDesktop, kLayered, kUntouched},
      {"opaque only", true, false, kDesktop, kUntouched, kUntouched},
      {"transparent only", false, true, kUntouched, kLayered, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = layeredDesktop();
    screen->setCaptureRegions(c.opaque ? std::make_shared<ZTRegion>(opaqueArea_) : nullptr,
                              c.transparent ? std::make_shared<ZTRegion>(transparentArea_) : nullptr);
    std::shared_ptr<ZTImage> image = filledImage({56, 30}, kUntouched);
    const ZTImage* given = image.get();
    ASSERT_FALSE(screen->getRectangle({0, 0, 56, 30}, image).isError());
    ASSERT_EQ(image.get(), given);
    for (ZTPoint p : {ZTPoint{4, 4}, ZTPoint{19, 19}, ZTPoint{10, 12}}) {
      EXPECT_EQ(pixelAt(*image, p.x, p.y), c.inOpaque);
    }
    for (ZTPoint p : {ZTPoint{30, 4}, ZTPoint{49, 19}}) EXPECT_EQ(pixelAt(*image, p.x, p.y), c.inTransparent);
    for (ZTPoint p : {ZTPoint{0, 0}, ZTPoint{3, 4}, ZTPoint{20, 19}, ZTPoint{25, 10}, ZTPoint{50, 4}, ZTPoint{40, 20},
                      ZTPoint{55, 29}}) {
      EXPECT_EQ(pixelAt(*image, p.x, p.y), c.outside) << p.x << "," << p.y;
    }
  }
}

TEST_F(ZTScreenRegionTest, WithoutRegionsTheTransparencySwitchChoosesTheLayer) {
  auto screen = layeredDesktop();
  std::shared_ptr<ZTImage> image;
  ASSERT_FALSE(screen->getRectangle({0, 0, 56, 30}, image).isError());
  EXPECT_EQ(pixelAt(*image, 0, 0), kDesktop + 1);
  EXPECT_EQ(pixelAt(*image, 30, 10), kDesktop);
  screen->setCaptureTransparency(true);
  ASSERT_FALSE(screen->getRectangle({0, 0, 56, 30}, image).isError());
  EXPECT_EQ(pixelAt(*image, 30, 10), kLayered);
  screen->setCaptureRegion(std::make_shared<ZTRegion>(opaqueArea_));
  image = filledImage({56, 30}, kUntouched);
  ASSERT_FALSE(screen->getRectangle({0, 0, 56, 30}, image).isError());
  EXPECT_EQ(pixelAt(*image, 4, 4), kLayered);
  EXPECT_EQ(pixelAt(*image, 30, 10), kUntouched);
}

TEST_F(ZTScreenRegionTest, PartialRectanglesMapTheRegionsFromCaptureCoordinates) {
  auto screen = layeredDesktop();
  screen->setCaptureRegions(std::make_shared<ZTRegion>(opaqueArea_), std::make_shared<ZTRegion>(transparentArea_));
  // Capture (16, 2) lands at image (0, 0): image x = capture x - 16.
  std::shared_ptr<ZTImage> image = filledImage({30, 20}, kUntouched);
  ASSERT_FALSE(screen->getRectangle({16, 2, 46, 22}, image).isError());
  EXPECT_EQ(pixelAt(*image, 3, 2), kDesktop);      // capture (19, 4)
  EXPECT_EQ(pixelAt(*image, 4, 2), kUntouched);    // capture (20, 4)
  EXPECT_EQ(pixelAt(*image, 14, 2), kLayered);     // capture (30, 4)
  EXPECT_EQ(pixelAt(*image, 13, 2), kUntouched);   // capture (29, 4)
  EXPECT_EQ(pixelAt(*image, 14, 1), kUntouched);   // capture (30, 3)
  EXPECT_EQ(pixelAt(*image, 29, 17), kLayered);    // capture (45, 19)
  EXPECT_EQ(pixelAt(*image, 29, 18), kUntouched);  // capture (45, 20)
}

TEST_F(ZTScreenRegionTest, ScanLinesHonourBothRegions) {
  auto screen = layeredDesktop();
  screen->setCaptureRegions(std::make_shared<ZTRegion>(opaqueArea_), std::make_shared<ZTRegion>(transparentArea_));
  std::shared_ptr<ZTImage> line;
  ASSERT_FALSE(screen->createRowImage(line).isError());
  ASSERT_FALSE(screen->fillScanLine(line.get(), 10).isError());
  EXPECT_EQ(pixelAt(*line, 4, 0), kDesktop);
  EXPECT_EQ(pixelAt(*line, 19, 0), kDesktop);
  EXPECT_EQ(pixelAt(*line, 30, 0), kLayered);
  EXPECT_EQ(pixelAt(*line, 49, 0), kLayered);
  std::shared_ptr<ZTImage> column;
  ASSERT_FALSE(screen->createColumnImage(column).isError());
  ASSERT_FALSE(screen->fillColumn(column.get(), 35).isError());
  EXPECT_EQ(pixelAt(*column, 0, 4), kLayered);
  EXPECT_EQ(pixelAt(*column, 0, 19), kLayered);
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
