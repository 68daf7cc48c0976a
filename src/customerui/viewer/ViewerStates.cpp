/*
 * Turns state numbers into picture keys, panels, text ids and menu items, and a work area into a
 * first window size. The functions keep no state, so a result depends on the arguments alone.
 * stateKey chooses which of the three key functions applies, and numbers without a case of their
 * own get a default, not an error.
 */
#include "customerui/viewer/ViewerStates.h"

#include <algorithm>

namespace viewerstates {

int32_t sessionKey(int32_t s) {
  switch (s) {
    case 0: case 1: return 0x10000;
    case 7: case 8: case 9: case 11: return 0x10007;
    case 13: case 14: case 19: return 0x1000D;
    case 15: case 18: return 0x1000F;
    case 16: return 0x10010;
    // A session state may borrow a picture of another group: these two use one of the
    // screen-sharing keys.
    case 20: case 22: return 0x20004;
    default: return 0x10000 + s;
  }
}

int32_t screenSharingKey(int32_t s) {
  switch (s) {
    case 1: case 2: case 5: case 7: return 0x20002;
    default: return 0x20000 + s;
  }
}

int32_t unattendedKey(int32_t step, bool resultKind3) {
  if (step != 8) return 0x40003;
  return resultKind3 ? 0x40008 : 0x10007;
}

int32_t stateKey(bool expertJoined, int32_t sessionState, int32_t screenSharingState, int32_t step, bool resultKind3) {
  // The joined flag is tested first, so it wins over session state 21 too.
  if (expertJoined) return screenSharingKey(screenSharingState);
  if (sessionState == 21) return unattendedKey(step, resultKind3);
  return sessionKey(sessionState);
}

int32_t panelFor(int32_t sessionState, int32_t step) {
  if (sessionState == 21) return (step == 2 || step == 4 || step == 6) ? 20 : 0x40000 + step;
  switch (sessionState) {
    case 12: case 13: case 15: case 18: case 19: return sessionState;
    case 17: return -1;
    default: return 20;
  }
}

uint32_t sessionStateText(int32_t s, int32_t kind) {
  switch (s) {
    case 8: return kind == 1 ? 38090 : 0;
    case 11: return kind == 2 ? 38087 : (kind == 0 || kind == 1 ? 38086 : 0);
    case 20: case 22: return kind == 1 ? 38083 : (kind == 2 ? 38084 : 0);
    default: return 0;
  }
}

uint32_t screenSharingStateText(int32_t s, int32_t kind) {
  if (kind != 0 && kind != 1) return 0;
  switch (s) {
    case 2: return kind == 0 ? 38065 : 38074;
    case 5: case 7: return kind == 0 ? 0 : 38076;
    case 6: return kind == 0 ? 38068 : 38077;
    case 8: return kind == 0 ? 38069 : 38080;
    default: return 0;
  }
}

int32_t scaleItem(int32_t mode, int32_t customZoomItem) {
  switch (mode) {
    case 0: return 6012;
    case 1: return 6013;
    case 2: return 6014;
    case 3: return 6021;
    case 4: return customZoomItem;
    default: return 6013;
  }
}

int32_t zoomPercent(int32_t item) {
  constexpr int32_t percents[] = {50, 75, 100, 150, 200, 400};
  return item >= 6015 && item <= 6020 ? percents[item - 6015] : 0;
}

pal::Rect initialViewerRect(const pal::Rect& workArea) {
  const int32_t width = static_cast<int32_t>(workArea.width() * 0.7);
  // For 1920 by 1040 the width is 1344 and 1344 / 1.3 is cut to 1033. For 2000 by 500 the width
  // 1400 would ask for 1076, so the height stops at 500 and the 1.3 ratio is given up.
  const int32_t height = std::min(static_cast<int32_t>(width / 1.3), workArea.height());
  const int32_t x = (workArea.width() - width) / 2, y = (workArea.height() - height) / 2;
  return pal::Rect{x, y, x + width, y + height};
}

}  // namespace viewerstates
