// What the text files of pal/gui share: Pango contexts and the fonts of contexts.
#pragma once

#include <pango/pangocairo.h>

#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiText.h"

namespace pal::gui {

// Lock held (objectLock). A new context at 96 pixels per inch with fixed font options, so that
// text comes out the same on every backend; the caller unrefs it.
PangoContext* newContext(bool antialias);
// Lock held. The font selected into the context (the default font when none was).
const FontData* fontOf(const GdiRecord& dc);
const PangoFontDescription* descriptionOf(const FontData& font);
const LogFont& logFontOf(const FontData& font);

}  // namespace pal::gui
