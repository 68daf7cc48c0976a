// The session window's compact face. Its spinner: while the session connects it turns through
// its twelve frames on its timer, each tick drawing the next frame on a fresh background; once
// connected (attended or unattended) it stops and is gone, and full mode does not show it. Its
// background: the top picture stretched across the face below the caption bar.
#include "customerui/session/tests/MainWindowFixture.h"

#include <vector>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/tests/UilibTestSupport.h"

namespace customerui::test {
namespace {

using uilib::SpinningProgress;

void tick(SpinningProgress& spinner) {
  pal::sendMessage(spinner.timerWindow(), pal::win32::WM_TIMER_, SpinningProgress::kTimerId, 0);
}

// What the window shows in a rectangle of its client area, 0x00RRGGBB, row by row.
std::vector<uint32_t> shownIn(MainWindowStage& stage, const pal::Rect& r) {
  std::vector<uint32_t> pixels;
  pal::Size size;
  pal::Rect outer;
  EXPECT_TRUE(pal::windowPixels(stage.hwnd(), pixels, size) && pal::getWindowRect(stage.hwnd(), outer));
  pal::Point at{r.left, r.top};
  pal::clientToScreen(stage.hwnd(), at);
  std::vector<uint32_t> area;
  for (int32_t y = at.y - outer.top; y < at.y - outer.top + r.height(); ++y)
    for (int32_t x = at.x - outer.left; x < at.x - outer.left + r.width(); ++x)
      area.push_back(pixels[static_cast<size_t>(y * size.cx + x)] & 0xFFFFFFu);
  return area;
}

std::vector<uint32_t> spinnerArea(MainWindowStage& stage) { return shownIn(stage, stage.window_->spinner().getBounds()); }

// The top row of the bundle's picture `id`, 0x00RRGGBB.
uint32_t topRowColour(uint32_t id) {
  const pal::BitmapHandle b = pal::loadBitmapResource(ZTResourceLibrary::getModuleHandle(), id, 0, 0);
  pal::BitmapInfo info;
  uint32_t colour = 0;
  if (b && pal::getBitmapInfo(b, info) && info.bits && info.bitsPixel == 32)  // rows from the bottom up
    colour = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(info.bits) +
                                                (info.height - 1) * info.widthBytes) & 0xFFFFFFu;
  else
    ADD_FAILURE() << "no picture " << id;
  if (b) pal::deleteObject(b);
  return colour;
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

// The title's size and weight per session state; the spinner and the title are centred as a pair
// measured in that font.
TEST(MainWindowTitleTest, TheTitleFontFollowsTheSessionState) {
  struct Case {
    const char* name;
    bool unattended, joined;
    int32_t height, weight;
  };
  const Case cases[] = {
      {"connecting", false, false, -16, 500},
      {"connecting unattended", true, false, -16, 500},
      {"connected: the font it had", false, true, -16, 500},
      {"connected unattended", true, true, -12, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindowStage stage;
    ASSERT_TRUE(stage.open());
    stage.attended(c.unattended);
    if (c.joined) stage.expertJoins();
    MainWindowStage::pump();
    pal::LogFont font;
    ASSERT_TRUE(pal::getFontInfo(stage.window_->titleFont(), font));
    EXPECT_EQ(font.height, c.height);
    EXPECT_EQ(font.weight, c.weight);
    if (!c.joined) {
      const pal::DcHandle dc = pal::getDC(stage.hwnd());
      const pal::GdiObject old = pal::selectObject(dc, stage.window_->titleFont());
      const ZTString& title = stage.window_->title();
      pal::Size text{0, 0};
      pal::getTextExtentPoint(dc, title.c_str(), title.length(), text);
      pal::selectObject(dc, old);
      pal::releaseDC(stage.hwnd(), dc);
      pal::Rect client;
      pal::getClientRect(stage.hwnd(), client);
      const int32_t fw = stage.window_->frameBorderWidth(), width = client.width() - 2 * fw;
      EXPECT_EQ(stage.window_->spinner().getBounds().left, fw + (width - 22 - 8 - text.cx) / 2);
    }
    stage.close();
  }
}

TEST_F(MainWindowTest, TheTopPictureRunsAcrossTheFaceBelowTheCaptionBarsRoundCorners) {
  attended();
  pump();
  pal::Rect client;
  pal::getClientRect(hwnd(), client);
  const pal::Rect face = window_->face();
  const int32_t left = face.left, right = face.right, corner = uilib::FrameWindow::kCorner;
  ASSERT_EQ(face.top, window_->frameBorderHeight() + 26) << "below the caption bar";
  // The picture is four pixels wide: its top row across the whole face shows that it is stretched.
  const std::vector<uint32_t> row = shownIn(*this, pal::Rect{left, face.top, right, face.top + 1});
  EXPECT_EQ(row, std::vector<uint32_t>(row.size(), topRowColour(11525)));
  // Down the face's sides: the face, not the frame's caption corners.
  const uint32_t face30 = shownIn(*this, pal::Rect{left + corner, face.top + 30, left + corner + 1, face.top + 31})[0];
  for (const int32_t x : {left, right - 1}) {
    SCOPED_TRACE(x);
    const std::vector<uint32_t> edge = shownIn(*this, pal::Rect{x, face.top + 2, x + 1, face.top + 30});
    EXPECT_EQ(edge, std::vector<uint32_t>(edge.size(), face30));
  }
  // The caption bar's top corners are round: beside the arc the frame's corner shows, not the
  // bar's top row and not the face.
  const int32_t top = window_->frameBorderHeight();
  const uint32_t barTop = shownIn(*this, pal::Rect{left + corner, top, left + corner + 1, top + 1})[0];
  for (const int32_t x : {left, right - 1}) {
    SCOPED_TRACE(x);
    const uint32_t outside = shownIn(*this, pal::Rect{x, top, x + 1, top + 1})[0];
    EXPECT_NE(outside, barTop);
    EXPECT_NE(outside, face30);
  }
  // There the frame is painted anew with the rest of it: another window active, it is tinted too.
  pal::setForegroundWindow(hwnd());
  pump();
  const uint32_t activeCorner = shownIn(*this, pal::Rect{left, top, left + 1, top + 1})[0];
  const uint32_t activeBorder = shownIn(*this, pal::Rect{1, face.top + 40, 2, face.top + 41})[0];
  uilibtest::TopWindow other;
  ASSERT_TRUE(other.make(600, 100, 100, 80));
  pal::setForegroundWindow(other.getHwnd());
  pump();
  ASSERT_NE(shownIn(*this, pal::Rect{1, face.top + 40, 2, face.top + 41})[0], activeBorder) << "the inactive tint";
  EXPECT_NE(shownIn(*this, pal::Rect{left, top, left + 1, top + 1})[0], activeCorner);
}

}  // namespace
}  // namespace customerui::test
