// The annotators' drawing: Shift's axis lock, the highlighter's two passes (its stamps on an
// 8-bit screen), the stamp's close box and the local annotator's hook and grabs.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "screenshare/annotation/ZTAnnotationEngine.h"
#include "screenshare/annotation/ZTLocalAnnotationToolbox.h"
#include "screenshare/annotation/ZTStampToolWin32.h"
#include "screenshare/tests/annotation/FakeScreenOverlay.h"

namespace annotationtest {
namespace {

using pal::OverlayEvent;

std::shared_ptr<ZTRemoteAnnotator> penAnnotator(const std::shared_ptr<FakeScreenOverlay>& screen) {
  auto a = std::make_shared<ZTRemoteAnnotator>(screen);
  a->setup(5, 0x0000FF, u"Expert");
  a->configure({});
  EXPECT_FALSE(a->setCurrentTool(ztannotation::ePen).isError());
  return a;
}

// Shift from the start: the first move only arms, the second decides the axis (a tie is
// horizontal), later points snap to it; without Shift points are used as they come.
TEST(ZTAnnotationToolsTest, ShiftLocksTheStrokeToTheFirstAxisItMoves) {
  struct Case {
    const char* what;
    int32_t dx, dy;  // the deciding move
    int32_t axis;
    ZTPoint next;  // where (200, 230) lands
  };
  for (const Case& c : {Case{"a tie", 30, 30, 0, {200, 130}}, Case{"wider", 40, 10, 0, {200, 110}},
                        Case{"taller", 10, 40, 1, {110, 230}}}) {
    auto screen = std::make_shared<FakeScreenOverlay>();
    auto a = penAnnotator(screen);
    int32_t x = 100, y = 100;
    ASSERT_FALSE(a->mouseDown(x, y, ztannotation::kShift).isError());
    EXPECT_EQ(a->constrainedAxis(), -1) << c.what << ": armed only";
    x = 100 + c.dx;
    y = 100 + c.dy;
    a->mouseMove(x, y, ztannotation::kShift);
    EXPECT_EQ(a->constrainedAxis(), c.axis) << c.what;
    EXPECT_EQ(a->lastPoint(), (ZTPoint{100 + c.dx, 100 + c.dy})) << c.what << ": the deciding point stays";
    x = 200;
    y = 230;
    a->mouseMove(x, y, ztannotation::kShift);
    EXPECT_EQ((ZTPoint{x, y}), c.next) << c.what;
    x = 250;
    y = 260;
    a->mouseMove(x, y, 0);
    EXPECT_EQ((ZTPoint{x, y}), (ZTPoint{250, 260})) << c.what << ": released Shift draws freely";
    EXPECT_EQ(a->constrainedAxis(), -1);
  }
}

TEST(ZTAnnotationToolsTest, PenDrawsInItsColourAndAMoveNeedsAPress) {
  auto screen = std::make_shared<FakeScreenOverlay>();
  auto a = penAnnotator(screen);
  int32_t x = 10, y = 10;
  EXPECT_EQ(a->mouseMove(x, y, 0).getCode(), ZTError::eSomeError);
  a->mouseDown(x, y, 0);
  x = 30;
  a->mouseMove(x, y, 0);
  a->mouseMove(x, y, 0);  // the same point: nothing more
  a->mouseUp();
  EXPECT_EQ(screen->drawn(), (std::vector<Line>{{10, 10, 10, 10, 3, 0xFF0000, pal::OverlayRop::Copy},
                                                {10, 10, 30, 10, 3, 0xFF0000, pal::OverlayRop::Copy}}));
  EXPECT_TRUE(a->hasDrawn());
  a->erase(true);
  EXPECT_EQ(screen->repaintCount(), 1);
  a->erase(true);
  EXPECT_EQ(screen->repaintCount(), 1) << "nothing drawn since";
}

TEST(ZTAnnotationToolsTest, HighlighterMasksThenLightens) {
  auto screen = std::make_shared<FakeScreenOverlay>();
  ZTHighlighterBrushWin32 h(16, 0x00FDF7, 714, screen);
  ASSERT_FALSE(h.drawLine({1, 2}, {3, 4}).isError());
  EXPECT_EQ(screen->drawn(), (std::vector<Line>{{1, 2, 3, 4, 16, 0xF7FD00, pal::OverlayRop::And},
                                                {1, 2, 3, 4, 16, 0x202000, pal::OverlayRop::Or}}));
  screen->bpp = 8;
  EXPECT_EQ(h.drawLine({1, 2}, {3, 4}).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(screen->drawn().size(), 2u);
}

// The stamps' top-left corners follow the line pixel by pixel along its longer axis (the
// shorter one steps as its error says), a brush's half-width up and left of each point and one
// row lower where x + y would be even.
TEST(ZTAnnotationToolsTest, HighlighterStampsFollowTheLineOnOddSquares) {
  struct Case {
    const char* what;
    ZTPoint from, to;
    int32_t width;
    std::vector<std::pair<int32_t, int32_t>> at;
  };
  for (const Case& c : {Case{"a point", {10, 10}, {10, 10}, 16, {{2, 3}}},
                        Case{"to the right", {0, 0}, {3, 0}, 16, {{-8, -7}, {-7, -8}, {-6, -7}, {-5, -8}}},
                        Case{"shallow", {0, 0}, {2, 1}, 2, {{-1, 0}, {0, 1}, {1, 0}}},
                        Case{"upwards", {0, 3}, {0, 0}, 1, {{0, 3}, {0, 3}, {0, 1}, {0, 1}}},
                        Case{"steep, to the left", {0, 0}, {-1, 3}, 2, {{-1, 0}, {-1, 0}, {-2, 1}, {-2, 3}}}})
  {
    std::vector<std::pair<int32_t, int32_t>> at;
    for (const pal::Point& p : ZTHighlighterBrushWin32::stampPositions(c.from, c.to, c.width)) at.emplace_back(p.x, p.y);
    EXPECT_EQ(at, c.at) << c.what;
  }
}

// On an 8-bit screen the highlighter stamps the bundle's bitmap (dots on the squares that make
// x + y odd once placed); a bitmap the resource module lacks answers eNullPointer, drawing nothing.
TEST(ZTAnnotationToolsTest, HighlighterStampsTheBundlesBitmapOnAnEightBitScreen) {
  auto screen = std::make_shared<FakeScreenOverlay>();
  screen->bpp = 8;
  ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(TVQ_APP_STRINGS).c_str()).isError());
  ZTHighlighterBrushWin32 h(16, 0x00FDF7, 714, screen);
  const ZTResult drawn = h.drawLine({20, 30}, {25, 30});
  const ZTResult point = h.drawPoint({40, 40});
  ZTHighlighterBrushWin32 unknown(16, 0x00FDF7, 9999, screen);
  const ZTResult missing = unknown.drawLine({1, 2}, {3, 4});
  ZTResourceLibrary::unloadForTesting();
  EXPECT_FALSE(drawn.isError());
  EXPECT_FALSE(point.isError());
  EXPECT_EQ(missing.getCode(), ZTError::eNullPointer);
  EXPECT_EQ(screen->stamps.size(), 7u) << "six along the line, one for the point, none for the missing bitmap";
  EXPECT_TRUE(screen->drawn().empty()) << "no masked line on a palette screen";
  const pal::OverlayImage& image = screen->stampedImage;
  ASSERT_EQ(image.width, 16);
  ASSERT_EQ(image.height, 16);
  int32_t dots = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint32_t p = image.pixels[static_cast<size_t>(y * 16 + x)];
      if (p == 0) continue;
      ++dots;
      EXPECT_EQ(p, 0xF7FD00u) << x << "," << y << ": the highlighter's yellow";
      EXPECT_EQ((x + y) % 2, 0) << x << "," << y;
    }
  EXPECT_GT(dots, 64) << "a dotted disc";
}

// The close box spans (-2, 7) to (12, 21) of the shown stamp, right and bottom exclusive.
TEST(ZTAnnotationToolsTest, AStampClickOnTheCloseBoxHidesIt) {
  auto screen = std::make_shared<FakeScreenOverlay>();
  ZTStampToolWin32 stamp(screen);
  EXPECT_EQ(stamp.show(true).getCode(), ZTError::eNotInitialized);
  ASSERT_FALSE(stamp.init().isError());
  EXPECT_EQ(stamp.windowRect(), (ZTRect{100, 100, 140, 130}));
  EXPECT_FALSE(stamp.isVisible());
  struct Case {
    int32_t x, y;  // in the window
    bool closes;
  };
  for (const Case& c : {Case{-2, 7, true}, Case{11, 20, true}, Case{12, 20, false}, Case{11, 21, false},
                        Case{-3, 10, false}, Case{5, 6, false}}) {
    ASSERT_FALSE(stamp.drawPoint({200, 200}).isError());
    ASSERT_EQ(stamp.windowRect(), (ZTRect{167, 185, 207, 215})) << "the tip on the point";
    ASSERT_TRUE(stamp.isVisible());
    const ZTResult r = stamp.drawPoint({167 + c.x, 185 + c.y});
    EXPECT_EQ(r.getCode(), c.closes ? ZTError::eIncomplete : ZTError::eNoError) << c.x << "," << c.y;
    EXPECT_EQ(stamp.isVisible(), !c.closes) << c.x << "," << c.y;
  }
  stamp.drawPoint({100, 50});
  stamp.drawLine({100, 50}, {300, 300});
  EXPECT_EQ(stamp.windowRect().left, 67) << "a stroke leaves the stamp where it was put";
  stamp.setOwner(5, 0x0000FF, true);
  EXPECT_EQ(stamp.getOwner(), 5u);
  EXPECT_EQ(stamp.getColor(), 0x0000FFu);
  EXPECT_EQ(ZTStampToolWin32::outline().size(), 20u);
  EXPECT_EQ(ZTStampToolWin32::decoration(0x0000C8)[14 * 40 + 30], 0xC80000u) << "the arrow in the owner's colour";
  EXPECT_EQ(ZTStampToolWin32::decoration(0x0000C8)[8 * 40 + 5], 0xF00000u) << "its lines 1.2 times brighter";
}

struct LocalFixture : ::testing::Test {
  void SetUp() override {
    engine = std::make_shared<ZTAnnotationEngine>(screen);
    ASSERT_FALSE(engine->init({}).isError());
    engine->initLocalAnnotator(1, 0x00FF00, u"Me", 0);
    engine->setCaptureRect({100, 100, 300, 300});
  }
  void feed(OverlayEvent::Kind kind, int32_t x, int32_t y) { engine->handleOverlayEvent({kind, x, y, false}); }
  std::vector<Line> penLines() { return screen->drawn(); }

  std::shared_ptr<FakeScreenOverlay> screen = std::make_shared<FakeScreenOverlay>();
  std::shared_ptr<ZTAnnotationEngine> engine;
};

TEST_F(LocalFixture, AToolGrabsThePointerAndEscapeUntilItIsDeselected) {
  EXPECT_FALSE(screen->pointerGrabbed);
  engine->setLocalAnnotationTool(ztannotation::ePen);
  EXPECT_TRUE(screen->pointerGrabbed);
  EXPECT_TRUE(screen->escapeGrabbed);
  EXPECT_EQ(screen->grabCursor, "pencil");
  engine->setLocalAnnotationTool(ztannotation::eSpotlight);
  EXPECT_EQ(screen->grabCursor, "target") << "the spotlight only changes the pointer";
  std::vector<bool> escapes;
  engine->setEscapeHandler([&](bool release) { escapes.push_back(release); });
  feed(OverlayEvent::EscapeDown, 0, 0);
  feed(OverlayEvent::EscapeUp, 0, 0);
  EXPECT_EQ(escapes, (std::vector<bool>{false, true}));
  engine->setLocalAnnotationTool(ztannotation::eNone);
  EXPECT_FALSE(screen->pointerGrabbed);
  EXPECT_FALSE(screen->escapeGrabbed);
  feed(OverlayEvent::LeftDown, 150, 150);
  EXPECT_TRUE(penLines().empty()) << "without a tool nothing is taken";
}

// A stroke that leaves the annotation rectangle ends there and goes on as a new one when the
// pointer comes back with the button held; a release outside cancels that.
TEST_F(LocalFixture, AStrokeResumesWhenThePointerComesBack) {
  engine->setLocalAnnotationTool(ztannotation::ePen);
  ZTMouseAnnotationHook& hook = engine->localAnnotator()->hook();
  feed(OverlayEvent::LeftDown, 150, 150);
  feed(OverlayEvent::Move, 200, 150);
  feed(OverlayEvent::Move, 350, 150);  // out
  EXPECT_FALSE(hook.drawing());
  EXPECT_TRUE(hook.resumePending());
  EXPECT_FALSE(engine->localAnnotator()->isButtonDown());
  feed(OverlayEvent::Move, 250, 160);  // back in: a new stroke starts here
  feed(OverlayEvent::Move, 240, 170);
  const std::vector<Line> lines = penLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ((std::vector<int32_t>{lines[2].x1, lines[2].y1, lines[2].x2, lines[2].y2}),
            (std::vector<int32_t>{250, 160, 250, 160})) << "the resumed stroke starts where the pointer came back";
  EXPECT_EQ(lines[3].x1, 250);
  EXPECT_EQ(lines[0].rgb, 0x00FF00u);
  feed(OverlayEvent::Move, 400, 170);  // out again
  feed(OverlayEvent::LeftUp, 400, 170);
  EXPECT_FALSE(hook.resumePending());
  feed(OverlayEvent::Move, 250, 250);
  EXPECT_EQ(penLines().size(), 4u) << "the button went up outside: no stroke";
}

TEST_F(LocalFixture, ARightClickNotifiesTheEngineListeners) {
  struct Listener : IZTAnnotationEngineListener {
    void annotationNotify() override { ++heard; }
    int heard = 0;
  } listener;
  engine->addListener(&listener);
  engine->setLocalAnnotationTool(ztannotation::eHighlighter);
  feed(OverlayEvent::RightDown, 150, 150);
  feed(OverlayEvent::RightDown, 20, 20);  // outside the rectangle: not taken
  EXPECT_EQ(listener.heard, 1);
  engine->removeListener(&listener);
}

}  // namespace
}  // namespace annotationtest
