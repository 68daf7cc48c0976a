#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "runtime/tests/TestSupport.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/menu/CustomMenuItem.h"
#include "uilib/menu/MenuItemPainter.h"
#include "uilib/menu/MenuXP.h"
#include "uilib/menu/TVQMenuRenderer.h"
#include "uilib/tests/UilibGolden.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib::CustomUI {
namespace {

using namespace pal::win32;
using uilibtest::Canvas;

// The engine's tables are the process's: every test leaves them as it found them.
struct MenuEngine : ::testing::Test {
  void TearDown() override {
    MenuXP::clearColors();
    MenuXP::setSideBandStyle(false);
    while (MenuXP::hookReferences() > 0) MenuXP::uninitializeHook();
    MenuXP::selectedMenuBarItem() = pal::Rect{};
    for (pal::MenuHandle m : menus) pal::destroyMenu(m);
  }
  pal::MenuHandle popup(std::initializer_list<std::pair<uint32_t, const char16_t*>> items) {
    const pal::MenuHandle m = pal::createPopupMenu();
    for (const auto& item : items)
      pal::appendMenu(m, item.second ? MF_STRING_ : MF_SEPARATOR_, item.first, item.second);
    menus.push_back(m);
    return m;
  }
  std::vector<pal::MenuHandle> menus;
};

uint32_t canvasRgb(pal::Color c) {
  return (static_cast<uint32_t>(pal::redOf(c)) << 16) | (static_cast<uint32_t>(pal::greenOf(c)) << 8) | pal::blueOf(c);
}

TEST_F(MenuEngine, MenuCharFindsTheMnemonicAfterALoneAmpersand) {
  const pal::MenuHandle m = popup({{100, u"&Open"}, {101, u"Save && &Close\tCtrl+W"}, {102, u"A&&B"}});
  MenuXP::subclass(m, 0);
  const struct {
    char16_t key;
    uint32_t flags;
    int64_t answer;
  } cases[] =
      {
          {u'c', MF_POPUP_, 0x00020001}, {u'C', 0, 0x00020001}, {u's', MF_POPUP_, 0},
          {u'o', MF_POPUP_, 0x00020000}, {u'b', MF_POPUP_, 0},  {u'c', MF_POPUP_ | 0x2000, 0},
          {u'w', MF_POPUP_, 0},  // accelerator text is not searched
      };
  for (const auto& c : cases)
    EXPECT_EQ(MenuXP::menuChar(m, c.key, c.flags), c.answer) << static_cast<char>(c.key) << " flags " << c.flags;
}

TEST_F(MenuEngine, TheHookLivesWhileItHasReferences) {
  MenuXP::initializeHook();
  MenuXP::initializeHook();
  EXPECT_EQ(MenuXP::hookReferences(), 2);
  MenuXP::uninitializeHook();
  EXPECT_TRUE(MenuXP::hookInstalled()) << "one reference is left";
  MenuXP::uninitializeHook();
  EXPECT_FALSE(MenuXP::hookInstalled());
  MenuXP::uninitializeHook();
  EXPECT_EQ(MenuXP::hookReferences(), 0) << "a count of 0 stays 0";
  MenuXP::initializeHook();
  EXPECT_TRUE(MenuXP::hookInstalled()) << "a new first reference installs it again";
}

// An owner whose popup items the engine measures and draws; it notes whether the menu window
// was the engine's while its items were drawn.
struct MenuOwner : uilibtest::TopWindow {
  static constexpr uint32_t kWhileShown = WM_APP_ + 7;  // posted before the menu opens
  void onDrawItem(uint64_t, int64_t lParam) override {
    const auto* item = reinterpret_cast<const pal::DrawItemStruct*>(lParam);
    const pal::WindowHandle window = pal::menuWindow(static_cast<pal::MenuHandle>(item->item));
    if (MenuXP::hasMenuWindowRecord(window) && pal::getProp(window, MenuXP::kOldProcProperty)) ++drawnInEngineWindow;
    menuWindows.push_back(window);
    MenuXP::drawItem(window, item);
  }
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    if (message == WM_MEASUREITEM_) {
      MenuXP::measureItem(reinterpret_cast<pal::MeasureItemStruct*>(lParam));
      handled = true;
      return 1;
    }
    if (message == kWhileShown && whileShown) whileShown();
    return TopWindow::onMessage(message, wParam, lParam, handled);
  }
  std::function<void()> whileShown;
  int drawnInEngineWindow = 0;
  std::vector<pal::WindowHandle> menuWindows;
};

TEST_F(MenuEngine, TheHookTakesOverMenuWindowsOnlyUnderAMarkedForegroundWindow) {
  MenuOwner owner;
  ASSERT_TRUE(owner.make(10, 10, 200, 100));
  pal::setForegroundWindow(owner.getHwnd());
  MenuXP::initializeHook();
  const pal::MenuHandle m = popup({{100, u"&Open"}});
  const auto showAndDismiss = [&] {
    MenuXP::subclass(m, owner.getHwnd());
    pal::postWindowMessage(owner.getHwnd(), WM_KEYDOWN_, VK_ESCAPE_, 0);
    EXPECT_EQ(pal::trackPopupMenu(m, TPM_RETURNCMD_, 50, 50, 0, owner.getHwnd(), nullptr), 0);
  };
  showAndDismiss();
  EXPECT_EQ(owner.drawnInEngineWindow, 0) << "the owner is not marked";
  pal::setProp(owner.getHwnd(), MenuXP::kWindowProperty, 1);
  for (int round = 1; round <= 2; ++round) {  // a menu that reopens is taken over again
    showAndDismiss();
    EXPECT_EQ(owner.drawnInEngineWindow, round);
    ASSERT_FALSE(owner.menuWindows.empty());
    EXPECT_FALSE(MenuXP::hasMenuWindowRecord(owner.menuWindows.back())) << "closing released the record";
  }
}

TEST_F(MenuEngine, AColourIndexOutsideTheTableIsAnAssertionFailure) {
  auto log = zttest::LogCapture::install();
  MenuXP::setColor(10, pal::rgb(1, 2, 3));
  EXPECT_TRUE(log->contains(u"Assertion failure")) << "setColor(10)";
  MenuXP::setColor(-1, pal::rgb(1, 2, 3));
  for (int32_t i = 0; i < MenuXP::kColorCount; ++i) EXPECT_FALSE(MenuXP::isColorSet(i)) << i;
  MenuXP::setColor(9, pal::rgb(1, 2, 3));
  EXPECT_EQ(MenuXP::color(9), pal::rgb(1, 2, 3));
  EXPECT_EQ(MenuXP::color(4), pal::getSysColor(COLOR_HIGHLIGHT_)) << "an unset entry falls back";
}

TEST_F(MenuEngine, SubclassMakesItemsOwnerDrawnAndPacksTheirWidths) {
  const pal::MenuHandle sub = popup({{201, u"Inner"}});
  const pal::MenuHandle m = popup({{100, u"&Open\tCtrl+O"}, {0, nullptr}});
  pal::appendMenu(m, MF_POPUP_, sub, u"&More");
  MenuXP::subclass(m, 0);
  EXPECT_TRUE(pal::getMenuState(m, 0, MF_BYPOSITION_) & MF_OWNERDRAW_);
  EXPECT_EQ(std::u16string(MenuXP::caption(100, 0).c_str()), u"&Open\tCtrl+O");
  EXPECT_EQ(std::u16string(MenuXP::caption(0, sub).c_str()), u"&More");
  const auto data = static_cast<uint32_t>(pal::menuItemData(m, 0, MF_BYPOSITION_));
  EXPECT_GT(data & 0xFF, 0u) << "item height";
  EXPECT_GT((data >> 8) & 0xFF, 0u) << "widest accelerator";
  EXPECT_GT(data >> 16, 0u) << "widest caption";
  EXPECT_LT(pal::menuItemData(m, 1, MF_BYPOSITION_), data & 0xFF) << "a separator is lower than an item";
  pal::MeasureItemStruct measure{ODT_MENU_, 0, 100, 0, 0, data};
  MenuXP::measureItem(&measure);
  EXPECT_EQ(measure.itemHeight, data & 0xFF);
  EXPECT_GT(measure.itemWidth, (data >> 16) + ((data >> 8) & 0xFF));
  EXPECT_EQ(MenuXP::findParentItemId(m, 201), static_cast<uint32_t>(sub));
  EXPECT_EQ(MenuXP::findParentItemId(m, 100), 0u) << "top-level item";
  EXPECT_EQ(MenuXP::findParentItemId(m, 999), 0u);
  ASSERT_TRUE(MenuXP::setItemText(m, 100, u"&Reopen"));
  EXPECT_FALSE(pal::getMenuState(m, 0, MF_BYPOSITION_) & MF_OWNERDRAW_) << "recorded anew by the next subclass";
  MenuXP::subclass(m, 0);
  EXPECT_EQ(std::u16string(MenuXP::caption(100, 0).c_str()), u"&Reopen");
}

struct PaintedItem {
  MenuItemDescription item;
  bool selected;
  MenuPaintVariant variant;
};

// The colour inside the highlight box, right of the caption.
uint32_t boxInterior(const PaintedItem& p) {
  Canvas c(200, 20, 0xFF000000u);
  paintMenuItem(c.dc, p.item, pal::Rect{0, 0, 200, 20}, p.selected, false, false, false, false, p.variant);
  return c.rgbAt(196, 10);
}

TEST_F(MenuEngine, TheHighlightBoxIsHollowForDisabledItemsAndTakesTheOverride) {
  MenuXP::setColor(MenuXP::kBackground, pal::rgb(10, 20, 30));
  MenuXP::setColor(MenuXP::kSelection, pal::rgb(200, 0, 0));
  MenuItemDescription enabled;
  enabled.id = 100;
  enabled.caption = u"Item";
  MenuItemDescription disabled = enabled;
  disabled.state = MF_GRAYED_;
  EXPECT_EQ(boxInterior({enabled, false, {}}), 0x0A141Eu) << "not selected: the menu background";
  EXPECT_EQ(boxInterior({enabled, true, {}}), 0xC80000u) << "colour 4";
  EXPECT_EQ(boxInterior({disabled, true, {}}), 0x0A141Eu) << "hollow: the background shows";
  MenuXP::setHighlightColor(pal::rgb(0, 200, 0));
  EXPECT_EQ(boxInterior({enabled, true, {}}), 0x00C800u) << "the override wins over colour 4";
}

TEST_F(MenuEngine, TheProductVariantDrawsSeparatorsInTheBandColour) {
  MenuXP::setColor(MenuXP::kBorder, pal::rgb(255, 0, 0));
  MenuXP::setColor(MenuXP::kBand, pal::rgb(0, 0, 255));
  MenuXP::setColor(MenuXP::kBackground, pal::rgb(0, 0, 0));
  MenuItemDescription separator;
  separator.type = MFT_SEPARATOR_;
  MenuPaintVariant product;
  product.bandColoredSeparator = true;
  for (const auto& [variant, line] :
       {std::pair{MenuPaintVariant{}, pal::rgb(255, 0, 0)}, {product, pal::rgb(0, 0, 255)}}) {
    Canvas c(200, 10, 0xFF000000u);
    paintMenuItem(c.dc, separator, pal::Rect{0, 0, 200, 10}, false, false, false, false, false, variant);
    EXPECT_EQ(c.rgbAt(150, 5), canvasRgb(line));
    EXPECT_EQ(c.rgbAt(150, 2), 0u) << "nothing but the line";
  }
}

TEST_F(MenuEngine, AnOpenMenuBarItemIsRecordedAndShadedAtItsRight) {
  MenuXP::setColor(MenuXP::kBackground, pal::rgb(100, 100, 100));
  MenuItemDescription bar;
  bar.caption = u"File";
  Canvas c(60, 20, 0xFFFFFFFFu);
  EXPECT_TRUE(paintMenuItem(c.dc, bar, pal::Rect{0, 0, 60, 20}, true, true, false, false, false));
  EXPECT_EQ(MenuXP::selectedMenuBarItem().right, 56);
  const pal::Color ground = pal::getSysColor(COLOR_MENUBAR_);
  const uint32_t r = pal::redOf(ground) * 93 / 100;
  EXPECT_EQ(c.rgbAt(59, 6) >> 16, r) << "the shadow's first column starts at row j = 2: 93 %";
  EXPECT_EQ(c.rgbAt(59, 4) >> 16, pal::redOf(ground)) << "above it the column is not shaded";
  MenuPaintVariant product;
  product.recordsOpenBarItem = false;
  MenuXP::selectedMenuBarItem() = pal::Rect{};
  EXPECT_FALSE(paintMenuItem(c.dc, bar, pal::Rect{0, 0, 60, 20}, true, true, false, false, false, product));
  EXPECT_EQ(MenuXP::selectedMenuBarItem().right, 0);
}

struct MenuImages : MenuEngine {
  void SetUp() override {
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder.stringsPath()).c_str()).isError());
  }
  void TearDown() override {
    MenuEngine::TearDown();
    ZTResourceLibrary::unloadForTesting();
  }
  uilibtest::ResourceFolder folder;
};

TEST_F(MenuImages, TheRendererShowsTheImageOfTheItemsState) {
  ASSERT_TRUE(folder.writeSolid(500, 16, 16, {255, 0, 0, 255}));
  ASSERT_TRUE(folder.writeSolid(501, 16, 16, {0, 255, 0, 255}));
  ASSERT_TRUE(folder.writeSolid(502, 24, 24, {0, 0, 255, 255}));
  TVQMenuRenderer renderer;
  renderer.setItemImages(100, 500, 501);
  renderer.setItemImages(100, 502, 502);  // the first entry stays
  renderer.setItemImages(101, 502, 502);
  MenuItemDescription item;
  item.id = 100;
  const pal::Rect area{0, 0, 20, 20};
  Canvas c(30, 30, 0xFF000000u);
  ASSERT_TRUE(renderer.drawImage(item, c.dc, area));
  EXPECT_EQ(c.rgbAt(19, 19), 0xFF0000u) << "16 pixels scaled up to the 20-pixel box";
  item.state = MF_GRAYED_;
  ASSERT_TRUE(renderer.drawImage(item, c.dc, area));
  EXPECT_EQ(c.rgbAt(10, 10), 0x00FF00u) << "the disabled image";
  Canvas big(30, 30, 0xFF000000u);
  item.id = 101;
  ASSERT_TRUE(renderer.drawImage(item, big.dc, area));
  EXPECT_EQ(big.rgbAt(0, 0), 0x0000FFu) << "24 pixels centred at their own size";
  EXPECT_EQ(big.rgbAt(22, 22), 0u) << "the rest of the image lies outside the area's box at -2 .. 22";
  item.id = 7;
  EXPECT_FALSE(renderer.drawImage(item, big.dc, area)) << "no entry: the icon resource follows";
}

TEST_F(MenuImages, TheOwnerDrawnPopupLooksAsItsGoldenImage) {
  MenuOwner owner;
  ASSERT_TRUE(owner.make(10, 10, 200, 100));
  pal::setForegroundWindow(owner.getHwnd());
  pal::setProp(owner.getHwnd(), MenuXP::kWindowProperty, 1);  // the engine takes over its menus
  MenuXP::initializeHook();
  const pal::MenuHandle m = popup({{100, u"&Open..."}, {101, u"&Save\tCtrl+S"}, {0, nullptr}, {102, u"&Print"},
                                   {103, u"Show &toolbar"}, {0, nullptr}, {104, u"&Close"}});
  pal::enableMenuItem(m, 102, MF_BYCOMMAND_ | MF_GRAYED_);
  pal::checkMenuItem(m, 103, MF_BYCOMMAND_ | MF_CHECKED_);
  MenuXP::subclass(m, owner.getHwnd());
  uilibtest::golden::Image shown;
  owner.whileShown = [&] {
    shown = uilibtest::golden::composed({pal::menuWindow(m)});
    pal::postWindowMessage(owner.getHwnd(), WM_KEYDOWN_, VK_ESCAPE_, 0);
  };
  pal::postWindowMessage(owner.getHwnd(), MenuOwner::kWhileShown, 0, 0);
  EXPECT_EQ(pal::trackPopupMenu(m, TPM_RETURNCMD_, 50, 50, 0, owner.getHwnd(), nullptr), 0);
  ASSERT_FALSE(shown.pixels.empty()) << "the menu was shown";
  EXPECT_EQ(uilibtest::golden::checkGolden(shown, "menu-popup", TVQ_TEST_DATA, folder.stringsPath(), true), "");
}

}  // namespace
}  // namespace uilib::CustomUI
