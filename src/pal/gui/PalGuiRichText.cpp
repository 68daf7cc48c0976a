// The rich edit box's coloured text: its colour runs, how its lines are laid out and drawn, and
// which word a point falls on (PalGuiRichEdit.h).
#include "pal/gui/PalGuiRichText.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiEditCommands.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal::gui {
namespace {

// Keeps a copy of each rich box's text with its colour runs and turns it into placed pieces for
// painting and hit testing. Except when a box is forgotten, that state is reached through
// withRich, which first compares the copy with the box's current text and patches the runs.
// Painting, the word under a point and the position of a character share richLayout, so they agree
// on where text stands. The control font has to be selected into the context before that call,
// because line breaks come from measured widths.
constexpr Color kAutoColor = 0xFFFFFFFFu;  // the system's window text colour, when drawn
constexpr int32_t kMargin = 2;             // between the box's sides and its text

// Lengths count UTF-16 units and add up to the size of the text described, so a run starts at the
// sum of the lengths before it.
struct Run {
  int32_t length;
  Color color;
};

// The runs describe `text`; when the box's text has changed since, they are brought up to date
// before use.
struct RichText {
  std::u16string text;
  std::vector<Run> runs;
  Color insertion = kAutoColor;
};

// Boxes are used on the thread that made them; the lock guards against others asking.
std::mutex& richLock() {
  static std::mutex lock;
  return lock;
}
std::map<WindowHandle, RichText>& richTexts() {
  static std::map<WindowHandle, RichText> texts;
  return texts;
}

std::u16string currentText(WindowHandle window) {
  std::u16string text;
  withWindow(window, [&](Window& w) { text = w.text; });
  return text;
}

// The runs of [from, to) of `runs`.
std::vector<Run> slice(const std::vector<Run>& runs, int32_t from, int32_t to) {
  // Runs carry no offsets, so the walk sums them in `at`. With 5 red and 3 blue, [3, 6) gives 2
  // red and 1 blue; parts outside the runs add nothing.
  std::vector<Run> out;
  int32_t at = 0;
  for (const Run& r : runs) {
    const int32_t a = std::max(at, from), b = std::min(at + r.length, to);
    if (a < b) out.push_back(Run{b - a, r.color});
    at += r.length;
  }
  return out;
}

// Empty runs are dropped and equal neighbours joined, so a deletion (inserted 0) leaves no empty
// run and typing in one colour does not lengthen the list.
void append(std::vector<Run>& runs, const std::vector<Run>& more) {
  for (const Run& r : more) {
    if (r.length <= 0) continue;
    if (!runs.empty() && runs.back().color == r.color)
      runs.back().length += r.length;
    else
      runs.push_back(r);
  }
}

// [start, end) of the old text becomes `inserted` characters in `color`.
void splice(RichText& rich, int32_t start, int32_t end, int32_t inserted, Color color) {
  // The tail is cut by the old text's length, so rich.text must still be the old text here;
  // callers replace it afterwards. One run of 6 red with [2, 4) replaced by 3 blue becomes 2 red,
  // 3 blue, 2 red.
  const int32_t length = static_cast<int32_t>(rich.text.size());
  std::vector<Run> runs = slice(rich.runs, 0, start);
  append(runs, {Run{inserted, color}});
  append(runs, slice(rich.runs, end, length));
  rich.runs = std::move(runs);
}

// What changed between the text the runs describe and the box's text now: the common start and
// end keep their colours, the rest is new.
void catchUp(RichText& rich, const std::u16string& now) {
  if (now == rich.text) return;
  const size_t shorter = std::min(now.size(), rich.text.size());
  size_t prefix = 0;
  while (prefix < shorter && now[prefix] == rich.text[prefix]) ++prefix;
  size_t suffix = 0;
  // Bounding by shorter - prefix keeps the two ends from overlapping. "aa" to "aaa" gives prefix 2
  // and suffix 0, so the third character counts as new; without the bound the suffix would claim
  // characters already in the prefix.
  while (suffix < shorter - prefix && now[now.size() - 1 - suffix] == rich.text[rich.text.size() - 1 - suffix])
    ++suffix;
  splice(rich, static_cast<int32_t>(prefix), static_cast<int32_t>(rich.text.size() - suffix),
         static_cast<int32_t>(now.size() - prefix - suffix), rich.insertion);
  rich.text = now;
}

// The box's runs, up to date, under the lock.
template <class F>
auto withRich(WindowHandle window, F f) {
  // The text is fetched before the lock is taken. The mutex is not recursive, so f must not come
  // back here or call forgetRichText.
  const std::u16string now = currentText(window);
  std::lock_guard guard(richLock());
  // A first use creates an entry with empty text, so catchUp then treats the whole text as new and
  // gives it the insertion colour.
  RichText& rich = richTexts()[window];
  catchUp(rich, now);
  return f(rich);
}

Color drawn(Color color) { return color == kAutoColor ? getSysColor(win32::COLOR_WINDOWTEXT_) : color; }

std::pair<int32_t, int32_t> selection(WindowHandle window, int32_t length) {
  uint32_t start = 0, end = 0;
  // Callers ask this before entering withRich: the message goes to the box's procedure, which may
  // need the rich lock itself.
  sendMessage(window, win32::EM_GETSEL_, reinterpret_cast<uint64_t>(&start), reinterpret_cast<int64_t>(&end));
  const int32_t a = std::min<int32_t>(static_cast<int32_t>(start), length);
  const int32_t b = std::min<int32_t>(static_cast<int32_t>(end), length);
  return {std::min(a, b), std::max(a, b)};
}

bool isBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool isSpace(char16_t c) { return c == u' ' || c == u'\t'; }

int32_t widthOf(DcHandle dc, const std::u16string& text, int32_t start, int32_t count) {
  Size size{0, 0};
  if (count > 0) getTextExtentPoint(dc, text.c_str() + start, count, size);
  return size.cx;
}

// Lays out one line's worth of characters [start, end) at (x, y) as pieces of one colour each.
void place(std::vector<Piece>& pieces, DcHandle dc, const RichText& rich, int32_t start, int32_t end, int32_t& x,
           int32_t y) {
  int32_t at = 0;
  for (const Run& r : rich.runs) {
    const int32_t a = std::max(at, start), b = std::min(at + r.length, end);
    if (a < b) {
      const int32_t width = widthOf(dc, rich.text, a, b - a);
      pieces.push_back(Piece{a, b - a, x, y, width, drawn(r.color)});
      x += width;
    }
    at += r.length;
  }
}

// The characters of the word at `start` that fit in `room` (at least one).
int32_t fitting(DcHandle dc, const std::u16string& text, int32_t start, int32_t end, int32_t room) {
  // Starting at one character keeps layOut moving forward even when the room is narrower than a
  // single glyph.
  int32_t n = 1;
  while (start + n < end && widthOf(dc, text, start, n + 1) <= room) ++n;
  return n;
}

Layout layOut(const RichText& rich, DcHandle dc, const Rect& client, bool multiline) {
  Layout out;
  TextMetrics metrics;
  getTextMetrics(dc, metrics);
  out.lineHeight = std::max(metrics.height, 1);
  const std::u16string& text = rich.text;
  const int32_t length = static_cast<int32_t>(text.size());
  const int32_t left = client.left + kMargin, right = client.right - kMargin;
  int32_t x = left, line = 0;
  for (int32_t i = 0; i < length;) {
    if (isBreak(text[i])) {
      i += (text[i] == u'\r' && i + 1 < length && text[i + 1] == u'\n') ? 2 : 1;
      if (multiline) {
        ++line;
        x = left;
      }
      continue;
    }
    int32_t end = i;  // a word and the spaces after it
    while (end < length && !isBreak(text[end]) && !isSpace(text[end])) ++end;
    const int32_t wordEnd = end;
    while (end < length && isSpace(text[end])) ++end;
    const int32_t wordWidth = widthOf(dc, text, i, wordEnd - i);
    // Only the word has to fit, so the spaces after it may hang past the right edge. A word
    // already at the left edge is not moved, which would only leave an empty line.
    if (multiline && x > left && x + wordWidth > right) {
      ++line;
      x = left;
    }
    // The wrap above has already put such a word at the left edge. What remains after a full line
    // goes round the loop again and ends as an ordinary word. wordEnd > i keeps bare spaces out
    // when the box is narrower than its margins and right - left is negative.
    if (multiline && wordWidth > right - left && wordEnd > i) {
      // Longer than a whole line: as many characters as fit, the rest on the next lines.
      const int32_t n = fitting(dc, text, i, wordEnd, right - x);
      place(out.pieces, dc, rich, i, i + n, x, line * out.lineHeight);
      i += n;
      if (i < wordEnd) {
        ++line;
        x = left;
      }
      continue;
    }
    place(out.pieces, dc, rich, i, end, x, line * out.lineHeight);
    i = end;
  }
  out.lines = line + 1;
  out.endX = x;
  out.endY = line * out.lineHeight;
  // From the top; when taller than the box, its end shows.
  int32_t top = client.top + 1;
  if (multiline) {
    const int32_t height = out.lines * out.lineHeight;
    // For a client from 0 to 100 and ten lines of 16, top is 99 - 160 = -61, so the last line ends
    // one pixel above the bottom and the first ones fall outside.
    if (height > client.height() - 2) top = client.bottom - 1 - height;
  } else {
    top = client.top + (client.height() - out.lineHeight) / 2;
  }
  for (Piece& p : out.pieces) p.y += top;
  out.endY += top;
  return out;
}

bool multilineBox(WindowHandle window) {
  return (static_cast<uint32_t>(getWindowLongPtr(window, win32::GWL_STYLE_)) & win32::ES_MULTILINE_) != 0;
}

}  // namespace

// The pieces carry resolved colours and offsets, so the result stays usable after the lock is
// released, but the offsets fit only the text it was laid out from.
Layout richLayout(WindowHandle window, DcHandle dc) {
  Rect client;
  getClientRect(window, client);
  return withRich(window, [&](RichText& rich) { return layOut(rich, dc, client, multilineBox(window)); });
}

void paintRichEdit(WindowHandle window) {
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  if (!dc) return;
  Rect client;
  getClientRect(window, client);
  const GdiObject ground = createSolidBrush(editGround(window));
  fillRect(dc, client, ground);
  deleteObject(ground);
  const uint32_t style = static_cast<uint32_t>(getWindowLongPtr(window, win32::GWL_STYLE_));
  if (style & win32::WS_BORDER_) frameRect(dc, client, getSysColorBrush(win32::COLOR_WINDOWFRAME_));
  selectControlFont(window, dc);
  setBkMode(dc, win32::TRANSPARENT_);
  const Layout layout = richLayout(window, dc);
  const std::u16string text = currentText(window);
  for (const Piece& p : layout.pieces) {
    if (p.y + layout.lineHeight <= client.top || p.y >= client.bottom) continue;
    setTextColor(dc, p.color);
    textOut(dc, p.x, p.y, text.c_str() + p.start, p.length);
  }
  if (getFocus() == window && !(style & win32::ES_READONLY_)) {  // the caret after the text
    Rect caret{layout.endX, layout.endY, layout.endX + 1, layout.endY + layout.lineHeight};
    fillRect(dc, caret, getStockObject(win32::BLACK_BRUSH_));
  }
  endPaint(window, paint);
}

bool richCharFormat(WindowHandle window, uint64_t scope, const CharFormat& format) {
  if (!(format.mask & win32::CFM_COLOR_)) return true;
  const Color color = (format.effects & win32::CFE_AUTOCOLOR_) ? kAutoColor : format.textColor;
  const int32_t length = static_cast<int32_t>(currentText(window).size());
  const auto [start, end] = scope == win32::SCF_SELECTION_ ? selection(window, length) : std::pair{0, 0};
  withRich(window, [&](RichText& rich) {
    // Set for each scope, so text typed after colouring a selection or the whole text takes that
    // colour too.
    rich.insertion = color;
    if (scope == win32::SCF_ALL_) rich.runs = {Run{length, color}};
    if (scope == win32::SCF_SELECTION_ && start < end) splice(rich, start, end, end - start, color);
    return 0;
  });
  return true;
}

Color richColorAt(WindowHandle window) {
  const int32_t length = static_cast<int32_t>(currentText(window).size());
  const auto [start, end] = selection(window, length);
  return withRich(window, [&](RichText& rich) {
    const std::vector<Run> first = slice(rich.runs, start, start + 1);
    return drawn(start < end && !first.empty() ? first[0].color : rich.insertion);
  });
}

void richReplaceSelection(WindowHandle window, const std::u16string& inserted) {
  const int32_t length = static_cast<int32_t>(currentText(window).size());
  const auto [start, end] = selection(window, length);
  withRich(window, [&](RichText& rich) {
    splice(rich, start, end, static_cast<int32_t>(inserted.size()), rich.insertion);
    // The copy is moved ahead to the text the box is about to have, so catchUp then finds nothing
    // to change. Left to the comparison, an "a" inserted at the front of "aaa" would be taken for
    // a new last character and the wrong one would be coloured.
    rich.text = rich.text.substr(0, static_cast<size_t>(start)) + inserted + rich.text.substr(static_cast<size_t>(end));
    return 0;
  });
}

CharRange richWordAt(WindowHandle window, Point point) {
  const DcHandle dc = getDC(window);
  if (!dc) return CharRange{-1, -1};
  selectControlFont(window, dc);
  const Layout layout = richLayout(window, dc);
  const std::u16string text = currentText(window);
  int32_t hit = -1;
  for (const Piece& p : layout.pieces) {
    if (point.y < p.y || point.y >= p.y + layout.lineHeight || point.x < p.x || point.x >= p.x + p.width) continue;
    // The first character whose right edge lies beyond the point is hit: with 8 pixel glyphs, a
    // point 20 pixels in gives n = 3 (24 > 20), the third character.
    for (int32_t n = 1; n <= p.length && hit < 0; ++n)
      if (p.x + widthOf(dc, text, p.start, n) > point.x) hit = p.start + n - 1;
  }
  releaseDC(window, dc);
  if (hit < 0 || isSpace(text[static_cast<size_t>(hit)]) || isBreak(text[static_cast<size_t>(hit)]))
    return CharRange{-1, -1};
  // The word is widened in the text, not in the piece, so one split by colour or wrapped over
  // lines comes back whole, with b exclusive.
  int32_t a = hit, b = hit;
  const auto inWord = [&](int32_t i) { return !isSpace(text[static_cast<size_t>(i)]) && !isBreak(text[static_cast<size_t>(i)]); };
  while (a > 0 && inWord(a - 1)) --a;
  while (b < static_cast<int32_t>(text.size()) && inWord(b)) ++b;
  return CharRange{a, b};
}

bool richPosFromChar(WindowHandle window, int32_t index, Point& out) {
  // Stays at -1, -1 for a line break or the index after the last character, which belong to no
  // piece, and for a line only partly inside the client area.
  out = Point{-1, -1};
  const DcHandle dc = getDC(window);
  if (!dc) return false;
  selectControlFont(window, dc);
  const Layout layout = richLayout(window, dc);
  const std::u16string text = currentText(window);
  Rect client;
  getClientRect(window, client);
  for (const Piece& p : layout.pieces)
    if (index >= p.start && index < p.start + p.length && p.y >= client.top && p.y + layout.lineHeight <= client.bottom)
      out = Point{p.x + widthOf(dc, text, p.start, index - p.start), p.y};
  releaseDC(window, dc);
  return out.x >= 0;
}

void forgetRichText(WindowHandle window) {
  std::lock_guard guard(richLock());
  richTexts().erase(window);
}

}  // namespace pal::gui
