/*
 * Drives an edit box through its selection, clipboard and undo messages and checks the text, the
 * selection and the clipboard after each. The fixture holds one box at a time: make() creates it,
 * text() and selection() read it back, and TearDown destroys it if it is still there. The
 * clipboard outlives a test, so it is emptied before and after each one. What one message leaves
 * behind is the input of the next, so the order of steps within a test matters.
 */
#include "pal/gui/PalGuiEditCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

using namespace win32;

struct EditCommands : ::testing::Test {
  void SetUp() override { emptyClipboard(); }
  void TearDown() override {
    if (edit) destroyWindow(edit);
    emptyClipboard();
  }
  void make(uint32_t style, const char16_t* text) {
    CreateWindowArgs args;
    args.className = kEditClass;
    args.style = style;
    args.text = text;
    edit = createWindowEx(args);
    ASSERT_NE(edit, 0u);
  }
  std::u16string text() {
    char16_t buffer[64] = {};
    getWindowText(edit, buffer, 64);
    return buffer;
  }
  std::pair<uint32_t, uint32_t> selection() {
    // Starting at 99 makes an output that the box never wrote stand out.
    uint32_t start = 99, end = 99;
    // The selection comes back twice, through the two pointers and packed in the result with the
    // start in the low word. For 6 to 11 that is 6 | 11 << 16 = 720902.
    const int64_t packed =
        sendMessage(edit, EM_GETSEL_, reinterpret_cast<uint64_t>(&start), reinterpret_cast<int64_t>(&end));
    EXPECT_EQ(packed, static_cast<int64_t>(start | (end << 16)));
    return {start, end};
  }
  WindowHandle edit = 0;
};

TEST_F(EditCommands, SelectionCutPasteAndUndo) {
  make(0, u"hello world");
  EXPECT_EQ(selection(), std::make_pair(11u, 11u)) << "the caret at the end, nothing selected";
  EXPECT_EQ(sendMessage(edit, EM_CANUNDO_, 0, 0), 0);
  sendMessage(edit, EM_SETSEL_, 6, 99);
  EXPECT_EQ(selection(), std::make_pair(6u, 11u)) << "clamped to the text";
  sendMessage(edit, WM_CUT_, 0, 0);
  EXPECT_EQ(text(), u"hello ");
  std::u16string clip;
  ASSERT_TRUE(getClipboardText(clip));
  EXPECT_EQ(clip, u"world");
  sendMessage(edit, EM_SETSEL_, 0, 5);
  // Pasting replaces the selection: "hello" goes and the space after it stays, which gives "world
  // ".
  sendMessage(edit, WM_PASTE_, 0, 0);
  EXPECT_EQ(text(), u"world ");
  EXPECT_EQ(selection(), std::make_pair(5u, 5u)) << "the caret after what was pasted";
  EXPECT_EQ(sendMessage(edit, EM_CANUNDO_, 0, 0), 1);
  // One undo takes back the whole paste, both the inserted text and the removal of what was
  // selected.
  sendMessage(edit, WM_UNDO_, 0, 0);
  EXPECT_EQ(text(), u"hello ");
  sendMessage(edit, EM_SETSEL_, 0, -1);
  sendMessage(edit, WM_CLEAR_, 0, 0);
  EXPECT_EQ(text(), u"");
  sendMessage(edit, EM_SETSEL_, static_cast<uint64_t>(-1), 0);
  EXPECT_EQ(selection(), std::make_pair(0u, 0u));
}

TEST_F(EditCommands, PasswordAndReadOnlyBoxesKeepTheirText) {
  const struct {
    uint32_t style;
    uint32_t message;
    const char16_t* text;
    bool clipboardSet;
  } cases[] = {
      {ES_PASSWORD_, WM_COPY_, u"secret", false},  // a password never reaches the clipboard
      {ES_PASSWORD_, WM_CUT_, u"secret", false},  {ES_READONLY_, WM_CUT_, u"fixed", true},  // copied, not removed
      {ES_READONLY_, WM_CLEAR_, u"fixed", false}, {ES_READONLY_, WM_PASTE_, u"fixed", false},
  };
  for (const auto& c : cases) {
    make(c.style, c.text);
    // Without text on the clipboard a paste would change nothing in any box, and the unchanged
    // text would prove nothing. As the test fills the clipboard itself here, clipboardSet is not
    // compared for this message.
    if (c.message == WM_PASTE_) setClipboardText(u"x");
    sendMessage(edit, EM_SETSEL_, 0, -1);
    sendMessage(edit, c.message, 0, 0);
    EXPECT_EQ(text(), c.text) << c.style << " " << c.message;
    std::u16string clip;
    if (c.message != WM_PASTE_) {
      EXPECT_EQ(getClipboardText(clip), c.clipboardSet) << c.style << " " << c.message;
    }
    destroyWindow(edit);
    // TearDown destroys whatever handle is left here, so it must not find the one just destroyed.
    edit = 0;
    emptyClipboard();
  }
  EXPECT_FALSE(isClipboardFormatAvailable(CF_UNICODETEXT_));
  setClipboardText(u"t");
  EXPECT_TRUE(isClipboardFormatAvailable(CF_UNICODETEXT_));
  EXPECT_FALSE(isClipboardFormatAvailable(1)) << "text only";
}

}  // namespace
}  // namespace pal
