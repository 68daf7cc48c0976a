/*
 * Keeps up to four rows of small child windows along a canvas's edges and turns clicks and arrow
 * keys on them into requests to show another monitor. update() matches each side's windows to the
 * record and places them; offsetsAlong() computes the spacing and place() moves and shapes a
 * window. Clicks and keys do not call the move directly: they post kMoveToMonitor to the canvas,
 * whose messages pass through messageFilter(), and that calls moveTo_. Placing from the filter
 * takes the same posted route through kPlaceArrows. suspended_ blocks placing, and updating_
 * blocks it while update() is rebuilding the rows.
 */
#include "customerui/viewer/MultiMonArrowManager.h"

#include <algorithm>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

constexpr uint32_t kMouseActivate = 0x0021, kMouseNoActivate = 3, kActivate = 0x0006, kKeyDown = 0x0100;
constexpr uint32_t kExitSizeMove = 0x0232;
constexpr uint32_t kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28;
// The order must follow MultiMonArrow::Side, because update() reads the list at side - 1 into
// sides_[side - 1].
constexpr const char16_t* kSideNames[4] = {u"Left", u"Right", u"Above", u"Below"};  // by side - 1

}  // namespace

// ---- one arrow ----

pal::Size MultiMonArrow::sizeOf(int32_t side) {
  return side == eLeft || side == eRight ? pal::Size{uilib::scaleX(20), uilib::scaleY(22)}
                                         : pal::Size{uilib::scaleX(22), uilib::scaleY(20)};
}

// Stores the canvas and the side first, as clicks, placing and painting depend on them. The window
// starts hidden and at no useful position; place() later moves and shows it.
bool MultiMonArrow::createArrow(uilib::ModuleInstance module, pal::WindowHandle canvas, int32_t side) {
  canvas_ = canvas;
  side_ = side;
  const pal::Size size = sizeOf(side);
  uilib::WindowCreateParams params;
  params.module = module;
  params.parent = canvas;
  params.style = WS_CHILD_;
  params.width = size.cx;
  params.height = size.cy;
  params.className = kClassName;
  params.showCommand = SW_HIDE_;
  return create(params);
}

// Only the activity changes the drawn colour, so a new focus id or dominant flag is stored without
// a repaint.
void MultiMonArrow::setData(int32_t focus, bool activity, bool dominant) {
  focus_ = focus;
  dominant_ = dominant;
  if (activity != activity_) {
    activity_ = activity;
    pal::invalidateRect(getHwnd(), nullptr, false);
  }
}

void MultiMonArrow::place(const pal::Point& point, bool noShow) {
  const pal::Size size = sizeOf(side_);
  pal::Rect now;
  pal::Point origin{0, 0};
  pal::getWindowRect(getHwnd(), now);
  // Converting the screen point (0, 0) gives the negated screen position of the canvas's client
  // area, so adding it turns screen into client coordinates. With the canvas at (300, 200), an
  // arrow at screen (300, 445) is at (0, 245).
  pal::screenToClient(canvas_, origin);
  // Placing again where it is changes nothing (and would repaint the canvas, which places again).
  if (now.left + origin.x == point.x && now.top + origin.y == point.y && pal::isWindowVisible(getHwnd())) return;
  pal::moveWindow(getHwnd(), point.x, point.y, size.cx, size.cy, true);
  // Square on the edge's side, rounded on the inner one.
  const pal::RegionHandle round = pal::createRoundRectRgn(0, 0, size.cx + 1, size.cy + 1, 6, 6);
  pal::Rect square{0, 0, size.cx, size.cy};
  // The plain rectangle leaves out 7 pixels on the inner side. A left arrow 20 wide gets a
  // rectangle from 0 to 13, which fills its two left corners and leaves the right ones rounded.
  if (side_ == eLeft) square.right -= 7;
  if (side_ == eRight) square.left += 7;
  if (side_ == eAbove) square.bottom -= 7;
  if (side_ == eBelow) square.top += 7;
  const pal::RegionHandle plain = pal::createRectRgn(square.left, square.top, square.right, square.bottom);
  pal::combineRgn(round, round, plain, RGN_OR_);
  pal::deleteObject(plain);
  // Once setWindowRgn succeeds the system owns the region and it must not be deleted here; only
  // after a failure is it still ours.
  if (!pal::setWindowRgn(getHwnd(), round, true)) pal::deleteObject(round);
  if (!noShow) pal::showWindow(getHwnd(), SW_SHOWNA_);
}

void MultiMonArrow::hide() { pal::showWindow(getHwnd(), SW_HIDE_); }

int64_t MultiMonArrow::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  switch (message) {
    // Refusing activation keeps the focus where it was, while the click itself is still delivered
    // and reaches WM_LBUTTONUP_ below.
    case kMouseActivate:
      handled = true;
      return kMouseNoActivate;
    case kActivate:
      handled = true;
      return 0;
    case WM_LBUTTONUP_:
      // Posted, so the move runs after this handler has returned. A focus of -1 survives the
      // widening cast, since messageFilter() casts it back to int32_t.
      pal::postWindowMessage(canvas_, MultiMonArrowManager::kMoveToMonitor, static_cast<uint64_t>(focus_), 0);
      handled = true;
      return 0;
    default:
      return BaseWindow::onMessage(message, wParam, lParam, handled);
  }
}

void MultiMonArrow::paint(const pal::PaintInfo& info) {
  pal::Rect c;
  pal::getClientRect(getHwnd(), c);
  uilib::MemoryDC buffer(info.dc, c);
  const pal::DcHandle dc = buffer.dc();
  uiFillSolidRect(dc, &c, activity_ ? pal::rgb(37, 105, 150) : pal::rgb(60, 60, 60));
  const pal::GdiObject pen = pal::createPen(PS_SOLID_, 2, pal::rgb(230, 230, 230));
  const pal::GdiObject old = pal::selectObject(dc, pen);
  const int32_t cx = c.width() / 2, cy = c.height() / 2;
  pal::Point p[3];
  // p[0] is the tip, p[1] and p[2] the ends of the two strokes. In a left arrow of 20 by 22 the
  // centre is (10, 11), the tip (6, 11) and the ends (13, 5) and (13, 17).
  switch (side_) {
    case eLeft: p[0] = {cx - 4, cy}; p[1] = {cx + 3, cy - 6}; p[2] = {cx + 3, cy + 6}; break;
    case eRight: p[0] = {cx + 4, cy}; p[1] = {cx - 3, cy - 6}; p[2] = {cx - 3, cy + 6}; break;
    case eAbove: p[0] = {cx, cy - 4}; p[1] = {cx - 6, cy + 3}; p[2] = {cx + 6, cy + 3}; break;
    default: p[0] = {cx, cy + 4}; p[1] = {cx - 6, cy - 3}; p[2] = {cx + 6, cy - 3}; break;
  }
  // A chevron pointing to the side.
  uilib::drawLine(dc, p[1].x, p[1].y, p[0].x, p[0].y);
  uilib::drawLine(dc, p[0].x, p[0].y, p[2].x, p[2].y);
  // The pen has to leave the DC before it is deleted, as GDI does not delete a selected object
  // properly.
  pal::selectObject(dc, old);
  pal::deleteObject(pen);
}

// ---- the manager ----

std::vector<int32_t> MultiMonArrowManager::offsetsAlong(int32_t start, int32_t end, int32_t extent, size_t count) {
  std::vector<int32_t> out;
  if (count == 0) return out;
  const int32_t edge = end - start;
  const int32_t pieces = static_cast<int32_t>(2 * count - 1);
  int32_t spacing = extent;
  while (spacing > 0 && spacing * pieces > edge) --spacing;
  const int32_t group = spacing * pieces;
  int32_t at = edge / 2 - (group <= edge ? group / 2 : edge / 2);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(at + extent > edge ? -1 : at);
    at += extent + spacing;
  }
  return out;
}

void MultiMonArrowManager::setCanvas(pal::WindowHandle canvas, std::function<void(int32_t)> moveTo,
                                     std::function<bool()> capturing, std::function<bool()> frameFlag) {
  canvas_ = canvas;
  moveTo_ = std::move(moveTo);
  capturing_ = std::move(capturing);
  frameFlag_ = std::move(frameFlag);
}

void MultiMonArrowManager::update(const ZTContainer& adjacency) {
  // While this is set, a kPlaceArrows that arrives is swallowed without placing half-built rows;
  // each side is placed below once its data is in.
  updating_ = true;
  for (int32_t side = 1; side <= 4; ++side) {
    std::vector<ZTContainer> entries;
    adjacency.getContainerArray(kSideNames[side - 1], entries);
    auto& arrows = sides_[side - 1];
    // Windows are reused while the count stays the same, which avoids flicker. If a creation
    // failed, the row stays shorter than the list, so the next update() tries again, and the loop
    // below checks both sizes.
    if (entries.size() != arrows.size()) {
      arrows.clear();
      for (size_t i = 0; i < entries.size(); ++i) {
        auto arrow = std::make_shared<MultiMonArrow>();
        if (canvas_ && arrow->createArrow(module_, canvas_, side)) arrows.push_back(arrow);
      }
    }
    for (size_t i = 0; i < arrows.size() && i < entries.size(); ++i) {
      int32_t focus = -1;
      bool activity = false, dominant = false;
      entries[i].getInt32(u"focus", focus);
      entries[i].getBool(u"activity", activity);
      entries[i].getBool(u"dominant", dominant);
      arrows[i]->setData(focus, activity, dominant);
    }
    placeSide(side);
  }
  updating_ = false;
}

void MultiMonArrowManager::placeSide(int32_t side) {
  auto& arrows = sides_[side - 1];
  // Data still reaches the arrows during a suspension; resume() then places them with the latest
  // state.
  if (suspended_ || !canvas_ || arrows.empty()) return;
  pal::Rect c;
  pal::getClientRect(canvas_, c);
  const pal::Size size = MultiMonArrow::sizeOf(side);
  const bool vertical = side == MultiMonArrow::eLeft || side == MultiMonArrow::eRight;
  const std::vector<int32_t> offsets =
      vertical ? offsetsAlong(c.top, c.bottom, size.cy, arrows.size()) : offsetsAlong(c.left, c.right, size.cx, arrows.size());
  for (size_t i = 0; i < arrows.size(); ++i) {
    if (offsets[i] < 0) {
      arrows[i]->hide();
      continue;
    }
    pal::Point p;
    switch (side) {
      case MultiMonArrow::eLeft: p = {c.left, c.top + offsets[i]}; break;
      case MultiMonArrow::eRight: p = {c.right - size.cx, c.top + offsets[i]}; break;
      case MultiMonArrow::eAbove: p = {c.left + offsets[i], c.top}; break;
      default: p = {c.left + offsets[i], c.bottom - size.cy}; break;
    }
    arrows[i]->place(p, false);
  }
}

void MultiMonArrowManager::placeAll() {
  for (int32_t side = 1; side <= 4; ++side) placeSide(side);
}

void MultiMonArrowManager::hideAll() {
  for (auto& arrows : sides_)
    for (auto& arrow : arrows) arrow->hide();
}

void MultiMonArrowManager::suspend() {
  // The flag is set before hiding, so a kPlaceArrows still in the queue cannot bring the arrows
  // back.
  suspended_ = true;
  hideAll();
}

void MultiMonArrowManager::resume() {
  suspended_ = false;
  placeAll();
}

// False lets the canvas go on handling the message. Only kPlaceArrows and kMoveToMonitor are
// consumed; an arrow key that posts a move still returns false.
bool MultiMonArrowManager::messageFilter(pal::WindowHandle, uint32_t message, uint64_t wParam, int64_t) {
  switch (message) {
    case kKeyDown: {
      const int32_t side = wParam == kVkLeft ? 1 : wParam == kVkRight ? 2 : wParam == kVkUp ? 3 : wParam == kVkDown ? 4 : 0;
      if (!side || !capturing_ || !capturing_()) return false;
      int32_t focus = -1;
      // The first dominant arrow of the side wins; the others can be reached only by a click.
      for (const auto& arrow : sides_[side - 1])
        if (arrow->isDominant()) {
          focus = arrow->focusId();
          break;
        }
      pal::postWindowMessage(canvas_, kMoveToMonitor, static_cast<uint64_t>(focus), 0);
      return false;
    }
    case kPlaceArrows:
      if (!updating_) placeAll();
      return true;
    case kMoveToMonitor:
      if (moveTo_) moveTo_(static_cast<int32_t>(wParam));
      return true;
    case kFrameNotice:
      if (frameFlag_ && frameFlag_()) pal::postWindowMessage(canvas_, kPlaceArrows, 1, 0);
      return false;
    case WM_SIZE_: case WM_ACTIVATE_: case WM_SETFOCUS_: case WM_KILLFOCUS_: case WM_PAINT_:
    case WM_WINDOWPOSCHANGED_: case WM_NCPAINT_: case WM_SIZING_: case kExitSizeMove: case kRepositionNotice:
      pal::postWindowMessage(canvas_, kPlaceArrows, frameFlag_ && frameFlag_() ? 1 : 0, 0);
      return false;
    default:
      return false;
  }
}
