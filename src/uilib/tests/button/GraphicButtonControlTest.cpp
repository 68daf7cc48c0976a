#include "uilib/button/GraphicButtonControl.h"

#include <gtest/gtest.h>


#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

using namespace pal::win32;

// A button that counts how often it was painted.
struct CountingButton : GraphicButtonControl {
  void paint(pal::DcHandle, const pal::Rect&) override { ++paints; }
  int paints = 0;
};

// The owner: a top-level window at (100, 100) that hands its mouse messages to the button, as
// the viewer windows do, and paints it.
struct Owner : uilibtest::TopWindow {
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    const pal::Point p = uilibtest::unpackPoint(lParam);
    const auto flags = static_cast<uint32_t>(wParam);
    if (message == WM_LBUTTONDOWN_) handled = button.onLButtonDown(getHwnd(), p, flags);
    if (message == WM_LBUTTONUP_) handled = button.onLButtonUp(getHwnd(), p, flags);
    if (message == WM_MOUSEMOVE_ && button.onMouseOver(getHwnd(), p, flags)) ++hoverChanges;
    return handled ? 0 : TopWindow::onMessage(message, wParam, lParam, handled);
  }
  void paint(const pal::PaintInfo& info) override { button.paint(info.dc, button.getBounds()); }
  CountingButton button;
  int hoverChanges = 0;
};

// The commands queued for the owner, taken off the queue.
std::vector<pal::Message> queuedCommands(pal::WindowHandle owner) {
  std::vector<pal::Message> out;
  pal::Message m;
  pal::MessageFilter filter;
  filter.target = owner;
  filter.first = filter.last = WM_COMMAND_;
  while (pal::peekMessage(m, filter)) out.push_back(m);
  return out;
}

struct GraphicButtonTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(owner.make(100, 100, 200, 100));
    uilibtest::pump();
    ASSERT_TRUE(button().create(owner.getHwnd()));
    button().setBounds(20, 20, 60, 40);  // screen 120..160 x 120..140
    button().setVisible(true);
    button().setCommandId(0x1234);
  }
  void TearDown() override { pal::releaseCapture(); }
  CountingButton& button() { return owner.button; }
  Owner owner;
};

TEST_F(GraphicButtonTest, PressInsideReleaseOutsideRestoresNormalAndSendsNothing) {
  uilibtest::mouse(WM_LBUTTONDOWN_, {130, 130});
  EXPECT_EQ(button().getState(), GraphicButtonControl::kPressed);
  EXPECT_EQ(pal::getCapture(), owner.getHwnd()) << "the owner holds the mouse while pressed";
  EXPECT_EQ(uilibtest::mouse(WM_LBUTTONUP_, {500, 500}), owner.getHwnd()) << "captured: the release reaches the owner";
  EXPECT_EQ(button().getState(), GraphicButtonControl::kNormal);
  EXPECT_FALSE(button().isPressed());
  EXPECT_EQ(pal::getCapture(), 0u);
  EXPECT_TRUE(queuedCommands(owner.getHwnd()).empty());
}

TEST_F(GraphicButtonTest, PressAndReleaseInsidePostsTheCommandWithThePoint) {
  uilibtest::mouse(WM_LBUTTONDOWN_, {130, 130});
  uilibtest::mouse(WM_LBUTTONUP_, {135, 125});
  const auto commands = queuedCommands(owner.getHwnd());
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, 0x1234u);
  EXPECT_EQ(commands[0].lParam, uilibtest::packPoint(35, 25)) << "the point in the owner's client coordinates";
  EXPECT_EQ(button().getState(), GraphicButtonControl::kNormal);
}

TEST_F(GraphicButtonTest, ANonPositiveCommandIdSendsNothing) {
  button().setCommandId(0);
  uilibtest::mouse(WM_LBUTTONDOWN_, {130, 130});
  uilibtest::mouse(WM_LBUTTONUP_, {130, 130});
  EXPECT_TRUE(queuedCommands(owner.getHwnd()).empty());
}

TEST_F(GraphicButtonTest, ADisabledButtonIgnoresPressesAndNeverShowsHover) {
  button().setState(GraphicButtonControl::kDisabled);
  uilibtest::mouse(WM_MOUSEMOVE_, {130, 130});
  EXPECT_FALSE(button().isHover());
  uilibtest::mouse(WM_LBUTTONDOWN_, {130, 130});
  EXPECT_FALSE(button().isPressed());
  EXPECT_EQ(pal::getCapture(), 0u);
  uilibtest::mouse(WM_LBUTTONUP_, {130, 130});
  EXPECT_EQ(button().getState(), GraphicButtonControl::kDisabled);
  EXPECT_TRUE(queuedCommands(owner.getHwnd()).empty());
  EXPECT_EQ(owner.hoverChanges, 0);
}

TEST_F(GraphicButtonTest, LeavingTheButtonClearsHoverExactlyOnce) {
  uilibtest::mouse(WM_MOUSEMOVE_, {130, 130});
  EXPECT_TRUE(button().isHover());
  const int paintsWhileOver = button().paints;
  uilibtest::mouse(WM_MOUSEMOVE_, {140, 135});
  EXPECT_EQ(owner.hoverChanges, 1) << "moving within the button changes nothing";
  uilibtest::mouse(WM_MOUSEMOVE_, {250, 170});
  uilibtest::mouse(WM_MOUSEMOVE_, {260, 170});
  EXPECT_FALSE(button().isHover());
  EXPECT_EQ(owner.hoverChanges, 2);
  EXPECT_EQ(button().paints, paintsWhileOver + 1) << "one repaint for leaving";
}

TEST_F(GraphicButtonTest, AButtonDisabledWhilePressedStillLetsTheMouseGo) {
  uilibtest::mouse(WM_LBUTTONDOWN_, {130, 130});
  button().setState(GraphicButtonControl::kDisabled);
  uilibtest::mouse(WM_LBUTTONUP_, {130, 130});
  EXPECT_EQ(pal::getCapture(), 0u);
  EXPECT_FALSE(button().isPressed());
  EXPECT_TRUE(queuedCommands(owner.getHwnd()).empty());
}

TEST_F(GraphicButtonTest, AnInvisibleButtonIgnoresTheMouse) {
  button().setVisible(false);
  uilibtest::mouse(WM_MOUSEMOVE_, {130, 130});
  uilibtest::mouse(WM_LBUTTONDOWN_, {130, 130});
  EXPECT_FALSE(button().isHover());
  EXPECT_FALSE(button().isPressed());
}

}  // namespace
}  // namespace uilib
