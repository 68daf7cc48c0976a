// What the viewer windows show for a state, apart from the windows: the key of the state picture,
// the overlay panel of a session state, the state texts' resource ids, the view menu's scale
// items, and the first size of the customer viewer on a work area.
//
// State keys: a group in the upper 16 bits (1 session state, 2 screen-sharing state, 4 unattended
// set-up step) and a number in the lower ones.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiTypes.h"

namespace viewerstates {

int32_t sessionKey(int32_t sessionState);
int32_t screenSharingKey(int32_t screenSharingState);
// Step 8 of the set-up with its third kind of result is 0x40008, step 8 otherwise 0x10007.
int32_t unattendedKey(int32_t step, bool resultKind3);
// The screen-sharing key while the expert has joined, the set-up key in session state 21, else
// the session key.
int32_t stateKey(bool expertJoined, int32_t sessionState, int32_t screenSharingState, int32_t step, bool resultKind3);

// The overlay panel of a state: in session state 21 the set-up step's (20 for steps 2, 4 and 6,
// else 0x40000 + step); session states 12, 13, 15, 18 and 19 their own; 17 none (-1); others 20.
int32_t panelFor(int32_t sessionState, int32_t step);

// The customer viewer's state texts: resource ids, 0 for an empty text. Kinds: 0 the thumbnail
// placeholder, 1 the first line, 2 the second line.
uint32_t sessionStateText(int32_t sessionState, int32_t kind);
uint32_t screenSharingStateText(int32_t screenSharingState, int32_t kind);

// The view menu: the scale item of a mode (4 gives the custom zoom item), and the zoom of preset
// items 6015 to 6020 (0 for any other item).
int32_t scaleItem(int32_t scaleMode, int32_t customZoomItem);
int32_t zoomPercent(int32_t item);

// The customer viewer's first window rectangle on a work area (its size at 70 percent of the
// width and 1.3 times wider than high, at most the work area's height, centred).
pal::Rect initialViewerRect(const pal::Rect& workArea);

}  // namespace viewerstates
