// MultiMonArrowManager: the arrows at the viewer canvas's edges, one for each remote monitor
// beside the one shown, in its direction (left, above, right, below). A click on an arrow, or
// the arrow key of its side while the canvas captures the input, asks the canvas to move to that
// monitor (message 33095 with the monitor's focus id; -1 when the side has no dominant arrow). An
// arrow lights up while its monitor shows activity.
//
// Arrows are never placed inside the canvas's own size, paint or focus handling: those only post
// 33093, and the placing runs when the canvas takes that message. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runtime/containers/ZTContainer.h"
#include "uilib/window/BaseWindow.h"

class MultiMonArrow : public uilib::BaseWindow {
 public:
  static constexpr const char16_t* kClassName = u"QEL.PQT.MultiMonArrow";
  enum Side : int32_t { eLeft = 1, eRight = 2, eAbove = 3, eBelow = 4 };

  static pal::Size sizeOf(int32_t side);
  bool createArrow(uilib::ModuleInstance module, pal::WindowHandle canvas, int32_t side);
  // At `point` in the canvas's client coordinates (shown unless `noShow`).
  void place(const pal::Point& point, bool noShow);
  void hide();
  void setData(int32_t focus, bool activity, bool dominant);
  int32_t focusId() const { return focus_; }
  bool hasActivity() const { return activity_; }
  bool isDominant() const { return dominant_; }
  int32_t side() const { return side_; }

  int64_t onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) override;
  void paint(const pal::PaintInfo& info) override;

 private:
  pal::WindowHandle canvas_ = 0;
  int32_t side_ = eLeft;
  int32_t focus_ = -1;
  bool activity_ = false;
  bool dominant_ = false;
};

class MultiMonArrowManager {
 public:
  static constexpr uint32_t kPlaceArrows = 33093;
  static constexpr uint32_t kMoveToMonitor = 33095;
  static constexpr uint32_t kRepositionNotice = 33086;
  static constexpr uint32_t kFrameNotice = 33335;

  // Where arrows of `extent` (along the edge) go on an edge from `start` to `end` whose centre is
  // the group's: each one's offset from `start`, or -1 for one hidden past the edge's end.
  static std::vector<int32_t> offsetsAlong(int32_t start, int32_t end, int32_t extent, size_t count);

  // `moveTo` is the canvas's move to a monitor (its useFocusRect); `capturing` tells whether the
  // canvas captures the input; `frameFlag` is the host's frame flag.
  void setCanvas(pal::WindowHandle canvas, std::function<void(int32_t focus)> moveTo,
                 std::function<bool()> capturing, std::function<bool()> frameFlag = nullptr);
  bool init(uilib::ModuleInstance module) {
    module_ = module;
    return true;
  }
  // From the adjacent-focus record: lists "Left", "Above", "Right", "Below" of {"focus",
  // "activity", "dominant"}.
  void update(const ZTContainer& adjacency);
  void suspend();
  void resume();
  void hideAll();
  void placeAll();
  // Sees the canvas's messages; true when it took one.
  bool messageFilter(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

  const std::vector<std::shared_ptr<MultiMonArrow>>& arrows(int32_t side) const { return sides_[side - 1]; }

 private:
  void placeSide(int32_t side);

  std::vector<std::shared_ptr<MultiMonArrow>> sides_[4];
  uilib::ModuleInstance module_ = nullptr;
  pal::WindowHandle canvas_ = 0;
  std::function<void(int32_t)> moveTo_;
  std::function<bool()> capturing_;
  std::function<bool()> frameFlag_;
  bool suspended_ = false;
  bool updating_ = false;
};
