// CDrawHtml: text with light markup (b, strong, i, em, u, sub, sup, br, p and font color=)
// drawn word by word into a context with DrawText, wrapping at word boundaries, or only
// measured. UI thread only: the colour stack is process-wide, and every drawHtml empties it.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiPaint.h"
#include "runtime/core/ZTString.h"

namespace uilib {

class CDrawHtml {
 public:
  enum class Token : uint8_t {
    None,
    Bold,
    LineBreak,
    Italic,
    FontColor,
    Paragraph,
    Subscript,
    Superscript,
    Underline,
    Word
  };
  static constexpr uint32_t kBold = 1, kItalic = 2, kUnderline = 4, kSuperscript = 8, kSubscript = 16;

  // One token of the text at `text` (both advance); `closing` for a closing tag, `spaceBefore`
  // stays set from skipped whitespace until a word or a block tag takes it. Word and FontColor
  // tokens give their characters in `start` and `count`. None at the end.
  struct Scanner {
    const char16_t* text = nullptr;
    int32_t remaining = 0;
    bool spaceBefore = false;
    Token next(bool& closing, const char16_t*& start, int32_t& count);
  };

  // The offset of the last line from the top (0 when nothing was done). length < 0: up to the
  // terminator. With DT_CALCRECT_ nothing is drawn and a given rectangle becomes the text's
  // extent. Without a rectangle the text starts at the context's current position.
  static int32_t drawHtml(const char16_t* text, int32_t length, pal::Rect* rect, uint32_t format, pal::DcHandle dc);
  static int32_t drawHtml(const ZTString& text, pal::Rect* rect, uint32_t format, pal::DcHandle dc) {
    return drawHtml(text.c_str(), text.length(), rect, format, dc);
  }
  // Restores the text colour from the stack; false (logged) when it is empty.
  static bool popColor(pal::DcHandle dc);
};

}  // namespace uilib
