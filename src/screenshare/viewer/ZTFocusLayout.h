// The remote monitors (focus rectangles, source coordinates) around the part of the remote screen
// in view, as the transform layer reports them to its listeners: four lists of monitor indexes,
// left, above, right and below, each entry with whether an update touched that monitor since the
// last report and whether it is the first of its list. Plain functions over the rectangles; the
// transform layer keeps the state and the lock.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/image/ZTGeometry.h"

struct ZTFocusNeighbour {
  int32_t index = 0;
  bool updated = false;
  bool first = false;
  bool operator==(const ZTFocusNeighbour&) const = default;
};

struct ZTFocusLayout {
  std::vector<ZTFocusNeighbour> left, above, right, below;
  bool operator==(const ZTFocusLayout&) const = default;
};

class IZTFocusLayoutListener {
 public:
  virtual ~IZTFocusLayoutListener() = default;
  virtual void handleFocusLayout(const ZTFocusLayout& layout) = 0;
};

struct ZTFocusView {
  ZTRect view;            // the monitor that holds the visible area, the monitors mostly in it, or the area itself
  bool single = false;    // one monitor holds the whole visible area
  int32_t best = -1;      // the monitor that overlaps the visible area most (the lower index on a tie)
  int64_t bestOverlap = 0;
};

namespace focuslayout {

int64_t area(const ZTRect& rect);
// The view for a visible area: the last monitor that holds it whole, else the union of the
// monitors of which more than 60% lies in it (else the area itself). The update marks of the
// monitors that make up the view are cleared.
ZTFocusView findView(const std::vector<ZTRect>& monitors, const ZTRect& visible, std::vector<bool>& updated);
// Each monitor that touches one of the 10-pixel strips around the view goes to the list of the
// strip it overlaps most (above, below, right, left; a later one only when strictly more);
// above and below are ordered by left edge, left and right by top edge.
ZTFocusLayout neighbours(const std::vector<ZTRect>& monitors, const ZTRect& view, const std::vector<bool>& updated);

}  // namespace focuslayout
