#include "screenshare/viewer/ZTFocusLayout.h"

namespace focuslayout {

namespace {

constexpr int32_t kStrip = 10;

int64_t overlap(const ZTRect& a, const ZTRect& b) { return area(ZTRect::intersection(a, b)); }

bool holds(const ZTRect& outer, const ZTRect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Before the first entry whose edge is larger, so equal edges keep the order they came in.
void insertSorted(std::vector<ZTFocusNeighbour>& list, const std::vector<ZTRect>& monitors, int32_t index,
                  bool updated, bool byLeft) {
  auto edge = [&](int32_t i) { return byLeft ? monitors[i].left : monitors[i].top; };
  auto at = list.begin();
  while (at != list.end() && edge(at->index) <= edge(index)) ++at;
  list.insert(at, ZTFocusNeighbour{index, updated, false});
}

}  // namespace

int64_t area(const ZTRect& rect) {
  return rect.isEmpty() ? 0 : static_cast<int64_t>(rect.width()) * rect.height();
}

ZTFocusView findView(const std::vector<ZTRect>& monitors, const ZTRect& visible, std::vector<bool>& updated) {
  ZTFocusView found;
  ZTRect joined;
  for (int32_t i = static_cast<int32_t>(monitors.size()) - 1; i >= 0; --i) {
    const ZTRect& monitor = monitors[i];
    const int64_t common = overlap(monitor, visible);
    if (common > 0 && common >= found.bestOverlap) {
      found.best = i;
      found.bestOverlap = common;
    }
    if (holds(monitor, visible)) {
      if (static_cast<size_t>(i) < updated.size()) updated[i] = false;
      found.view = monitor;
      found.single = true;
      return found;
    }
    if (area(monitor) * 3 < common * 5) {
      joined.unionWith(monitor);
      if (static_cast<size_t>(i) < updated.size()) updated[i] = false;
    }
  }
  found.view = joined.isEmpty() ? visible : joined;
  return found;
}

ZTFocusLayout neighbours(const std::vector<ZTRect>& monitors, const ZTRect& view, const std::vector<bool>& updated) {
  ZTFocusLayout layout;
  const ZTRect strips[4] = {{view.left, view.top - kStrip, view.right, view.top},
                            {view.left, view.bottom, view.right, view.bottom + kStrip},
                            {view.right, view.top, view.right + kStrip, view.bottom},
                            {view.left - kStrip, view.top, view.left, view.bottom}};
  std::vector<ZTFocusNeighbour>* lists[4] = {&layout.above, &layout.below, &layout.right, &layout.left};
  for (int32_t i = static_cast<int32_t>(monitors.size()) - 1; i >= 0; --i) {
    int32_t side = -1;
    int64_t most = 0;
    for (int32_t s = 0; s < 4; ++s) {
      const int64_t common = overlap(monitors[i], strips[s]);
      if (common > most) {
        most = common;
        side = s;
      }
    }
    if (side < 0) continue;
    const bool isUpdated = static_cast<size_t>(i) < updated.size() && updated[i];
    insertSorted(*lists[side], monitors, i, isUpdated, side < 2);
  }
  for (auto* list : lists)
    if (!list->empty()) list->front().first = true;
  return layout;
}

}  // namespace focuslayout
