/*
 * The tests cover two layers: the scanner that cuts text into words and tags, and the drawing
 * built on it. The first group runs the scanner to its end through scanHtml() and compares token
 * lists. The second draws markup on a canvas and checks the pixels, the returned offset, the
 * measured rectangle or the log. Expected pictures are built with plain text calls in the same
 * fonts, so both canvases need the same preparation before they are compared.
 */
#include "uilib/html/CDrawHtml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/gui/PalGuiText.h"
#include "runtime/tests/TestSupport.h"
#include "uilib/tests/UilibTestSupport.h"

namespace {

using uilib::CDrawHtml;
using Token = CDrawHtml::Token;

// One scanner step, copied out so that a whole text can be checked afterwards. The text is filled
// for words and stays empty for tags.
struct HtmlScanned {
  Token token;
  bool closing;
  std::u16string text;
  bool spaceBefore;
};

std::vector<HtmlScanned> scanHtml(const std::u16string& text) {
  CDrawHtml::Scanner s{text.c_str(), static_cast<int32_t>(text.size()), false};
  std::vector<HtmlScanned> out;
  for (;;) {
    bool closing = false;
    const char16_t* start = nullptr;
    int32_t count = 0;
    const Token t = s.next(closing, start, count);
    if (t == Token::None) return out;
    // The entry copies the blank mark before the reset below; the other way round, no word would
    // ever show it.
    out.push_back(
        {t, closing, t == Token::Word ? std::u16string(start, static_cast<size_t>(count)) : u"", s.spaceBefore});
    // After a tag the mark is left as the scanner set it, so a blank in front of an inline tag can
    // still count for the word behind it.
    if (t == Token::Word) s.spaceBefore = false;  // as drawing takes the mark
  }
}

// The cases compare token kinds only, so an opening and a closing tag look alike here. A longer
// name such as big still gives Bold, while br must give LineBreak although it also begins with b.
// The unknown q tag yields no token at all, unlike the malformed b tag, whose characters come back
// as two words.
TEST(DrawHtmlTest, TagsAreFoundByPrefixFromTheLastRowUp) {
  const struct {
    const char16_t* text;
    std::vector<Token> tokens;
  } cases[] = {
      {u"a<b>b</b>c", {Token::Word, Token::Bold, Token::Word, Token::Bold, Token::Word}},
      {u"x<BR>y<br>z", {Token::Word, Token::LineBreak, Token::Word, Token::LineBreak, Token::Word}},
      {u"<big>w", {Token::Bold, Token::Word}},
      {u"<strong>s</strong>", {Token::Bold, Token::Word, Token::Bold}},
      {u"<sub>1</sub><sup>2</sup>",
       {Token::Subscript, Token::Word, Token::Subscript, Token::Superscript, Token::Word, Token::Superscript}},
      {u"<b x>y", {Token::Word, Token::Word}},  // not a tag: "<b" and "x>y" are text
      {u"<font color=#FF0000>r</font>", {Token::FontColor, Token::Word, Token::FontColor}},
      {u"</q>z", {Token::Word}},
  };
  for (const auto& c : cases) {
    std::vector<Token> got;
    for (const HtmlScanned& s : scanHtml(c.text)) got.push_back(s.token);
    EXPECT_EQ(got, c.tokens) << pal::utf16ToUtf8(c.text);
  }
}

TEST(DrawHtmlTest, ThreeWordsWithoutBlanksAndOneBlankAfterASpacedTag) {
  // Five tokens come back: the words at 0, 2 and 4, the opening tag at 1 and the closing one at 3.
  const std::vector<HtmlScanned> glued = scanHtml(u"a<b>b</b>c");
  ASSERT_EQ(glued.size(), 5u);
  EXPECT_EQ(glued[0].text, u"a");
  EXPECT_EQ(glued[2].text, u"b");
  EXPECT_EQ(glued[4].text, u"c");
  EXPECT_TRUE(glued[3].closing);
  const std::vector<HtmlScanned> spaced = scanHtml(u"a <b> b");
  ASSERT_EQ(spaced.size(), 3u);
  EXPECT_TRUE(spaced[1].spaceBefore) << "an inline tag keeps the mark for the next word";
  const std::vector<HtmlScanned> block = scanHtml(u"a <p> b");
  EXPECT_FALSE(block[1].spaceBefore) << "a block tag clears it";
}

// Holds two fonts that differ only in weight. The canvases are locals of the test bodies, so they
// are gone before TearDown() deletes the fonts.
class DrawHtmlPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    pal::LogFont f;
    // By the Win32 convention a negative height asks for a character height of 16, not a cell
    // height.
    f.height = -16;
    base = pal::createFontIndirect(f);
    f.weight = pal::win32::FW_BOLD_;
    bold = pal::createFontIndirect(f);
  }
  void TearDown() override {
    pal::deleteObject(base);
    pal::deleteObject(bold);
  }
  // Sets font, background mode and text colour, the state that the drawing takes from the context.
  // Canvases that are compared must all pass through here.
  void prepare(uilibtest::Canvas& c, pal::GdiObject font) {
    pal::selectObject(c.dc, font);
    pal::setBkMode(c.dc, pal::win32::TRANSPARENT_);
    pal::setTextColor(c.dc, pal::rgb(0, 0, 0));
  }
  // Measures up to the terminating zero (length -1). The measured font stays selected in the
  // context, so a caller that draws next must select its own again.
  int32_t width(uilibtest::Canvas& c, pal::GdiObject font, const char16_t* text) {
    pal::selectObject(c.dc, font);
    pal::Size s;
    pal::getTextExtentPoint(c.dc, text, -1, s);
    return s.cx;
  }
  // Compares exact colours and stops at the first difference; w and h must lie within both
  // canvases.
  static bool same(uilibtest::Canvas& a, uilibtest::Canvas& b, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (a.rgbAt(x, y) != b.rgbAt(x, y)) return false;
    return true;
  }
  pal::GdiObject base = 0, bold = 0;
};

TEST_F(DrawHtmlPixels, TheBoldWordIsDrawnBoldBetweenItsNeighbours) {
  uilibtest::Canvas html(120, 30), expected(120, 30), plain(120, 30);
  prepare(html, base);
  pal::Rect box{0, 0, 120, 30};
  // A single line returns 0, the offset of the last line from the top of the box.
  EXPECT_EQ(CDrawHtml::drawHtml(u"a<b>b</b>c", &box, 0, html.dc), 0);
  prepare(expected, base);
  const int32_t a = width(expected, base, u"a"), b = width(expected, bold, u"b");
  // The width() calls above left the bold font selected.
  pal::selectObject(expected.dc, base);
  pal::textOut(expected.dc, 0, 0, u"a", 1);
  pal::selectObject(expected.dc, bold);
  pal::textOut(expected.dc, a, 0, u"b", 1);
  pal::selectObject(expected.dc, base);
  pal::textOut(expected.dc, a + b, 0, u"c", 1);
  EXPECT_TRUE(same(html, expected, 120, 30)) << "a, a bold b and c, side by side";
  // The counter-check: if bold and base looked the same, the comparison above would prove nothing
  // about the tag.
  prepare(plain, base);
  pal::textOut(plain.dc, 0, 0, u"abc", 3);
  EXPECT_FALSE(same(html, plain, 120, 30)) << "the b is not drawn in the base font";
}

TEST_F(DrawHtmlPixels, FontColourNeedsExactlyOneBlankBeforeColor) {
  uilibtest::Canvas red(60, 30), unchanged(60, 30);
  prepare(red, base);
  pal::Rect box{0, 0, 60, 30};
  CDrawHtml::drawHtml(u"<font color=#FF0000>W</font>", &box, 0, red.dc);
  prepare(unchanged, base);
  CDrawHtml::drawHtml(u"<font  color=#FF0000>W</font>", &box, 0, unchanged.dc);
  bool sawRed = false, sawBlack = false;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      // One pixel of the exact colour is enough, so blended shades at the edges of the glyph don't
      // matter.
      sawRed = sawRed || red.rgbAt(x, y) == 0xFF0000u;
      sawBlack = sawBlack || unchanged.rgbAt(x, y) == 0u;
      EXPECT_NE(unchanged.rgbAt(x, y), 0xFF0000u);
    }
  EXPECT_TRUE(sawRed);
  EXPECT_TRUE(sawBlack);
  EXPECT_EQ(pal::getTextColor(red.dc), pal::rgb(0, 0, 0)) << "the colour is restored afterwards";
}

TEST_F(DrawHtmlPixels, AClosingFontTagAloneLogsTheEmptyStack) {
  uilibtest::Canvas c(60, 30);
  prepare(c, base);
  // The capture has to exist before the drawing starts, or the message would be missed.
  zttest::LogCaptureScope log;
  pal::Rect box{0, 0, 60, 30};
  CDrawHtml::drawHtml(u"x</font>y", &box, 0, c.dc);
  EXPECT_TRUE(log.capture->contains(u"CDrawHtml::popColor() - Attempting to pop empty stack."));
}

TEST_F(DrawHtmlPixels, MeasuringTwoLinesGivesOneLineMoreThanTheOffset) {
  uilibtest::Canvas c(200, 80);
  prepare(c, base);
  pal::Size line;
  // A capital with a ring and a letter with a descender give the height expected for one line.
  pal::getTextExtentPoint(c.dc, u"\u00C5y", 2, line);
  // The box starts with no height (top and bottom both 5), so the bottom found later comes from
  // the measuring alone.
  pal::Rect box{10, 5, 200, 5};
  const int32_t offset = CDrawHtml::drawHtml(u"one<br>two words", &box, pal::win32::DT_CALCRECT_, c.dc);
  EXPECT_EQ(offset, line.cy);
  // With a line height of 20, say, the offset is 20 and the bottom 5 + 20 + 20 = 45: two full
  // lines.
  EXPECT_EQ(box.bottom, 5 + offset + line.cy);
  // The wider second line sets the width, summed from its words and the blank as separate pieces.
  EXPECT_EQ(box.right - box.left, width(c, base, u"two") + width(c, base, u" ") + width(c, base, u"words"));
  pal::Rect empty{3, 4, 50, 60};
  EXPECT_EQ(CDrawHtml::drawHtml(u"", &empty, pal::win32::DT_CALCRECT_, c.dc), 0);
  // Empty text shrinks the box to its top left corner instead of leaving it alone.
  EXPECT_EQ(empty, (pal::Rect{3, 4, 3, 4}));
}

TEST_F(DrawHtmlPixels, WordBreakWrapsAtASpaceThatWouldOverflow) {
  uilibtest::Canvas c(200, 80);
  prepare(c, base);
  const int32_t w = width(c, base, u"alpha");
  // Four pixels more than the first word: it fits, but a blank and the second word do not.
  pal::Rect narrow{0, 0, w + 4, 0};
  pal::Size line;
  pal::getTextExtentPoint(c.dc, u"\u00C5y", 2, line);
  EXPECT_EQ(CDrawHtml::drawHtml(u"alpha beta", &narrow, pal::win32::DT_CALCRECT_ | pal::win32::DT_WORDBREAK_, c.dc),
            line.cy);
  pal::Rect wide{0, 0, w + 4, 0};
  EXPECT_EQ(CDrawHtml::drawHtml(u"alpha beta", &wide, pal::win32::DT_CALCRECT_, c.dc), 0)
      << "no wrap without DT_WORDBREAK";
}

}  // namespace
