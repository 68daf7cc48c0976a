// ZTDisplayInfo: the display information record: a rectangle in desktop coordinates, a depth, the
// monitor rectangles (primary first) and the output colour description.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/image/ZTColorInfo.h"
#include "capture/image/ZTGeometry.h"

class ZTDisplayInfo {
 public:
  bool isCurrent() const;
  void refresh();
  void getScreenInfo(ZTRect& rect, int32_t& bitsPerPixel);

  ZTRect rect;
  uint8_t bitsPerPixel = 0;
  std::vector<ZTRect> monitors;
  std::shared_ptr<ZTColorInfo> colorInfo;
};
