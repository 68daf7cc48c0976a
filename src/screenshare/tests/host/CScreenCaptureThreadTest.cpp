// The capture loop over a scripted display: what each round publishes on channel 15, the tile
// cache, compression modes, pause and the always-ask question. The loop's rounds run on the test
// thread, so the fake display is changed only between them.
#include "screenshare/host/CScreenCaptureThread.h"

#include <gtest/gtest.h>

#include "capture/tests/CaptureTestSupport.h"
#include "pal/wait/PalWait.h"
#include "runtime/registry/ZTClearEntry.h"
#include "screenshare/tests/host/CaptureHarness.h"

using capturehost::Epoch;

class CScreenCaptureThreadTest : public capturetest::FakeDisplayTest {
 protected:
  void start(int32_t width, int32_t height, int32_t bits, int32_t mode, bool cacheTiles = true) {
    useDisplay(width, height, bits);
    thread_ = std::make_unique<CScreenCaptureThread>(&owner_, mode, cacheTiles, 15, 16, 1024);
    owner_.thread = thread_.get();
    ASSERT_EQ(thread_->init(session_, registryPath_).getCode(), ZTError::eNoError);
    ASSERT_EQ(thread_->setCaptureLocalCursor(false).getCode(), ZTError::eNoError);
    ASSERT_EQ(thread_->setCaptureRect({0, 0, width, height}).getCode(), ZTError::eNoError);
  }
  // Rounds until one publishes (at most a few: the first only applies the capture rectangle).
  Epoch publishedRound() {
    const size_t before = net_.sends({7, 15}).size();
    for (int i = 0; i < 4 && net_.sends({7, 15}).size() == before; ++i) {
      bool finished = false;
      ZTResult r = thread_->round(finished);
      EXPECT_EQ(r.getCode(), ZTError::eNoError);
      if (r.isError()) break;
    }
    auto all = capturehost::epochs(net_, 7, before);
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Epoch{} : all.back();
  }
  void TearDown() override {
    thread_.reset();
    std::unique_ptr<ZTRegistryEntry>(ztNewClearEntry(registryPath_))->deleteKey();
    capturetest::FakeDisplayTest::TearDown();
  }

  channeltest::FakeNet net_;
  std::shared_ptr<capturehost::StoreSession> session_ = std::make_shared<capturehost::StoreSession>(net_);
  capturehost::Owner owner_;
  ZTString registryPath_ = ZTString::formatFromString(u"Software/tvq-tests/capture-%u", pal::currentProcessId());
  std::unique_ptr<CScreenCaptureThread> thread_;
};

TEST_F(CScreenCaptureThreadTest, TheFirstEpochCarriesTheDisplayEveryTileAndASubstantialReference) {
  start(200, 130, 32, 1);
  const Epoch first = publishedRound();
  ASSERT_EQ(first.count(200), 1);
  EXPECT_EQ(first.count(201), 9) << "3 x 3 tiles";
  ASSERT_EQ(first.count(205), 1);
  EXPECT_EQ(capturehost::be32(*first.first(205), 1), 0xFFFFFFFFu);
  const auto& info = *first.first(200);
  ASSERT_EQ(info.size(), 10u + 8 + 13 + 16) << "one monitor, 32-bit colour part";
  EXPECT_EQ(info[10 + 8 + 12], 32) << "mode 1 announces 32 bits";
  std::set<std::pair<int, int>> cells;
  for (const auto& p : first.added)
    if (p[0] == 201) cells.insert({p[1], p[2]});
  EXPECT_EQ(cells.size(), 9u);
  EXPECT_TRUE(cells.count({2, 2}));
  EXPECT_EQ(session_->interactions, std::vector<ZTString>{u"ScreenSharing"});
  EXPECT_EQ(thread_->lastEpoch(), 1);
}

TEST_F(CScreenCaptureThreadTest, AReturningTileIsRepublishedByIdAndNamesTheSubstantialEpoch) {
  start(192, 128, 32, 1);
  publishedRound();
  display_->fillRect({10, 10, 20, 20}, 0x00FF0000);
  const Epoch changed = publishedRound();
  EXPECT_EQ(changed.count(201), 1);
  EXPECT_EQ(changed.removed, 1u + 1) << "the old tile and the old epoch reference";
  ASSERT_EQ(changed.count(205), 1);
  EXPECT_EQ(capturehost::be32(*changed.first(205), 1), 0xFFFFFFFFu);
  const int32_t substantial = thread_->lastEpoch();
  const int32_t created = session_->created;
  display_->fillRect({10, 10, 20, 20}, 0);
  const Epoch back = publishedRound();
  EXPECT_EQ(back.count(201), 1) << "the first tile's packet again";
  EXPECT_EQ(session_->created, created + 1) << "only the new epoch reference was created";
  ASSERT_EQ(back.count(205), 1);
  EXPECT_EQ(capturehost::be32(*back.first(205), 1), static_cast<uint32_t>(substantial));
  EXPECT_EQ(thread_->cacheHits(), 1);
  display_->fillRect({10, 10, 20, 20}, 0x00FF0000);
  const Epoch again = publishedRound();
  EXPECT_EQ(again.count(201), 1);
  EXPECT_EQ(again.count(205), 0) << "one added packet that was a hit: no reference";
  EXPECT_EQ(session_->created, created + 1);
}

TEST_F(CScreenCaptureThreadTest, WithCacheTilesFalseAReturningTileIsCompressedAnew) {
  std::unique_ptr<ZTRegistryEntry>(ztNewClearEntry(registryPath_))->writeString(u"CacheTiles", u"false");
  capturetest::LogLines log;
  start(96, 64, 32, 1);
  EXPECT_EQ(log.count(u"CScreenCaptureThread -- Disabling tile caching"), 1);
  publishedRound();
  display_->fillRect({10, 10, 20, 20}, 0x00FF0000);
  publishedRound();
  const int32_t created = session_->created;
  display_->fillRect({10, 10, 20, 20}, 0);
  const Epoch back = publishedRound();
  EXPECT_EQ(back.count(201), 1);
  EXPECT_GE(session_->created, created + 1 + 1) << "a new tile packet besides the reference";
  EXPECT_EQ(thread_->cacheHits(), 0);
}

TEST_F(CScreenCaptureThreadTest, AnEightBitDisplayRunsModeZeroButAnnouncesTheRequestedMode) {
  start(96, 64, 8, 1);
  const Epoch first = publishedRound();
  EXPECT_EQ(thread_->effectiveMode(), 0);
  const auto& info = *first.first(200);
  ASSERT_EQ(info.size(), 10u + 8 + 13 + 1024);
  EXPECT_EQ(capturehost::be32(info, 10 + 8 + 0), 1u) << "current mode 1";
  EXPECT_EQ(info[10 + 8 + 12], 8);
  auto screen = ztCodecImage(96, 64, 8, nullptr);
  EXPECT_TRUE(capturehost::decodeTile(*first.first(201), 0, *screen));
}

// The SMPC coder takes only 32-bit tiles; a 16-bit display used to end the loop at its first tile.
TEST_F(CScreenCaptureThreadTest, ModeThreeOnASixteenBitDisplayCodesWidenedTiles) {
  start(96, 64, 16, 3);
  display_->fillRect({0, 0, 96, 64}, 0xF800);
  display_->fillRect({20, 20, 40, 40}, 0x001F);
  const Epoch first = publishedRound();
  ASSERT_EQ(first.count(201), 1);
  auto screen = ztCodecImage(96, 64, 32, nullptr);
  ASSERT_TRUE(capturehost::decodeTile(*first.first(201), 3, *screen));
  const auto pixel = [&](int x, int y) { return *reinterpret_cast<uint32_t*>(screen->getScanLine(y) + x * 4) & 0xFFFFFF; };
  EXPECT_GE(pixel(5, 5) >> 16, 0xF0u);
  EXPECT_EQ(pixel(5, 5) & 0xFFFF, 0u);
  EXPECT_GE(pixel(30, 30) & 0xFF, 0xF0u);
  EXPECT_EQ(pixel(30, 30) >> 8, 0u);
}

TEST_F(CScreenCaptureThreadTest, ModeTwoEndsTheLoopWithBadFormat) {
  capturetest::LogLines log;
  start(96, 64, 32, 1);
  publishedRound();
  ASSERT_EQ(thread_->setCompressionMode(2).getCode(), ZTError::eNoError);
  bool finished = false;
  EXPECT_EQ(thread_->round(finished).getCode(), ZTError::eBadFormat);
  EXPECT_EQ(log.count(u"CScreenCaptureThread ### UNKNOWN compressor [2] ###"), 1);
}

TEST_F(CScreenCaptureThreadTest, PausesCountAndAResumeWithoutAPauseFails) {
  start(96, 64, 32, 1);
  EXPECT_EQ(thread_->resumeScreenCapture().getCode(), ZTError::eSomeError);
  thread_->pauseScreenCapture();
  thread_->pauseScreenCapture();
  EXPECT_EQ(thread_->resumeScreenCapture().getCode(), ZTError::eNoError);
  EXPECT_TRUE(thread_->isPaused());
  bool finished = false;
  const size_t before = net_.sends({7, 15}).size();
  EXPECT_EQ(thread_->round(finished).getCode(), ZTError::eNoError);
  EXPECT_EQ(net_.sends({7, 15}).size(), before) << "a paused round sends nothing";
  EXPECT_EQ(thread_->resumeScreenCapture().getCode(), ZTError::eNoError);
  EXPECT_FALSE(thread_->isPaused());
  EXPECT_EQ(publishedRound().count(200), 1);
}

TEST_F(CScreenCaptureThreadTest, AlwaysAskSendsTilesOnlyWithAnAnswer) {
  start(96, 64, 32, 1);
  owner_.answerAtOnce = true;
  thread_->alwaysAskBeforeSendingScreenUpdates(true);
  const Epoch allowed = publishedRound();
  EXPECT_EQ(owner_.questions, 1);
  EXPECT_EQ(allowed.count(201), 1);
  owner_.intruder = true;
  display_->fillRect({10, 10, 20, 20}, 0x00FF0000);
  const size_t before = net_.sends({7, 15}).size();
  bool finished = false;
  EXPECT_EQ(thread_->round(finished).getCode(), ZTError::eNoError);
  EXPECT_EQ(net_.sends({7, 15}).size(), before) << "an intruder: nothing of the change is sent";
}

TEST_F(CScreenCaptureThreadTest, AlwaysAskWithoutAnAnswerSendsNothingAfterTheTimeOut) {
  start(96, 64, 32, 1);
  thread_->alwaysAskBeforeSendingScreenUpdates(true);
  bool finished = false;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(thread_->round(finished).getCode(), ZTError::eNoError);
  EXPECT_EQ(owner_.questions, 1);
  const auto all = capturehost::epochs(net_, 7);
  ASSERT_EQ(all.size(), 1u) << "the display information goes out";
  EXPECT_EQ(all[0].count(201), 0);
  EXPECT_EQ(all[0].count(200), 1);
}

TEST_F(CScreenCaptureThreadTest, RoundTripStampsTravelInParticipantOrderWithTheNextChange) {
  start(96, 64, 32, 1);
  publishedRound();
  thread_->recordRoundTripTime(9, 500);
  thread_->recordRoundTripTime(3, 0x0102030405060708ull);
  display_->fillRect({10, 10, 20, 20}, 0x00FF0000);
  const Epoch e = publishedRound();
  ASSERT_EQ(e.count(204), 1);
  const auto& p = *e.first(204);
  ASSERT_EQ(p.size(), 1u + 2 * 12);
  EXPECT_EQ(capturehost::be32(p, 1), 3u);
  EXPECT_EQ(capturehost::be32(p, 5), 0x01020304u);
  EXPECT_EQ(capturehost::be32(p, 13), 9u);
}

TEST_F(CScreenCaptureThreadTest, TerminateTearsDownTheChannelOnceAndFreesThePackets) {
  start(96, 64, 32, 1);
  publishedRound();
  EXPECT_GT(net_.packetCount(), 0u);
  EXPECT_EQ(thread_->terminate().getCode(), ZTError::eNoError);
  EXPECT_EQ(thread_->terminate().getCode(), ZTError::eNoError);
  EXPECT_EQ(net_.packetCount(), 0u);
  EXPECT_EQ(session_->destroyed.size(), 1u);
  bool finished = false;
  EXPECT_EQ(thread_->round(finished).getCode(), ZTError::ePreconditionFailed) << "no channel any more";
}

TEST_F(CScreenCaptureThreadTest, TheThreadRunsUntilTerminated) {
  start(96, 64, 32, 1);
  ASSERT_EQ(thread_->start().getCode(), ZTError::eNoError);
  EXPECT_EQ(thread_->terminate().getCode(), ZTError::eNoError);
  EXPECT_NE(thread_->isRunning().getCode(), ZTStatus::eYes);
}

// Columns travel as one byte: column 256 used to wrap onto column 0.
TEST_F(CScreenCaptureThreadTest, TilesPastColumn255AreNotSent) {
  start(257 * 96, 64, 32, 1);
  const Epoch first = publishedRound();
  EXPECT_EQ(first.count(201), 256);
  int32_t zero = 0;
  for (const auto& p : first.added) zero += p[0] == 201 && p[1] == 0 ? 1 : 0;
  EXPECT_EQ(zero, 1);
}
