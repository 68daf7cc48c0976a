#include "uilib/panel/Panel.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiClassStyle.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

using namespace pal::win32;
using uilibtest::TopWindow;

// A panel that counts the commands that pass through it.
struct CountingPanel : Panel {
  int64_t filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    if (message == WM_COMMAND_) ++commandsSeen;
    return Panel::filterMessage(message, wParam, lParam, handled);
  }
  int commandsSeen = 0;
};

// A plain child window that records what reaches it.
struct Control : BaseWindow {
  bool make(pal::WindowHandle parent, intptr_t id, const pal::Rect& r) {
    WindowCreateParams p;
    p.module = uilibtest::module();
    p.parent = parent;
    p.style = WS_CHILD_ | WS_VISIBLE_;
    p.x = r.left;
    p.y = r.top;
    p.width = r.width();
    p.height = r.height();
    p.maxTrackSize = pal::Size{1000, 1000};
    p.menuOrId = id;
    p.className = u"UilibTest.Control";
    return create(p);
  }
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    messages.push_back(message);
    return BaseWindow::onMessage(message, wParam, lParam, handled);
  }
  std::vector<uint32_t> messages;
};

struct PanelTest : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(top.make(100, 100, 200, 200));
    ASSERT_TRUE(outer.create(uilibtest::module(), top.getHwnd(), 10, {0, 0, 0, 0}));
    outer.setBounds({10, 10, 190, 190});
    outer.show(true);
    ASSERT_TRUE(inner.create(uilibtest::module(), outer.getHwnd(), 11, {0, 0, 0, 0}));
    inner.setBounds({10, 10, 170, 170});
    inner.show(true);
    ASSERT_TRUE(button.make(top.getHwnd(), 42, {20, 20, 60, 40}));
    inner.addChild(&button);
  }
  TopWindow top;
  CountingPanel outer;
  CountingPanel inner;
  Control button;
};

TEST_F(PanelTest, ACommandFromInsideNestedPanelsArrivesAtTheTopWindow) {
  ASSERT_EQ(pal::getParent(button.getHwnd()), inner.getHwnd()) << "addChild re-parents";
  pal::sendMessage(pal::getParent(button.getHwnd()), WM_COMMAND_, 42, static_cast<int64_t>(button.getHwnd()));
  ASSERT_EQ(top.commands.size(), 1u);
  EXPECT_EQ(top.commands[0].wParam, 42u);
  EXPECT_EQ(top.commands[0].lParam, static_cast<int64_t>(button.getHwnd()));
  EXPECT_EQ(outer.commandsSeen, 0) << "the inner panel hands it to the top window directly";
}

TEST_F(PanelTest, ClicksGoThroughThePanelButItsChildrenGetTheirOwn) {
  EXPECT_EQ(pal::windowFromPoint({100 + 150, 100 + 150}), top.getHwnd()) << "a panel is transparent";
  EXPECT_EQ(pal::windowFromPoint({100 + 10 + 10 + 30, 100 + 10 + 10 + 30}), button.getHwnd());
  EXPECT_EQ(uilibtest::mouse(WM_LBUTTONDOWN_, {150, 150}), button.getHwnd());
  EXPECT_EQ(button.messages.back(), WM_LBUTTONDOWN_);
}

TEST_F(PanelTest, NotificationsAreReflectedToTheChildThatCausedThem) {
  pal::sendMessage(inner.getHwnd(), WM_PARENTNOTIFY_, WM_CREATE_, static_cast<int64_t>(button.getHwnd()));
  ASSERT_FALSE(button.messages.empty());
  EXPECT_EQ(button.messages.back(), WM_PARENTNOTIFY_);
  pal::NotifyHeader header;
  header.from = button.getHwnd();
  button.messages.clear();
  pal::sendMessage(inner.getHwnd(), WM_NOTIFY_, 42, reinterpret_cast<int64_t>(&header));
  pal::MeasureItemStruct measure;
  measure.controlId = 42;
  pal::sendMessage(inner.getHwnd(), WM_MEASUREITEM_, 42, reinterpret_cast<int64_t>(&measure));
  pal::sendMessage(inner.getHwnd(), WM_PARENTNOTIFY_, WM_LBUTTONDOWN_ | (42u << 16), 0);
  pal::sendMessage(inner.getHwnd(), WM_CTLCOLORSTATIC_, 0, static_cast<int64_t>(button.getHwnd()));
  EXPECT_EQ(button.messages, (std::vector<uint32_t>{WM_NOTIFY_, WM_MEASUREITEM_, WM_PARENTNOTIFY_, WM_CTLCOLORSTATIC_}));
  // A panel named in its own notification is not sent it again.
  pal::sendMessage(outer.getHwnd(), WM_PARENTNOTIFY_, WM_CREATE_, static_cast<int64_t>(outer.getHwnd()));
}

TEST_F(PanelTest, APanelPaintsItsBackgroundAndItsChildrenGetTheParentContextStyle) {
  EXPECT_NE(pal::getClassStyle(button.getHwnd()) & CS_PARENTDC_, 0u);
  EXPECT_EQ(pal::getClassStyle(inner.getHwnd()) & 0x83u, 0x83u);
  uilibtest::pump();
  std::vector<uint32_t> pixels;
  pal::Size size;
  ASSERT_TRUE(pal::windowPixels(top.getHwnd(), pixels, size));
  EXPECT_EQ(pixels[15 * size.cx + 15] & 0xFFFFFFu, 0x7F7F7Fu) << "the outer panel's grey";
}

TEST(PanelAloneTest, AControlWithoutAWindowIsNotAdded) {
  TopWindow top;
  ASSERT_TRUE(top.make(0, 0, 50, 50));
  Panel panel;
  ASSERT_TRUE(panel.create(uilibtest::module(), top.getHwnd(), 1, {0, 0, 10, 10}));
  EXPECT_FALSE(panel.isVisible()) << "created hidden";
  Control never;
  panel.addChild(&never);
  EXPECT_TRUE(panel.children().empty());
}

}  // namespace
}  // namespace uilib
