/*
 * Checks dialogs from their text template to their result: reading the template, focus and
 * keyboard handling, button clicks, owner drawing and the modal loop. The fixture parses one
 * sample dialog, and make creates it with a procedure that records its commands in the DialogSeen
 * object behind a global pointer. The helpers click and key feed input in at the queue and then
 * empty it, so a command is recorded by the time they return. Modal boxes do not return until they
 * end, so there the dialog procedure itself sets the user's action going.
 */
#include "pal/gui/PalGuiDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/window/PalMessageQueue.h"
#include "testsupport/TvqTempFolder.h"

namespace pal {
namespace {

// The last four numbers of a position are left, top, width and height, so 5000 100 240 120 becomes
// a rectangle ending at 5240, 220. Button 6 has the style bit 1 that makes it the default button,
// which button 7 lacks. The tests rely on these ids and on this order of the controls.
constexpr const char* kQuestionDialog = R"(# a question with an answer field
dialog style 0x80C80000 exstyle 0 at 5000 100 240 120 title "Question"
control "Edit" 100 style 0x50010000 exstyle 0 at 10 10 200 24 "ab"
control "BUTTON" 6 style 0x50010001 exstyle 0 at 10 80 70 24 "Yes"
control "Button" 7 style 0x50010000 exstyle 0 at 90 80 70 24 "No"
)";

void runDialogQueued() {
  Message m;
  while (peekMessage(m)) dispatchMessage(m);
}

std::u16string dialogTextOf(WindowHandle window) {
  char16_t buffer[256] = {};
  getWindowText(window, buffer, 256);
  return buffer;
}

// What the dialog procedure saw, for the dialog made by the test.
struct DialogSeen {
  std::vector<uint64_t> commands;
  intptr_t initParam = 0;
  bool endOnCommand = false;
};
DialogSeen* gDialogSeen = nullptr;

// Returning 0 leaves a message to the dialog's default handling, and 1 says it was dealt with. On
// WM_INITDIALOG_ the 1 also lets the dialog set the focus to its first tab stop.
int64_t dialogRecordingProc(WindowHandle dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == win32::WM_INITDIALOG_) {
    gDialogSeen->initParam = lParam;
    return 1;
  }
  if (message != win32::WM_COMMAND_) return 0;
  gDialogSeen->commands.push_back(wParam);
  // A command holds the notification code in its high 16 bits and the control's id in the low 16.
  // Checking for a click keeps other notices, such as an edit field's change, from ending the
  // dialog.
  if (gDialogSeen->endOnCommand && (wParam >> 16) == win32::BN_CLICKED_)
    endDialog(dialog, static_cast<int64_t>(wParam & 0xFFFF));
  return 1;
}

class GuiDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDialogSeen = &seen;
    ASSERT_TRUE(parseDialogTemplate(kQuestionDialog, tmpl));
  }
  void TearDown() override {
    // A test may have closed the dialog already, so the handle is checked first. The global
    // pointer is cleared only after the destruction, because the procedure may still be called
    // during it.
    if (dialog && isWindow(dialog)) destroyWindow(dialog);
    gDialogSeen = nullptr;
  }
  void make() {
    dialog = createDialogIndirectParam(tmpl, 0, &dialogRecordingProc, 77);
    ASSERT_NE(dialog, 0u);
    showWindow(dialog, win32::SW_SHOW_);
  }
  // A click at a control's centre, as the mouse makes it.
  void click(WindowHandle control) {
    // The queue is emptied between press and release, so the button has handled the press before
    // the release arrives, as with a real mouse.
    Rect r;
    getWindowRect(control, r);
    const Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    mouseInput(win32::WM_LBUTTONDOWN_, centre, win32::MK_LBUTTON_);
    runDialogQueued();
    mouseInput(win32::WM_LBUTTONUP_, centre, 0);
    runDialogQueued();
  }
  void key(uint64_t vk, char16_t typed = 0) {
    // The character is fed in separately, because this loop does no translation of key presses
    // into characters. Keys such as Tab are sent without one.
    keyInput(dialog, win32::WM_KEYDOWN_, vk, 1);
    if (typed) keyInput(dialog, win32::WM_CHAR_, typed, 1);
    keyInput(dialog, win32::WM_KEYUP_, vk, 1 | win32::KF_UP_LPARAM_);
    Message m;
    // The dialog sees each message first and uses up those it handles itself, such as Tab, Enter
    // and Escape. Dispatching them as well would also give them to the focused control.
    while (peekMessage(m))
      if (!isDialogMessage(dialog, m)) dispatchMessage(m);
  }

  DialogSeen seen;
  DialogTemplate tmpl;
  WindowHandle dialog = 0;
};

TEST_F(GuiDialogTest, TemplatesAreReadAndMalformedOnesNamedByLine) {
  ASSERT_EQ(tmpl.items.size(), 3u);
  EXPECT_EQ(tmpl.title, u"Question");
  EXPECT_EQ(tmpl.rect, (Rect{5000, 100, 5240, 220}));
  EXPECT_EQ(tmpl.items[1].className, u"BUTTON");
  EXPECT_EQ(tmpl.items[1].style, 0x50010001u);
  EXPECT_EQ(tmpl.items[0].text, u"ab");
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"control \"Button\" 1 style 0 exstyle 0 at 0 0 1 1\n", "line 1: the first statement must be \"dialog\""},
      {"dialog style 0 exstyle 0 at 0 0 1\n", "line 1: expected: style S exstyle E at X Y W H"},
      {"dialog style 0 exstyle 0 at 0 0 1 1\n\ncontrol \"Edit\" x style 0 exstyle 0 at 0 0 1 1\n",
       "line 3: expected: control \"Class\" id ..."},
      {"# nothing\n", "no \"dialog\" statement"},
  };
  for (const auto& b : bad) {
    DialogTemplate out;
    std::string error;
    EXPECT_FALSE(parseDialogTemplate(b.text, out, &error)) << b.text;
    EXPECT_EQ(error, b.error);
    EXPECT_EQ(lastError(), win32::ERROR_INVALID_DATA_);
  }
}

TEST_F(GuiDialogTest, InitDialogFocusesTheFirstTabStopAndGetsTheParameter) {
  make();
  EXPECT_EQ(seen.initParam, 77);
  const WindowHandle edit = getDlgItem(dialog, 100);
  EXPECT_EQ(getFocus(), edit);
  EXPECT_EQ(dialogTextOf(edit), u"ab");
  EXPECT_EQ(getNextDlgTabItem(dialog, edit, false), getDlgItem(dialog, 6));
  EXPECT_EQ(getNextDlgTabItem(dialog, getDlgItem(dialog, 7), false), edit) << "wraps around";
  // With button 6 disabled, the step from the edit field goes past it to 7. Before, the same step
  // gave 6.
  enableWindow(getDlgItem(dialog, 6), false);
  EXPECT_EQ(getNextDlgTabItem(dialog, edit, false), getDlgItem(dialog, 7)) << "disabled controls are skipped";
}

TEST_F(GuiDialogTest, TypingEditsTheFocusedFieldAndTabMovesOn) {
  make();
  const WindowHandle edit = getDlgItem(dialog, 100);
  // The field starts as "ab", becomes "abc", goes back to "ab" and ends as "abd". Those are three
  // changes, and each must send one EN_CHANGE_ command.
  key('C', u'c');
  key(win32::VK_BACK_, u'\b');
  key('D', u'd');
  EXPECT_EQ(dialogTextOf(edit), u"abd");
  const uint64_t change = (uint64_t{win32::EN_CHANGE_} << 16) | 100;
  EXPECT_EQ(std::count(seen.commands.begin(), seen.commands.end(), change), 3);
  key(win32::VK_TAB_);
  EXPECT_EQ(getFocus(), getDlgItem(dialog, 6));
  setWindowLongPtr(edit, win32::GWL_STYLE_, getWindowLongPtr(edit, win32::GWL_STYLE_) | win32::ES_READONLY_);
  // The character is sent straight to the field, as the focus has moved on to button 6 by now.
  sendMessage(edit, win32::WM_CHAR_, u'x', 0);
  EXPECT_EQ(dialogTextOf(edit), u"abd") << "a read-only field refuses typing";
}

TEST_F(GuiDialogTest, EnterClicksTheDefaultButtonAndEscapeCancels) {
  make();
  key(win32::VK_RETURN_);
  key(win32::VK_ESCAPE_);
  sendMessage(dialog, win32::WM_CLOSE_, 0, 0);
  const std::vector<uint64_t> expected{6, win32::IDCANCEL_, win32::IDCANCEL_};
  EXPECT_EQ(seen.commands, expected) << "Enter: the default button (6); Escape and WM_CLOSE: IDCANCEL";
}

TEST_F(GuiDialogTest, AButtonClicksOnlyWhenReleasedInsideIt) {
  make();
  const WindowHandle no = getDlgItem(dialog, 7);
  click(no);
  EXPECT_EQ(getFocus(), no) << "a tab-stop button takes the focus";
  Rect r;
  getWindowRect(no, r);
  // The press lands inside the button and the release 30 pixels to the right of it. The list then
  // holds a single 7, from the complete click above. The capture must be given up even though no
  // click came of it.
  mouseInput(win32::WM_LBUTTONDOWN_, Point{r.left + 2, r.top + 2}, win32::MK_LBUTTON_);
  runDialogQueued();
  mouseInput(win32::WM_LBUTTONUP_, Point{r.right + 30, r.top + 2}, 0);
  runDialogQueued();
  EXPECT_EQ(seen.commands, std::vector<uint64_t>{7});
  EXPECT_EQ(getCapture(), 0u);
}

TEST_F(GuiDialogTest, AnOwnerDrawnButtonAsksItsParentToDrawIt) {
  CreateWindowArgs args;
  args.className = u"Static";
  args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
  args.x = 5200;
  args.width = 100;
  args.height = 50;
  const WindowHandle parent = createWindowEx(args);
  // These are static because the procedure below is a lambda turned into a plain function pointer,
  // which cannot capture local variables.
  static DrawItemStruct drawn;
  static int draws = 0;
  const WindowProc previous =
      setWindowProcedure(parent, [](WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) -> int64_t {
        if (m == win32::WM_DRAWITEM_) {
          // The structure is copied, since the pointer in lParam is good only while the message is
          // being handled.
          drawn = *reinterpret_cast<const DrawItemStruct*>(lp);
          ++draws;
          return 1;
        }
        return defWindowProc(w, m, wp, lp);
      });
  ASSERT_NE(previous, nullptr);
  args.className = kButtonClass;
  args.style = win32::WS_CHILD_ | win32::WS_VISIBLE_ | win32::BS_OWNERDRAW_;
  args.x = 5;
  args.y = 5;
  args.width = 40;
  args.height = 20;
  args.parent = parent;
  args.id = 33;
  const WindowHandle button = createWindowEx(args);
  // Presses the button without a mouse, which is what the selected bit in the draw request
  // reports. Creation, this change and the update together must lead to exactly one request. Its
  // rectangle starts at 0, 0 because it counts from the button, not from the parent.
  sendMessage(button, win32::BM_SETSTATE_, 1, 0);
  updateWindow(button);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(drawn.controlType, win32::ODT_BUTTON_);
  EXPECT_EQ(drawn.controlId, 33u);
  EXPECT_EQ(drawn.item, button);
  EXPECT_EQ(drawn.itemState & win32::ODS_SELECTED_, win32::ODS_SELECTED_);
  EXPECT_EQ(drawn.itemRect, (Rect{0, 0, 40, 20}));
  destroyWindow(parent);
}

TEST(GuiSystemCommandTest, TheDefaultProcedureCarriesOutWindowMenuCommands) {
  const WindowHandle w = createWindow(u"Static", 0, win32::WS_POPUP_ | win32::WS_VISIBLE_, nullptr);
  sendMessage(w, win32::WM_SYSCOMMAND_, win32::SC_MAXIMIZE_, 0);
  EXPECT_TRUE(isZoomed(w));
  sendMessage(w, win32::WM_SYSCOMMAND_, win32::SC_RESTORE_, 0);
  EXPECT_FALSE(isZoomed(w));
  sendMessage(w, win32::WM_SYSCOMMAND_, win32::SC_MINIMIZE_ | 2, 0);
  EXPECT_TRUE(isIconic(w)) << "the low four bits do not count";
  sendMessage(w, win32::WM_SYSCOMMAND_, win32::SC_CLOSE_, 0);
  EXPECT_FALSE(isWindow(w)) << "SC_CLOSE sends WM_CLOSE, which destroys it";
}

// The modal box: the procedure acts on WM_INITDIALOG as the user would afterwards.
enum class DialogOnInit { Click, Quit };
DialogOnInit gDialogOnInitAction = DialogOnInit::Click;
int64_t dialogModalProc(WindowHandle dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == win32::WM_INITDIALOG_) {
    // The click is posted, not sent, so it waits in the queue until the modal loop runs. Button 7
    // then reports to its dialog, and the recording procedure ends the box with that id.
    if (gDialogOnInitAction == DialogOnInit::Click) postWindowMessage(getDlgItem(dialog, 7), win32::BM_CLICK_, 0, 0);
    if (gDialogOnInitAction == DialogOnInit::Quit) postQuit(5);
    return 1;
  }
  return dialogRecordingProc(dialog, message, wParam, lParam);
}

TEST_F(GuiDialogTest, TheModalBoxEndsWithItsResultOrAQuitWhichItPassesOn) {
  tvqtest::TempFolder folder;
  folder.write("ui.strings", {'1', '=', 'x', '\n'});
  // The template is found by its number in a folder named after the strings file. 9001 therefore
  // exists, while 9002 further down does not.
  folder.write("ui.dialogs/9001.dialog",
               std::vector<uint8_t>(kQuestionDialog, kQuestionDialog + std::strlen(kQuestionDialog)));
  const auto module = ResourceModule::load(folder.file("ui.strings"));
  ASSERT_TRUE(module);
  const WindowHandle owner = createWindow(u"Static", 0, win32::WS_POPUP_, nullptr);
  seen.endOnCommand = true;
  gDialogOnInitAction = DialogOnInit::Click;
  EXPECT_EQ(dialogBoxParam(module.get(), 9001, owner, &dialogModalProc, 0), 7);
  EXPECT_TRUE(isWindowEnabled(owner)) << "the owner is enabled again";
  gDialogOnInitAction = DialogOnInit::Quit;
  // A quit message ends the box without a result, so it returns 0. The box has taken the message
  // from the queue and must post it again, or the program's main loop would never end. The exit
  // code 5 has to survive this.
  EXPECT_EQ(dialogBoxParam(module.get(), 9001, owner, &dialogModalProc, 0), 0);
  Message m;
  EXPECT_FALSE(getMessage(m)) << "the quit reaches the caller's loop";
  EXPECT_EQ(m.wParam, 5u);
  // A template that cannot be found gives -1, which sets it apart from the 0 of a box ended by a
  // quit.
  EXPECT_EQ(dialogBoxParam(module.get(), 9002, owner, &dialogModalProc, 0), -1);
  EXPECT_EQ(lastError(), win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
  EXPECT_FALSE(endDialog(12345, 1));
  destroyWindow(owner);
}

}  // namespace
}  // namespace pal
