/*
 * The tests cover the two parts of an owner-drawn menu item: its picture and its text. Pictures
 * are written as bitmaps into a temporary resource folder, loaded with a mask and drawn, and the
 * blended pixels are compared with values worked out by hand. Text is measured against direct
 * calls with the same font, then drawn into a hand-made item structure, where pixels are counted
 * by area. System colours are read at run time, so the expected values follow them.
 */
#include <gtest/gtest.h>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/menu/MenuBitmap.h"
#include "uilib/menu/MenuString.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

using uilibtest::Canvas;

// The user interface's resource library for the length of a test.
struct MenuResources : ::testing::Test {
  // The folder is a member, so its files exist before the load and remain until after the unload.
  void SetUp() override {
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder.stringsPath()).c_str()).isError());
  }
  void TearDown() override { ZTResourceLibrary::unloadForTesting(); }
  uilibtest::ResourceFolder folder;
};

TEST_F(MenuResources, TheMaskIsThePicturesAlpha) {
  // A picture of three pixels; the mask's red: 0, 255, 128.
  ASSERT_TRUE(folder.writeBitmap(1, 3, 1, {200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255}));
  // Only the first channel, red, becomes the alpha; the 9s in green and blue would show up if
  // another channel were used.
  ASSERT_TRUE(folder.writeBitmap(2, 3, 1, {0, 9, 9, 255, 255, 9, 9, 255, 128, 9, 9, 255}));
  MenuBitmap picture;
  ASSERT_FALSE(picture.load(1, 2).isError());
  // The alpha sits in the top byte of each pixel.
  EXPECT_EQ(picture.pixels()[0] >> 24, 0u);
  EXPECT_EQ(picture.pixels()[1] >> 24, 255u);
  // Neither 99 nor 98 was written, so this could not succeed if it tried to read them.
  EXPECT_FALSE(picture.load(99, 98).isError()) << "pixels are held: success at once";
  // The canvas is wider than the picture: drawn at x = 1 it covers 1 to 3, and columns 0 and 4
  // must stay black.
  Canvas c(5, 1, 0xFF000000u);
  ASSERT_FALSE(picture.draw(c.dc, 1, 0).isError());
  const pal::Color menu = pal::getSysColor(pal::win32::COLOR_MENU_);
  EXPECT_EQ(c.rgbAt(1, 0), (static_cast<uint32_t>(pal::redOf(menu)) << 16) |
                               (static_cast<uint32_t>(pal::greenOf(menu)) << 8) | pal::blueOf(menu))
      << "mask 0: the menu colour only";
  EXPECT_EQ(c.rgbAt(2, 0), 0x00C86432u) << "mask 255: the picture unchanged";
  // (200·128 + 240·127 + 127) / 255 = 220, (100·128 + 240·127 + 127) / 255 = 170, 50 -> 145.
  EXPECT_EQ(c.rgbAt(3, 0), 0x00DCAA91u);
  EXPECT_EQ(c.rgbAt(0, 0), 0u);
  EXPECT_EQ(c.rgbAt(4, 0), 0u);
}

TEST_F(MenuResources, AMaskOfAnotherSizeIsRefused) {
  // The picture is 3 by 2 and the mask 2 by 2, so only the widths differ.
  ASSERT_TRUE(folder.writeSolid(1, 3, 2, {1, 2, 3, 255}));
  ASSERT_TRUE(folder.writeSolid(2, 2, 2, {255, 0, 0, 255}));
  MenuBitmap picture;
  const ZTResult r = picture.load(1, 2);
  EXPECT_EQ(r.getCode(), ZTError::eBadFormat);
  EXPECT_NE(std::u16string(r.getMessage()).find(u"The mask is not the same size as the source image"),
            std::u16string::npos);
  EXPECT_TRUE(picture.hasPixels()) << "the image's pixels stay, without the mask's alpha";
  MenuBitmap missing;
  EXPECT_TRUE(missing.load(7, 8).isError());
  Canvas c(1, 1);
  // Without pixels, drawing reports an error instead of painting nothing in silence.
  EXPECT_EQ(missing.draw(c.dc, 0, 0).getCode(), ZTError::eNotInitialized);
}

TEST(MenuStringTest, EmphasisIsHeavier) {
  struct Case {
    int32_t weight, emphasised;
  };
  // The pairs sit on both sides of each step: 99 and 100, 399 and 400, 599 and 600, 699 and 700.
  // From 700 on the answer stays at 800, as 900 shows.
  for (const Case& c : {Case{0, 600}, Case{99, 600}, Case{100, 400}, Case{399, 400}, Case{400, 600}, Case{599, 600},
                        Case{600, 700}, Case{699, 700}, Case{700, 800}, Case{900, 800}})
    EXPECT_EQ(MenuString::emphasisedWeight(c.weight), c.emphasised) << c.weight;
  MenuString text;
  ASSERT_FALSE(text.createFonts().isError());
  pal::LogFont normal, heavy;
  ASSERT_TRUE(pal::getFontInfo(text.normalFont(), normal));
  ASSERT_TRUE(pal::getFontInfo(text.emphasisedFont(), heavy));
  // The fonts really created must follow the same table, starting from whatever weight the normal
  // font has.
  EXPECT_EQ(heavy.weight, MenuString::emphasisedWeight(normal.weight));
}

TEST(MenuStringTest, MeasuringAddsTheCheckArea) {
  MenuString text;
  int32_t width = 0, height = 0;
  ASSERT_FALSE(text.measure(u"Open", false, width, height).isError());
  Canvas c(1, 1);
  // The same font that measure() uses for a plain item, so the two widths can be compared exactly.
  pal::selectObject(c.dc, text.normalFont());
  pal::Size extent;
  pal::getTextExtentPoint(c.dc, u"Open", -1, extent);
  pal::TextMetrics tm;
  pal::getTextMetrics(c.dc, tm);
  // Puts a stock font back, so that the canvas no longer holds a font that belongs to the text
  // object.
  pal::selectObject(c.dc, pal::getStockObject(pal::win32::DEFAULT_GUI_FONT_));
  // The 13 is the width of the check mark, added to the width of the text.
  EXPECT_EQ(width, 13 + extent.cx);
  EXPECT_EQ(height, tm.height + 4);
  int32_t heavyWidth = 0;
  ASSERT_FALSE(text.measure(u"Open", true, heavyWidth, height).isError());
  EXPECT_GT(heavyWidth, width);
}

TEST(MenuStringTest, ACheckedGrayedItemShowsADisabledCheckMark) {
  const pal::MenuHandle menu = pal::createPopupMenu();
  pal::appendMenu(menu, pal::win32::MF_OWNERDRAW_ | pal::win32::MF_CHECKED_ | pal::win32::MF_GRAYED_, 5, nullptr);
  Canvas c(120, 20, 0xFF000000u);
  pal::DrawItemStruct item;
  item.controlType = pal::win32::ODT_MENU_;
  item.itemId = 5;
  item.item = menu;
  // The state says only grayed. That the item is checked can be learned from the menu alone, which
  // is why the handle and the id are filled in.
  item.itemState = pal::win32::ODS_GRAYED_;
  item.dc = c.dc;
  item.itemRect = pal::Rect{0, 0, 120, 20};
  pal::setBkColor(c.dc, pal::getSysColor(pal::win32::COLOR_MENU_));
  MenuString text;
  ASSERT_FALSE(text.draw(&item, u"Grey", false).isError());
  const auto pixelOf = [](pal::Color col) {
    return (static_cast<uint32_t>(pal::redOf(col)) << 16) | (static_cast<uint32_t>(pal::greenOf(col)) << 8) |
           pal::blueOf(col);
  };
  // The check area is 20 wide (the item's height); the 13-pixel mark sits at (3, 3).
  // Grey text on the menu colour never comes out darker than the grey.
  const uint32_t greyLevel = pal::redOf(pal::getSysColor(pal::win32::COLOR_GRAYTEXT_));
  // Counts shadow-coloured pixels in the check area, pixels right of it that differ from the menu
  // colour, and pixels there darker than the grey.
  int shadow = 0, inked = 0, darker = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t p = c.rgbAt(x, y);
      shadow += x < 20 && p == pixelOf(pal::getSysColor(pal::win32::COLOR_BTNSHADOW_));
      inked += x >= 20 && p != pixelOf(pal::getSysColor(pal::win32::COLOR_MENU_));
      // Compares the red channel only, with the red of the system's grey text colour.
      darker += x >= 20 && ((p >> 16) & 0xFF) < greyLevel;
    }
  EXPECT_GT(shadow, 5) << "an embossed check mark";
  EXPECT_GT(inked, 5) << "text right of the check area";
  EXPECT_EQ(darker, 0) << "the text is grey";
  // The far corner lies beyond the text, so only the background fill can have coloured it.
  EXPECT_EQ(c.rgbAt(119, 19), pixelOf(pal::getSysColor(pal::win32::COLOR_MENU_))) << "the whole item is filled";
  EXPECT_EQ(pal::getTextColor(c.dc), pal::rgb(0, 0, 0)) << "the context's colours are restored";
  EXPECT_EQ(text.draw(nullptr, u"x", false).getCode(), ZTError::eNotInitialized);
  pal::destroyMenu(menu);
}

TEST(MenuStringTest, ASelectedItemUsesTheHighlightColours) {
  Canvas c(80, 20);
  pal::DrawItemStruct item;
  // No menu is given here: the selected state alone must choose the colours.
  item.itemState = pal::win32::ODS_SELECTED_;
  item.dc = c.dc;
  item.itemRect = pal::Rect{0, 0, 80, 20};
  MenuString text;
  ASSERT_FALSE(text.draw(&item, u"Pick", false).isError());
  const pal::Color h = pal::getSysColor(pal::win32::COLOR_HIGHLIGHT_);
  // A point near the corner, left of the text, shows the background alone.
  EXPECT_EQ(c.rgbAt(2, 2), (static_cast<uint32_t>(pal::redOf(h)) << 16) | (static_cast<uint32_t>(pal::greenOf(h)) << 8) |
                               pal::blueOf(h));
  // White is the background colour a new context starts with.
  EXPECT_EQ(pal::getBkColor(c.dc), pal::rgb(255, 255, 255)) << "restored after a selected item";
}

}  // namespace
}  // namespace uilib
