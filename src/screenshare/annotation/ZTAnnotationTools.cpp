/*
 * Turns pointer positions into paint on the screen. ZTBaseAnnotationTools keeps the last point of
 * a stroke: mouseDown() sets it, each mouseMove() draws from it to the new position, and mouseUp()
 * ends the stroke, so a move without a press is an error. The brushes convert the colour and call
 * the overlay. Presses, moves and erases also update one activity tick shared by the whole
 * process.
 */
#include "screenshare/annotation/ZTAnnotationTools.h"

#include <atomic>
#include <cstdlib>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiRegion.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "screenshare/channels/ChannelLog.h"

namespace ztannotation {

// Swaps the outer bytes and keeps green: 0x00FDF7 becomes 0xF7FD00. Applying it twice gives the
// first value back.
uint32_t overlayColor(uint32_t bgr) {
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

}  // namespace ztannotation

namespace {

std::atomic<uint32_t> lastActivityTick{0};

}  // namespace

void ZTAnnotationActivity::record() { lastActivityTick = ztGetTickCount(); }

uint32_t ZTAnnotationActivity::lastTick() { return lastActivityTick; }

ZTPenBrushWin32::ZTPenBrushWin32(int32_t width, uint32_t color, ZTScreenOverlayPtr screen)
    : screen_(std::move(screen)) {
  width_ = width;
  color_ = color;
}

ZTResult ZTPenBrushWin32::drawLine(ZTPoint from, ZTPoint to) {
  if (screen_)
    screen_->drawLine({from.x, from.y}, {to.x, to.y}, width_, ztannotation::overlayColor(color_),
                      pal::OverlayRop::Copy);
  return ZTError::eNoError;
}

ZTHighlighterBrushWin32::ZTHighlighterBrushWin32(int32_t width, uint32_t color, uint32_t bitmapId,
                                                 ZTScreenOverlayPtr screen)
    : ZTPenBrushWin32(width, color, std::move(screen)), bitmapId_(bitmapId) {}

ZTResult ZTHighlighterBrushWin32::drawLine(ZTPoint from, ZTPoint to) {
  if (!screen_) return ZTError::eNoError;
  if (screen_->bitsPerPixel() == 8) return stampLine_(from, to);
  const pal::Point a{from.x, from.y}, b{to.x, to.y};
  // White becomes 0xF7FD00, and black becomes 0x202000 through the OR that follows. Repeating the
  // pair on a pixel changes nothing more, so overlapping segments of a stroke do not build up.
  screen_->drawLine(a, b, width_, ztannotation::overlayColor(color_), pal::OverlayRop::And);
  screen_->drawLine(a, b, width_, ztannotation::overlayColor(kLighten), pal::OverlayRop::Or);
  return ZTError::eNoError;
}

std::vector<pal::Point> ZTHighlighterBrushWin32::stampPositions(ZTPoint from, ZTPoint to, int32_t width) {
  std::vector<pal::Point> at;
  auto stamp = [&](int32_t x, int32_t y) {
    const int32_t left = x - width / 2, top = y - width / 2;
    // With width 16, a centre of (10, 20) gives the corner (2, 12), whose sum is even, so it moves
    // down to (2, 13); a centre of (11, 20) gives (3, 12), which stays.
    at.push_back({left, ((left + top) & 1) ? top : top + 1});
  };
  // Bresenham's line algorithm over the longer axis; equal lengths count as y-major. From (0, 0)
  // to (4, 2) the centres are (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2). If both ends are equal,
  // the loop does not run and one stamp remains.
  const bool xMajor = std::abs(to.y - from.y) < std::abs(to.x - from.x);
  int32_t major = xMajor ? from.x : from.y, minor = xMajor ? from.y : from.x;
  const int32_t majorEnd = xMajor ? to.x : to.y;
  const int32_t dMajor = std::abs(majorEnd - major), dMinor = std::abs((xMajor ? to.y : to.x) - minor);
  const int32_t majorStep = majorEnd < major ? -1 : 1, minorStep = (xMajor ? to.y : to.x) < minor ? -1 : 1;
  stamp(from.x, from.y);
  int32_t e = 2 * dMinor - dMajor;
  while (major != majorEnd) {
    // Decided before e changes, because the same answer governs both the minor step and the
    // correction of e below.
    const bool across = e >= 0;
    major += majorStep;
    if (across) minor += minorStep;
    xMajor ? stamp(major, minor) : stamp(minor, major);
    e += 2 * dMinor;
    if (across) e -= 2 * dMajor;
  }
  return at;
}

ZTResult ZTHighlighterBrushWin32::stampLine_(ZTPoint from, ZTPoint to) {
  // Empty pixels mean not loaded yet. A failed load leaves them empty, so the next line tries
  // again.
  if (bitmap_.pixels.empty()) {
    const pal::BitmapHandle loaded = pal::loadBitmapResource(ZTResourceLibrary::getModuleHandle(), bitmapId_, 0, 0);
    pal::BitmapInfo info;
    if (!loaded || !pal::getBitmapInfo(loaded, info) || !info.bits || info.bitsPixel != 32) {
      if (loaded) pal::deleteObject(loaded);
      return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
    }
    // A bottom-up DIB of 0xAARRGGBB words: the overlay takes top-down 0x00RRGGBB.
    bitmap_.width = info.width;
    bitmap_.height = info.height;
    bitmap_.pixels.resize(static_cast<size_t>(info.width) * static_cast<size_t>(info.height));
    for (int32_t y = 0; y < info.height; ++y) {
      // Rows are flipped: in an image 16 high, row 0 of the copy comes from stored row 15.
      // widthBytes is the stride in bytes, hence the byte pointer.
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(info.bits) +
                                                          static_cast<size_t>(info.height - 1 - y) * info.widthBytes);
      for (int32_t x = 0; x < info.width; ++x)
        bitmap_.pixels[static_cast<size_t>(y) * static_cast<size_t>(info.width) + static_cast<size_t>(x)] =
            row[x] & 0xFFFFFF;
    }
    // The pixels have been copied, so the bitmap object is no longer needed.
    pal::deleteObject(loaded);
  }
  screen_->stampImage(bitmap_, stampPositions(from, to, width_));
  return ZTError::eNoError;
}

ZTSpotlightBrush::ZTSpotlightBrush(SetCursor setCursor, int32_t bitsPerPixel)
    : setCursor_(std::move(setCursor)), bpp_(bitsPerPixel) {
  width_ = 1;
  color_ = 0;
}

ZTResult ZTSpotlightBrush::init(uint32_t lowId, uint32_t highId) {
  ztLog(ZTLogLevel::eDebug, nullptr, channels::kLogCategory, u"ZTSpotlightBrush::init() displayBPP[%d]", bpp_);
  lowId_ = lowId;
  highId_ = highId;
  cursorId_ = bpp_ > 15 ? highId_ : lowId_;
  return ZTError::eNoError;
}

void ZTSpotlightBrush::setDisplayBPP(int32_t bits) {
  if (bits == bpp_) return;
  bpp_ = bits;
  // Chooses cursorId_ again for the new depth; both ids are stored for this.
  init(lowId_, highId_);
}

ZTResult ZTSpotlightBrush::setActive(bool on) {
  // The cursor images are the product's resources; the theme's target stands for both.
  if (setCursor_) setCursor_(on ? "target" : "");
  return ZTError::eNoError;
}

ZTResult ZTBaseAnnotationTools::setup(int32_t participant, uint32_t color, const ZTString& name) {
  participant_ = participant;
  color_ = color;
  name_ = name;
  return ZTError::eNoError;
}

ZTResult ZTBaseAnnotationTools::reset() {
  drawn_ = false;
  buttonDown_ = false;
  lastX_ = lastY_ = 0;
  return ZTError::eNoError;
}

ZTResult ZTBaseAnnotationTools::setStampTool(const std::shared_ptr<ZTStampTool>& stamp) {
  stamp_ = stamp;
  return ZTError::eNoError;
}

// Works over several events while Shift is held: the first arms it, the second picks the axis from
// the distance to the last point, and later ones are snapped. If armed with the last point (10,
// 10), a move to (14, 11) chooses horizontal and stays as it is; the next, to (20, 15), becomes
// (20, 11). An event without Shift starts over.
void ZTBaseAnnotationTools::constrain_(int32_t& x, int32_t& y, uint32_t flags) {
  const bool shift = (flags & ztannotation::kShift) != 0;
  if (!shift || !constrainArmed_) {
    constrainArmed_ = shift;
    axis_ = -1;
    return;
  }
  switch (axis_) {
    case 0:
      y = lastY_;
      break;
    case 1:
      x = lastX_;
      break;
    case -1:
      // A tie draws a horizontal line.
      axis_ = std::abs(x - lastX_) < std::abs(y - lastY_) ? 1 : 0;
      break;
    default:
      ztLog(ZTLogLevel::eError, nullptr, channels::kLogCategory, u"%s Invalid _constrainedAxis %d",
            u"ZTBaseAnnotationTools::constrain", axis_);
  }
}

ZTResult ZTBaseAnnotationTools::mouseDown(int32_t& x, int32_t& y, uint32_t flags) {
  ZTAnnotationActivity::record();
  if (!tool_) return ZTError::eNoError;
  // Taking ownership on each press is what lets the engine's eraseAnnotator() tell whose stamp is
  // showing.
  if (toolNumber_ == ztannotation::eStamp && stamp_) stamp_->setOwner(static_cast<uint32_t>(participant_), color_, true);
  // After a mouseUp() that disarmed it, this can only arm the constraint, so a new stroke is not
  // snapped to the end of the previous one.
  constrain_(x, y, flags);
  // drawn_ stands for ink on the screen that an erase must remove; the spotlight and the stamp
  // leave none.
  if (toolNumber_ != ztannotation::eSpotlight && toolNumber_ != ztannotation::eStamp) drawn_ = true;
  buttonDown_ = true;
  lastX_ = x;
  lastY_ = y;
  return tool_->drawPoint({x, y});
}

ZTResult ZTBaseAnnotationTools::mouseMove(int32_t& x, int32_t& y, uint32_t flags) {
  if (!buttonDown_) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  ZTAnnotationActivity::record();
  if (!tool_ || (x == lastX_ && y == lastY_)) return ZTError::eNoError;
  constrain_(x, y, flags);
  ZTResult r = tool_->drawLine({lastX_, lastY_}, {x, y});
  // Stores the snapped position, so later points stay on the same line. It advances even when
  // drawing failed, and the next segment starts from here.
  lastX_ = x;
  lastY_ = y;
  return r;
}

ZTResult ZTBaseAnnotationTools::mouseUp() {
  if (!tool_) return ZTError::eNoError;
  constrainArmed_ = false;
  buttonDown_ = false;
  axis_ = -1;
  return tool_->endStroke();
}

ZTResult ZTBaseAnnotationTools::erase(bool repaint) {
  ZTAnnotationActivity::record();
  if (drawn_ && repaint && screen_) screen_->repaintScreen();
  drawn_ = false;
  return ZTError::eNoError;
}
