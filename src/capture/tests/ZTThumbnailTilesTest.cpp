#include <gtest/gtest.h>

#include "capture/cpu/ZTProcessorUsageMonitor.h"
#include "capture/image/ZTImageUtils.h"
#include "capture/image/ZTPlatformUtils.h"
#include "capture/screen/ZTDisplayInfo.h"
#include "capture/thumbnail/ZTScreenThumbnailCache.h"
#include "capture/tiles/ZTTiledImageEx.h"
#include "pal/desktop/PalDisplayFake.h"

namespace {

TEST(ZTThumbnailCacheTest, AutomaticSizeUsesTheHalfImage) {
  ZTScreenThumbnailCache cache;
  ASSERT_FALSE(cache.setSourceSize(1920, 1080).isError());
  EXPECT_EQ(cache.getThumbnailSize(), (ZTSize{192, 108}));
  ASSERT_TRUE(cache.isHalfMode());
  EXPECT_EQ(cache.getHalfImage()->getSize(), (ZTSize{960, 540}));
}

TEST(ZTThumbnailCacheTest, FixedSizeLetterBoxes) {
  ZTScreenThumbnailCache cache;
  cache.setSourceSize(1600, 1200);
  ASSERT_FALSE(cache.setThumbnailSize({200, 200}, 0x00123456).isError());
  EXPECT_EQ(cache.getThumbnailSize(), (ZTSize{200, 149}));
  EXPECT_EQ(cache.getImageSize(), (ZTSize{200, 200}));
  auto source = ZTImageUtils::createImage({1600, 1200}, 32);
  std::memset(source->getBits(), 0xFF, source->getDataSize());
  ASSERT_FALSE(cache.createThumbnail(1, source, {0, 0, 1600, 1200}).isError());
  int32_t epoch = 1;
  auto thumb = cache.getThumbnail(epoch);
  ASSERT_TRUE(thumb);
  uint32_t margin, inside;
  std::memcpy(&margin, thumb->getPixelAddress(100, 24), 4);
  std::memcpy(&inside, thumb->getPixelAddress(100, 25), 4);
  EXPECT_EQ(margin, 0x00123456u);
  EXPECT_EQ(inside & 0xFFFFFF, 0xFFFFFFu);
}

TEST(ZTThumbnailCacheTest, EvictionAndEpochLookup) {
  ZTScreenThumbnailCache cache;
  cache.setSourceSize(64, 48);
  cache.setMaxThumbnailCount(2);
  auto source = ZTImageUtils::createImage({64, 48}, 32);
  std::memset(source->getBits(), 0, source->getDataSize());
  EXPECT_EQ(cache.getLastEpoch(), -1);
  for (int32_t e : {10, 20, 30}) ASSERT_FALSE(cache.createThumbnail(e, source, {0, 0, 64, 48}).isError());
  EXPECT_EQ(cache.getEvictions(), 1);
  int32_t epoch = 25;
  EXPECT_TRUE(cache.getThumbnail(epoch));
  EXPECT_EQ(epoch, 20);
  epoch = 5;
  EXPECT_FALSE(cache.getThumbnail(epoch));
}

TEST(ZTTiledImageTest, RowMajorTilesOfAChange) {
  ZTTiledImageEx tiles(96, 64);
  auto info = std::make_shared<ZTDisplayInfo>();
  info->rect = {0, 0, 1024, 768};
  info->colorInfo = std::make_shared<ZTColorInfo>();
  info->colorInfo->initialize(32);
  ASSERT_FALSE(tiles.setDisplayInfo(info).isError());
  auto screen = ZTImageUtils::createImage({1024, 768}, 32);
  auto change = std::make_shared<ZTScreenChangeInfo>();
  change->addImage(screen, ZTPoint{0, 0});
  change->addRect({100, 10, 200, 70});
  change->addRect({150, 20, 190, 60});
  ASSERT_FALSE(tiles.beginTiling(change, false).isError());
  std::vector<ZTPoint> seen;
  ZTPoint at;
  std::shared_ptr<ZTImage> image;
  ZTRect rect;
  while (!tiles.getNextTile(at, image, rect).isError()) {
    seen.push_back(at);
    EXPECT_EQ(image->getBits(), screen->getPixelAddress(rect.left, rect.top)) << "a covered tile is a view";
  }
  EXPECT_EQ(seen, (std::vector<ZTPoint>{{1, 0}, {2, 0}, {1, 1}, {2, 1}}));
}

TEST(ZTTiledImageTest, UncoveredTileFailsAndEmptyRegionEnds) {
  ZTTiledImageEx tiles(96, 64);
  auto info = std::make_shared<ZTDisplayInfo>();
  info->rect = {0, 0, 1000, 200};
  info->colorInfo = std::make_shared<ZTColorInfo>();
  info->colorInfo->initialize(32);
  tiles.setDisplayInfo(info);
  auto change = std::make_shared<ZTScreenChangeInfo>();
  auto piece = ZTImageUtils::createImage({40, 64}, 32);
  change->addImage(piece, ZTPoint{960, 0});
  EXPECT_EQ(tiles.beginTiling(change, false).getCode(), ZTError::eEnd);
  change->addRect({900, 0, 1000, 64});
  ASSERT_FALSE(tiles.beginTiling(change, false).isError());
  ZTPoint at;
  std::shared_ptr<ZTImage> image;
  ZTRect rect;
  EXPECT_EQ(tiles.getNextTile(at, image, rect).getCode(), ZTError::eUnexpected);
  ZTResult last = tiles.getNextTile(at, image, rect);
  ASSERT_FALSE(last.isError());
  EXPECT_EQ(rect, (ZTRect{960, 0, 1000, 64}));
  EXPECT_EQ(image->getWidth(), 40);
}

TEST(ZTDisplayInfoTest, PrimaryMonitorComesFirst) {
  auto fake = std::make_shared<pal::desktop::FakeDisplay>(300, 100, 32);
  fake->setMonitors({{0, 0, 100, 100}, {100, 0, 200, 100}, {200, 0, 300, 100}}, 2);
  ZTPlatformUtils::setDisplay(fake);
  ZTDisplayInfo info;
  info.refresh();
  ZTPlatformUtils::setDisplay(nullptr);
  ASSERT_EQ(info.monitors.size(), 3u);
  EXPECT_EQ(info.monitors[0].left, 200);
  EXPECT_EQ(info.monitors[2].left, 0);
  EXPECT_EQ(info.rect, (ZTRect{0, 0, 300, 100}));
}

TEST(ZTProcessorUsageMonitorTest, SleepAdjustment) {
  struct Case {
    int32_t sleep;
    double usage;
    int32_t next;
  } cases[] = {{20, 0.5, 25}, {20, 0.1, 10}, {20, 0.05, 0}, {0, 0.9, 10}, {20, 0.3, 20}};
  for (const auto& c : cases) {
    EXPECT_EQ(ZTProcessorUsageMonitor::nextSleep(c.sleep, c.usage, 0.4, 0.25), c.next) << c.sleep << " " << c.usage;
  }
}

// The logical palette keeps the reserved halves at both ends collapsible; its size falls back to
// the depth's colour count when the display states none.
TEST(ZTPlatformUtilsTest, SystemPaletteMarksAllButTheReservedEnds) {
  struct Case {
    int32_t size, reserved;
    size_t entries, firstKept, endKept;
  };
  for (const Case& c : {Case{256, 0, 256, 0, 256}, Case{256, 20, 256, 10, 246}, Case{0, 20, 256, 10, 246},
                        Case{16, 4, 16, 2, 14}}) {
    auto fake = std::make_shared<pal::desktop::FakeDisplay>(8, 8, 8);
    fake->setPaletteLayout(c.size, c.reserved);
    ZTPlatformUtils::setDisplay(fake);
    auto palette = ZTPlatformUtils::createSystemPalette();
    ZTPlatformUtils::setDisplay(nullptr);
    ASSERT_TRUE(palette) << c.size << "/" << c.reserved;
    ASSERT_EQ(palette->entries.size(), c.entries);
    ASSERT_EQ(palette->noCollapse.size(), c.entries);
    EXPECT_EQ(palette->entries[c.entries - 1], (c.entries - 1) * 0x010101u);
    for (size_t i = 0; i < c.entries; ++i) {
      EXPECT_EQ(palette->noCollapse[i], i >= c.firstKept && i < c.endKept) << c.size << "/" << c.reserved << " #" << i;
    }
  }
  ZTPlatformUtils::setDisplay(std::make_shared<pal::desktop::FakeDisplay>(8, 8, 32));
  EXPECT_FALSE(ZTPlatformUtils::createSystemPalette());
  ZTPlatformUtils::setDisplay(nullptr);
  EXPECT_FALSE(ZTPlatformUtils::createSystemPalette());
}

}  // namespace
