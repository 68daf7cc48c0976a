// Inside the window system: the rich edit box's colour runs, laid-out lines and painting
// (PalGuiRichText.cpp), used by the box's procedure (PalGuiRichEdit.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pal/gui/PalGuiRichEdit.h"
#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalMessageQueue.h"

namespace pal::gui {

// Characters [start, start + length) drawn at x, y (client coordinates) in one colour.
struct Piece {
  int32_t start, length;
  int32_t x, y, width;
  Color color;
};

struct Layout {
  std::vector<Piece> pieces;
  int32_t lineHeight = 1;
  int32_t lines = 1;
  int32_t endX = 0, endY = 0;  // where the text ends (the caret)
};

Layout richLayout(WindowHandle window, DcHandle dc);
void paintRichEdit(WindowHandle window);
// EM_SETCHARFORMAT_'s colour for the scope (SCF_).
bool richCharFormat(WindowHandle window, uint64_t scope, const CharFormat& format);
// The colour of the selection's first character, or of the next insertion.
Color richColorAt(WindowHandle window);
// Before EM_REPLACESEL_ changes the text: the inserted characters take the insertion colour.
void richReplaceSelection(WindowHandle window, const std::u16string& inserted);
// The word (no spaces or line breaks) drawn at the client point; -1, -1 for none.
CharRange richWordAt(WindowHandle window, Point point);
bool richPosFromChar(WindowHandle window, int32_t index, Point& out);
void forgetRichText(WindowHandle window);

}  // namespace pal::gui
