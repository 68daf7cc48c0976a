// The caption bar of a framed dialog follows the window system's activation changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "pal/gui/PalGuiPaint.h"
#include "uilib/caption/VistaStyleCaptionBar.h"
#include "uilib/dialog/DialogFrame.h"
#include "uilib/tests/dialog/DialogTestSupport.h"

namespace {

class CaptionBarActivationTest : public uilibtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    useFrames();
  }
  // The pixels of the bar's middle row, left half (clear of the caption buttons).
  std::vector<uint32_t> barRow(pal::WindowHandle window, pal::WindowHandle bar) {
    uilibtest::pump();
    std::vector<uint32_t> pixels;
    pal::Size size;
    EXPECT_TRUE(pal::windowPixels(window, pixels, size));
    pal::Rect outer, r;
    pal::getWindowRect(window, outer);
    pal::getWindowRect(bar, r);
    const int32_t y = (r.top + r.bottom) / 2 - outer.top;
    std::vector<uint32_t> row;
    for (int32_t x = r.left - outer.left + 2; x < (r.left + r.right) / 2 - outer.left; ++x)
      row.push_back(pixels[static_cast<size_t>(y * size.cx + x)] & 0xFFFFFFu);
    return row;
  }
};

// The inactive look: RGB(245, 245, 245) at alpha 63 over the active image.
uint32_t inactiveTint(uint32_t rgb) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = (rgb >> shift) & 0xFF;
    out |= ((c * 192 + 245 * 63 + 127) / 255) << shift;
  }
  return out;
}

bool nearRgb(uint32_t a, uint32_t b) {
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
  return true;
}

TEST_F(CaptionBarActivationTest, AnotherWindowActivatedGivesTheBarItsInactiveLookAndBack) {
  uilibtest::TopWindow other;
  ASSERT_TRUE(other.make(600, 100, 100, 80));
  uilibtest::ProbeDialog dialog(uilibtest::kFramedDialog);
  const pal::WindowHandle window = dialog.createModeless(0, 0);
  ASSERT_NE(window, 0u);
  auto* frame = dynamic_cast<uilib::DialogFrame*>(dialog.getDialogWindow().get());
  ASSERT_NE(frame, nullptr);
  uilib::VistaStyleCaptionBar& bar = frame->captionBar();
  pal::setForegroundWindow(window);
  uilibtest::pump();
  ASSERT_TRUE(bar.isActive());
  const std::vector<uint32_t> active = barRow(window, bar.getHwnd());
  ASSERT_FALSE(active.empty());

  pal::setForegroundWindow(other.getHwnd());
  uilibtest::pump();
  EXPECT_FALSE(bar.isActive());
  const std::vector<uint32_t> inactive = barRow(window, bar.getHwnd());
  ASSERT_EQ(inactive.size(), active.size());
  for (size_t i = 0; i < active.size(); ++i)
    ASSERT_TRUE(nearRgb(inactive[i], inactiveTint(active[i])))
        << "pixel " << i << ": " << std::hex << inactive[i] << " over " << active[i];

  pal::setForegroundWindow(window);
  uilibtest::pump();
  EXPECT_TRUE(bar.isActive());
  EXPECT_EQ(barRow(window, bar.getHwnd()), active);
  pal::destroyWindow(window);
}

}  // namespace
