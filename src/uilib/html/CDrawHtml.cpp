#include "uilib/html/CDrawHtml.h"

#include <algorithm>
#include <array>
#include <vector>

#include "pal/exception/PalException.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/crash/ZTDebug.h"

namespace uilib {

using namespace pal::win32;
using Token = CDrawHtml::Token;

namespace {

struct TagRow {
  const char16_t* name;
  Token token;
  bool attributes;
  bool block;
};

// Searched from the last row up: the first name that prefixes the tag wins ("big" is b).
constexpr TagRow kTags[] = {
    {u"b", Token::Bold, false, false},          {u"br", Token::LineBreak, false, true},
    {u"em", Token::Italic, false, false},       {u"font", Token::FontColor, true, false},
    {u"i", Token::Italic, false, false},        {u"p", Token::Paragraph, false, true},
    {u"strong", Token::Bold, false, false},     {u"sub", Token::Subscript, false, false},
    {u"sup", Token::Superscript, false, false}, {u"u", Token::Underline, false, false},
};

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; }
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool startsWithNoCase(const char16_t* text, int32_t length, const char16_t* prefix) {
  int32_t i = 0;
  for (; prefix[i]; ++i)
    if (i >= length || lower(text[i]) != prefix[i]) return false;
  return true;
}

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return 0;  // any other character counts as 0
}

std::vector<pal::Color>& colorStack() {
  static auto* stack = new std::vector<pal::Color>;
  return *stack;
}

// The colour of a "font color=" tag's text; false when the tag is not that form.
bool fontColor(const char16_t* tag, int32_t count, pal::Color& out) {
  if (!startsWithNoCase(tag, count, u"font") || count < 5 || !isSpace(tag[4])) return false;
  if (!startsWithNoCase(tag + 5, count - 5, u"color=")) return false;
  int32_t i = 11;
  if (i < count && (tag[i] == u'"' || tag[i] == u'\'')) ++i;
  if (i < count && tag[i] == u'#') ++i;
  int digits[6] = {};
  for (int k = 0; k < 6; ++k) digits[k] = i + k < count ? hexValue(tag[i + k]) : 0;
  out = pal::rgb(static_cast<uint8_t>(digits[0] * 16 + digits[1]), static_cast<uint8_t>(digits[2] * 16 + digits[3]),
                 static_cast<uint8_t>(digits[4] * 16 + digits[5]));
  return true;
}

// The fonts of one drawHtml call, by style flags; entry 0 is the context's font.
class FontCache {
 public:
  explicit FontCache(pal::DcHandle dc) : dc_(dc) {
    fonts_[0] = pal::getCurrentObject(dc, OBJ_FONT_);
    pal::getFontInfo(fonts_[0], base_);
  }
  ~FontCache() {
    pal::selectObject(dc_, fonts_[0]);
    for (size_t i = 1; i < fonts_.size(); ++i)
      if (fonts_[i]) pal::deleteObject(fonts_[i]);
  }
  void select(uint32_t flags) {
    if (!fonts_[flags]) {
      pal::LogFont f = base_;
      if (flags & CDrawHtml::kBold)
        f.weight = FW_BOLD_;
      else if (f.weight > FW_NORMAL_)
        f.weight = FW_NORMAL_;
      f.italic = (flags & CDrawHtml::kItalic) ? 1 : 0;
      f.underline = (flags & CDrawHtml::kUnderline) ? 1 : 0;
      if (flags & (CDrawHtml::kSubscript | CDrawHtml::kSuperscript)) f.height = f.height * 7 / 10;
      fonts_[flags] = pal::createFontIndirect(f);
    }
    pal::selectObject(dc_, fonts_[flags]);
  }

 private:
  pal::DcHandle dc_;
  pal::LogFont base_;
  std::array<pal::GdiObject, 32> fonts_{};
};

int32_t textWidth(pal::DcHandle dc, const char16_t* text, int32_t count) {
  pal::Size s;
  pal::getTextExtentPoint(dc, text, count, s);
  return s.cx;
}

}  // namespace

Token CDrawHtml::Scanner::next(bool& closing, const char16_t*& start, int32_t& count) {
  if (!text) {
    ztAssertFailed(ZT_LOC);
    pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
    return Token::None;
  }
  const auto advance = [&](int32_t n) {
    text += n;
    remaining -= n;
  };
  const auto skipSpace = [&](bool mark) {
    while (remaining > 0 && isSpace(*text)) {
      spaceBefore = spaceBefore || mark;
      advance(1);
    }
  };
  closing = false;
  skipSpace(true);
  if (remaining <= 0) return Token::None;
  if (*text == u'<') {
    const int32_t after = (remaining > 1 && text[1] == u'/') ? 2 : 1;
    int32_t nameEnd = after;
    while (nameEnd < remaining && !isSpace(text[nameEnd]) && text[nameEnd] != u'<' && text[nameEnd] != u'>') ++nameEnd;
    for (int32_t row = static_cast<int32_t>(std::size(kTags)) - 1; row >= 0; --row) {
      const TagRow& tag = kTags[row];
      if (!startsWithNoCase(text + after, remaining - after, tag.name)) continue;
      int32_t end = nameEnd;
      if (tag.attributes && after == 1) {
        while (end < remaining && text[end] != u'>' && text[end] != u'<') ++end;
      }
      if (end >= remaining || text[end] != u'>') break;  // not a tag: drawn as text
      closing = after == 2;
      start = text + after;
      count = end - after;
      advance(end + 1);
      if (tag.block) spaceBefore = false;
      if (tag.block || spaceBefore) skipSpace(false);
      return tag.token;
    }
  }
  int32_t n = 1;
  while (n < remaining && !isSpace(text[n]) && text[n] != u'<') ++n;
  start = text;
  count = n;
  advance(n);
  return Token::Word;
}

bool CDrawHtml::popColor(pal::DcHandle dc) {
  std::vector<pal::Color>& stack = colorStack();
  if (stack.empty()) {
    ztLog(ZTLogLevel::eError, u"", u"", u"%s - Attempting to pop empty stack.", u"CDrawHtml::popColor()");
    return false;
  }
  pal::setTextColor(dc, stack.back());
  stack.pop_back();
  return true;
}

namespace {

// One drawHtml pass: the position in the line, the line offset, the width and the styles.
class HtmlLayout {
 public:
  HtmlLayout(pal::DcHandle dc, pal::Point origin, int32_t width, uint32_t format)
      : dc_(dc), origin_(origin), width_(width), format_(format), fonts_(dc) {
    pal::Size line;
    pal::getTextExtentPoint(dc, u"\u00C5y", 2, line);
    lineHeight_ = line.cy;
    blank_ = textWidth(dc, u" ", 1);
  }
  int32_t lineOffset() const { return y_; }
  int32_t lineHeight() const { return lineHeight_; }
  int32_t widest() const { return widest_; }

  void tag(Token token, bool closing, const char16_t* start, int32_t count, bool atStart) {
    const auto flag = [&](uint32_t bit) { flags_ = closing ? (flags_ & ~bit) : (flags_ | bit); };
    const bool lines = !closing && !(format_ & DT_SINGLELINE_);
    switch (token) {
      case Token::Bold: flag(CDrawHtml::kBold); break;
      case Token::Italic: flag(CDrawHtml::kItalic); break;
      case Token::Underline: flag(CDrawHtml::kUnderline); break;
      case Token::Subscript: flag(CDrawHtml::kSubscript); break;
      case Token::Superscript: flag(CDrawHtml::kSuperscript); break;
      case Token::LineBreak:
        if (lines) y_ += lineHeight_, x_ = 0;
        break;
      case Token::Paragraph:
        if (lines && !atStart) y_ += lineHeight_ * 3 / 2;
        if (lines) x_ = 0;
        break;
      case Token::FontColor: fontTag(closing, start, count); break;
      default: break;
    }
  }

  void word(const char16_t* start, int32_t count, bool spaced) {
    if (flags_ != fontFlags_ || !fontSelected_) {
      fonts_.select(flags_);
      fontFlags_ = flags_;
      fontSelected_ = true;
      blank_ = textWidth(dc_, u" ", 1);
    }
    const int32_t wordWidth = textWidth(dc_, start, count);
    width_ = std::max(width_, wordWidth);
    if (spaced) x_ += blank_;
    if (spaced && x_ + wordWidth > width_) {
      if (format_ & DT_WORDBREAK_)
        y_ += lineHeight_, x_ = 0;
      else
        width_ = x_ + wordWidth;
    }
    if (!(format_ & DT_CALCRECT_)) draw(start, count, spaced);
    x_ += wordWidth;
    widest_ = std::max(widest_, x_);
  }

 private:
  void fontTag(bool closing, const char16_t* start, int32_t count) {
    pal::Color color = 0;
    if (closing) {
      CDrawHtml::popColor(dc_);
    } else if (fontColor(start, count, color)) {
      colorStack().push_back(pal::getTextColor(dc_));
      pal::setTextColor(dc_, color);
    }
  }

  void draw(const char16_t* start, int32_t count, bool spaced) {
    const int32_t top = origin_.y + (origin_.y < 0 ? -y_ : y_);  // a negative top counts upwards
    const pal::Rect box{origin_.x + x_, top, origin_.x + width_, top + lineHeight_};
    const uint32_t format = format_ | ((flags_ & CDrawHtml::kSubscript) ? (DT_SINGLELINE_ | DT_BOTTOM_) : 0);
    if (spaced && (flags_ & CDrawHtml::kUnderline) && x_ >= blank_) {  // the underline runs on
      pal::Rect before{box.left - blank_, box.top, box.left, box.bottom};
      pal::drawText(dc_, u" ", 1, before, format);
    }
    pal::Rect wordBox = box;
    pal::drawText(dc_, start, count, wordBox, format);
  }

  pal::DcHandle dc_;
  pal::Point origin_;
  int32_t width_;
  uint32_t format_;
  FontCache fonts_;
  int32_t lineHeight_ = 0;
  int32_t blank_ = 0;
  int32_t x_ = 0, y_ = 0, widest_ = 0;
  uint32_t flags_ = 0, fontFlags_ = 0;
  bool fontSelected_ = false;
};

}  // namespace

int32_t CDrawHtml::drawHtml(const char16_t* text, int32_t length, pal::Rect* rect, uint32_t format, pal::DcHandle dc) {
  if (text && length < 0) length = static_cast<int32_t>(std::char_traits<char16_t>::length(text));
  const bool measuring = (format & DT_CALCRECT_) != 0;
  if (text && length == 0 && measuring && rect) {
    rect->right = rect->left;
    rect->bottom = rect->top;
    return 0;
  }
  if (!dc || !text || length == 0) return 0;
  pal::Point origin;
  int32_t width = 0;
  if (rect) {
    origin = pal::Point{rect->left, rect->top};
    width = rect->right - rect->left;
  } else {
    pal::moveToEx(dc, 0, 0, &origin);  // the current position, put back at once
    pal::moveToEx(dc, origin.x, origin.y, nullptr);
    width = pal::getDeviceCaps(dc, HORZRES_) - origin.x;
  }
  const pal::Color savedColor = pal::getTextColor(dc);
  colorStack().clear();
  int32_t offset = 0, lineHeight = 0, widest = 0;
  {
    HtmlLayout layout(dc, origin, std::max(width, 0), (format & ~(DT_CENTER_ | DT_RIGHT_ | 0x80u)) | DT_NOPREFIX_);
    Scanner scan{text, length, false};
    for (;;) {
      const bool atStart = scan.text == text;
      bool closing = false;
      const char16_t* start = nullptr;
      int32_t count = 0;
      const Token token = scan.next(closing, start, count);
      if (token == Token::None) break;
      if (token == Token::Word) {
        layout.word(start, count, scan.spaceBefore);
        scan.spaceBefore = false;
      } else {
        layout.tag(token, closing, start, count, atStart);
      }
    }
    offset = layout.lineOffset();
    lineHeight = layout.lineHeight();
    widest = layout.widest();
  }  // the base font is selected again and the others deleted
  pal::setTextColor(dc, savedColor);
  if (measuring && rect) {
    rect->right = rect->left + widest;
    rect->bottom = origin.y < 0 ? rect->top - offset - lineHeight : rect->top + offset + lineHeight;
  }
  return offset;
}

}  // namespace uilib
