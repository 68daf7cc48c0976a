// The viewer's display stack without a window: canvas, transform layer and scroll handler, and
// the screen display over a recording drawer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/ZTClock.h"
#include "screenshare/viewer/ZTScreenCanvas.h"
#include "screenshare/viewer/ZTScreenDisplay.h"
#include "screenshare/viewer/ZTScrollHandler.h"
#include "screenshare/viewer/ZTTransformLayer.h"

namespace {

// Reads one pixel as its low 24 bits. The fourth byte is masked off, so tests compare colour
// alone. The offset of x * 4 holds only for 32-bit images; a 24-bit one would be read at the wrong
// place.
uint32_t pixelAt(const ZTImage& image, int32_t x, int32_t y) {
  uint32_t v = 0;
  std::memcpy(&v, image.getScanLine(y) + x * 4, 4);
  return v & 0x00FFFFFF;
}

// Writes straight into the image's memory, so no layer is told of the change. Like pixelAt it
// needs 32 bits a pixel, and it overwrites the fourth byte too.
void fill(ZTImage& image, uint32_t value) {
  for (int32_t y = 0; y < image.getHeight(); ++y)
    for (int32_t x = 0; x < image.getWidth(); ++x) std::memcpy(image.getScanLine(y) + x * 4, &value, 4);
}

// The bottom of a stack: keeps what reaches the window.
class RecordingDisplay : public ZTPlaybackLayer {
 public:
  // What arrives from the layer above is recorded and goes no further, while calls meant for the
  // upper layers (pixels, display rectangle) are passed to `previous`. Those forwarding calls need
  // setPreviousLayer first, because `previous` starts as null.
  ZTResult handleScreenUpdate(const ZTRect& rect) override {
    updates.push_back(rect);
    return ZTError::eNoError;
  }
  ZTResult handleScreenMove(int32_t dx, int32_t dy) override {
    moves.push_back({dx, dy});
    return ZTError::eNoError;
  }
  ZTResult handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>&) override { return ZTError::eNoError; }
  ZTResult requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) override {
    return previous->requestPixels(rect, image);
  }
  ZTResult releasePixels(const ZTRect& rect, const std::shared_ptr<ZTImage>& image) override {
    return previous->releasePixels(rect, image);
  }
  ZTResult setDisplayRect(const ZTRect& rect) override { return previous->setDisplayRect(rect); }
  ZTResult setSourceRect(const ZTRect&) override {
    // Counted rather than recorded: the tests ask only whether a new source was announced, not
    // what it was.
    ++sourceRects;
    return ZTError::eNoError;
  }
  void reset() override {}
  void setNextLayer(IZTDisplayLayer*) override {}
  void setPreviousLayer(IZTDisplayLayer* layer) override { previous = layer; }

  IZTDisplayLayer* previous = nullptr;
  std::vector<ZTRect> updates;
  std::vector<ZTPoint> moves;
  int32_t sourceRects = 0;
};

// The end of the input chain: it keeps each event that the transform layer lets through, with
// coordinates and flags as already translated.
class RecordingHandler : public ZTInputHandler {
 public:
  ZTResult handleInputEvent(const ZTInputEvent& event) override {
    events.push_back(event);
    return ZTError::eNoError;
  }
  void setNextHandler(const std::shared_ptr<ZTInputHandler>&) override {}
  std::vector<ZTInputEvent> events;
};

// With no monitors given, one monitor covers the whole w x h screen, so no part of it counts as
// uncovered.
ZTDisplaySettings screen(int32_t w, int32_t h, std::vector<ZTRect> monitors = {}) {
  ZTDisplaySettings s;
  s.rect = {0, 0, w, h};
  s.bitsPerPixel = 32;
  s.displayRects = monitors.empty() ? std::vector<ZTRect>{{0, 0, w, h}} : monitors;
  return s;
}

// canvas -> transform -> recording display, the canvas filled with one colour.
class ViewerStackTest : public ::testing::Test {
 protected:
  // The previous mouse flags are static, so they outlive a test's own transform layer. Without the
  // reset, a button left down by one test could make the next test's first event look like a drag.
  void SetUp() override {
    ZTTransformLayer::resetPreviousMouseFlags();
    // Each pair of layers is linked both ways: updates travel from the canvas down to the display,
    // and pixel requests climb back up through the previous-layer pointers. A link missing on one
    // side breaks only that direction.
    canvas.setNextLayer(transform.get());
    transform->setPreviousLayer(&canvas);
    transform->setNextLayer(&display);
    display.setPreviousLayer(transform.get());
    transform->setNextHandler(handler);
  }
  // The settings come first because they create the image that fill writes to. The display
  // rectangle is set through the bottom layer, which hands it up to the transform. A failing
  // ASSERT here leaves only show(), not the calling test.
  void show(int32_t sw, int32_t sh, int32_t dw, int32_t dh, uint32_t colour = 0x123456) {
    ASSERT_FALSE(canvas.handleDisplaySettings(screen(sw, sh)).isError());
    fill(*canvas.getImage(), colour);
    ASSERT_FALSE(display.setDisplayRect({0, 0, dw, dh}).isError());
  }
  // `flags` is the whole button state at the time of the event, not a change. A press or release
  // shows only in comparison with the event before it, so the order of events in a test matters.
  ZTInputEvent mouse(int32_t x, int32_t y, uint32_t flags) {
    ZTInputEvent e;
    e._eventType = ZTInputEvent::eMouse;
    e.x = x;
    e.y = y;
    e.mouseFlags = flags;
    return e;
  }

  // Must stay declared before `transform`, whose initializer passes it on; members are initialized
  // in the order of declaration.
  std::shared_ptr<ZTMutex> lock = std::make_shared<ZTMutex>(u"CViewPlugin");
  ZTScreenCanvas canvas;
  std::shared_ptr<ZTTransformLayer> transform = std::make_shared<ZTTransformLayer>(lock, 32);
  RecordingDisplay display;
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

// Going through 1.5 first matters: it leaves mode 2 behind, so the 0 after setScale(1.0) is a real
// change and not the initial state. setScaleMode(2) reports success yet leaves mode 1 in place.
TEST_F(ViewerStackTest, SetScaleOfExactlyOneIsModeZeroAndScaleModeTwoIsIgnored) {
  show(100, 100, 100, 100);
  ASSERT_FALSE(transform->setScale(1.5).isError());
  EXPECT_EQ(transform->coordinates().getScaleMode(), 2);
  ASSERT_FALSE(transform->setScale(1.0).isError());
  EXPECT_EQ(transform->coordinates().getScaleMode(), 0);
  ASSERT_FALSE(transform->setScaleMode(1).isError());
  EXPECT_EQ(transform->coordinates().getScaleMode(), 1);
  ASSERT_FALSE(transform->setScaleMode(2).isError());
  EXPECT_EQ(transform->coordinates().getScaleMode(), 1) << "mode 2 comes only from setScale";
}

TEST_F(ViewerStackTest, AtScaleOneTheCanvasIsCopiedPixelForPixel) {
  show(64, 48, 64, 48);
  // One pixel is given its own colour, because on a canvas of a single colour a copy shifted by
  // some pixels would compare equal everywhere.
  uint8_t* row = canvas.getImage()->getScanLine(10);
  const uint32_t marked = 0x00ABCDEF;
  std::memcpy(row + 20 * 4, &marked, 4);
  std::shared_ptr<ZTImage> out;
  ASSERT_FALSE(transform->requestPixels({0, 0, 64, 48}, out).isError());
  ASSERT_TRUE(out);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x)
      ASSERT_EQ(pixelAt(*out, x, y), pixelAt(*canvas.getImage(), x, y)) << x << "," << y;
  EXPECT_EQ(pixelAt(*out, 20, 10), marked);
  transform->releasePixels({0, 0, 64, 48}, out);
}

// At scale 0.5 the 100 x 100 screen takes up 50 x 50 of the 200 x 200 display. Its position is
// asked from the coordinates rather than assumed, so the checks hold wherever the layer places it.
TEST_F(ViewerStackTest, AtAnotherScaleWhatLiesOutsideTheScaledScreenIsBlack) {
  show(100, 100, 200, 200, 0xFFFFFF);
  ASSERT_FALSE(transform->setScale(0.5).isError());
  std::shared_ptr<ZTImage> out;
  ASSERT_FALSE(transform->requestPixels({0, 0, 200, 200}, out).isError());
  // The image is dirtied and released before the second request, so that if the layer hands out
  // the same buffer again, grey left outside the scaled screen would show up.
  fill(*out, 0x777777);  // stale pixels the next request must overwrite
  transform->releasePixels({0, 0, 200, 200}, out);
  ASSERT_FALSE(transform->requestPixels({0, 0, 200, 200}, out).isError());
  ZTRect scaled{0, 0, 100, 100};
  transform->coordinates().sourceRectToDisplay(scaled);
  ASSERT_EQ(scaled.width(), 50);
  EXPECT_EQ(pixelAt(*out, 199, 199), 0u);
  // Right and bottom are exclusive, so scaled.right is the first column outside the screen and
  // scaled.bottom the first row below it: the tightest places to look for black.
  EXPECT_EQ(pixelAt(*out, scaled.right, scaled.top + 10), 0u);
  EXPECT_EQ(pixelAt(*out, scaled.left + 10, scaled.bottom), 0u);
  EXPECT_EQ(pixelAt(*out, scaled.left + 25, scaled.top + 25), 0xFFFFFFu) << "inside: the screen's own white";
}

TEST_F(ViewerStackTest, APressOutsideIsDroppedAndAReleaseAfterAPressInsideIsClamped) {
  show(100, 100, 100, 100);
  constexpr uint32_t kLeft = ZTInputEvent::kMouseLButton;
  // One expected outcome per event. Clamping goes to the last pixel inside: on a 100 x 100 screen
  // x = 150 becomes 99 and y = -20 becomes 0. In the last step the button goes down outside with
  // shift held: the event is sent, clamped, with shift kept and the button removed.
  struct Step {
    ZTInputEvent event;
    bool sent;
    int32_t x, y;
    uint32_t flags;
  } steps[] = {
      {mouse(150, 50, kLeft), false, 0, 0, 0},           // press outside: not sent
      {mouse(150, 50, 0), false, 0, 0, 0},               // plain move outside: not sent
      {mouse(50, 50, kLeft), true, 50, 50, kLeft},       // press inside
      {mouse(150, 50, kLeft), true, 99, 50, kLeft},      // drag out: clamped, the button kept
      {mouse(150, -20, 0), true, 99, 0, 0},              // release outside: clamped
      {mouse(150, 50, ZTInputEvent::kMouseShift | kLeft), true, 99, 50, ZTInputEvent::kMouseShift},
  };
  // The steps share one transform layer and depend on their order: the drag and the release
  // outside are sent only because the third step pressed inside. Reordering or removing a step
  // changes what the later ones should give.
  for (const Step& s : steps) {
    handler->events.clear();
    ASSERT_FALSE(transform->handleInputEvent(s.event).isError());
    ASSERT_EQ(handler->events.size(), s.sent ? 1u : 0u) << s.event.x << "," << s.event.y;
    if (!s.sent) continue;
    EXPECT_EQ(handler->events[0].x, s.x);
    EXPECT_EQ(handler->events[0].y, s.y);
    EXPECT_EQ(handler->events[0].mouseFlags, s.flags);
  }
}

// The size that counts is the part of the update lying on each monitor. The third update is 180 x
// 150 as a whole, large enough both ways, yet it marks only the second monitor, since its share of
// the first is too narrow.
TEST_F(ViewerStackTest, OnlyUpdatesOfAtLeast120PixelsEachWayMarkAMonitor) {
  show(400, 200, 400, 200);
  ASSERT_FALSE(transform->setFocusRects({{0, 0, 200, 200}, {200, 0, 400, 200}}, false, false).isError());
  transform->handleScreenUpdate({0, 0, 119, 200});
  transform->handleScreenUpdate({0, 0, 200, 119});
  EXPECT_EQ(transform->updatedFocusRects(), (std::vector<bool>{false, false}));
  transform->handleScreenUpdate({150, 0, 330, 150});  // 50 wide on the first, 130 x 150 on the second
  EXPECT_EQ(transform->updatedFocusRects(), (std::vector<bool>{false, true}));
}

TEST_F(ViewerStackTest, AnUpdateReachesTheDisplayGrownByTheFilterReachAndClipped) {
  show(100, 100, 100, 100);
  // Drops whatever show() caused to be reported, so that the count below covers this one update.
  display.updates.clear();
  ASSERT_FALSE(transform->handleScreenUpdate({10, 10, 20, 20}).isError());
  ASSERT_EQ(display.updates.size(), 1u);
  // Two pixels are added on each side: 10 - 2 = 8 and 20 + 2 = 22. For the full screen the same
  // growth would give -2 to 102, which is clipped back to 0 to 100.
  EXPECT_EQ(display.updates[0], (ZTRect{8, 8, 22, 22}));
  display.updates.clear();
  ASSERT_FALSE(transform->handleScreenUpdate({0, 0, 100, 100}).isError());
  EXPECT_EQ(display.updates[0], (ZTRect{0, 0, 100, 100}));
}

// The zone is 30 pixels deep at either end. The expected speeds all fit 2 + 800 * depth / 30 with
// the fraction dropped, negative on the left: x = 985 is 15 deep, giving 402. The ends differ
// because x = 0 is 30 deep (802) but the last pixel, 999, only 29 (775).
TEST(ScrollHandlerTest, EdgeSpeedsRiseTowardsTheEdge) {
  struct Case {
    int32_t x;
    int32_t speed;
  } cases[] = {{999, 775}, {985, 402}, {971, 28}, {970, 0}, {500, 0}, {0, -802}, {29, -28}};
  for (const Case& c : cases) EXPECT_EQ(ZTScrollHandler::edgeSpeed(c.x, 0, 1000), c.speed) << c.x;
}

// The display shows 100 of the screen's 400 columns, which leaves room to scroll sideways. The
// pointer at (99, 50) is 29 deep in the right zone and in neither vertical zone. Ticks are called
// by hand with made-up times, so the test never has to wait.
TEST_F(ViewerStackTest, EdgeScrollingStartsOnTheSeventhTickAndMovesAtLeastOnePixel) {
  show(400, 100, 100, 100);
  ZTScrollHandler scroller(transform, 10, false);
  scroller.setNextHandler(transform);
  ASSERT_FALSE(scroller.handleInputEvent(mouse(99, 50, 0)).isError());
  EXPECT_EQ(scroller.speedX(), 775);
  EXPECT_EQ(scroller.speedY(), 0);
  ASSERT_TRUE(scroller.timer().scrolling());
  const int32_t before = transform->coordinates().getScrollX();
  uint32_t now = ztGetTickCount();
  for (int32_t tick = 1; tick <= 6; ++tick) {
    scroller.timer().tick(now += 10);
    EXPECT_EQ(transform->coordinates().getScrollX(), before) << "tick " << tick;
  }
  // The pointer event that started the scrolling went through the transform to this handler as
  // well; it is removed so that only the one sent again by the seventh tick is counted.
  handler->events.clear();
  scroller.timer().tick(now += 10);
  const int32_t afterSeventh = transform->coordinates().getScrollX();
  EXPECT_GT(afterSeventh, before);
  ASSERT_EQ(display.moves.size(), 1u);
  // The content moves against the scroll position: scrolling right by n moves the picture by -n.
  EXPECT_EQ(display.moves[0], (ZTPoint{before - afterSeventh, 0}));
  EXPECT_EQ(handler->events.size(), 1u) << "the pointer is sent again so that it follows the content";
  scroller.timer().tick(now);  // no time since the last step: still one pixel
  EXPECT_EQ(transform->coordinates().getScrollX(), afterSeventh + 1);
  ASSERT_FALSE(scroller.handleInputEvent(mouse(50, 50, 0)).isError());
  EXPECT_FALSE(scroller.timer().scrolling());
}

// Listens for both kinds of notice, so that the scroll handler's and the transform layer's tests
// can share it.
class RecordingScrollListener : public IZTScrollStateListener, public IZTFocusLayoutListener {
 public:
  void handleScrollState(const ZTScrollState& state) override { states.push_back(state); }
  void handleFocusLayout(const ZTFocusLayout&) override { ++layouts; }
  std::vector<ZTScrollState> states;
  int32_t layouts = 0;
};

TEST_F(ViewerStackTest, ScrollListenersHearTheSpeedsAtTheStartAndZeroWhenScrollingStops) {
  show(400, 100, 100, 100);
  ZTScrollHandler scroller(transform, 10, false);
  scroller.setNextHandler(transform);
  RecordingScrollListener listener;
  scroller.addListener(&listener);
  // Added a second time on purpose: each change must still be heard once, as the counts of 1 and
  // then 2 show.
  scroller.addListener(&listener);
  ASSERT_FALSE(scroller.handleInputEvent(mouse(99, 50, 0)).isError());
  ASSERT_EQ(listener.states.size(), 1u);
  // A reference into the vector: the next notice may reallocate it, so `started` must not be used
  // after the next mouse event.
  const ZTScrollState& started = listener.states[0];
  EXPECT_EQ((std::vector<int32_t>{started.scrolling, started.speedX, started.speedY, started.zoneWidth,
                                  started.zoneHeight}),
            (std::vector<int32_t>{1, 775, 0, 30, 30}));
  ASSERT_FALSE(scroller.handleInputEvent(mouse(50, 50, 0)).isError());
  ASSERT_EQ(listener.states.size(), 2u);
  EXPECT_EQ(listener.states[1].scrolling, 0);
  // Scrolled to the right edge, the step that can go no further stops and says so.
  ASSERT_FALSE(scroller.handleInputEvent(mouse(99, 50, 0)).isError());
  uint32_t now = ztGetTickCount();
  for (int32_t tick = 1; tick <= 7; ++tick) scroller.timer().tick(now += 10);
  // The seven ticks get past the starting delay; this long step then runs into the limit of 300
  // (400 columns less the 100 shown). Reaching it has to end the scrolling with no mouse event to
  // do so.
  scroller.timer().tick(now += 1000);
  EXPECT_FALSE(scroller.timer().scrolling());
  EXPECT_EQ(listener.states.back().scrolling, 0);
  scroller.removeListener(&listener);
  const size_t heard = listener.states.size();
  // Starts scrolling again from the edge zone, which would have been heard had the listener still
  // been registered.
  ASSERT_FALSE(scroller.handleInputEvent(mouse(99, 50, 0)).isError());
  EXPECT_EQ(listener.states.size(), heard);
}

TEST_F(ViewerStackTest, TheScrollTimerChecksTheFocusLayoutEvery500Ms) {
  show(400, 100, 100, 100);
  ASSERT_FALSE(transform->setFocusRects({{0, 0, 200, 100}, {200, 0, 400, 100}}, false, false).isError());
  // This handler gets no mouse event, so the focus check must run on ticks even while nothing
  // scrolls.
  ZTScrollHandler scroller(transform, 10, false);
  RecordingScrollListener listener;
  transform->addFocusLayoutListener(&listener);
  const uint32_t start = ztGetTickCount() + 1000;
  scroller.timer().tick(start);
  EXPECT_EQ(listener.layouts, 1) << "the first tick checks";
  // The view moves between the checks. At exactly 500 ms the change is still unreported; the next
  // check needs more than 500 ms, hence the tick at 501.
  transform->setTranslation(200, 0);
  scroller.timer().tick(start + 500);
  EXPECT_EQ(listener.layouts, 1);
  scroller.timer().tick(start + 501);
  EXPECT_EQ(listener.layouts, 2);
  // The transform belongs to the fixture and outlives the local listener, so it must not be left
  // holding its address.
  transform->removeFocusLayoutListener(&listener);
}

// The six ticks use up the starting delay, so the one with the earlier time is the first that
// moves. The speed of 775 times nearly 2^32 ms does not fit in 32 bits; a step that wrapped
// negative would scroll away from the edge instead of ending at 300.
TEST_F(ViewerStackTest, AStepAcrossATickCountWrapStillScrollsTowardsTheEdge) {
  show(400, 100, 100, 100);
  ZTScrollHandler scroller(transform, 10, false);
  scroller.setNextHandler(transform);
  ASSERT_FALSE(scroller.handleInputEvent(mouse(99, 50, 0)).isError());
  uint32_t now = ztGetTickCount();
  for (int32_t tick = 1; tick <= 6; ++tick) scroller.timer().tick(now += 10);
  const int32_t before = transform->coordinates().getScrollX();
  scroller.timer().tick(now - 100);  // read as 2^32 - 100 ms since the last step
  EXPECT_EQ(transform->coordinates().getScrollX(), 300) << "from " << before << ": clamped at the right edge";
}

// No image exists until display settings arrive. The request must fail without touching the
// caller's pointer, and a source rectangle is refused with a different code.
TEST(ScreenCanvasTest, PixelsBeforeAnyDisplayAreNotInitialized) {
  ZTScreenCanvas canvas;
  std::shared_ptr<ZTImage> image;
  EXPECT_EQ(canvas.requestPixels({0, 0, 10, 10}, image).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(canvas.setSourceRect({0, 0, 1, 1}).getCode(), ZTError::eSomeError);
}

TEST(ScreenCanvasTest, AnotherDepthOfTheSameSizeRecreatesTheImageAndRepaintsWithoutANewSource) {
  ZTScreenCanvas canvas;
  RecordingDisplay next;
  canvas.setNextLayer(&next);
  ASSERT_FALSE(canvas.handleDisplaySettings(screen(64, 32)).isError());
  EXPECT_EQ(next.sourceRects, 1);
  // Holding the old image keeps its memory in use, so the new one cannot get the same address and
  // the comparison of pointers means something.
  const std::shared_ptr<ZTImage> first = canvas.getImage();
  ZTDisplaySettings deeper = screen(64, 32);
  deeper.bitsPerPixel = 24;
  ASSERT_FALSE(canvas.handleDisplaySettings(deeper).isError());
  EXPECT_NE(canvas.getImage(), first);
  EXPECT_EQ(canvas.getImage()->getBitsPerPixel(), 24);
  EXPECT_EQ(next.sourceRects, 1);
  // One update in total: the first settings announced a source rectangle, and only the change of
  // depth asked for a repaint, of the full screen.
  ASSERT_EQ(next.updates.size(), 1u);
  EXPECT_EQ(next.updates[0], (ZTRect{0, 0, 64, 32}));
}

// The monitors leave columns 40 to 79 of rows 20 to 29 uncovered. The white is written everywhere
// first; that it survives on both monitors shows that the second call kept the image and cleared
// just the gap.
TEST(ScreenCanvasTest, TheSameDisplayAgainBlacksOutWhatNoMonitorCovers) {
  ZTScreenCanvas canvas;
  const std::vector<ZTRect> monitors{{0, 0, 40, 30}, {40, 0, 80, 20}};
  ASSERT_FALSE(canvas.handleDisplaySettings(screen(80, 30, monitors)).isError());
  fill(*canvas.getImage(), 0xFFFFFF);
  ASSERT_FALSE(canvas.handleDisplaySettings(screen(80, 30, monitors)).isError());
  EXPECT_EQ(pixelAt(*canvas.getImage(), 60, 25), 0u) << "below the second monitor";
  EXPECT_EQ(pixelAt(*canvas.getImage(), 60, 10), 0xFFFFFFu);
  EXPECT_EQ(pixelAt(*canvas.getImage(), 10, 25), 0xFFFFFFu);
}

// A display whose drawing is recorded.
class DrawnDisplay : public ZTScreenDisplay {
 public:
  // The calls that would need a real window are stubbed out. Counting skipped updates, enabling
  // and placing are left to the base class, which is what the test exercises.
  ZTResult setDisplayContext(pal::WindowHandle) override { return ZTError::eNoError; }
  ZTResult prepareForPlayback() override { return ZTError::eNoError; }
  ZTResult paintDirtyAreas() override { return ZTError::eNoError; }
  ZTResult drawImageAtPoint(const ZTImage&, ZTPoint point) override {
    drawn.push_back(point);
    return ZTError::eNoError;
  }
  std::vector<ZTPoint> drawn;
};

TEST_F(ViewerStackTest, UpdatesWhileTheDisplayHasNoSizeAreCountedNotPainted) {
  DrawnDisplay screenDisplay;
  transform->setNextLayer(&screenDisplay);
  screenDisplay.setPreviousLayer(transform.get());
  ASSERT_FALSE(canvas.handleDisplaySettings(screen(50, 50)).isError());
  screenDisplay.enableUpdates(true);
  ASSERT_FALSE(screenDisplay.handleScreenUpdate({0, 0, 10, 10}).isError());
  ASSERT_FALSE(screenDisplay.handleScreenUpdate({0, 0, 10, 10}).isError());
  EXPECT_EQ(screenDisplay.skippedUpdates(), 2);
  EXPECT_TRUE(screenDisplay.drawn.empty());
  ASSERT_FALSE(screenDisplay.setDisplayRect({5, 7, 55, 57}).isError());
  // Handed directly to the display, past the transform's growing of updates, so the drawn point is
  // exactly the corner plus the origin: (1 + 5, 2 + 7). Painting also sets the skipped count back
  // to 0.
  ASSERT_FALSE(screenDisplay.handleScreenUpdate({1, 2, 10, 10}).isError());
  EXPECT_EQ(screenDisplay.skippedUpdates(), 0);
  ASSERT_FALSE(screenDisplay.drawn.empty());
  EXPECT_EQ(screenDisplay.drawn.back(), (ZTPoint{6, 9})) << "window point: the display's origin added";
  // With updates off the call still succeeds, but nothing more is drawn.
  screenDisplay.enableUpdates(false);
  const size_t painted = screenDisplay.drawn.size();
  ASSERT_FALSE(screenDisplay.handleScreenUpdate({0, 0, 10, 10}).isError());
  EXPECT_EQ(screenDisplay.drawn.size(), painted);
}

}  // namespace
