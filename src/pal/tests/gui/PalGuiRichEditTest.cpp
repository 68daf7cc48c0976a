/*
 * Exercises the rich edit control through messages: typing, change and link notices, background
 * and text colours, wrapping and scrolling. The fixture puts a one-line box in a popup parent, and
 * some tests add a multi-line box below it. What the boxes tell the parent arrives in
 * richParentProc, which stores it in the fixture's vectors through two global pointers. Drawing is
 * checked on the parent's pixels, so positions there are the box's own plus its offset in the
 * parent.
 */
#include "pal/gui/PalGuiRichEdit.h"

#include <gtest/gtest.h>

#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/modules/PalModules.h"

namespace pal {
namespace {

// A window procedure is a plain function and cannot reach the fixture, so SetUp points these at
// its vectors. They are null outside a test, and then nothing is recorded.
std::vector<uint64_t>* gRichCommands = nullptr;
std::vector<ENLink>* gRichLinks = nullptr;

int64_t richParentProc(WindowHandle w, uint32_t m, uint64_t wp, int64_t lp) {
  if (m == win32::WM_COMMAND_ && gRichCommands) gRichCommands->push_back(wp);
  // The record is copied during the call, because lp only points at the sender's data.
  if (m == win32::WM_NOTIFY_ && gRichLinks) gRichLinks->push_back(*reinterpret_cast<const ENLink*>(lp));
  return defWindowProc(w, m, wp, lp);
}

// True when the pixel lies within a distance of 40 of the colour in RGB space, so slightly blended
// glyph pixels still count. For example, differences of 20, 20 and 0 give 800, under the limit of
// 1600. The test colours are much further apart: red and blue differ by 200 in two channels, which
// gives 80000.
bool near(uint32_t pixel, Color colour) {
  const int dr = int((pixel >> 16) & 0xFF) - int(redOf(colour)), dg = int((pixel >> 8) & 0xFF) - int(greenOf(colour)),
            db = int(pixel & 0xFF) - int(blueOf(colour));
  return dr * dr + dg * dg + db * db <= 40 * 40;
}

class GuiRichEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recorders are connected before the windows exist, so a notice sent during creation would
    // be caught too.
    gRichCommands = &commands;
    gRichLinks = &links;
    WindowClassInfo info;
    info.name = u"GuiRichEditTest.Parent";
    info.procedure = &richParentProc;
    registerClass(info);
    CreateWindowArgs args;
    args.className = info.name;
    args.style = win32::WS_POPUP_ | win32::WS_VISIBLE_;
    args.x = 6700;
    args.width = 200;
    args.height = 100;
    parent = createWindowEx(args);
    // The same args are used again for the child, so each field that must differ from the parent's
    // is set anew. The box covers x 10 to 159 and y 10 to 39 of the parent.
    args.className = u"RICHEDIT20W";
    args.text = u"ab";
    args.style = win32::WS_CHILD_ | win32::WS_VISIBLE_;
    args.x = 10;
    args.y = 10;
    args.width = 150;
    args.height = 30;
    args.parent = parent;
    args.id = 55;
    box = createWindowEx(args);
    ASSERT_NE(box, 0u) << "the system registers the class";
  }
  void TearDown() override {
    destroyWindow(parent);
    // The class stays registered with richParentProc after the test, so the pointers must not
    // outlive the vectors they point to.
    gRichCommands = nullptr;
    gRichLinks = nullptr;
  }
  // The box's colour near its right end, clear of the text and the frame.
  uint32_t groundShown() {
    updateWindow(box);
    std::vector<uint32_t> pixels;
    Size size;
    EXPECT_TRUE(windowPixels(parent, pixels, size));
    // Parent pixel (150, 25) is (140, 15) in the box: 10 pixels from its right edge and halfway
    // down.
    return pixels[static_cast<size_t>(25 * size.cx + 150)] & 0xFFFFFFu;
  }
  std::u16string text() {
    char16_t buffer[64] = {};
    getWindowText(box, buffer, 64);
    return buffer;
  }

  // A second box over the parent's lower half: multi-line, 150 by 40.
  WindowHandle multiline(const char16_t* text) {
    CreateWindowArgs args;
    args.className = kRichEditClass;
    args.text = text;
    args.style = win32::WS_CHILD_ | win32::WS_VISIBLE_ | win32::ES_MULTILINE_ | win32::ES_AUTOVSCROLL_;
    args.x = 10;
    args.y = 50;
    args.width = 150;
    args.height = 40;
    args.parent = parent;
    args.id = 56;
    return createWindowEx(args);
  }
  // The mask limits the change to the colour. The scope picks what it applies to: SCF_ALL_ for the
  // whole text, SCF_SELECTION_ for the selection or, when that is empty, for what is inserted
  // next.
  void setColour(WindowHandle w, uint64_t scope, Color colour) {
    CharFormat format;
    format.mask = win32::CFM_COLOR_;
    format.textColor = colour;
    EXPECT_EQ(sendMessage(w, win32::EM_SETCHARFORMAT_, scope, reinterpret_cast<int64_t>(&format)), 1);
  }
  // Reads the colour by selecting the one character at index, and leaves it selected. A test that
  // goes on to insert text must set the selection again.
  Color colourAt(WindowHandle w, int32_t index) {
    sendMessage(w, win32::EM_SETSEL_, static_cast<uint64_t>(index), index + 1);
    CharFormat format;
    sendMessage(w, win32::EM_GETCHARFORMAT_, win32::SCF_SELECTION_, reinterpret_cast<int64_t>(&format));
    return format.textColor;
  }
  // How many of the parent's pixels inside the rectangle are near the colour.
  int pixelsNear(const Rect& area, Color colour) {
    updateWindow(box);
    std::vector<uint32_t> pixels;
    Size size;
    EXPECT_TRUE(windowPixels(parent, pixels, size));
    int n = 0;
    for (int32_t y = area.top; y < area.bottom; ++y)
      for (int32_t x = area.left; x < area.right; ++x) n += near(pixels[static_cast<size_t>(y * size.cx + x)], colour);
    return n;
  }
  // The point's address travels in wParam and the character index in lParam. An x of -1 is how the
  // tests recognise a character that is scrolled out of view.
  Point posOf(WindowHandle w, int32_t index) {
    Point at;
    sendMessage(w, win32::EM_POSFROMCHAR_, reinterpret_cast<uint64_t>(&at), index);
    return at;
  }

  std::vector<uint64_t> commands;
  std::vector<ENLink> links;
  WindowHandle parent = 0;
  WindowHandle box = 0;
};

TEST_F(GuiRichEditTest, TheLibraryLoadsFromTheSystemFolder) {
  const ModuleHandle library = loadModule(systemDirectory() + u"\\RICHED20.dll");
  ASSERT_TRUE(library);
  EXPECT_NE(moduleProc(library, "REExtendedRegisterClass"), nullptr);
}

TEST_F(GuiRichEditTest, ChangesAreToldOnlyWithTheChangeEvent) {
  sendMessage(box, win32::WM_CHAR_, u'c', 1);
  EXPECT_EQ(text(), u"abc") << "it types as the edit box";
  EXPECT_TRUE(commands.empty());
  // The answer is the mask in force until now. It was 0, which is why the typed c told the parent
  // nothing.
  EXPECT_EQ(sendMessage(box, win32::EM_SETEVENTMASK_, 0, win32::ENM_CHANGE_), 0);
  EXPECT_EQ(sendMessage(box, win32::EM_GETEVENTMASK_, 0, 0), win32::ENM_CHANGE_);
  sendMessage(box, win32::WM_CHAR_, u'\b', 1);
  EXPECT_EQ(text(), u"ab");
  // One command with the code in the high word and the box's id, 55, in the low word.
  EXPECT_EQ(commands, std::vector<uint64_t>{(uint64_t{win32::EN_CHANGE_} << 16) | 55});
}

TEST_F(GuiRichEditTest, TheBackgroundColourIsPaintedAndTheSystemColourComesBack) {
  const Color window = getSysColor(win32::COLOR_WINDOW_);
  const uint32_t windowRgb = (redOf(window) << 16) | (greenOf(window) << 8) | blueOf(window);
  EXPECT_EQ(groundShown(), windowRgb);
  // With wParam 0 the colour comes from lParam; with 1 the box returns to the system colour. Each
  // call answers the colour that was in force before it.
  EXPECT_EQ(sendMessage(box, win32::EM_SETBKGNDCOLOR_, 0, rgb(200, 30, 40)), static_cast<int64_t>(window));
  // 200, 30, 40 is C8, 1E, 28 in hexadecimal.
  EXPECT_EQ(groundShown(), 0xC81E28u);
  EXPECT_EQ(sendMessage(box, win32::EM_SETBKGNDCOLOR_, 1, 0), static_cast<int64_t>(rgb(200, 30, 40)));
  EXPECT_EQ(groundShown(), windowRgb);
}

// Each run of text keeps its colour: what is inserted takes the colour set for the insertion,
// typing and removing keep the colours of what did not change, and each colour is drawn.
TEST_F(GuiRichEditTest, EveryRunOfTextIsDrawnInItsOwnColour) {
  const Color red = rgb(220, 20, 20), blue = rgb(20, 20, 220), green = rgb(20, 200, 20);
  setColour(box, win32::SCF_ALL_, red);
  sendMessage(box, win32::EM_SETSEL_, static_cast<uint64_t>(-1), -1);
  // Nothing is selected at this point, so blue waits for the next insertion and the red "ab" is
  // left alone.
  setColour(box, win32::SCF_SELECTION_, blue);
  sendMessage(box, win32::EM_REPLACESEL_, 0, reinterpret_cast<int64_t>(u"WWWW"));
  EXPECT_EQ(text(), u"abWWWW");
  EXPECT_EQ(colourAt(box, 0), red);
  EXPECT_EQ(colourAt(box, 1), red);
  EXPECT_EQ(colourAt(box, 2), blue);
  EXPECT_EQ(colourAt(box, 5), blue);
  const Rect boxArea{10, 10, 160, 40};
  EXPECT_GT(pixelsNear(boxArea, red), 0);
  EXPECT_GT(pixelsNear(boxArea, blue), 0);
  EXPECT_EQ(pixelsNear(boxArea, green), 0);
  // The caret to the end, then green for what comes: Backspace and typing keep the rest.
  sendMessage(box, win32::EM_SETSEL_, static_cast<uint64_t>(-1), -1);
  // colourAt left the last W selected. Without the move to the end just made, green would recolour
  // that W instead of waiting for new text.
  setColour(box, win32::SCF_SELECTION_, green);
  // Backspace removes the W at index 5 and M takes its place. The waiting green must survive the
  // removal, while index 4 stays blue.
  sendMessage(box, win32::WM_CHAR_, u'\b', 1);
  sendMessage(box, win32::WM_CHAR_, u'M', 1);
  EXPECT_EQ(text(), u"abWWWM");
  EXPECT_EQ(colourAt(box, 1), red);
  EXPECT_EQ(colourAt(box, 4), blue);
  EXPECT_EQ(colourAt(box, 5), green);
  EXPECT_GT(pixelsNear(boxArea, green), 0);
  // A selection recoloured alone.
  sendMessage(box, win32::EM_SETSEL_, 0, 2);
  setColour(box, win32::SCF_SELECTION_, green);
  EXPECT_EQ(colourAt(box, 0), green);
  EXPECT_EQ(colourAt(box, 2), blue);
  setWindowText(box, u"");
  EXPECT_EQ(pixelsNear(boxArea, blue), 0) << "no text, no colour";
}

// A multi-line box breaks at line breaks and between words, and shows its end when it is taller
// than the box.
TEST_F(GuiRichEditTest, AMultilineBoxWrapsAndShowsItsLastLines) {
  const WindowHandle lines = multiline(u"one\rtwo");
  ASSERT_NE(lines, 0u);
  EXPECT_TRUE(sendMessage(lines, win32::WM_GETDLGCODE_, 0, 0) & win32::DLGC_WANTALLKEYS_) << "it keeps Enter and Tab";
  EXPECT_FALSE(sendMessage(box, win32::WM_GETDLGCODE_, 0, 0) & win32::DLGC_WANTALLKEYS_) << "a one-line box does not";
  // A lone \r counts as one character, so index 4 is the t of "two".
  const Point one = posOf(lines, 0), two = posOf(lines, 4);
  EXPECT_EQ(one.x, two.x) << "both lines start at the left";
  EXPECT_GT(two.y, one.y);
  const std::u16string words = u"alpha beta gamma delta epsilon zeta eta theta";
  setWindowText(lines, words.c_str());
  const Point last = posOf(lines, static_cast<int32_t>(words.find(u"theta")));
  ASSERT_GE(last.x, 0) << "the end shows";
  // If the first character is itself out of view its y may be negative; -1 then serves as the
  // lower bound.
  EXPECT_GT(last.y, posOf(lines, 0).y >= 0 ? posOf(lines, 0).y : -1) << "wrapped onto a later line";
  EXPECT_LT(last.x, 150);
  std::u16string many;
  // Twelve lines and a last one make 13, far more than a height of 40 can show.
  for (int i = 0; i < 12; ++i) many += u"line " + std::u16string(1, char16_t(u'a' + i)) + u"\r\n";
  many += u"last";
  setWindowText(lines, many.c_str());
  EXPECT_EQ(posOf(lines, 0).x, -1) << "the first line scrolled away";
  const Point end = posOf(lines, static_cast<int32_t>(many.size()) - 1);
  EXPECT_GE(end.y, 0);
  EXPECT_LT(end.y, 40);
}

// A word holding "://" is a link once asked for: a press or release on it tells the parent with
// the word's range, a press elsewhere does not.
TEST_F(GuiRichEditTest, APressOnALinkTellsTheParent) {
  const std::u16string shown = u"see https://example.org/a now";
  const WindowHandle lines = multiline(shown.c_str());
  ASSERT_NE(lines, 0u);
  // Sends a button release just inside the character's top left corner, y in the high word and x
  // in the low word. The character must be in view, or its position is of no use.
  const auto pressAt = [&](int32_t index) {
    const Point at = posOf(lines, index);
    sendMessage(lines, win32::WM_LBUTTONUP_, 0, (int64_t{at.y + 2} << 16) | (at.x + 1));
  };
  const int32_t address = static_cast<int32_t>(shown.find(u"https"));
  pressAt(address + 3);
  EXPECT_TRUE(links.empty()) << "links were not asked for";
  // Detection makes the word a link and the event mask lets the parent hear of it; the test sets
  // both before it expects a notice.
  sendMessage(lines, win32::EM_AUTOURLDETECT_, 1, 0);
  sendMessage(lines, win32::EM_SETEVENTMASK_, 0, win32::ENM_LINK_);
  pressAt(1);
  EXPECT_TRUE(links.empty()) << "not a link";
  pressAt(address + 3);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].header.code, win32::EN_LINK_);
  EXPECT_EQ(links[0].header.from, lines);
  EXPECT_EQ(links[0].msg, win32::WM_LBUTTONUP_);
  EXPECT_EQ(links[0].range.cpMin, address);
  // The address is 21 characters long: 8 up to the slashes, 11 for the host and 2 for the path. It
  // starts at index 4, so the range is 4 to 25, the end being one past its last character.
  EXPECT_EQ(links[0].range.cpMax, address + 21);
}

}  // namespace
}  // namespace pal
