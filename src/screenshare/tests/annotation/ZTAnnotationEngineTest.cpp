// The annotation engine in the host's input chain and the viewer's annotation link: commands
// and marked mouse events are routed to the sending participant's annotator, everything else
// passes; erasing is spaced so that a participant's erases cannot hold up input.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "screenshare/annotation/ZTAnnotationEngine.h"
#include "screenshare/annotation/ZTAnnotationInputHandler.h"
#include "screenshare/tests/annotation/FakeScreenOverlay.h"

namespace annotationtest {
namespace {

struct Recorder : ZTInputHandler {
  ZTResult handleInputEvent(const ZTInputEvent& e) override {
    events.push_back(e);
    return failWith ? ZTResult(failWith) : ZTResult(ZTError::eNoError);
  }
  void setNextHandler(const std::shared_ptr<ZTInputHandler>&) override {}
  std::vector<ZTInputEvent> events;
  ZTResultCode failWith = 0;
};

ZTInputEvent mouse(int32_t x, int32_t y, uint32_t flags, int32_t from = 0) {
  ZTInputEvent e;
  e._eventType = ZTInputEvent::eMouse;
  e.x = x;
  e.y = y;
  e.mouseFlags = flags;
  e.participantId = from;
  return e;
}

ZTInputEvent command(uint8_t code, uint8_t data, int32_t from) {
  ZTInputEvent e;
  e._eventType = ZTInputEvent::eAnnotation;
  e.annotationCommand = code;
  e.annotationData = data;
  e.participantId = from;
  return e;
}

constexpr uint32_t kL = ZTInputEvent::kMouseLButton, kMark = ZTInputEvent::kMouseAnnotation;

TEST(ZTAnnotationInputHandlerTest, ADragGivesOneStartBeforeItsMarkedEventsAndOneStop) {
  ZTAnnotationInputHandler handler;
  EXPECT_EQ(handler.handleInputEvent(mouse(1, 1, 0)).getCode(), ZTError::ePreconditionFailed);
  auto next = std::make_shared<Recorder>();
  handler.setNextHandler(next);
  handler.setCanAnnotate(true);
  handler.setLocalAnnotationMode(2);
  for (const ZTInputEvent& e : {mouse(5, 5, 0), mouse(6, 6, kL), mouse(7, 7, kL), mouse(8, 8, 0), mouse(9, 9, 0)})
    ASSERT_FALSE(handler.handleInputEvent(e).isError());
  ASSERT_EQ(next->events.size(), 4u) << "moves without the button are not sent";
  EXPECT_EQ(next->events[0], command(16, 2, 0));
  EXPECT_EQ(next->events[1], mouse(6, 6, kL | kMark));
  EXPECT_EQ(next->events[2], mouse(7, 7, kL | kMark));
  EXPECT_EQ(next->events[3], command(17, 0, 0)) << "the release itself is not sent";
  EXPECT_FALSE(handler.annotating());
  EXPECT_TRUE(handler.hasAnnotated());
}

TEST(ZTAnnotationInputHandlerTest, OtherInputAndAFailedStartPassOrFail) {
  ZTAnnotationInputHandler handler;
  auto next = std::make_shared<Recorder>();
  handler.setNextHandler(next);
  handler.setLocalAnnotationMode(1);
  handler.handleInputEvent(mouse(1, 1, kL));
  EXPECT_EQ(next->events, (std::vector<ZTInputEvent>{mouse(1, 1, kL)})) << "may not annotate: plain input";
  handler.setCanAnnotate(true);
  next->failWith = ZTError::eSomeError;
  EXPECT_EQ(handler.handleInputEvent(mouse(2, 2, kL)).getCode(), ZTError::eSomeError);
  EXPECT_FALSE(handler.annotating());
  handler.setCanAnnotate(false);
  EXPECT_EQ(handler.localTool(), 0) << "losing the right ends local annotation mode";
}

class ZTAnnotationEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_->setNextHandler(next_);
    ASSERT_FALSE(engine_->init({}).isError());
    engine_->initLocalAnnotator(1, 0x00FF00, u"Me", 0);
    ASSERT_FALSE(engine_->addRemoteAnnotator(5, 0x0000FF, u"").isError());
  }
  ZTResult send(const ZTInputEvent& e) { return engine_->handleInputEvent(e); }
  ZTStampToolWin32& stamp() { return *std::static_pointer_cast<ZTStampToolWin32>(engine_->getStampTool()); }

  std::shared_ptr<FakeScreenOverlay> screen_ = std::make_shared<FakeScreenOverlay>();
  std::shared_ptr<ZTAnnotationEngine> engine_ = std::make_shared<ZTAnnotationEngine>(screen_);
  std::shared_ptr<Recorder> next_ = std::make_shared<Recorder>();
};

TEST_F(ZTAnnotationEngineTest, ARemoteDragDrawsAndOtherInputPasses) {
  EXPECT_EQ(engine_->remoteAnnotator(5)->name(), u"Part: 5");
  send(command(16, 1, 5));
  send(mouse(10, 10, kL | kMark, 5));
  send(mouse(0x10000 + 40, 10, kL | kMark, 5));  // the low 16 bits count
  send(command(17, 0, 5));
  send(mouse(50, 50, kL | kMark, 5));  // no stroke after the stop
  send(mouse(60, 60, kL, 5));
  EXPECT_EQ(screen_->drawn(), (std::vector<Line>{{10, 10, 10, 10, 3, 0xFF0000, pal::OverlayRop::Copy},
                                                 {10, 10, 40, 10, 3, 0xFF0000, pal::OverlayRop::Copy}}));
  EXPECT_EQ(next_->events, (std::vector<ZTInputEvent>{mouse(60, 60, kL, 5)})) << "only the plain event passes";
  ZTAnnotationEngine alone(nullptr);
  EXPECT_EQ(alone.handleInputEvent(mouse(1, 1, 0)).getCode(), ZTError::eNotInitialized);
}

TEST_F(ZTAnnotationEngineTest, AParticipantWithoutAnnotatorIsIgnored) {
  EXPECT_FALSE(send(command(16, 1, 9)).isError());
  EXPECT_FALSE(send(mouse(10, 10, kL | kMark, 9)).isError());
  EXPECT_FALSE(send(mouse(20, 10, kL | kMark, 9)).isError());
  EXPECT_FALSE(send(command(18, 0, 9)).isError());
  EXPECT_TRUE(screen_->drawn().empty());
  EXPECT_TRUE(next_->events.empty());
  EXPECT_EQ(screen_->repaintCount(), 0);
  engine_->removeRemoteAnnotator(5);
  send(command(16, 1, 5));
  send(mouse(10, 10, kL | kMark, 5));
  EXPECT_TRUE(screen_->drawn().empty()) << "a removed annotator is gone";
}

TEST_F(ZTAnnotationEngineTest, AnUnknownCommandAndARemoteSpotlightAreRefused) {
  const ZTResult r = send(command(19, 0, 5));
  EXPECT_EQ(r.getCode(), ZTError::eUnexpected);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"Invalid _annotationCmd 19"), std::u16string::npos);
  EXPECT_EQ(engine_->remoteAnnotator(5)->setCurrentTool(ztannotation::eSpotlight).getCode(), ZTError::eBadParameter);
  ASSERT_FALSE(engine_->remoteAnnotator(5)->setCurrentTool(ztannotation::ePen).isError());
  EXPECT_EQ(engine_->remoteAnnotator(5)->setCurrentTool(ztannotation::eNone).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(engine_->remoteAnnotator(5)->currentToolNumber(), ztannotation::ePen) << "the old tool stays";
  ASSERT_FALSE(engine_->remoteAnnotator(5)->setCurrentTool(ztannotation::eHighlighter).isError());
  engine_->removeRemoteAnnotator(5);
  engine_->addRemoteAnnotator(5, 0x0000FF, u"Expert");
  send(command(16, 3, 5));
  send(mouse(10, 10, kL | kMark, 5));
  EXPECT_TRUE(screen_->drawn().empty()) << "no tool was selected";
}

// Erasing everyone hides the stamp; erasing one participant hides it only when that participant
// placed it. A never-used stamp belongs to nobody.
TEST_F(ZTAnnotationEngineTest, ErasingHidesTheStampForItsOwnerOrForAll) {
  ASSERT_FALSE(engine_->addRemoteAnnotator(6, 0x00FFFF, u"Other").isError());
  engine_->setClock([] { return 0u; });
  stamp().show(true);
  engine_->eraseAnnotations(5);
  EXPECT_TRUE(stamp().isVisible()) << "nobody's stamp";
  send(command(16, 4, 5));
  send(mouse(200, 200, kL | kMark, 5));
  ASSERT_TRUE(stamp().isVisible());
  EXPECT_EQ(stamp().getOwner(), 5u);
  EXPECT_EQ(stamp().getColor(), 0x0000FFu);
  send(command(18, 0, 6));
  EXPECT_TRUE(stamp().isVisible()) << "another participant's erase";
  send(command(18, 0, 5));
  EXPECT_FALSE(stamp().isVisible());
  stamp().show(true);
  engine_->eraseAnnotations(-1);
  EXPECT_FALSE(stamp().isVisible());
  EXPECT_EQ(engine_->restoreAnnotations().getCode(), ZTError::eNoError);
  EXPECT_EQ(engine_->eraseAnnotator(nullptr).getCode(), ZTError::eBadParameter);
}

// Repeated erases used to repaint the screen each time and sleep 500 ms on the input thread
// under the engine mutex; now one repaint per interval, a later one waiting on the engine's
// eraser thread.
TEST_F(ZTAnnotationEngineTest, ErasesAreSpacedAndTheLastOneStillRepaints) {
  uint32_t now = 1000;
  engine_->setClock([&now] { return now; });
  for (int i = 0; i < 6; ++i) ASSERT_FALSE(send(command(18, 0, 5)).isError());
  EXPECT_EQ(screen_->repaintCount(), 1) << "the first repaints at once";
  EXPECT_TRUE(engine_->runPendingRepaint()) << "one repaint waits for the others";
  EXPECT_FALSE(engine_->runPendingRepaint());
  EXPECT_EQ(screen_->repaintCount(), 2);
  now += ZTAnnotationEngine::kEraseInterval;
  send(command(18, 0, 5));
  EXPECT_EQ(screen_->repaintCount(), 3) << "after the interval at once again";
}

TEST_F(ZTAnnotationEngineTest, TheEraserThreadRunsAWaitingRepaint) {
  send(command(18, 0, 5));
  send(command(18, 0, 5));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (screen_->repaintCount() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(screen_->repaintCount(), 2);
}

TEST_F(ZTAnnotationEngineTest, ForwardersReachTheLocalAnnotator) {
  engine_->setCaptureRect({});
  EXPECT_EQ(engine_->localAnnotator()->annotationRect(), (ZTRect{0, 0, 640, 480})) << "empty: the whole screen";
  engine_->setLocalAnnotationTool(ztannotation::eStamp);
  EXPECT_EQ(engine_->getLocalAnnotationTool(), 4);
  stamp().show(true);
  EXPECT_FALSE(engine_->resetLocalAnnotation().isError());
  EXPECT_FALSE(stamp().isVisible());
  EXPECT_EQ(engine_->getLocalAnnotationTool(), 0);
  ZTAnnotationEngine bare(nullptr);
  EXPECT_FALSE(bare.resetLocalAnnotation().isError()) << "never initialised: nothing to do";
  EXPECT_EQ(bare.getLocalAnnotationTool(), 0);
}

}  // namespace
}  // namespace annotationtest
