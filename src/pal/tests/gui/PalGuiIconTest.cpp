// Icons made from bitmaps and loaded from resource modules, drawn with each DrawIconEx flag, and
// the focus rectangle.
#include "pal/gui/PalGuiIcon.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/tests/gui/PalGuiTestSupport.h"
#include "testsupport/TvqTempFolder.h"

namespace pal {
namespace {

using Surface = guitest::Canvas;

// An opaque colour that neither icon pixel has, so a pixel still grey after drawing was left
// alone.
constexpr uint32_t kGrey = 0xFF808080u;

// A 2 × 1 icon: the left pixel shows red, the right one is masked out (black in the colours).
IconHandle maskedIcon() {
  Surface colors(2, 1, 0);
  colors.bits[0] = 0xFFFF0000u;
  // The leftmost pixel is the highest bit: 0x40 is 01000000, so pixel 0 has bit 0 and pixel 1 has
  // bit 1. The second byte pads the row to 16 bits.
  const uint8_t maskRows[2] = {0x40, 0};  // pixel 0 black (shows), pixel 1 white (transparent)
  IconInfo info;
  info.color = colors.bitmap;
  info.mask = createBitmap(2, 1, 1, 1, maskRows);
  const IconHandle icon = createIconIndirect(info);
  // The icon keeps its own copy of both bitmaps, so the mask can go now and the colours go with
  // the surface when the function returns.
  deleteObject(info.mask);
  return icon;
}

TEST(GuiIconTest, EachDrawFlagPutsTheMaskTheColoursOrBoth) {
  const IconHandle icon = maskedIcon();
  ASSERT_NE(icon, 0u);
  struct Case {
    uint32_t flags;
    uint32_t shown;        // the pixel the mask lets through
    uint32_t transparent;  // the masked-out one
  };
  // The mask alone turns the shown pixel black and leaves the other grey. The image alone copies
  // both colours, so the black under the masked-out pixel covers the grey. Together they give red
  // beside untouched grey.
  for (const Case& c : {Case{win32::DI_NORMAL_, 0xFFFF0000u, kGrey}, Case{win32::DI_MASK_, 0xFF000000u, kGrey},
                        Case{win32::DI_IMAGE_, 0xFFFF0000u, 0xFF000000u}}) {
    Surface s(2, 1, kGrey);
    // A width and height of 0 draw the icon at its own size, 2 × 1.
    ASSERT_TRUE(drawIconEx(s.dc, 0, 0, icon, 0, 0, 0, 0, c.flags));
    EXPECT_EQ(s.at(0, 0), c.shown) << "flags " << c.flags;
    EXPECT_EQ(s.at(1, 0), c.transparent) << "flags " << c.flags;
  }
  EXPECT_TRUE(destroyIcon(icon));
  Surface s(2, 1, kGrey);
  EXPECT_FALSE(drawIconEx(s.dc, 0, 0, icon, 0, 0, 0, 0, win32::DI_NORMAL_));
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_ICON_HANDLE_);
}

TEST(GuiIconTest, AnIconWithAlphaBlendsAndStretchesToTheSizeAsked) {
  Surface colors(2, 1, 0);
  colors.bits[0] = 0x80FF0000u;  // straight alpha 128
  colors.bits[1] = 0xFF0000FFu;
  // No mask is set here: the alpha channel alone decides what shows.
  IconInfo info;
  info.color = colors.bitmap;
  const IconHandle icon = createIconIndirect(info);
  ASSERT_NE(icon, 0u);
  Surface s(4, 2, 0xFF000000u);
  // Going from 2 × 1 to 4 × 2 makes each icon pixel a 2 × 2 block, so columns 0 and 1 are the
  // half-transparent red and columns 2 and 3 the opaque blue.
  ASSERT_TRUE(drawIconEx(s.dc, 0, 0, icon, 4, 2, 0, 0, win32::DI_NORMAL_));
  // Red: round(255·128/255) = 128 over black; alpha 128 + round(255·127/255) = 255.
  for (int32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(s.at(0, y), 0xFF800000u);
    EXPECT_EQ(s.at(1, y), 0xFF800000u);
    EXPECT_EQ(s.at(2, y), 0xFF0000FFu);
    EXPECT_EQ(s.at(3, y), 0xFF0000FFu);
  }
  // getIconInfo hands out bitmaps that belong to the caller, and a mask is among them even for an
  // icon made without one; both are deleted below.
  IconInfo back;
  ASSERT_TRUE(getIconInfo(icon, back));
  BitmapInfo bi;
  ASSERT_TRUE(getBitmapInfo(back.color, bi));
  EXPECT_EQ(static_cast<const uint32_t*>(bi.bits)[0], 0x80FF0000u) << "the colours come back as made";
  deleteObject(back.color);
  deleteObject(back.mask);
  destroyIcon(icon);
}

TEST(GuiIconTest, TheMaskGivenBackDrawsTheSameIcon) {
  const IconHandle icon = maskedIcon();
  IconInfo info;
  ASSERT_TRUE(getIconInfo(icon, info));
  const IconHandle again = createIconIndirect(info);
  // Deleted before either icon is drawn, so the drawing below also shows that the second icon does
  // not depend on these bitmaps.
  deleteObject(info.color);
  deleteObject(info.mask);
  Surface a(2, 1, kGrey), b(2, 1, kGrey);
  drawIconEx(a.dc, 0, 0, icon, 0, 0, 0, 0, win32::DI_NORMAL_);
  drawIconEx(b.dc, 0, 0, again, 0, 0, 0, 0, win32::DI_NORMAL_);
  EXPECT_EQ(a.at(0, 0), b.at(0, 0));
  EXPECT_EQ(a.at(1, 0), b.at(1, 0));
  // Two equal pixels could both be wrong; this pins the masked-out one to the untouched
  // background.
  EXPECT_EQ(b.at(1, 0), kGrey);
  destroyIcon(icon);
  destroyIcon(again);
}

TEST(GuiIconTest, IconResourcesLoadFromTheModulesIconFolder) {
  tvqtest::TempFolder folder;
  folder.write("ui.strings", {'1', '=', 'x', '\n'});
  folder.write("ui.icons/readme", {});
  // Pixels are written as red, green, blue, alpha: a red one with alpha 0, then an opaque green
  // one.
  ASSERT_TRUE(guitest::writePng(folder.file("ui.icons/5.png"), 2, 1, {"ff000000", "00ff00ff"}));
  ASSERT_TRUE(guitest::writePng(folder.file("ui.icons/5-3x1.png"), 3, 1, {"0000ffff", "0000ffff", "0000ffff"}));
  const auto module = ResourceModule::load(folder.file("ui.strings"));
  ASSERT_TRUE(module);
  const IconHandle own = loadIconResource(module.get(), 5, 0, 0, 0);
  Size size;
  ASSERT_TRUE(getIconSize(own, size));
  EXPECT_EQ(size, (Size{2, 1}));
  Surface s(3, 1, kGrey);
  drawIconEx(s.dc, 0, 0, own, 0, 0, 0, 0, win32::DI_NORMAL_);
  EXPECT_EQ(s.at(0, 0), kGrey) << "alpha 0 leaves what lies beneath";
  EXPECT_EQ(s.at(1, 0), 0xFF00FF00u);
  // Stretching 5.png to 3 × 1 would leave the first pixel see-through. Blue at both ends shows
  // that 5-3x1.png was used.
  const IconHandle sized = loadIconResource(module.get(), 5, 3, 1, 0);
  drawIconEx(s.dc, 0, 0, sized, 0, 0, 0, 0, win32::DI_NORMAL_);
  EXPECT_EQ(s.at(0, 0), 0xFF0000FFu) << "the file drawn for that size is taken";
  EXPECT_EQ(s.at(2, 0), 0xFF0000FFu);
  // Shared loads of the same resource give one handle. Destroying it reports success but leaves
  // the icon usable, as other holders may have the same handle.
  const IconHandle shared = loadIconResource(module.get(), 5, 0, 0, win32::LR_SHARED_);
  EXPECT_EQ(loadIconResource(module.get(), 5, 0, 0, win32::LR_SHARED_), shared);
  EXPECT_TRUE(destroyIcon(shared));
  EXPECT_TRUE(getIconSize(shared, size)) << "a shared icon stays";
  EXPECT_EQ(loadIconResource(module.get(), 6, 0, 0, 0), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
  destroyIcon(own);
  destroyIcon(sized);
  const IconHandle app = loadSystemIcon(win32::IDI_APPLICATION_);
  ASSERT_TRUE(getIconSize(app, size));
  EXPECT_EQ(size.cx, getSystemMetrics(win32::SM_CXICON_));
}

TEST(GuiIconTest, AFocusRectangleDrawnTwiceLeavesThePixelsAsTheyWere) {
  Surface s(6, 5, 0);
  // Gives each pixel its own colour. The largest product, 29 · 0x050709 = 0x91CC05, stays within
  // 24 bits, so the alpha remains 0xFF.
  for (int32_t i = 0; i < 30; ++i) s.bits[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x050709);
  const std::vector<uint32_t> before(s.bits, s.bits + 30);
  const Rect r{1, 1, 5, 4};
  ASSERT_TRUE(drawFocusRect(s.dc, r));
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      // Right and bottom lie outside the rectangle, so its edges are columns 1 and 4 and rows 1
      // and 3.
      const bool outline = r.contains(x, y) && (x == 1 || x == 4 || y == 1 || y == 3);
      const uint32_t was = before[static_cast<size_t>(y * 6 + x)];
      // Every other outline pixel is inverted: (1, 1) has the even sum 2 and changes, (2, 1) has 3
      // and does not. The exclusive-or spares the alpha byte, and doing it twice restores the
      // colour.
      const uint32_t want = outline && (x + y) % 2 == 0 ? was ^ 0x00FFFFFFu : was;
      EXPECT_EQ(s.at(x, y), want) << x << ", " << y;
    }
  ASSERT_TRUE(drawFocusRect(s.dc, r));
  EXPECT_EQ(std::vector<uint32_t>(s.bits, s.bits + 30), before);
}

}  // namespace
}  // namespace pal
