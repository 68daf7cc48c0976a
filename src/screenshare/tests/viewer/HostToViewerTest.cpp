// The host's capture loop and the viewer's receiver over two real sessions joined to the loopback
// multicast stand-in (servers/mcast, its own process): the host captures a scripted display with
// its tile cache on, the viewer decodes into a canvas. A tile that returns to content sent earlier
// is published again by its old packet id, which the routing engine does not carry to the viewer a
// second time: the viewer's session must still hold it.
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/tests/CaptureTestSupport.h"
#include "pal/wait/PalWait.h"
#include "runtime/registry/ZTClearEntry.h"
#include "screenshare/host/CScreenCaptureThread.h"
#include "screenshare/tests/channels/ChannelsPeer.h"
#include "screenshare/tests/host/CaptureHarness.h"
#include "screenshare/tests/viewer/ViewerTestSupport.h"
#include "screenshare/viewer/CViewReceiver.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqTempFolder.h"

namespace {

class HostToViewerTest : public capturetest::FakeDisplayTest {
 protected:
  void SetUp() override {
    const std::string ready = folder_.file("server-ready");
    server_ = tvqtest::spawnProgram(TVQ_SCREENSHARE_MCAST_STANDIN,
                                    {"--port", "0", "--server-id", std::to_string(channelpeer::kServerId),
                                     "--session", std::to_string(channelpeer::kSession), "--ready-file", ready})
                  .pid;
    int64_t port = 0;
    ASSERT_TRUE(server_ > 0 && channelpeer::awaitValue(ready, port)) << "the multicast stand-in did not start";
    ZTResult r = channelpeer::join(static_cast<uint16_t>(port), hostSession_, hostId_);
    ASSERT_FALSE(r.isError()) << channelpeer::describe(r);
    r = channelpeer::join(static_cast<uint16_t>(port), viewerSession_, viewerId_);
    ASSERT_FALSE(r.isError()) << channelpeer::describe(r);
  }
  void TearDown() override {
    receiver_.terminate();
    thread_.reset();
    std::unique_ptr<ZTRegistryEntry>(ztNewClearEntry(registryPath_))->deleteKey();
    if (viewerSession_) viewerSession_->leave();
    if (hostSession_) hostSession_->leave();
    if (server_ > 0) {
      tvqtest::killProcess(server_);
      tvqtest::reapChild(server_);
    }
    capturetest::FakeDisplayTest::TearDown();
  }
  // Host first, so that its channel exists when the viewer subscribes.
  void start(int32_t width, int32_t height, bool watch = true) {
    useDisplay(width, height, 32);
    thread_ = std::make_unique<CScreenCaptureThread>(&owner_, 1, true, 15, 16, 1024);
    ASSERT_EQ(thread_->init(hostSession_, registryPath_).getCode(), ZTError::eNoError);
    ASSERT_EQ(thread_->setCaptureLocalCursor(false).getCode(), ZTError::eNoError);
    ASSERT_EQ(thread_->setCaptureRect({0, 0, width, height}).getCode(), ZTError::eNoError);
    if (watch) {
      ASSERT_EQ(receiver_.initialize(viewerSession_, hostId_).getCode(), ZTError::eNoError);
    }
  }
  // Rounds until one publishes an epoch (the first only applies the capture rectangle).
  bool publish() {
    const int32_t before = thread_->lastEpoch();
    for (int i = 0; i < 4 && thread_->lastEpoch() == before; ++i) {
      bool finished = false;
      if (thread_->round(finished).isError()) return false;
    }
    return thread_->lastEpoch() != before;
  }
  uint32_t shown(int32_t x, int32_t y) {
    ZTGuard<ZTMutex> guard(&lock_);
    return canvas_.image ? canvas_.pixel(x, y) : 0;
  }
  // The canvas pixel once it differs from `other`; `other` when it never does.
  uint32_t shownOtherThan(int32_t x, int32_t y, uint32_t other) {
    uint32_t now = other;
    tvqtest::eventually([&] { return (now = shown(x, y)) != other; });
    return now;
  }

  tvqtest::TempFolder folder_{"tvq-host-viewer"};
  int32_t server_ = -1;
  std::shared_ptr<comm::mcapi::IMSession> hostSession_, viewerSession_;
  int32_t hostId_ = 0, viewerId_ = 0;
  capturehost::Owner owner_;
  ZTString registryPath_ = ZTString::formatFromString(u"Software/tvq-tests/host-viewer-%u", pal::currentProcessId());
  std::unique_ptr<CScreenCaptureThread> thread_;
  ZTMutex lock_{u"CViewPlugin"};
  viewertest::RecordingCanvas canvas_;
  CViewDecompressor decompressor_{&lock_, &canvas_};
  CViewReceiver receiver_{&decompressor_, 15};
};

TEST_F(HostToViewerTest, ATileThatReturnsToEarlierContentShowsItAgainWithTheCacheOn) {
  start(192, 64);
  display_->fillRect({0, 0, 192, 64}, 0x00204060);
  ASSERT_TRUE(publish());
  const uint32_t a = shownOtherThan(40, 30, 0);
  ASSERT_NE(a, 0u) << "the first screen never showed";
  display_->fillRect({20, 20, 60, 50}, 0x00E0C000);
  ASSERT_TRUE(publish());
  const uint32_t b = shownOtherThan(40, 30, a);
  ASSERT_NE(b, a) << "the change never showed";
  display_->fillRect({20, 20, 60, 50}, 0x00204060);
  ASSERT_TRUE(publish());
  EXPECT_EQ(thread_->cacheHits(), 1) << "the tile's first packet was published again";
  EXPECT_EQ(shownOtherThan(40, 30, b), a) << "the change back to the first content never showed";
  // And forth once more: the second packet is held as well.
  display_->fillRect({20, 20, 60, 50}, 0x00E0C000);
  ASSERT_TRUE(publish());
  EXPECT_EQ(thread_->cacheHits(), 2);
  EXPECT_EQ(shownOtherThan(40, 30, a), b);
  EXPECT_EQ(shown(140, 30), a) << "the untouched tile";
}

// A viewer that subscribes only after the tile came back gets the packet from the server, which
// kept it while the host listed it as retired.
TEST_F(HostToViewerTest, AViewerThatComesAfterATileReturnedGetsThatTile) {
  start(192, 64, false);
  display_->fillRect({0, 0, 192, 64}, 0x00204060);
  ASSERT_TRUE(publish());
  display_->fillRect({20, 20, 60, 50}, 0x00E0C000);
  ASSERT_TRUE(publish());
  display_->fillRect({20, 20, 60, 50}, 0x00204060);
  ASSERT_TRUE(publish());
  ASSERT_EQ(thread_->cacheHits(), 1);
  ASSERT_EQ(receiver_.initialize(viewerSession_, hostId_).getCode(), ZTError::eNoError);
  const uint32_t a = shownOtherThan(40, 30, 0);
  EXPECT_NE(a, 0u) << "the late viewer never showed the screen";
  // The tiles of the late viewer's first epoch land one by one.
  EXPECT_EQ(shownOtherThan(140, 30, 0), a);
}

// Playback stopped and started again: the viewer's session let go of every packet at the
// unsubscription and must be given the screen's packets once more, though the host publishes
// nothing new. The viewer's routing engine still holds the host's current epoch and its packets;
// it has to hand them whole again rather than only what changes later.
TEST_F(HostToViewerTest, PlaybackStartedAgainShowsTheScreenAgain) {
  start(192, 64);
  display_->fillRect({0, 0, 192, 64}, 0x00204060);
  ASSERT_TRUE(publish());
  const uint32_t a = shownOtherThan(40, 30, 0);
  ASSERT_NE(a, 0u);
  ASSERT_EQ(receiver_.terminate().getCode(), ZTError::eNoError);
  {
    ZTGuard<ZTMutex> guard(&lock_);
    canvas_.image.reset();
  }
  ASSERT_EQ(receiver_.initialize(viewerSession_, hostId_).getCode(), ZTError::eNoError);
  EXPECT_EQ(shownOtherThan(40, 30, 0), a) << "the screen never showed again";
}

}  // namespace
