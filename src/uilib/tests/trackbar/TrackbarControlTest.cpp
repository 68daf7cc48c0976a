// The trackbar control over the window system's own slider.
#include "uilib/trackbar/TrackbarControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiTrackbar.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using namespace pal::win32;

// A top-level window that records the WM_HSCROLL codes and positions it is told of.
class ScrollParent : public uilibtest::TopWindow {
 public:
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    // WM_HSCROLL packs the scroll code into the low 16 bits of wParam and the thumb position into
    // the bits above.
    if (message == WM_HSCROLL_) scrolls.emplace_back(wParam & 0xFFFF, wParam >> 16);
    return TopWindow::onMessage(message, wParam, lParam, handled);
  }
  std::vector<std::pair<uint64_t, uint64_t>> scrolls;
};

// Swallows the Right arrow before the slider sees it.
struct NoRightFilter : uilib::IMessageFilterHandler {
  bool filterMessage(pal::WindowHandle, uint32_t message, uint64_t wParam, int64_t, int64_t* result) override {
    // Only the key press is held back. The release passes through, which is why the slider still
    // reports the end of a movement for it.
    if (message != WM_KEYDOWN_ || wParam != VK_RIGHT_) return false;
    *result = 0;
    // True ends the handling of the message, and the zero stored before is its result.
    return true;
  }
};

class TrackbarControlTest : public uilibtest::ResourceTest {
 protected:
  void SetUp() override {
    loadResources("1=x\n");
    ASSERT_TRUE(parent.make(700, 300, 300, 100));
    pal::CreateWindowArgs args;
    args.className = pal::kTrackbarClass;
    args.style = WS_CHILD_ | WS_VISIBLE_ | WS_TABSTOP_;
    args.x = 10;
    args.y = 10;
    // That makes two pixels for each position, the factor behind the distances in the tests below.
    args.width = 216;  // 200 pixels of travel for 0..100
    args.height = 30;
    args.parent = parent.getHwnd();
    args.id = 81;
    slider = pal::createWindowEx(args);
    ASSERT_NE(slider, 0u);
    // The control takes over an existing slider, so the window is created first, and the id
    // matches the one given at creation. Subclassing follows, since it works on the attached
    // window.
    trackbar.attach(slider, 81);
    ASSERT_TRUE(trackbar.subclassSlider(1));
  }
  int64_t position() { return pal::sendMessage(slider, TBM_GETPOS_, 0, 0); }
  void key(uint64_t vk) {
    // The input enters through the parent window, but keys go to the window that has the focus. A
    // test must therefore focus the slider before calling this.
    pal::keyInput(parent.getHwnd(), WM_KEYDOWN_, vk, 1);
    pal::keyInput(parent.getHwnd(), WM_KEYUP_, vk, 1 | KF_UP_LPARAM_);
    uilibtest::pump();
  }

  ScrollParent parent;
  pal::WindowHandle slider = 0;
  uilib::TrackbarControl trackbar;
};

TEST_F(TrackbarControlTest, SetPositionMovesTheSliderAndItsThumb) {
  pal::Rect before, after;
  pal::sendMessage(slider, TBM_GETTHUMBRECT_, 0, reinterpret_cast<intptr_t>(&before));
  trackbar.setPosition(30);
  EXPECT_EQ(position(), 30);
  pal::sendMessage(slider, TBM_GETTHUMBRECT_, 0, reinterpret_cast<intptr_t>(&after));
  // From 0 to 30 at two pixels each the thumb travels 60 pixels. Comparing two rectangles leaves
  // the slider's margin out of the sum.
  EXPECT_EQ(after.left - before.left, 60);
  EXPECT_TRUE(parent.scrolls.empty()) << "a move by the program is not the user's";
}

TEST_F(TrackbarControlTest, TheFilterKeepsAKeyFromTheSliderWhileTheOthersMoveIt) {
  trackbar.setMessageFilter(std::make_shared<NoRightFilter>());
  trackbar.setPosition(50);
  pal::setFocus(slider);
  key(VK_RIGHT_);
  EXPECT_EQ(position(), 50);
  key(VK_LEFT_);
  EXPECT_EQ(position(), 49);
  // In order: the release of Right, the press of Left, which moves 50 to 49, and the release of
  // Left. The presses and releases carry no position, hence the zeros.
  const std::vector<std::pair<uint64_t, uint64_t>> expected{
      {TB_ENDTRACK_, 0}, {TB_LINEUP_, 0}, {TB_ENDTRACK_, 0}};  // Right's release still reaches it
  EXPECT_EQ(parent.scrolls, expected);
}

TEST_F(TrackbarControlTest, DraggingTheSubclassedSliderReachesTheParent) {
  pal::Rect thumb;
  pal::sendMessage(slider, TBM_GETTHUMBRECT_, 0, reinterpret_cast<intptr_t>(&thumb));
  pal::Point p{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  // The thumb rectangle is relative to the slider, while mouse input is given in screen
  // coordinates.
  pal::clientToScreen(slider, p);
  const struct {
    uint32_t message;
    // Measured from the press and not from the previous step, so the release happens where the
    // move ended.
    int32_t dx;
  } steps[] = {{WM_LBUTTONDOWN_, 0}, {WM_MOUSEMOVE_, 40}, {WM_LBUTTONUP_, 40}};
  for (const auto& s : steps) {
    // The release is sent with no button held, as the button is already up by then.
    pal::mouseInput(s.message, pal::Point{p.x + s.dx, p.y}, s.message == WM_LBUTTONUP_ ? 0 : MK_LBUTTON_);
    uilibtest::pump();
  }
  // The press alone reports nothing. Moving 40 pixels at two per position gives 20, reported once
  // while tracking and once on release, and then the tracking ends.
  const std::vector<std::pair<uint64_t, uint64_t>> expected{
      {TB_THUMBTRACK_, 20}, {TB_THUMBPOSITION_, 20}, {TB_ENDTRACK_, 0}};
  EXPECT_EQ(parent.scrolls, expected);
}

}  // namespace
