// Bitmap resources, DIB reads and writes, the check mark and DrawState, menus, and the image
// library's exports.
#include "pal/gui/PalGuiImage.h"

#include <gtest/gtest.h>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/modules/PalModules.h"
#include "pal/tests/gui/PalGuiTestSupport.h"
#include "testsupport/TvqTempFolder.h"

namespace pal {
namespace {

TEST(GuiImageTest, ABitmapResourceIsABottomUpDibWithStraightAlpha) {
  tvqtest::TempFolder folder;
  folder.write("ui.strings", {'1', '=', 'x', '\n'});
  folder.write("ui.bitmaps/readme", {});
  // Top row (200,100,50,128) (10,20,30,255), bottom row (0,0,0,0) (255,255,255,1).
  ASSERT_TRUE(guitest::writePng(folder.file("ui.bitmaps/7.png"), 2, 2, {"c8643280", "0a141eff", "00000000", "ffffff01"}));
  const auto module = ResourceModule::load(folder.file("ui.strings"));
  ASSERT_TRUE(module);
  const BitmapHandle b = loadBitmapResource(module.get(), 7, 0, 0);
  ASSERT_NE(b, 0u);
  BitmapInfo info;
  ASSERT_TRUE(getBitmapInfo(b, info));
  ASSERT_EQ(info.width, 2);
  ASSERT_EQ(info.height, 2);
  ASSERT_NE(info.bits, nullptr);
  const auto* bits = static_cast<const uint32_t*>(info.bits);
  EXPECT_EQ(bits[0], 0x00000000u) << "the first stored row is the picture's bottom row";
  // Alpha 1 tells the two forms apart clearly: multiplied by its alpha, this white would be stored
  // as 0x01010101.
  EXPECT_EQ(bits[1], 0x01FFFFFFu);
  EXPECT_EQ(bits[2], 0x80C86432u) << "straight alpha, colours as the file holds them";
  EXPECT_EQ(bits[3], 0xFF0A141Eu);
  deleteObject(b);
  // The only file for id 7 is 2 × 2, so another size is reached by stretching it.
  const BitmapHandle sized = loadBitmapResource(module.get(), 7, 4, 6);
  ASSERT_TRUE(getBitmapInfo(sized, info));
  EXPECT_EQ(info.width, 4);
  EXPECT_EQ(info.height, 6);
  deleteObject(sized);
  EXPECT_EQ(loadBitmapResource(module.get(), 8, 0, 0), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
  // A file that exists but cannot be decoded gives a different error from an id with no file, so a
  // caller can tell the two cases apart.
  folder.write("ui.bitmaps/9.png", {'n', 'o', 't'});
  EXPECT_EQ(loadBitmapResource(module.get(), 9, 0, 0), 0u);
  EXPECT_EQ(lastError(), win32::ERROR_INVALID_DATA_);
  EXPECT_EQ(loadBitmapResource(ResourceModule::fromText("1=x").get(), 7, 0, 0), 0u) << "a module from text";
}

TEST(GuiImageTest, DibBitsReadAndWriteInEitherOrientation) {
  const uint32_t top[4] = {1, 2, 3, 4};  // rows 0 (top) and 1 of a 2 × 2 bitmap
  const BitmapHandle b = createBitmap(2, 2, 1, 32, top);
  DibHeader header;
  header.width = 2;
  // A negative height asks for rows from the top down, so the values come out in the order they
  // went in. With +2 the bottom row comes first and 1, 2, 3, 4 reads as 3, 4, 1, 2.
  header.height = -2;
  uint32_t out[4] = {};
  EXPECT_EQ(getDIBits(0, b, 0, 2, out, header), 2);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
  header.height = 2;
  EXPECT_EQ(getDIBits(0, b, 0, 2, out, header), 2);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{3, 4, 1, 2})) << "bottom-up";
  const uint32_t in[4] = {9, 8, 7, 6};
  header.height = -2;
  EXPECT_EQ(setDIBits(0, b, 0, 2, in, header), 2);
  // The header must match the bitmap's width of 2. With 3 no rows are copied and the count
  // returned is 0; the width is put back before the header is used again.
  header.width = 3;
  EXPECT_EQ(getDIBits(0, b, 0, 2, out, header), 0) << "a width that does not match";
  header.width = 2;
  // The height is still -2 here, so the new bitmap takes the rows top-down and the same header
  // reads them back unchanged.
  const BitmapHandle copy = createDIBitmap(0, header, true, in);
  EXPECT_EQ(getDIBits(0, copy, 0, 2, out, header), 2);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{9, 8, 7, 6}));
  deleteObject(b);
  deleteObject(copy);
}

TEST(GuiImageTest, ADisabledCheckMarkIsEmbossed) {
  const BitmapHandle check = loadOemBitmap(win32::OBM_CHECK_);
  BitmapInfo info;
  ASSERT_TRUE(getBitmapInfo(check, info));
  EXPECT_EQ(info.width, getSystemMetrics(win32::SM_CXMENUCHECK_));
  EXPECT_EQ(info.bitsPixel, 1);
  const DcHandle dc = createCompatibleDC(0);
  const BitmapHandle canvas = createCompatibleBitmap(dc, 20, 20);
  // The canvas must be out of the device context before it is deleted, so the object it displaces
  // is kept and selected back at the end.
  const GdiObject old = selectObject(dc, canvas);
  fillRect(dc, Rect{0, 0, 20, 20}, getStockObject(win32::WHITE_BRUSH_));
  // The mark is drawn at (2, 2), which is why 2 is added to each position within the bitmap below.
  ASSERT_TRUE(drawState(dc, 0, check, 2, 2, 0, 0, win32::DST_BITMAP_ | win32::DSS_DISABLED_));
  // The tick's lowest pixel is (5, 8): shadow there, highlight one down and right of it.
  EXPECT_EQ(getPixel(dc, 2 + 5, 2 + 8), getSysColor(win32::COLOR_BTNSHADOW_));
  EXPECT_EQ(getPixel(dc, 2 + 6, 2 + 10), getSysColor(win32::COLOR_BTNHIGHLIGHT_));
  EXPECT_EQ(getPixel(dc, 2, 2), rgb(255, 255, 255)) << "pixels off the tick stay";
  // In the normal state a one-bit bitmap is painted in two colours, the text colour for the mark
  // and the background colour for the rest. So (2, 2), left white by the disabled drawing, now
  // turns yellow.
  setTextColor(dc, rgb(0, 0, 128));
  setBkColor(dc, rgb(255, 255, 0));
  ASSERT_TRUE(drawState(dc, 0, check, 2, 2, 0, 0, win32::DST_BITMAP_ | win32::DSS_NORMAL_));
  EXPECT_EQ(getPixel(dc, 2 + 5, 2 + 8), rgb(0, 0, 128));
  EXPECT_EQ(getPixel(dc, 2, 2), rgb(255, 255, 0));
  const BitmapHandle arrow = loadOemBitmap(win32::OBM_MNARROW_);
  ASSERT_TRUE(drawState(dc, 0, arrow, 2, 2, 0, 0, win32::DST_BITMAP_ | win32::DSS_NORMAL_));
  // The arrow is symmetrical about the middle row of its cell. At column 5 it still reaches 3
  // pixels up; at column 8 only the middle row is left, so the pixel above it shows the background
  // colour.
  const int32_t mid = 2 + getSystemMetrics(win32::SM_CYMENUCHECK_) / 2;
  EXPECT_EQ(getPixel(dc, 2 + 5, mid - 3), rgb(0, 0, 128)) << "the arrow's wide end";
  EXPECT_EQ(getPixel(dc, 2 + 8, mid), rgb(0, 0, 128)) << "its point";
  EXPECT_EQ(getPixel(dc, 2 + 8, mid - 1), rgb(255, 255, 0));
  deleteObject(arrow);
  selectObject(dc, old);
  deleteObject(canvas);
  deleteObject(check);
  deleteDC(dc);
}

TEST(GuiImageTest, MenuItemsKeepTheirState) {
  const MenuHandle bar = createMenu();
  const MenuHandle popup = createPopupMenu();
  ASSERT_TRUE(appendMenu(popup, win32::MF_STRING_ | win32::MF_CHECKED_, 11, u"One"));
  ASSERT_TRUE(appendMenu(popup, win32::MF_OWNERDRAW_, 12, nullptr));
  // The popup now belongs to the bar, so destroying the bar at the end is enough.
  ASSERT_TRUE(appendMenu(bar, win32::MF_POPUP_, popup, u"File"));
  EXPECT_EQ(getMenuState(bar, 11, win32::MF_BYCOMMAND_) & win32::MF_CHECKED_, win32::MF_CHECKED_) << "found in the popup";
  // The return value is the state before the change, so the item still reports as checked here and
  // only the next query sees it cleared.
  EXPECT_EQ(checkMenuItem(bar, 11, win32::MF_UNCHECKED_), static_cast<int32_t>(win32::MF_CHECKED_));
  EXPECT_EQ(getMenuState(popup, 11, 0) & win32::MF_CHECKED_, 0u);
  // Position 1 is the owner-drawn item 12. The 0 returned is its earlier state, enabled, and not a
  // failure.
  EXPECT_EQ(enableMenuItem(popup, 1, win32::MF_BYPOSITION_ | win32::MF_GRAYED_), 0);
  EXPECT_EQ(getMenuState(popup, 12, 0), win32::MF_OWNERDRAW_ | win32::MF_GRAYED_);
  // All bits set means that there is no such item; 0 could not say so, as it is the state of a
  // plain enabled item.
  EXPECT_EQ(getMenuState(popup, 99, 0), 0xFFFFFFFFu);
  EXPECT_EQ(menuItemText(popup, 0, win32::MF_BYPOSITION_), u"One");
  // Only the bar's own entries count, not those inside its popup.
  EXPECT_EQ(getMenuItemCount(bar), 1);
  ASSERT_TRUE(destroyMenu(bar));
  EXPECT_FALSE(isMenu(popup)) << "a menu takes its popups with it";
}

TEST(GuiImageTest, TheImageLibraryExportsBlendingAndGradients) {
  const ModuleHandle m = loadModule(u"C:\\Windows\\System32\\Msimg32.dll");
  ASSERT_TRUE(m);
  // Comparing addresses shows that the export is the very function the library's own callers use,
  // found here through a full Windows path.
  EXPECT_EQ(moduleProc(m, "AlphaBlend"), reinterpret_cast<ProcAddress>(&alphaBlend));
  EXPECT_EQ(moduleProc(m, "GradientFill"), reinterpret_cast<ProcAddress>(&gradientFill));
  EXPECT_FALSE(loadModule(u"UxTheme.dll")) << "no visual styles here";
}

}  // namespace
}  // namespace pal
