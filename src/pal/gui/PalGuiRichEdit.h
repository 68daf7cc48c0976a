// The system's rich edit class "RichEdit20W", registered by the window system itself, and the
// built-in "RICHED20.DLL" that a caller loads to know the class is there.
//
// It is the "Edit" box (PalGuiControls.h) with what rich edit adds to it here:
// - EM_SETBKGNDCOLOR_: wParam non-zero: the system window colour, else lParam the colour of its
//   ground; answers the previous colour.
// - EM_SETEVENTMASK_: lParam the ENM_ notifications wanted; answers the previous mask
//   (EM_GETEVENTMASK_ reads it). The mask starts empty: without ENM_CHANGE_ a change sends no
//   EN_CHANGE_, as rich edit does.
// - Text colours: EM_SETCHARFORMAT_ (lParam a CharFormat with CFM_COLOR_) sets the colour of the
//   selection (SCF_SELECTION_; with nothing selected, of what is inserted next) or of the whole
//   text (SCF_ALL_); SCF_DEFAULT_ sets only what is inserted next. EM_GETCHARFORMAT_ answers the
//   colour of the selection's first character (or of the next insertion). EM_REPLACESEL_ (the
//   "Edit" box's, lParam the text) inserts in that colour. Text that changes any other way (typing,
//   WM_SETTEXT_, the clipboard) keeps the colours of what did not change; what is new takes the
//   insertion colour. CFE_AUTOCOLOR_ is the system's window text colour.
// - ES_MULTILINE_: the box answers WM_GETDLGCODE_ with DLGC_WANTALLKEYS_ as well (Enter and Tab
//   stay in it inside a dialog); the text is drawn from the top, one paragraph per line break ("\r", "\n" or
//   "\r\n"), wrapped at words to the box's width; when it is taller than the box, its last lines
//   show (the box scrolls to its end). EM_POSFROMCHAR_ (wParam a Point*, lParam a character
//   index) answers where a character is drawn, in client coordinates (-1, -1 when not shown).
// - Links: with EM_AUTOURLDETECT_ on and ENM_LINK_ in the mask, a left button pressed or
//   released on a word holding "://" sends WM_NOTIFY_ (an ENLink, code EN_LINK_, the mouse
//   message with its wParam and lParam, the word's range) to the parent.
// - A rich box draws a frame only with WS_BORDER_.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiCodes.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t EM_REPLACESEL_ = 0x00C2;
inline constexpr uint32_t EM_POSFROMCHAR_ = 0x00D6;
inline constexpr uint32_t EM_GETCHARFORMAT_ = 0x043A;
inline constexpr uint32_t EM_GETEVENTMASK_ = 0x043B;
inline constexpr uint32_t EM_SETBKGNDCOLOR_ = 0x0443;
inline constexpr uint32_t EM_SETCHARFORMAT_ = 0x0444;
inline constexpr uint32_t EM_SETEVENTMASK_ = 0x0445;
inline constexpr uint32_t EM_AUTOURLDETECT_ = 0x045B;
inline constexpr uint32_t ENM_CHANGE_ = 0x00000001;
inline constexpr uint32_t ENM_LINK_ = 0x04000000;
inline constexpr uint32_t EN_LINK_ = 0x070B;
inline constexpr uint64_t SCF_DEFAULT_ = 0x0000;
inline constexpr uint64_t SCF_SELECTION_ = 0x0001;
inline constexpr uint64_t SCF_ALL_ = 0x0004;
inline constexpr uint32_t CFM_BOLD_ = 0x00000001;
inline constexpr uint32_t CFM_COLOR_ = 0x40000000;
inline constexpr uint32_t CFE_BOLD_ = 0x00000001;
inline constexpr uint32_t CFE_AUTOCOLOR_ = 0x40000000;
inline constexpr uint32_t ES_MULTILINE_ = 0x0004;
inline constexpr uint32_t ES_AUTOVSCROLL_ = 0x0040;
inline constexpr uint32_t ES_WANTRETURN_ = 0x1000;
}  // namespace win32

inline constexpr const char16_t* kRichEditClass = u"RichEdit20W";

// EM_SETCHARFORMAT_'s and EM_GETCHARFORMAT_'s record (CHARFORMAT2W's part used here): only the
// colour is drawn; bold is accepted and not drawn.
struct CharFormat {
  uint32_t mask = 0;     // CFM_
  uint32_t effects = 0;  // CFE_
  Color textColor = 0;
};

// A range of characters: cpMax -1 is the end of the text (CHARRANGE).
struct CharRange {
  int32_t cpMin = 0;
  int32_t cpMax = 0;
};

// EN_LINK_'s record (ENLINK).
struct ENLink {
  NotifyHeader header;
  uint32_t msg = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  CharRange range;
};

}  // namespace pal
