// Fonts and text: logical fonts realised through Pango, text extents and metrics, DrawText and
// TextOut on device contexts. Sizes are device pixels at 96 pixels per inch.
//
// A font's height follows LOGFONT: negative, the character (em) height; positive, the cell height
// (ascent + descent); 0, the default of 16-pixel cells. Weights are LOGFONT weights (100..900),
// which Pango takes as they are. Face names go to fontconfig; an unknown face falls back to its
// best match, never fails.
#pragma once

#include <cstdint>
#include <string>

#include "pal/gui/PalGuiTypes.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t DT_TOP_ = 0x00000000;
inline constexpr uint32_t DT_LEFT_ = 0x00000000;
inline constexpr uint32_t DT_CENTER_ = 0x00000001;
inline constexpr uint32_t DT_RIGHT_ = 0x00000002;
inline constexpr uint32_t DT_VCENTER_ = 0x00000004;
inline constexpr uint32_t DT_BOTTOM_ = 0x00000008;
inline constexpr uint32_t DT_WORDBREAK_ = 0x00000010;
inline constexpr uint32_t DT_SINGLELINE_ = 0x00000020;
inline constexpr uint32_t DT_EXPANDTABS_ = 0x00000040;
inline constexpr uint32_t DT_NOCLIP_ = 0x00000100;
inline constexpr uint32_t DT_CALCRECT_ = 0x00000400;
inline constexpr uint32_t DT_NOPREFIX_ = 0x00000800;
inline constexpr uint32_t DT_EDITCONTROL_ = 0x00002000;
inline constexpr uint32_t DT_PATH_ELLIPSIS_ = 0x00004000;
inline constexpr uint32_t DT_END_ELLIPSIS_ = 0x00008000;
inline constexpr uint32_t DT_MODIFYSTRING_ = 0x00010000;
inline constexpr uint32_t DT_RTLREADING_ = 0x00020000;
inline constexpr uint32_t DT_WORD_ELLIPSIS_ = 0x00040000;
inline constexpr uint32_t DT_HIDEPREFIX_ = 0x00100000;

inline constexpr int32_t FW_NORMAL_ = 400;
inline constexpr int32_t FW_BOLD_ = 700;
inline constexpr uint8_t DEFAULT_QUALITY_ = 0;
inline constexpr uint8_t NONANTIALIASED_QUALITY_ = 3;
inline constexpr uint8_t ANTIALIASED_QUALITY_ = 4;
inline constexpr uint8_t CLEARTYPE_QUALITY_ = 5;
}  // namespace win32

struct LogFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;  // 0: FW_NORMAL_
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;  // NONANTIALIASED_QUALITY_ draws without antialiasing
  uint8_t pitchAndFamily = 0;
  std::u16string faceName;  // empty: the user interface face
};

struct TextMetrics {
  int32_t height = 0;  // ascent + descent
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internalLeading = 0;
  int32_t externalLeading = 0;
  int32_t aveCharWidth = 0;
  int32_t maxCharWidth = 0;
  int32_t weight = 0;
};

FontHandle createFontIndirect(const LogFont& font);
// The LOGFONT the font was made from (GetObject on a font).
bool getFontInfo(FontHandle font, LogFont& out);

// The extent of the text in the context's font on one line: width of the glyphs, the font's
// cell height. count -1: up to the terminator.
bool getTextExtentPoint(DcHandle dc, const char16_t* text, int32_t count, Size& out);
bool getTextMetrics(DcHandle dc, TextMetrics& out);

// DrawText with the DT_ flags above (DT_EDITCONTROL_, DT_MODIFYSTRING_ and DT_RTLREADING_ are
// accepted and change nothing). '&' underlines the next character and "&&" draws one '&' unless
// DT_NOPREFIX_; DT_HIDEPREFIX_ drops the underline. DT_VCENTER_ and DT_BOTTOM_ apply with
// DT_SINGLELINE_ only. DT_EXPANDTABS_ sets tab stops every eight average character widths;
// without it a tab takes no room. With DT_CALCRECT_ nothing is drawn and rect's right and bottom
// become the text's extent. Answers the height of the text, 0 on failure. In OPAQUE_ background
// mode the text's lines are filled with the background colour first.
int32_t drawText(DcHandle dc, const char16_t* text, int32_t count, Rect& rect, uint32_t format);
// Draws one line with its top-left corner at x, y.
bool textOut(DcHandle dc, int32_t x, int32_t y, const char16_t* text, int32_t count);

}  // namespace pal
