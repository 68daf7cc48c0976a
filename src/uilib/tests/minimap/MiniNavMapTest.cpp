#include "uilib/minimap/ZTMiniNavMap.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace pal::win32;
using uilib::ZTMiniNavMap;

// The viewer shows `area` of the remote desktop and records where it was told to go.
struct MapViewer : uilib::IMiniNavMapViewer {
  pal::Rect visibleArea(const pal::Size&) override { return area; }
  double zoomFactor() override { return zoom; }
  void scrollTo(const pal::Rect& r) override { scrolledTo.push_back(r); }
  void scrollBy(int32_t dx, int32_t dy) override { scrolledBy.push_back(pal::Point{dx, dy}); }
  void mapDismissed() override { ++dismissals; }
  pal::Rect area{0, 0, 800, 600};
  double zoom = 1.0;
  std::vector<pal::Rect> scrolledTo;
  std::vector<pal::Point> scrolledBy;
  int dismissals = 0;
};

// Timers the test ticks itself: what runs, and at which period.
struct MapManualTimers : uilib::IMapTimers {
  void setTimer(pal::WindowHandle, uint64_t id, uint32_t periodMs) override { running[id] = periodMs; }
  void killTimer(pal::WindowHandle, uint64_t id) override { running.erase(id); }
  std::map<uint64_t, uint32_t> running;
};

class MiniNavMapTest : public ::testing::Test {
 protected:
  void attach() {
    ASSERT_FALSE(map.attach(0, viewer).isError());
    map.setSrcRects({pal::Rect{0, 0, 1600, 1200}});
    uilibtest::pump();
  }
  void tick(uint64_t id) { pal::sendMessage(map.window(), WM_TIMER_, id, 0); }

  std::shared_ptr<MapViewer> viewer = std::make_shared<MapViewer>();
  std::shared_ptr<MapManualTimers> timers = std::make_shared<MapManualTimers>();
  ZTMiniNavMap map{timers};
};

TEST_F(MiniNavMapTest, OneDisplayGivesTheThumbnailSizeAndMapBounds) {
  map.setSrcRects({pal::Rect{0, 0, 1600, 1200}});
  EXPECT_EQ(map.thumbnailMaxSize(), 240);
  EXPECT_EQ(map.mapBounds(), (pal::Rect{0, 0, 240, 180}));
  EXPECT_EQ(map.size(), (pal::Size{258, 198})) << "the thumbnail with its margins";
}

TEST_F(MiniNavMapTest, AThumbnailRightAfterNewDisplaysFillsTheNewSize) {
  ASSERT_FALSE(map.attach(0, viewer).isError());
  uilibtest::pump();
  map.setSrcRects({pal::Rect{0, 0, 1600, 1200}});  // the window's resize is still queued
  std::shared_ptr<uilib::WindowImage> screen = uilib::WindowImage::create(160, 120);
  ASSERT_TRUE(screen);
  screen->fillRect(pal::Rect{0, 0, 80, 120}, 0xFFFFFF);  // white left half, red right half
  screen->fillRect(pal::Rect{80, 0, 160, 120}, 0xFF0000);
  ASSERT_FALSE(map.setThumbnailImage(screen).isError());
  uilibtest::pump();
  const std::shared_ptr<uilib::WindowImage>& shown = map.output()->image();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->width(), 258);
  ASSERT_EQ(shown->height(), 198);
  const struct {
    int32_t x, y;
    uint32_t rgb;
  } pixels[] = {
      {9 + 100, 9 + 150, 0xFFFFFF}, {9 + 118, 9 + 150, 0xFFFFFF},  // the whole screen in 240 x 180
      {9 + 122, 9 + 150, 0xFF0000}, {9 + 150, 9 + 150, 0xFF0000}, {9 + 239, 9 + 179, 0xFF0000},
  };
  for (const auto& p : pixels) EXPECT_EQ(shown->pixel(p.x, p.y) & 0xFFFFFF, p.rgb) << p.x << "," << p.y;
  EXPECT_NE(shown->pixel(9 + 241, 9 + 100) & 0xFFFFFF, 0xFFFFFFu) << "nothing beyond the thumbnail";
}

TEST_F(MiniNavMapTest, TwoDisplaysAreMappedAsTheirUnion) {
  map.setSrcRects({pal::Rect{0, 0, 1920, 1080}, pal::Rect{1920, 0, 3200, 1024}});
  EXPECT_EQ(map.displayBounds(), (pal::Rect{0, 0, 3200, 1080}));
  EXPECT_EQ(map.thumbnailMaxSize(), 480);
  EXPECT_EQ(map.mapBounds(), (pal::Rect{0, 0, 480, 162}));
}

TEST_F(MiniNavMapTest, ReleasingTheButtonFadesOutInEightStepsFortyMillisecondsApart) {
  attach();
  map.showAt(pal::Point{300, 300});
  uilibtest::pump();
  ASSERT_TRUE(pal::isWindowVisible(map.window()));
  pal::sendMessage(map.window(), WM_LBUTTONUP_, 0, 0);
  uilibtest::pump();
  EXPECT_EQ(viewer->dismissals, 1);
  ASSERT_TRUE(timers->running.count(ZTMiniNavMap::kFadeDelayTimer));
  tick(ZTMiniNavMap::kFadeDelayTimer);
  EXPECT_FALSE(timers->running.count(ZTMiniNavMap::kFadeDelayTimer)) << "the delay runs once";
  ASSERT_EQ(timers->running[ZTMiniNavMap::kFadeTimer], 40u);
  std::vector<uint32_t> shown;
  while (timers->running.count(ZTMiniNavMap::kFadeTimer) && shown.size() < 20) {
    tick(ZTMiniNavMap::kFadeTimer);
    shown.push_back(map.fadeAlpha());
  }
  EXPECT_EQ(shown, (std::vector<uint32_t>{224, 192, 160, 128, 96, 64, 32, 0}));
  EXPECT_FALSE(pal::isWindowVisible(map.window()));
  EXPECT_FALSE(map.fading());
}

TEST_F(MiniNavMapTest, AClickDuringTheFadeStopsItAtFullOpacity) {
  attach();
  map.dismiss(true, 2);
  uilibtest::pump();
  EXPECT_EQ(timers->running[ZTMiniNavMap::kFadeDelayTimer], 2000u);
  tick(ZTMiniNavMap::kFadeDelayTimer);
  tick(ZTMiniNavMap::kFadeTimer);
  pal::sendMessage(map.window(), WM_LBUTTONDOWN_, MK_LBUTTON_, uilibtest::packPoint(20, 20));
  EXPECT_FALSE(map.fading());
  EXPECT_EQ(map.fadeAlpha(), 255u);
  EXPECT_TRUE(timers->running.empty());
}

TEST_F(MiniNavMapTest, AClickOutsideTheThumbnailPutsTheTargetAtTheNearestPlaceInside) {
  attach();
  map.setDstSize(pal::Size{800, 600});
  EXPECT_EQ(map.target(), (pal::Rect{0, 0, 120, 90}));
  pal::sendMessage(map.window(), WM_LBUTTONDOWN_, MK_LBUTTON_, uilibtest::packPoint(250 + 9, 200 + 9));
  EXPECT_EQ(map.target(), (pal::Rect{120, 90, 240, 180}));
  ASSERT_EQ(viewer->scrolledTo.size(), 1u);
  EXPECT_EQ(viewer->scrolledTo[0], (pal::Rect{800, 600, 1600, 1200}));
}

TEST_F(MiniNavMapTest, DraggingScrollsByTheCentresChangeTimesTheZoom) {
  attach();
  viewer->zoom = 2.0;
  map.setDstSize(pal::Size{800, 600});
  pal::sendMessage(map.window(), WM_LBUTTONDOWN_, MK_LBUTTON_, uilibtest::packPoint(60 + 9, 45 + 9));
  pal::sendMessage(map.window(), WM_MOUSEMOVE_, MK_LBUTTON_, uilibtest::packPoint(90 + 9, 45 + 9));
  ASSERT_EQ(viewer->scrolledBy.size(), 1u);
  EXPECT_EQ(viewer->scrolledBy[0].x, 400) << "30 map pixels are 200 remote pixels, zoomed twice";
  EXPECT_EQ(viewer->scrolledBy[0].y, 0);
}

TEST_F(MiniNavMapTest, ShowingNearACornerKeepsTheWholeMapOnTheScreen) {
  attach();
  const int32_t sw = pal::getSystemMetrics(SM_CXSCREEN_), sh = pal::getSystemMetrics(SM_CYSCREEN_);
  map.showAt(pal::Point{sw - 2, sh - 2});
  uilibtest::pump();
  pal::Rect r;
  ASSERT_TRUE(pal::getWindowRect(map.window(), r));
  EXPECT_EQ(r.right, sw);
  EXPECT_EQ(r.bottom, sh);
  map.showAt(pal::Point{1, 1});
  uilibtest::pump();
  ASSERT_TRUE(pal::getWindowRect(map.window(), r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(pal::getCapture(), map.window());
  pal::releaseCapture();
}

TEST(ImageFitTest, TheAspectRatioIsKept) {
  const struct {
    int32_t w, h;
    pal::Size available, result;
  } table[] = {
      {1600, 1200, {240, 240}, {240, 180}}, {1200, 1600, {240, 240}, {180, 240}}, {100, 100, {50, 80}, {50, 50}}};
  for (const auto& row : table) {
    std::shared_ptr<uilib::WindowImage> fitted;
    ASSERT_FALSE(ZTMiniNavMap::fitImage(uilib::WindowImage::create(row.w, row.h), row.available, fitted).isError());
    EXPECT_EQ(fitted->size(), row.result) << row.w << "x" << row.h;
  }
  std::shared_ptr<uilib::WindowImage> none;
  EXPECT_EQ(ZTMiniNavMap::fitImage(nullptr, pal::Size{10, 10}, none).getCode(), 2021);
}

TEST(ImageWindowTest, SizeAndPositionArriveAsMessagesOnceTheWindowExists) {
  uilib::ZTImageWindow first;
  first.setSize(pal::Size{50, 40});
  first.setPosition(pal::Point{10, 20});
  ASSERT_FALSE(first.create(0).isError());
  pal::Rect r;
  pal::getWindowRect(first.window(), r);
  EXPECT_EQ(r, (pal::Rect{10, 20, 60, 60}));
  uilib::ZTImageWindow second;  // the class is registered already
  second.setSize(pal::Size{8, 8});
  ASSERT_FALSE(second.create(0).isError());
  first.setSize(pal::Size{70, 30});
  first.setPosition(pal::Point{5, 6});
  pal::getWindowRect(first.window(), r);
  EXPECT_EQ(r, (pal::Rect{10, 20, 60, 60})) << "nothing moves before the messages are handled";
  uilibtest::pump();
  pal::getWindowRect(first.window(), r);
  EXPECT_EQ(r, (pal::Rect{5, 6, 75, 36}));
}

TEST(ImageWindowTest, ClosingTheWindowEndsItsThreadsLoop) {
  uilib::ZTImageWindow window;
  window.setSize(pal::Size{20, 20});
  ASSERT_FALSE(window.create(0).isError());
  pal::postWindowMessage(window.window(), WM_CLOSE_, 0, 0);
  pal::Message m;
  bool quit = false;
  while (pal::peekMessage(m)) {
    if (m.message == pal::win32::WM_QUIT_) {
      quit = m.wParam == 0;
      break;
    }
    pal::dispatchMessage(m);
  }
  EXPECT_TRUE(quit);
}

}  // namespace
