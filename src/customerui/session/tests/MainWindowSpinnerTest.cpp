// The session window's spinner: while the session connects it turns through its twelve frames on
// its timer, each tick drawing the next frame on a fresh background; once connected (attended or
// unattended) it stops and is gone, and full mode does not show it.
#include "customerui/session/tests/MainWindowFixture.h"

#include <vector>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiWindow.h"

namespace customerui::test {
namespace {

using uilib::SpinningProgress;

void tick(SpinningProgress& spinner) {
  pal::sendMessage(spinner.timerWindow(), pal::win32::WM_TIMER_, SpinningProgress::kTimerId, 0);
}

// What the window shows where the spinner is, 0x00RRGGBB.
std::vector<uint32_t> spinnerArea(MainWindowStage& stage) {
  std::vector<uint32_t> pixels;
  pal::Size size;
  pal::Rect outer;
  EXPECT_TRUE(pal::windowPixels(stage.hwnd(), pixels, size) && pal::getWindowRect(stage.hwnd(), outer));
  const pal::Rect b = stage.window_->spinner().getBounds();
  pal::Point at{b.left, b.top};
  pal::clientToScreen(stage.hwnd(), at);
  std::vector<uint32_t> area;
  for (int32_t y = at.y - outer.top; y < at.y - outer.top + b.height(); ++y)
    for (int32_t x = at.x - outer.left; x < at.x - outer.left + b.width(); ++x)
      area.push_back(pixels[static_cast<size_t>(y * size.cx + x)] & 0xFFFFFFu);
  return area;
}

TEST_F(MainWindowTest, WhileConnectingTheSpinnerTurnsThroughItsFramesOnItsTimer) {
  attended();
  pump();
  SpinningProgress& spinner = window_->spinner();
  ASSERT_TRUE(spinner.isRunning());
  ASSERT_TRUE(spinner.isVisible());
  ASSERT_EQ(spinner.getFrameSize(), (pal::Size{22, 22}));
  // Ticks given by hand, nothing pumped in between: the running timer adds none.
  const int32_t first = spinner.currentFrame();
  std::vector<std::vector<uint32_t>> shown{spinnerArea(*this)};
  for (int i = 1; i <= 12; ++i) {
    tick(spinner);
    EXPECT_EQ(spinner.currentFrame(), (first + i) % 12);
    shown.push_back(spinnerArea(*this));
    EXPECT_NE(shown[i], shown[i - 1]) << "tick " << i << " shows the next frame";
  }
  EXPECT_EQ(shown[12], shown[0]) << "a whole turn later the same picture: no frame is drawn over the one before";
  EXPECT_NE(shown[0], std::vector<uint32_t>(shown[0].size(), shown[0][0])) << "a frame, not the bare face";

  window_->onCommand(36234, 0);
  EXPECT_FALSE(spinner.isVisible()) << "full mode has no title line";
  window_->onCommand(36233, 0);
  EXPECT_TRUE(spinner.isVisible()) << "back in compact mode";
}

TEST(MainWindowSpinnerTest, OnceConnectedTheSpinnerStopsAndIsGone) {
  for (const bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "attended");
    MainWindowStage stage;
    ASSERT_TRUE(stage.open());
    SpinningProgress& spinner = stage.window_->spinner();
    stage.attended(unattended);
    MainWindowStage::pump();
    ASSERT_TRUE(spinner.isRunning());
    stage.expertJoins();
    MainWindowStage::pump();
    EXPECT_FALSE(spinner.isRunning());
    EXPECT_FALSE(spinner.isVisible());
    EXPECT_FALSE(pal::killTimer(spinner.timerWindow(), SpinningProgress::kTimerId)) << "no timer left";
    const std::vector<uint32_t> before = spinnerArea(stage);
    tick(spinner);
    EXPECT_EQ(spinnerArea(stage), before) << "a late tick draws nothing";
    stage.close();
  }
}

}  // namespace
}  // namespace customerui::test
