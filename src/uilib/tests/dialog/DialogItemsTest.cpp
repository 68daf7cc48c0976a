/*
 * Checks that the item operations of CDialogItems reach child controls by their id. A small window
 * class stands in for real controls and keeps what it is told as window properties, which the
 * tests can read back directly. The fixture registers that class, creates two children in a
 * top-level window and hands the window to the dialog under test. The same operations are then
 * tried with no window at all, and the window helpers and the session context's default answers
 * are covered as well.
 */
#include "uilib/dialog/CDialogItems.h"

#include <gtest/gtest.h>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/dialog/SessionContextBase.h"
#include "uilib/tests/UilibTestSupport.h"
#include "uilib/window/WindowHelpers.h"

namespace uilib {
namespace {

using namespace pal::win32;

constexpr intptr_t kEdit = 101;
constexpr intptr_t kCheck = 102;

// A control that keeps a check state and a text limit, as a check box and an edit control do.
int64_t controlProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  // There is no message here to read the limit back, so the test reads the "limit" property
  // itself. A check state never set reads as 0, which is why a new control counts as unchecked.
  // Text, enabling and visibility are left to the default procedure.
  switch (message) {
    case BM_SETCHECK_: pal::setProp(window, u"check", static_cast<intptr_t>(wParam)); return 0;
    case BM_GETCHECK_: return pal::getProp(window, u"check");
    case EM_LIMITTEXT_: pal::setProp(window, u"limit", static_cast<intptr_t>(wParam)); return 0;
    default: return pal::defWindowProc(window, message, wParam, lParam);
  }
}

// The operations find their controls through getItemsWindow alone. Left at 0, the handle makes a
// dialog that has no window.
struct Dialog : CDialogItems {
  pal::WindowHandle getItemsWindow() const override { return window; }
  pal::WindowHandle window = 0;
};

struct DialogItemsTest : ::testing::Test {
  void SetUp() override {
    pal::WindowClassInfo info;
    info.name = u"UilibTest.DialogControl";
    info.procedure = &controlProc;
    // SetUp runs for each test, so the class may already be registered by an earlier one; the
    // result is not looked at.
    pal::registerClass(info);
    ASSERT_TRUE(top.make(0, 0, 200, 100));
    // The children come last: child() needs both the registered class and the parent's handle.
    dialog.window = top.getHwnd();
    edit = child(kEdit);
    check = child(kCheck);
  }
  pal::WindowHandle child(intptr_t id) {
    pal::CreateWindowArgs args;
    args.className = u"UilibTest.DialogControl";
    args.style = WS_CHILD_ | WS_VISIBLE_;
    args.parent = top.getHwnd();
    args.id = id;
    return pal::createWindowEx(args);
  }
  uilibtest::TopWindow top;
  Dialog dialog;
  pal::WindowHandle edit = 0;
  pal::WindowHandle check = 0;
};

TEST_F(DialogItemsTest, TextsAreReadUpToTheLimitAndAnEmptyControlAnswersFalse) {
  // Starts with text in it, to show that a read which answers false also empties the string.
  ZTString text = u"left over";
  EXPECT_FALSE(dialog.getItemText(kEdit, text, 10));
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(dialog.setItemText(kEdit, u"abcdef"));
  // The limit counts characters without the terminator: "abcdef" read with 4 gives "abcd", of
  // length 4.
  EXPECT_TRUE(dialog.getItemText(kEdit, text, 4));
  EXPECT_EQ(text.length(), 4);
  EXPECT_EQ(text.equals(u"abcd"), ZTStatus::eYes);
  EXPECT_TRUE(dialog.limitItemText(kEdit, 12));
  EXPECT_EQ(pal::getProp(edit, u"limit"), 12);
}

TEST_F(DialogItemsTest, ChecksEnablingVisibilityAndFocusReachTheControl) {
  EXPECT_FALSE(dialog.isItemChecked(kCheck));
  EXPECT_TRUE(dialog.checkItem(kCheck, true));
  EXPECT_TRUE(dialog.isItemChecked(kCheck));
  EXPECT_TRUE(dialog.checkItem(kCheck, false));
  EXPECT_FALSE(dialog.isItemChecked(kCheck));
  EXPECT_TRUE(dialog.enableItem(kCheck, false));
  EXPECT_FALSE(pal::isWindowEnabled(check));
  EXPECT_TRUE(dialog.showItem(kCheck, false));
  EXPECT_FALSE(pal::isWindowVisible(check));
  // The focus is put on the edit control first, because focusItem answers the window that had it
  // before; the handle then proves more than a 0 would.
  pal::setFocus(edit);
  EXPECT_EQ(dialog.focusItem(kCheck), edit);
  EXPECT_EQ(pal::getFocus(), check);
}

// The answers differ by operation: enabling, showing and limiting report success although there is
// nothing to act on, while setting or reading text and checking report failure.
TEST(DialogWithoutWindowTest, TheOperationsChangeNothingAndAnswerAsStated) {
  Dialog none;
  ZTString text;
  EXPECT_TRUE(none.enableItem(kEdit, true));
  EXPECT_TRUE(none.showItem(kEdit, true));
  EXPECT_TRUE(none.limitItemText(kEdit, 3));
  EXPECT_FALSE(none.setItemText(kEdit, u"x"));
  EXPECT_FALSE(none.getItemText(kEdit, text, 3));
  EXPECT_FALSE(none.checkItem(kCheck, true));
  EXPECT_FALSE(none.isItemChecked(kCheck));
  EXPECT_EQ(none.focusItem(kEdit), 0u);
}

TEST_F(DialogItemsTest, WindowHelpersReachTheWindowsRecord) {
  setWindowUserData(edit, 1234);
  EXPECT_EQ(getWindowUserData(edit), 1234);
  EXPECT_EQ(getWindowProc(edit), &controlProc);
  // The setter answers the procedure it replaces, so a caller can keep it and put it back.
  EXPECT_EQ(setWindowProc(edit, &pal::defWindowProc), &controlProc);
  EXPECT_EQ(getWindowProc(edit), &pal::defWindowProc);
  destroyChildWindow(edit);
  EXPECT_FALSE(pal::isWindow(edit));
  EXPECT_EQ(findChildById(top.getHwnd(), kEdit), 0u);
  // Taken after the edit control is gone, so the list holds the check control, which the call with
  // a bad handle must leave alone.
  const auto before = pal::childWindows(top.getHwnd());
  destroyChildWindow(0x7FFFFFFFull);  // not a window: nothing happens
  EXPECT_EQ(pal::childWindows(top.getHwnd()), before);
}

TEST(SessionContextBaseTest, EveryQuestionAnswersFalse) {
  SessionContextBase context;
  EXPECT_FALSE(context.hasCapability(1));
  EXPECT_FALSE(context.isReady());
  EXPECT_FALSE(context.isConnected());
  EXPECT_FALSE(context.isViewing());
  EXPECT_FALSE(context.isControlling());
}

}  // namespace
}  // namespace uilib
