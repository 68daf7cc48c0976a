// The session window's send and link buttons draw the bundle's pictures: the send button's look
// follows its state (disabled while the input is empty, normal, hover, pressed), the link button
// shows its text in the link colour on the window's own face.
#include "customerui/session/tests/MainWindowFixture.h"

#include <cstdlib>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiMouse.h"
#include "uilib/window/WindowHelpers.h"

namespace customerui::test {
namespace {

namespace w = pal::win32;

constexpr uint32_t kWindowFace = 0x292D32;  // 0x00RRGGBB

struct Shot {
  std::vector<uint32_t> pixels;
  pal::Size size;
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * size.cx + x)] & 0xFFFFFFu; }
};

// The control's part of its top-level window's image.
Shot shotOf(pal::WindowHandle top, pal::WindowHandle control) {
  uilib::redrawWindow(top, w::RDW_INVALIDATE_ | w::RDW_UPDATENOW_ | w::RDW_ALLCHILDREN_);
  std::vector<uint32_t> pixels;
  pal::Size size;
  pal::Rect outer, inner;
  EXPECT_TRUE(pal::windowPixels(top, pixels, size));
  EXPECT_TRUE(pal::getWindowRect(top, outer) && pal::getWindowRect(control, inner));
  Shot s;
  s.size = pal::Size{inner.width(), inner.height()};
  for (int32_t y = inner.top - outer.top; y < inner.bottom - outer.top; ++y)
    for (int32_t x = inner.left - outer.left; x < inner.right - outer.left; ++x)
      s.pixels.push_back(pixels[static_cast<size_t>(y * size.cx + x)]);
  return s;
}

bool near(uint32_t a, uint32_t b, int tolerance = 6) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

TEST_F(MainWindowTest, TheSendButtonsLookFollowsItsState) {
  window_->onCommand(36234, 0);
  pump();
  const pal::WindowHandle send = child(MainWindow::kSendId);
  ASSERT_TRUE(pal::isWindowVisible(send));
  struct Look {
    const char* state;
    uint32_t border;  // the middle of the top edge
    uint32_t face;    // the middle of the left cap, two rows down
  };
  const auto check = [&](const Look& look) {
    SCOPED_TRACE(look.state);
    const Shot s = shotOf(hwnd(), send);
    ASSERT_EQ(s.size, (pal::Size{56, 23}));
    EXPECT_TRUE(near(s.at(0, 0), look.border)) << "the corner: " << std::hex << s.at(0, 0);
    EXPECT_TRUE(near(s.at(28, 0), look.border)) << std::hex << s.at(28, 0);
    EXPECT_TRUE(near(s.at(2, 2), look.face)) << std::hex << s.at(2, 2);
    EXPECT_TRUE(near(s.at(53, 2), look.face)) << "the right cap: " << std::hex << s.at(53, 2);
  };
  check({"disabled, nothing typed", 0xB0B0B0, 0xE8E8E8});
  pal::setWindowText(child(MainWindow::kInputId), u"hello");
  pal::sendMessage(hwnd(), w::WM_COMMAND_, (static_cast<uint64_t>(w::EN_CHANGE_) << 16) | MainWindow::kInputId, 0);
  check({"normal", 0x8A8A8A, 0xF3F3F3});
  pal::sendMessage(send, w::WM_MOUSEHOVER_, 0, 0);
  check({"hover", 0x4A90D0, 0xFEFEFF});
  pal::sendMessage(send, w::WM_MOUSELEAVE_, 0, 0);
  pal::sendMessage(send, w::BM_SETSTATE_, 1, 0);
  check({"pressed", 0x686868, 0xC6C6C6});
}

TEST_F(MainWindowTest, TheLinkButtonShowsItsTextInTheLinkColour) {
  const pal::WindowHandle link = child(MainWindow::kLinkId);
  pal::showWindow(link, w::SW_SHOW_);
  const Shot s = shotOf(hwnd(), link);
  ASSERT_GT(s.size.cx, 100);
  ASSERT_EQ(s.size.cy, 26);
  EXPECT_EQ(s.at(1, 1), kWindowFace) << "the strip is the window's face";
  EXPECT_EQ(s.at(s.size.cx - 2, 24), kWindowFace);
  // The small text is antialiased over the dark face: its pixels are blue, none of them grey.
  int blue = 0, grey = 0;
  for (int32_t y = 0; y < s.size.cy; ++y)
    for (int32_t x = 0; x < s.size.cx; ++x) {
      const uint32_t p = s.at(x, y);
      const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
      blue += b > r + 60 && b > g + 20;
      grey += p != kWindowFace && std::abs(r - b) < 8 && r > 0x40;
    }
  EXPECT_GT(blue, 40) << "the text in RGB(46, 139, 208)";
  EXPECT_EQ(grey, 0);
}

}  // namespace
}  // namespace customerui::test
