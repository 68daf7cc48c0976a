// The session window's buttons draw the bundle's pictures: the main buttons show the picture of
// their state with their captions under them, the send button's look follows its state
// (disabled while the input is empty, normal, hover, pressed), the link button shows its text in
// the link colour on the window's own face.
#include "customerui/session/tests/MainWindowFixture.h"

#include <cstdlib>
#include <functional>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/window/WindowHelpers.h"

namespace customerui::test {
namespace {

namespace w = pal::win32;

constexpr uint32_t kWindowFace = 0x292D32;  // 0x00RRGGBB

struct Shot {
  std::vector<uint32_t> pixels;
  pal::Size size;
  // Rows run from the top down, size.cx pixels each. The mask drops the top byte, so only the
  // colour is compared. The point must lie inside the shot, as the index is not checked.
  uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y * size.cx + x)] & 0xFFFFFFu; }
};

// The control's part of its top-level window's image.
Shot shotOf(pal::WindowHandle top, pal::WindowHandle control) {
  // Repaints the window and its children at once, so the image read next shows their current
  // state.
  uilib::redrawWindow(top, w::RDW_INVALIDATE_ | w::RDW_UPDATENOW_ | w::RDW_ALLCHILDREN_);
  std::vector<uint32_t> pixels;
  pal::Size size;
  pal::Rect outer, inner;
  EXPECT_TRUE(pal::windowPixels(top, pixels, size));
  EXPECT_TRUE(pal::getWindowRect(top, outer) && pal::getWindowRect(control, inner));
  Shot s;
  s.size = pal::Size{inner.width(), inner.height()};
  // Both rectangles are in screen coordinates, while the image starts at the window's own corner.
  // A control at 130 in a window at 100 begins in column 30.
  for (int32_t y = inner.top - outer.top; y < inner.bottom - outer.top; ++y)
    for (int32_t x = inner.left - outer.left; x < inner.right - outer.left; ++x)
      s.pixels.push_back(pixels[static_cast<size_t>(y * size.cx + x)]);
  return s;
}

// Compares channel by channel, so one channel too far off is enough to fail. With the default of
// 6, 0x8A matches 0x90 but not 0x91.
bool near(uint32_t a, uint32_t b, int tolerance = 6) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// The bundle's picture `id` as 0x00RRGGBB pixels.
Shot picture(uint32_t id) {
  Shot s;
  const pal::BitmapHandle b = pal::loadBitmapResource(ZTResourceLibrary::getModuleHandle(), id, 0, 0);
  pal::BitmapInfo info;
  // A picture that cannot be loaded or is not 32 bits deep fails the test and gives an empty shot;
  // the bitmap is still deleted if there was one.
  if (!b || !pal::getBitmapInfo(b, info) || !info.bits || info.bitsPixel != 32) {
    ADD_FAILURE() << "no picture " << id;
    if (b) pal::deleteObject(b);
    return s;
  }
  s.size = pal::Size{info.width, info.height};
  // The bitmap's rows run from the bottom up.
  for (int32_t y = info.height - 1; y >= 0; --y) {
    // Rows are found by their width in bytes, not pixels. Reading the last one first gives the
    // same top-down order as shotOf.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(info.bits) + y * info.widthBytes);
    s.pixels.insert(s.pixels.end(), row, row + info.width);
  }
  // The pixels have been copied by now, so the shot does not depend on the bitmap.
  pal::deleteObject(b);
  return s;
}

bool samePicture(const Shot& a, const Shot& b) {
  // The sizes must be compared too: 2 by 3 and 3 by 2 pixels have equal counts.
  if (a.size != b.size || a.pixels.size() != b.pixels.size()) return false;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if ((a.pixels[i] & 0xFFFFFFu) != (b.pixels[i] & 0xFFFFFFu)) return false;
  return true;
}

// Pixels of the caption under a main button lighter than the disabled grey.
int whiteUnder(pal::WindowHandle top, pal::WindowHandle button) {
  uilib::redrawWindow(top, w::RDW_INVALIDATE_ | w::RDW_UPDATENOW_ | w::RDW_ALLCHILDREN_);
  std::vector<uint32_t> pixels;
  pal::Size size;
  pal::Rect outer, inner;
  EXPECT_TRUE(pal::windowPixels(top, pixels, size));
  EXPECT_TRUE(pal::getWindowRect(top, outer) && pal::getWindowRect(button, inner));
  int white = 0;
  // Looks at the 15 rows right below the button, over its width. A tolerance of 0x4A from 0xFF
  // counts channels from 0xB5 up, so a grey of 0xA5 is left out.
  for (int32_t y = inner.bottom - outer.top; y < inner.bottom - outer.top + 15; ++y)
    for (int32_t x = inner.left - outer.left; x < inner.right - outer.left; ++x)
      white += near(pixels[static_cast<size_t>(y * size.cx + x)] & 0xFFFFFFu, 0xFFFFFF, 0x4A);  // above 0xA5A5A5
  return white;
}

TEST_F(MainWindowTest, TheMainButtonsShowThePictureOfTheirStateAndTheirCaptions) {
  attended();
  expertJoins();
  pump();
  const pal::WindowHandle stop = child(MainWindow::kButtonIds[0]);
  ASSERT_TRUE(pal::isWindowVisible(stop));
  struct Case {
    const char* what;
    int32_t button;
    uint32_t picture;
    std::function<void()> step;
  };
  // The order matters, since each step builds on the state left by those before it. The stop
  // button stays disabled after its third case, which the caption check at the end relies on.
  const Case cases[] = {
      {"Stop", 0, 11056, [] {}},
      {"Stop, hovered", 0, 11057, [&] { pal::sendMessage(stop, w::WM_MOUSEHOVER_, 0, 0); }},
      {"Stop, disabled", 0, 11060, [&] {
         // Ends the hover from the case before, so that only the disabling decides the picture.
         pal::sendMessage(stop, w::WM_MOUSELEAVE_, 0, 0);
         pal::enableWindow(stop, false);
       }},
      {"Chat, off in compact mode", 1, 12670, [] {}},
      {"Chat, on in full mode", 1, 12673, [&] { window_->onCommand(12680, 0); }},
      {"Files", 2, 11083, [] {}},
      {"End", 3, 12662, [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.step();
    // Lets posted messages run before the button's picture is taken.
    pump();
    const pal::WindowHandle button = child(MainWindow::kButtonIds[c.button]);
    EXPECT_TRUE(samePicture(shotOf(hwnd(), button), picture(c.picture)));
  }
  EXPECT_EQ(whiteUnder(hwnd(), stop), 0) << "a disabled button's caption is grey";
  pal::enableWindow(stop, true);
  EXPECT_GT(whiteUnder(hwnd(), stop), 0) << "an enabled one's is white";
}

TEST_F(MainWindowTest, TheSendButtonsLookFollowsItsState) {
  // Switches the window to full mode, where the send button has to be visible.
  window_->onCommand(36234, 0);
  pump();
  const pal::WindowHandle send = child(MainWindow::kSendId);
  ASSERT_TRUE(pal::isWindowVisible(send));
  struct Look {
    const char* state;
    uint32_t border;  // the middle of the top edge
    uint32_t face;    // the middle of the left cap, two rows down
  };
  // An assertion that fails in here leaves only the lambda, so the later looks are still checked.
  const auto check = [&](const Look& look) {
    SCOPED_TRACE(look.state);
    const Shot s = shotOf(hwnd(), send);
    ASSERT_EQ(s.size, (pal::Size{56, 23}));
    // The points are mirrored across the 56 columns: 2 and 53 both lie two in from their edge, and
    // 28 is the middle.
    EXPECT_TRUE(near(s.at(0, 0), look.border)) << "the corner: " << std::hex << s.at(0, 0);
    EXPECT_TRUE(near(s.at(28, 0), look.border)) << std::hex << s.at(28, 0);
    EXPECT_TRUE(near(s.at(2, 2), look.face)) << std::hex << s.at(2, 2);
    EXPECT_TRUE(near(s.at(53, 2), look.face)) << "the right cap: " << std::hex << s.at(53, 2);
  };
  check({"disabled, nothing typed", 0xB0B0B0, 0xE8E8E8});
  pal::setWindowText(child(MainWindow::kInputId), u"hello");
  // The message an edit control sends its parent when its text changes: the notification code in
  // the upper 16 bits, the control's id in the lower.
  pal::sendMessage(hwnd(), w::WM_COMMAND_, (static_cast<uint64_t>(w::EN_CHANGE_) << 16) | MainWindow::kInputId, 0);
  check({"normal", 0x8A8A8A, 0xF3F3F3});
  pal::sendMessage(send, w::WM_MOUSEHOVER_, 0, 0);
  check({"hover", 0x4A90D0, 0xFEFEFF});
  // Ends the hover first, so the pressed look is not mixed with it. BM_SETSTATE then sets the
  // pushed state without a click.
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
  // The two points lie near opposite corners, away from the text.
  EXPECT_EQ(s.at(1, 1), kWindowFace) << "the strip is the window's face";
  EXPECT_EQ(s.at(s.size.cx - 2, 24), kWindowFace);
  // The small text is antialiased over the dark face: its pixels are blue, none of them grey.
  int blue = 0, grey = 0;
  for (int32_t y = 0; y < s.size.cy; ++y)
    for (int32_t x = 0; x < s.size.cx; ++x) {
      const uint32_t p = s.at(x, y);
      const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF), b = static_cast<int>(p & 0xFF);
      // The full text colour passes with 208 - 46 = 162 and 208 - 139 = 69. A pixel blended half
      // with the face, about (43, 92, 129), still passes with 86 and 37.
      blue += b > r + 60 && b > g + 20;
      // Counts pixels whose red and blue nearly match and are brighter than the face, as white or
      // grey text would leave behind.
      grey += p != kWindowFace && std::abs(r - b) < 8 && r > 0x40;
    }
  EXPECT_GT(blue, 40) << "the text in RGB(46, 139, 208)";
  EXPECT_EQ(grey, 0);
}

}  // namespace
}  // namespace customerui::test
