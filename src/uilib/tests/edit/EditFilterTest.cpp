#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiEditCommands.h"
#include "pal/gui/PalGuiMenuResource.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/edit/EditControl.h"
#include "uilib/edit/EditMenuRenderer.h"
#include "uilib/edit/TrayIconMouseTracker.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

using namespace pal::win32;

constexpr const char* kEditMenu = R"(popup "Edit"
  item 38145 "&Undo"
  separator
  item 38146 "Cu&t"
  item 38147 "&Copy"
  item 38148 "&Paste"
  item 38149 "&Delete"
  separator
  item 38150 "Select &All"
end
)";

struct EditMenu : ::testing::Test {
  void SetUp() override {
    folder.writeText("ui.menus/13016.menu", kEditMenu);
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder.stringsPath()).c_str()).isError());
    ASSERT_TRUE(parent.make(20, 20, 300, 100));
    pal::emptyClipboard();
  }
  void TearDown() override {
    control.detach();
    if (edit) pal::destroyWindow(edit);
    pal::emptyClipboard();
    ZTResourceLibrary::unloadForTesting();
  }
  void makeEdit(uint32_t style, const char16_t* text) {
    pal::CreateWindowArgs args;
    args.className = pal::kEditClass;
    args.style = WS_CHILD_ | WS_VISIBLE_ | style;
    args.x = 10;
    args.y = 10;
    args.width = 200;
    args.height = 24;
    args.parent = parent.getHwnd();
    args.text = text;
    edit = pal::createWindowEx(args);
    ASSERT_NE(edit, 0u);
    auto renderer = std::make_shared<EditMenuRenderer>();
    renderer->attach(edit);
    control.setHandler(renderer);
    control.attach(edit, true, 1);
    ASSERT_TRUE(control.subclassed());
  }
  // The commands WM_INITMENU leaves enabled, in menu order.
  std::vector<uint32_t> enabledCommands() {
    const pal::MenuHandle menu = pal::loadMenuResource(ZTResourceLibrary::getModuleHandle(), 13016);
    const pal::MenuHandle popup = pal::getSubMenu(menu, 0);
    pal::sendMessage(edit, WM_INITMENU_, popup, 0);
    std::vector<uint32_t> enabled;
    for (uint32_t id = EditMenuRenderer::kUndo; id <= EditMenuRenderer::kSelectAll; ++id)
      if (!(pal::getMenuState(popup, id, MF_BYCOMMAND_) & MF_GRAYED_)) enabled.push_back(id);
    pal::destroyMenu(menu);
    return enabled;
  }
  // Opens the context menu and chooses the item by its mnemonic, as a user's key press would.
  // Escape closes a menu whose item could not be chosen.
  void choose(char16_t mnemonic) {
    pal::postWindowMessage(edit, WM_CHAR_, mnemonic, 0);
    pal::postWindowMessage(edit, WM_KEYDOWN_, VK_ESCAPE_, 0);
    pal::sendMessage(edit, WM_CONTEXTMENU_, edit, uilibtest::packPoint(40, 40));
    uilibtest::pump();
  }
  std::u16string text() {
    char16_t buffer[64] = {};
    pal::getWindowText(edit, buffer, 64);
    return buffer;
  }

  uilibtest::ResourceFolder folder;
  uilibtest::TopWindow parent;
  pal::WindowHandle edit = 0;
  EditControl control;
};

TEST_F(EditMenu, CommandsAreEnabledAsTheBoxAllows) {
  using E = EditMenuRenderer;
  const struct {
    const char* name;
    uint32_t style;
    const char16_t* text;
    bool select;
    bool clipboard;
    std::vector<uint32_t> enabled;
  } cases[] = {
      {"plain", 0, u"hello", true, true, {E::kCut, E::kCopy, E::kPaste, E::kDelete, E::kSelectAll}},
      {"read-only", ES_READONLY_, u"hello", true, true, {E::kCut, E::kCopy, E::kSelectAll}},
      {"password", ES_PASSWORD_, u"hello", true, true, {E::kPaste, E::kDelete, E::kSelectAll}},
      {"no selection", 0, u"hello", false, false, {E::kSelectAll}},
      {"empty", 0, u"", true, true, {E::kPaste}},
  };
  for (const auto& c : cases) {
    makeEdit(c.style, c.text);
    if (c.select) pal::sendMessage(edit, EM_SETSEL_, 0, -1);
    if (c.clipboard) pal::setClipboardText(u"x");
    EXPECT_EQ(enabledCommands(), c.enabled) << c.name;
    control.detach();
    pal::destroyWindow(edit);
    edit = 0;
    pal::emptyClipboard();
  }
}

TEST_F(EditMenu, TheContextMenuCarriesOutTheChosenCommand) {
  makeEdit(0, u"hello");
  choose(u'a');
  uint32_t start = 9, end = 9;
  pal::sendMessage(edit, EM_GETSEL_, reinterpret_cast<uint64_t>(&start), reinterpret_cast<int64_t>(&end));
  EXPECT_EQ(start, 0u) << "Select All";
  EXPECT_EQ(end, 5u);
  choose(u't');
  std::u16string cut;
  EXPECT_TRUE(pal::getClipboardText(cut));
  EXPECT_EQ(cut, u"hello");
  EXPECT_EQ(text(), u"");
  choose(u'u');
  EXPECT_EQ(text(), u"hello") << "Undo";
  choose(u'p');
  EXPECT_EQ(text(), u"hellohello") << "pasted at the caret";
}

TEST_F(EditMenu, AReadOnlyBoxIgnoresAGrayedPaste) {
  makeEdit(ES_READONLY_, u"fixed");
  pal::setClipboardText(u"x");
  choose(u'p');
  EXPECT_EQ(text(), u"fixed");
  EXPECT_EQ(pal::sendMessage(edit, WM_PASTE_, 0, 0), 0);
  EXPECT_EQ(text(), u"fixed") << "the box refuses it itself too";
}

// A window that keeps what WM_CONTEXTMENU brought.
struct TrayOwner : uilibtest::TopWindow {
  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override {
    if (message == WM_CONTEXTMENU_) requests.push_back(lParam);
    return TopWindow::onMessage(message, wParam, lParam, handled);
  }
  std::vector<int64_t> requests;
};

TEST(TrayIconMouseTrackerTest, ARightClickOpensTheMenuOnlyWhereItWasPressed) {
  TrayOwner owner;
  ASSERT_TRUE(owner.make(0, 0, 50, 50));
  auto tracker = std::make_shared<TrayIconMouseTracker>();
  tracker->attach(owner.getHwnd());
  EditControl filter;
  filter.setHandler(tracker);
  filter.attach(owner.getHwnd(), true, 7);
  pal::NotifyIconData data;
  data.window = owner.getHwnd();
  data.id = 1;
  data.flags = NIF_MESSAGE_;
  data.callbackMessage = TrayIconMouseTracker::kCallbackMessage;
  ASSERT_TRUE(pal::shellNotifyIcon(NIM_ADD_, data));
  data.version = NOTIFYICON_VERSION_;
  ASSERT_TRUE(pal::shellNotifyIcon(NIM_SETVERSION_, data));

  pal::setCursorPos(300, 200);
  pal::notifyIconEvent(owner.getHwnd(), 1, WM_RBUTTONDOWN_, {});
  pal::setCursorPos(320, 200);
  pal::notifyIconEvent(owner.getHwnd(), 1, WM_RBUTTONUP_, {});
  uilibtest::pump();
  EXPECT_TRUE(owner.requests.empty()) << "released elsewhere: no menu";

  pal::notifyIconEvent(owner.getHwnd(), 1, WM_RBUTTONDOWN_, {});
  pal::notifyIconEvent(owner.getHwnd(), 1, WM_RBUTTONUP_, {});
  uilibtest::pump();
  ASSERT_EQ(owner.requests.size(), 1u);
  EXPECT_EQ(owner.requests[0], uilibtest::packPoint(320, 200));

  pal::notifyIconEvent(owner.getHwnd(), 1, NIN_KEYSELECT_, pal::Point{12, 34});
  uilibtest::pump();
  ASSERT_EQ(owner.requests.size(), 2u);
  EXPECT_EQ(owner.requests[1], uilibtest::packPoint(12, 34)) << "the keyboard opens it at the anchor point";
  pal::shellNotifyIcon(NIM_DELETE_, data);
  filter.detach();
}

}  // namespace
}  // namespace uilib
