#include "capture/screen/ZTDisplayInfo.h"

#include <utility>

#include "capture/image/ZTPlatformUtils.h"

bool ZTDisplayInfo::isCurrent() const {
  return rect == ZTPlatformUtils::getScreenRect(false) && bitsPerPixel == ZTPlatformUtils::getDisplayBitsPerPixel();
}

void ZTDisplayInfo::refresh() {
  rect = ZTPlatformUtils::getScreenRect(false);
  bitsPerPixel = static_cast<uint8_t>(ZTPlatformUtils::getDisplayBitsPerPixel());
  monitors.clear();
  int32_t primary = 0;
  ZTPlatformUtils::getMonitorRects(monitors, primary);
  if (primary >= 1 && primary < static_cast<int32_t>(monitors.size())) std::swap(monitors[0], monitors[primary]);
}

void ZTDisplayInfo::getScreenInfo(ZTRect& out, int32_t& bits) {
  refresh();
  out = rect;
  bits = bitsPerPixel;
}
