/*
 * Tests the viewer side that turns tile packets into canvas pixels. Display settings size the
 * canvas and a compression mode picks the codec. Tiles are then decoded between beginEpoch and
 * endEpoch, and the end of the epoch reports one dirty rectangle. The same object passes cursor
 * updates to the canvas, frames to the thumbnails and monitor rectangles to the transform layer.
 * The canvas is a recording one, so the tests can read both its pixels and its updates.
 */
#include "screenshare/viewer/CViewDecompressor.h"

#include <gtest/gtest.h>

#include <thread>

#include "codecs/smpc/ZTImageDecompressorSMPC.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemReader.h"
#include "screenshare/tests/viewer/ViewerTestSupport.h"
#include "capture/thumbnail/ZTScreenThumbnailCache.h"
#include "screenshare/viewer/HandleDisplayChangeContainer.h"
#include "screenshare/viewer/ZTTransformLayer.h"

using viewertest::RecordingCanvas;

class ViewDecompressorTest : public ::testing::Test {
 protected:
  void showDisplay(int32_t w, int32_t h) {
    ZTDisplaySettings settings;
    settings.rect = {0, 0, w, h};
    settings.displayRects = {{0, 0, w, h}};
    ASSERT_FALSE(decompressor.handleDisplaySettings(&settings).isError());
  }
  // Encodes a one-colour tile, decodes it into the canvas and notes what should be there. The
  // expectation comes from a reference decode of the same bytes and not from the colour, so any
  // change made by the encoding does not count as an error.
  ZTResult decode(const ZTRect& rect, uint32_t colour) {
    const ZTMemBlock bytes = viewertest::mpcTile(viewertest::solidTile(rect.width(), rect.height(), colour));
    ZTMemReader reader(&bytes);
    // Noted before the tile is decoded, so a failing tile is listed too. expectTilesOnCanvas
    // therefore suits tests in which every decode succeeded and no tile was painted over by a
    // later one.
    expected.push_back({rect, viewertest::referenceDecode(bytes, rect.width(), rect.height())});
    return decompressor.decodeTile(rect, reader);
  }
  // Every decoded tile's pixels stand where its rectangle puts them on the canvas.
  void expectTilesOnCanvas() {
    for (const auto& [rect, tile] : expected)
      for (int32_t y = 0; y < rect.height(); ++y)
        for (int32_t x = 0; x < rect.width(); ++x)
          ASSERT_EQ(canvas.pixel(rect.left + x, rect.top + y), viewertest::pixelOf(*tile, x, y)) << x << "," << y;
  }
  std::vector<std::pair<ZTRect, std::shared_ptr<ZTImage>>> expected;

  // The decompressor keeps pointers to the lock and the canvas, so both are declared before it and
  // outlive it.
  ZTMutex lock{u"CViewPlugin"};
  RecordingCanvas canvas;
  CViewDecompressor decompressor{&lock, &canvas};
};

TEST_F(ViewDecompressorTest, ModesChooseTheirCodecAndAnUnknownModeKeepsTheOneInUse) {
  // The mode reads 3 from the start although no codec exists yet. One is created when a mode is
  // set explicitly.
  EXPECT_EQ(decompressor.compressionMode(), 3);
  EXPECT_EQ(decompressor.codec(), nullptr);
  for (int32_t mode : {0, 1}) {
    ASSERT_FALSE(decompressor.setCompressionMode(mode).isError());
    EXPECT_NE(dynamic_cast<ZTImageDecompressorMPC*>(decompressor.codec().get()), nullptr) << mode;
  }
  ASSERT_FALSE(decompressor.setCompressionMode(3).isError());
  const auto smpc = decompressor.codec();
  EXPECT_NE(dynamic_cast<ZTImageDecompressorSMPC*>(smpc.get()), nullptr);
  // Comparing the codec pointer shows that a refused mode does not even rebuild the codec. Tiles
  // still in that format can go on being decoded.
  for (int32_t mode : {2, -1, 4}) {
    EXPECT_EQ(decompressor.setCompressionMode(mode).getCode(), ZTError::eBadFormat) << mode;
    EXPECT_EQ(decompressor.codec(), smpc) << "the previous codec stays in use";
  }
}

TEST_F(ViewDecompressorTest, TwoTilesOfAnEpochGiveOneUnionUpdateWithTheirPixels) {
  showDisplay(200, 100);
  ASSERT_FALSE(decompressor.setCompressionMode(1).isError());
  decompressor.beginEpoch();
  ASSERT_FALSE(decode({0, 0, 64, 64}, 0x00102030).isError());
  ASSERT_FALSE(decode({64, 0, 128, 64}, 0x00A0B0C0).isError());
  ASSERT_FALSE(decompressor.endEpoch().isError());
  ASSERT_EQ(canvas.updates.size(), 1u);
  // The tiles cover 0 to 64 and 64 to 128 horizontally, so their union is 128 wide and the canvas
  // is told once for both.
  EXPECT_EQ(canvas.updates[0], (ZTRect{0, 0, 128, 64}));
  expectTilesOnCanvas();
  // The two colours must differ on the canvas, or a uniform picture could satisfy the pixel check.
  EXPECT_NE(canvas.pixel(1, 1), canvas.pixel(65, 1));

  decompressor.beginEpoch();
  ASSERT_FALSE(decompressor.endEpoch().isError());
  EXPECT_EQ(canvas.updates.size(), 1u) << "an epoch without tiles updates nothing";
}

TEST_F(ViewDecompressorTest, TileFailuresAreReportedAndMarkNothingDirty) {
  ASSERT_FALSE(decompressor.setCompressionMode(1).isError());
  decompressor.beginEpoch();
  // A codec alone is not enough: the canvas image comes with the first display settings.
  EXPECT_EQ(decode({0, 0, 64, 64}, 1).getCode(), ZTError::eNotInitialized) << "no canvas image yet";
  showDisplay(100, 64);
  // The canvas is 100 wide and the tile's right edge is 128. It is refused as a whole and not cut
  // to fit.
  EXPECT_TRUE(decode({64, 0, 128, 64}, 1).isError()) << "a rectangle leaving the canvas is not bound";
  // The length is given explicitly because the literal begins with zero bytes, where a string
  // length would stop.
  const ZTMemBlock garbage(reinterpret_cast<const uint8_t*>("\x00\x00\x00\x09zz"), 6);
  ZTMemReader reader(&garbage);
  EXPECT_TRUE(decompressor.decodeTile({0, 0, 64, 64}, reader).isError());
  // Three failures in one epoch leave the dirty rectangle empty, so endEpoch succeeds without an
  // update and the canvas is not repainted for tiles that never arrived.
  EXPECT_TRUE(decompressor.dirtyRect().isEmpty());
  ASSERT_FALSE(decompressor.endEpoch().isError());
  EXPECT_TRUE(canvas.updates.empty());
}

TEST_F(ViewDecompressorTest, DisplayChangeResizesTheCanvasAndKeepsTheSettings) {
  showDisplay(320, 200);
  ASSERT_EQ(canvas.image->getWidth(), 320);
  ZTDisplaySettings settings;
  settings.rect = {0, 0, 1024, 768};
  settings.bitsPerPixel = 16;
  settings.colorInfo = std::make_shared<ZTColorInfo>(16, 0xF800, 0x7E0, 0x1F, 0);
  settings.displayRects = {{0, 0, 512, 768}, {512, 0, 1024, 768}};
  // The second settings replace the first completely: size, depth and monitor rectangles. A null
  // pointer is refused with ePreconditionFailed.
  ASSERT_FALSE(decompressor.handleDisplaySettings(&settings).isError());
  EXPECT_EQ(canvas.image->getSize(), (ZTSize{1024, 768}));
  EXPECT_EQ(decompressor.bitsPerPixel(), 16);
  EXPECT_EQ(decompressor.displayRects(), settings.displayRects);
  EXPECT_EQ(decompressor.handleDisplaySettings(nullptr).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(ViewDecompressorTest, CompressionSettingsNeedACodecAndReachIt) {
  ZTContainer options;
  options.setInt32(u"compressionQuality", 40);
  options.setBool(u"useSubsampling", true);
  // Without a codec there is nothing to hold the settings, and the result is eNoMemory, unlike the
  // eNotInitialized of a missing canvas image. Callers thus have to set the mode first.
  EXPECT_EQ(decompressor.applyCompressionSettings(options).getCode(), ZTError::eNoMemory);
  ASSERT_FALSE(decompressor.setCompressionMode(1).isError());
  ASSERT_FALSE(decompressor.applyCompressionSettings(options).isError());
  auto* mpc = dynamic_cast<ZTImageDecompressorMPC*>(decompressor.codec().get());
  ASSERT_NE(mpc, nullptr);
  EXPECT_EQ(mpc->engine().compressionQuality(), 40);
}

TEST_F(ViewDecompressorTest, CursorUpdatesGoToTheCanvasUnderTheLayerLock) {
  struct LockChecking : RecordingCanvas {
    ZTMutex* lock = nullptr;
    bool heldByUs = false;
    ZTResult handleCursorPosition(const ViewCursorUpdate& u) override {
      // The lock is tried from a second thread, since a try by the thread that already holds it
      // would not show whether others are kept out. eNo means that the lock is taken. If the try
      // succeeds, the lock is given back at once so that the test cannot block itself.
      std::thread other([&] {
        const ZTResultCode code = lock->tryLock();
        heldByUs = code == ZTStatus::eNo;
        if (code == ZTStatus::eYes) lock->unlock();
      });
      other.join();
      return RecordingCanvas::handleCursorPosition(u);
    }
  } checking;
  checking.lock = &lock;
  // A decompressor of its own, because the fixture's one is tied to the plain recording canvas.
  // Both share the same lock.
  CViewDecompressor withLock(&lock, &checking);
  ASSERT_FALSE(withLock.putCursor({-5, 7, 1, nullptr}).isError());
  ASSERT_EQ(checking.cursors.size(), 1u);
  EXPECT_EQ(checking.cursors[0].x, -5);
  EXPECT_EQ(checking.cursors[0].flags, 1);
  EXPECT_TRUE(checking.heldByUs) << "another thread cannot take the layer lock meanwhile";
}

TEST_F(ViewDecompressorTest, TheThumbnailsGetAFramePerEpochWithTilesWhileTheyAreActive) {
  auto thumbnails = std::make_shared<ZTScreenThumbnailCache>();
  // From here on the thumbnails get the screen size with the display settings and a frame at the
  // end of an epoch that decoded tiles. Frames are numbered from 0, so after two of them the last
  // epoch is 1 and the count is 2.
  decompressor.setFrameObserver(thumbnails);
  showDisplay(200, 100);
  EXPECT_EQ(thumbnails->getImageSize().width, 192) << "told the screen's size: a 200-wide screen fits 192";
  ASSERT_FALSE(decompressor.setCompressionMode(1).isError());
  decompressor.beginEpoch();
  ASSERT_FALSE(decompressor.endEpoch().isError());
  EXPECT_EQ(thumbnails->getCount(), 0u) << "an epoch without tiles gives no frame";
  for (int32_t frame = 0; frame < 2; ++frame) {
    decompressor.beginEpoch();
    ASSERT_FALSE(decode({0, 0, 64, 64}, 0x00102030).isError());
    ASSERT_FALSE(decompressor.endEpoch().isError());
    EXPECT_EQ(thumbnails->getLastEpoch(), frame);
  }
  EXPECT_EQ(decompressor.frameCount(), 2);
  // The epoch still ends without error, but no frame is made or counted.
  ASSERT_FALSE(thumbnails->setIsActive(false).isError());
  decompressor.beginEpoch();
  ASSERT_FALSE(decode({0, 0, 64, 64}, 0x00405060).isError());
  ASSERT_FALSE(decompressor.endEpoch().isError());
  EXPECT_EQ(decompressor.frameCount(), 2) << "inactive thumbnails want no frames";
  // Drops the test's own reference. The decompressor has to cope with an observer that no longer
  // exists and still finish the epoch.
  thumbnails.reset();
  decompressor.beginEpoch();
  ASSERT_FALSE(decode({0, 0, 64, 64}, 0x00708090).isError());
  EXPECT_FALSE(decompressor.endEpoch().isError()) << "thumbnails gone: the epoch ends as without them";
}

TEST_F(ViewDecompressorTest, FocusRectanglesReachTheTransformLayerOnlyWhileInUse) {
  auto transform = std::make_shared<ZTTransformLayer>(std::make_shared<ZTMutex>(u"CViewPlugin"), 32);
  auto monitors = [&] { return transform->updatedFocusRects().size(); };
  ZTDisplaySettings settings;
  settings.rect = {0, 0, 400, 200};
  settings.displayRects = {{0, 0, 200, 200}, {200, 0, 400, 200}};
  decompressor.setTransformLayer(transform);
  // The flags alone send nothing, as no monitors are known yet. The rectangles follow with the
  // first display settings.
  decompressor.setFocusRectFlags(true, true);
  EXPECT_EQ(monitors(), 0u) << "nothing before the first display settings";
  ASSERT_FALSE(decompressor.handleDisplaySettings(&settings).isError());
  EXPECT_EQ(monitors(), 2u) << "the display settings carry the rectangles";
  EXPECT_TRUE(transform->useFocusRect());
  EXPECT_TRUE(transform->constrainScrolling());
  // Switching both flags off also releases the transform layer, so the third monitor added below
  // does not reach it and it stays at two. That is why the layer has to be set again before the
  // flags are switched back on.
  decompressor.setFocusRectFlags(false, false);
  settings.displayRects.push_back({0, 200, 400, 300});
  settings.rect = {0, 0, 400, 300};
  ASSERT_FALSE(decompressor.handleDisplaySettings(&settings).isError());
  EXPECT_EQ(monitors(), 2u) << "switched off, the transform layer is let go";
  decompressor.setTransformLayer(transform);
  // The decompressor remembered the three monitors while the layer was detached and passes them on
  // right away, without waiting for new display settings.
  decompressor.setFocusRectFlags(true, false);
  EXPECT_EQ(monitors(), 3u) << "switched on with monitors known: at once";
}

TEST(HandleDisplayChangeContainerTest, MembersRoundTripAndAMissingOrMistypedOneReadsZero) {
  HandleDisplayChangeContainer change;
  EXPECT_EQ(change.getDisplaySizeX(), 0);
  ASSERT_FALSE(change.setDisplayBPP(16).isError());
  ASSERT_FALSE(change.setDisplaySizeX(1024).isError());
  ASSERT_FALSE(change.setDisplaySizeY(768).isError());
  EXPECT_EQ((std::vector<int32_t>{change.getDisplayBPP(), change.getDisplaySizeX(), change.getDisplaySizeY()}),
            (std::vector<int32_t>{16, 1024, 768}));
  // Overwrites the member with another type under the same name. The getter then returns 0 and
  // does not convert true to 1, so a reader cannot tell a mistyped member from an absent one.
  ASSERT_FALSE(change.setBool(u"DisplaySizeY", true).isError());
  EXPECT_EQ(change.getDisplaySizeY(), 0);
}
