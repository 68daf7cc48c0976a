#include <gtest/gtest.h>

#include <thread>

#include "capture/cloak/ZTCloakingDevice.h"
#include "capture/image/ZTImageUtils.h"
#include "capture/screen/ZTScreenWatcherGeneric.h"
#include "capture/tests/CaptureTestSupport.h"

namespace {

// Its tick count moves 10 ms each time it is read, as if every read followed an idle sleep.
class SteppedWatcher : public ZTScreenWatcherGeneric {
 public:
  mutable uint32_t tick = 1000;

 protected:
  uint32_t tickCount() const override { return tick += 10; }
};

class ZTScreenWatcherTest : public capturetest::FakeDisplayTest {
 protected:
  void start(int32_t w, int32_t h, int32_t bits) {
    useDisplay(w, h, bits);
    watcher_ = std::make_shared<SteppedWatcher>();
    watcher_->setIdleSleepInterval(0);
    ASSERT_FALSE(watcher_->construct({}).isError());
    ASSERT_EQ(wait().getCode(), ZTError::eNoError);
    ASSERT_TRUE(display_out_) << "the first wait reports the display";
    colors_ = display_out_->colorInfo;
  }
  ZTResult wait() { return watcher_->waitForChange(display_out_, change_, cursor_); }

  std::shared_ptr<SteppedWatcher> watcher_;
  ZTScreenWatcherGeneric::DisplayOut display_out_;
  ZTScreenWatcherGeneric::ChangeOut change_;
  ZTScreenWatcherGeneric::CursorOut cursor_;
  std::shared_ptr<ZTColorInfo> colors_;
};

TEST_F(ZTScreenWatcherTest, FirstWaitReportsTheDisplayThenChangesFollow) {
  start(320, 200, 32);
  EXPECT_EQ(display_out_->rect, (ZTRect{0, 0, 320, 200}));
  EXPECT_EQ(display_out_->bitsPerPixel, 32);
  ASSERT_TRUE(change_);
  EXPECT_TRUE(change_->fullUpdate);
  watcher_->setCaptureCursor(false);
  display_->fillRect({40, 50, 60, 55}, 0x00FF0000);
  ASSERT_EQ(wait().getCode(), ZTError::eNoError);
  ASSERT_TRUE(change_);
  EXPECT_EQ(change_->exactRect, (ZTRect{40, 50, 60, 55}));
  ASSERT_FALSE(watcher_->signalChangeComplete(change_).isError());
  display_->setPixel(0, 199, 1);
  ASSERT_EQ(wait().getCode(), ZTError::eNoError);
  ASSERT_TRUE(change_);
  EXPECT_EQ(change_->exactRect, (ZTRect{0, 199, 1, 200})) << "the first change was folded into the reference";
}

TEST_F(ZTScreenWatcherTest, InterruptBetweenCallsIsAnsweredAtOnce) {
  start(64, 64, 32);
  watcher_->interrupt();
  EXPECT_EQ(wait().getCode(), ZTError::eUserCanceled);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    watcher_->interrupt();
  });
  watcher_->setCaptureCursor(false);
  const ZTResult r = wait();
  stopper.join();
  EXPECT_TRUE(r.getCode() == ZTError::eNoError || r.getCode() == ZTError::eUserCanceled) << r.getCode();
  EXPECT_FALSE(change_);
}

TEST_F(ZTScreenWatcherTest, HardUpdateWithoutRecaptureHandsOutTheReference) {
  start(64, 48, 16);
  const int32_t before = display_->captureCount();
  watcher_->requestHardUpdate(false);
  ASSERT_EQ(wait().getCode(), ZTError::eNoError);
  ASSERT_TRUE(display_out_);
  ASSERT_TRUE(change_);
  EXPECT_EQ(change_->region->getBoundingRect(), (ZTRect{0, 0, 64, 48}));
  EXPECT_EQ(change_->screenImage, change_->layers.back().image);
  EXPECT_EQ(display_->captureCount(), before);
  watcher_->requestSoftUpdate();
  ASSERT_EQ(wait().getCode(), ZTError::eNoError);
  EXPECT_TRUE(display_out_ && change_);
}

TEST_F(ZTScreenWatcherTest, CursorIsThrottledAndHiddenOverACloak) {
  start(200, 100, 32);
  watcher_->setCursorUpdateInterval(500);
  pal::desktop::CursorShape shape;
  shape.width = shape.height = 4;
  shape.serial = 1;
  shape.argb.assign(16, 0xFF000000);
  display_->setCursorShape(shape);
  display_->setCursorPosition(10, 10);
  ASSERT_EQ(wait().getCode(), ZTError::eNoError);
  ASSERT_TRUE(cursor_);
  EXPECT_TRUE(cursor_->shape) << "a new shape is never held back";
  uint32_t last = watcher_->tick;
  for (int32_t x : {20, 30}) {
    display_->setCursorPosition(x, 10);
    ASSERT_EQ(wait().getCode(), ZTError::eNoError);
    ASSERT_TRUE(cursor_);
    EXPECT_EQ(cursor_->x, x);
    EXPECT_GE(watcher_->tick - last, 500u);
    last = watcher_->tick;
  }
  auto cloak = std::make_shared<ZTCloakingDevice>();
  watcher_->setCloakingDevice(cloak);
  cloak->setCaptureRect({0, 0, 200, 100});
  cloak->setOutputInfo(32, colors_);
  auto list = std::make_shared<ZTCloakList>(1);
  (*list)[0].desktopArea = {0, 0, 100, 100};
  uint32_t id = 0;
  cloak->addCloak(list, id);
  display_->setCursorPosition(40, 10);
  watcher_->setCursorUpdateInterval(0);
  ASSERT_EQ(wait().getCode(), ZTError::eNoError);
  ASSERT_TRUE(cursor_);
  EXPECT_EQ(cursor_->flags & 1, 0) << "hidden over the cloak";
}

TEST_F(ZTScreenWatcherTest, EightBitPaletteChangeGivesADisplayRecord) {
  start(64, 32, 8);
  watcher_->setCaptureCursor(false);
  ASSERT_FALSE(watcher_->signalChangeComplete(change_).isError());
  std::array<uint32_t, 256> palette{};
  for (uint32_t i = 0; i < 256; ++i) palette[i] = 0x010101 * (255 - i);
  display_->setPalette(palette);
  display_->setPixel(5, 5, 7);
  ASSERT_EQ(wait().getCode(), ZTError::eNoError);
  ASSERT_TRUE(display_out_);
  EXPECT_EQ(display_out_->colorInfo->colorTable[0], 0xFFFFFFu);
}

TEST(ZTCloakingDeviceTest, UndersizedImageGetsFillerStripsAtOnce) {
  ZTCloakingDevice device;
  device.setCaptureRect({0, 0, 400, 300});
  auto info = std::make_shared<ZTColorInfo>();
  info->initialize(32);
  device.setOutputInfo(32, info);
  auto list = std::make_shared<ZTCloakList>(1);
  (*list)[0].desktopArea = {10, 20, 160, 100};
  (*list)[0].cloakImage = ZTImageUtils::createImage({100, 50}, 32);
  uint32_t id = 0;
  device.addCloak(list, id);
  auto change = std::make_shared<ZTScreenChangeInfo>();
  ASSERT_FALSE(device.applyCloak(change, false).isError());
  const auto entries = device.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].area, (ZTRect{110, 20, 160, 70}));
  EXPECT_EQ(entries[1].area, (ZTRect{10, 70, 160, 100}));
  EXPECT_EQ(entries[2].area, (ZTRect{10, 20, 110, 70}));
  EXPECT_EQ(change->layers.size(), 3u) << "the strips are laid over the record at once";
  EXPECT_EQ(change->region->getBoundingRect(), (ZTRect{10, 20, 160, 100}));
}

TEST(ZTCloakingDeviceTest, SelectorAndComposition) {
  std::shared_ptr<ZTDisplaySelector> selector;
  ASSERT_FALSE(ZTDisplaySelector::getAllDisplaysSelector(selector).isError());
  EXPECT_EQ(selector->value, 0);
  EXPECT_EQ(ZTDesktopComposition::isCompositionEnabled(), ZTStatus::eNo);
}

TEST(ZTCloakingDeviceTest, QueuedCommandsApplyInOrder) {
  ZTCloakingDevice device;
  device.setCaptureRect({100, 100, 500, 400});
  auto info = std::make_shared<ZTColorInfo>();
  info->initialize(32);
  device.setOutputInfo(32, info);
  auto list = std::make_shared<ZTCloakList>(1);
  (*list)[0].desktopArea = {110, 110, 130, 120};
  uint32_t id = 0;
  device.addCloak(list, id);
  EXPECT_EQ(id, 1u);
  device.moveCloak(id, 5, 0);
  device.moveCloak(id, 0, 7);
  EXPECT_TRUE(device.hasPendingChanges());
  auto change = std::make_shared<ZTScreenChangeInfo>();
  device.applyCloak(change, false);
  EXPECT_EQ(device.entries()[0].area, (ZTRect{15, 17, 35, 27}));
  EXPECT_TRUE(device.isPointCloaked({15, 17}));
  EXPECT_FALSE(device.isPointCloaked({35, 17}));
  device.disableCloak(id);
  auto next = std::make_shared<ZTScreenChangeInfo>();
  device.applyCloak(next, false);
  EXPECT_EQ(next->region->getBoundingRect(), (ZTRect{15, 17, 35, 27}));
  EXPECT_FALSE(device.isPointCloaked({15, 17}));
  device.updateCloak(id, list);
  device.applyCloak(std::make_shared<ZTScreenChangeInfo>(), false);
  EXPECT_FALSE(device.entries()[0].enabled) << "an update keeps a disabled cloak disabled";
}

// Another desktop taking input is a display change: the watcher selects it once and goes on
// watching; a switch that changes no display setting produces no display record.
TEST_F(ZTScreenWatcherTest, DesktopSwitchIsSelectedOnceAndWatchingGoesOn) {
  start(64, 48, 32);
  watcher_->setCaptureCursor(false);
  capturetest::LogLines log;
  display_->switchInputDesktop();
  display_->fillRect({4, 5, 9, 7}, 0x0000FF00);
  ASSERT_EQ(wait().getCode(), ZTError::eNoError);
  EXPECT_EQ(log.count(u"### desktop change detected ###"), 1);
  EXPECT_EQ(display_->desktopSelections(), 1);
  EXPECT_FALSE(display_out_);
  ASSERT_TRUE(change_);
  EXPECT_EQ(change_->exactRect, (ZTRect{4, 5, 9, 7}));
  ASSERT_FALSE(watcher_->signalChangeComplete(change_).isError());
  display_->setPixel(63, 47, 1);
  ASSERT_EQ(wait().getCode(), ZTError::eNoError);
  EXPECT_EQ(log.count(u"### desktop change detected ###"), 1);
  EXPECT_EQ(display_->desktopSelections(), 1);
}

// A display that reports damage: drawing it reports is found at once; after one full scan cycle
// a quiet screen rests (its rounds read nothing), until new damage or the reference cycle, five
// seconds on, makes the watcher scan every line again.
class DamageWatcher : public SteppedWatcher {
 public:
  using ZTScreenWatcherGeneric::quietByDamage;
};

TEST_F(ZTScreenWatcherTest, DamageHintsLetAQuietScreenRestAndTheScanStaysTheReference) {
  useDisplay(64, 48, 32);
  display_->setReportsDamage(true);
  auto watcher = std::make_shared<DamageWatcher>();
  watcher->setIdleSleepInterval(0);
  ASSERT_FALSE(watcher->construct({}).isError());
  ASSERT_EQ(watcher->waitForChange(display_out_, change_, cursor_).getCode(), ZTError::eNoError);
  watcher->setCaptureCursor(false);
  display_->fillRect({10, 40, 12, 41}, 0x00FF0000);
  display_->addDamage({10, 40, 12, 41});
  const uint32_t before = watcher->tick;
  ASSERT_EQ(watcher->waitForChange(display_out_, change_, cursor_).getCode(), ZTError::eNoError);
  ASSERT_TRUE(change_);
  EXPECT_EQ(change_->exactRect, (ZTRect{10, 40, 12, 41}));
  EXPECT_LT(watcher->tick - before, 100u) << "found in the rounds the damage started";

  // 48 lines at 32 a round: a cycle is two rounds and one to spare.
  int scanned = 0;
  while (!watcher->quietByDamage() && scanned < 10) ++scanned;
  EXPECT_LE(scanned, 3);
  const int32_t captures = display_->captureCount();
  int rested = 1;
  while (watcher->quietByDamage()) ++rested;
  EXPECT_GT(rested * 10, 4000) << "the reference cycle comes about five seconds on";
  EXPECT_EQ(display_->captureCount(), captures) << "resting reads nothing from the screen";
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(watcher->quietByDamage()) << "the reference cycle scans";
  EXPECT_TRUE(watcher->quietByDamage()) << "and rests again";
  display_->addDamage({0, 0, 1, 1});
  EXPECT_FALSE(watcher->quietByDamage()) << "new damage starts a cycle at once";
}

}  // namespace
