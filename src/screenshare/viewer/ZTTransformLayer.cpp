/*
 * Converts changes, pixels and pointer positions between source and display coordinates. A change
 * arrives in handleScreenUpdate and goes to next_ as a display rectangle; the pixels are then
 * fetched through requestPixels, which gets source pixels from previous_ and draws them into
 * displayImage_, and releasePixels hands them back. setDisplayRect must have supplied a usable
 * size before pixels can be requested. The setters change coords_ or imageTransform_ and repaint
 * through refresh(). Updates also leave marks on the focus rectangles, which checkFocusLayout
 * reports to its listeners and then clears.
 */
#include "screenshare/viewer/ZTTransformLayer.h"

#include <algorithm>
#include <atomic>

#include "capture/image/ZTDrawingWin32.h"
#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTLog.h"

namespace {

// One value for every viewer of the process, as the presenter sees one pointer.
std::atomic<uint32_t> g_previousMouseFlags{0};

constexpr int32_t kFocusMarkMinimum = 120;

}  // namespace

ZTTransformLayer::ZTTransformLayer(std::shared_ptr<ZTMutex> lock, int32_t bitsPerPixel)
    : lock_(std::move(lock)), bitsPerPixel_(bitsPerPixel) {
  imageTransform_.setFilterType(2);
}

void ZTTransformLayer::resetPreviousMouseFlags() { g_previousMouseFlags = 0; }

ZTResult ZTTransformLayer::setSourceRect(const ZTRect& rect) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - sourceRect:%s, was:%s", u"ZTTransformLayer::setSourceRect()",
        rect.toString().c_str(), sourceRect_.toString().c_str());
  // The new size has to be in coords_ before the neighbours are told, as either call may lead to a
  // pixel request that converts with it. An error from previous_ ends the call, whereas a failed
  // repaint is only logged.
  coords_.setSourceSize(rect.width(), rect.height());
  sourceRect_ = rect;
  if (previous_) {
    ZTResult r = previous_->setDisplayRect(rect);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (next_) {
    ZTResult r = next_->handleScreenUpdate(displayRect_);
    if (r.isError()) r.logWarning();
  }
  return ZTError::eNoError;
}

ZTResult ZTTransformLayer::setDisplayRect(const ZTRect& rect) {
  // The image is kept when only the position changes. A size such as 0 x 0 leaves no image at all:
  // the rectangle is still stored and passed on, but requestPixels fails until a usable size
  // comes.
  if (displayImage_ && displayImage_->getSize() != rect.getSize()) displayImage_.reset();
  if (!displayImage_) {
    if (rect.width() < 1 || rect.height() < 1 || rect.isEmpty()) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"### %s -- invalid display rect %s ###",
            u"ZTTransformLayer::setDisplayRect()", rect.toString().c_str());
    } else {
      displayImage_ = ZTImageUtils::createImage(rect.getSize(), bitsPerPixel_, nullptr);
      if (!displayImage_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    }
  }
  coords_.setDisplaySize(rect.width(), rect.height());
  displayRect_ = rect;
  return next_ ? next_->setSourceRect(sourceRect_) : ZTResult(ZTError::eNoError);
}

// The returned image is the one shared output_, a window onto displayImage_ that the next request
// sets up anew, so a caller has to be done with it before asking again.
ZTResult ZTTransformLayer::requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) {
  image.reset();
  if (!displayImage_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTRect source = rect;
  coords_.displayRectToSource(source);
  // The filter reads neighbouring pixels, so more source is fetched than the rectangle covers; the
  // clipping after it keeps the request within what previous_ has. The result is remembered for
  // releasePixels.
  imageTransform_.addSourceMargin(source);
  source.intersectWith(sourceRect_);
  lastRequested_ = source;
  if (!output_) output_ = std::make_shared<ZTSubImage>();
  if (!source.isEmpty()) {
    if (!previous_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    ZTResult r = previous_->requestPixels(source, previousImage_);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    // previousImage_ starts at the clipped rectangle's corner rather than at the source's, so the
    // drawing calls need that offset.
    const ZTPoint origin{source.left, source.top};
    if (coords_.getScale() == 1.0) {
      r = imageTransform_.drawOneToOne(displayImage_.get(), previousImage_.get(), rect, origin);
    } else {
      ZTRect mapped = sourceRect_;
      coords_.sourceRectToDisplay(mapped);
      ZTRect outside[4];
      // Up to four strips around the mapped source are filled with 0. If the source maps to (0, 0,
      // 500, 500) and (0, 0, 800, 600) is requested, these are the parts to the right of it and
      // below it.
      const int32_t n = rect.subtract(mapped, outside);
      for (int32_t i = 0; i < n; ++i) ZTDrawingWin32::fillRect(displayImage_.get(), outside[i], 0);
      // The resampler carries the edge pixels on past the screen's edge: it draws only inside it.
      const ZTRect inside = ZTRect::intersection(rect, mapped);
      if (!inside.isEmpty()) r = imageTransform_.draw(displayImage_.get(), previousImage_.get(), inside, origin);
    }
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  ZTResult v = output_->initialize(displayImage_, ZTRect::intersection(rect, {0, 0, displayImage_->getWidth(),
                                                                                displayImage_->getHeight()}));
  if (v.isError()) return ztResultAt(v, ZT_HERE);
  image = output_;
  return ZTError::eNoError;
}

// The arguments are in display coordinates and go unused: previous_ must get back the source
// rectangle and image it handed out. An empty lastRequested_ means that nothing was fetched. Only
// the latest request can be released.
ZTResult ZTTransformLayer::releasePixels(const ZTRect&, const std::shared_ptr<ZTImage>&) {
  if (!previous_ || lastRequested_.isEmpty()) return ZTError::eNoError;
  return previous_->releasePixels(lastRequested_, previousImage_);
}

// Both the update and its overlap with a focus rectangle must reach the minimum on each side: a
// 200 x 200 update that overlaps one by 100 x 200 leaves no mark. marksChanged_ is set only when a
// mark is new, so repeated updates do not cause repeated reports.
void ZTTransformLayer::markUpdated(const ZTRect& rect) {
  if (rect.width() < kFocusMarkMinimum || rect.height() < kFocusMarkMinimum) return;
  for (size_t i = 0; i < focusRects_.size() && i < updated_.size(); ++i) {
    const ZTRect common = ZTRect::intersection(rect, focusRects_[i]);
    if (common.isEmpty() || common.width() < kFocusMarkMinimum || common.height() < kFocusMarkMinimum) continue;
    if (!updated_[i]) marksChanged_ = true;
    updated_[i] = true;
  }
}

ZTResult ZTTransformLayer::handleScreenUpdate(const ZTRect& rect) {
  // Marked before any clipping, since the marks also serve monitors that are out of view.
  markUpdated(rect);
  ZTRect display = rect;
  coords_.sourceRectToDisplay(display);
  // Filtering spreads a changed pixel to its neighbours, so the repainted area grows by the
  // filter's margin. The margin may reach past the display or the mapped source, hence the two
  // intersections.
  imageTransform_.addDisplayMargin(display);
  display.intersectWith({0, 0, displayRect_.width(), displayRect_.height()});
  ZTRect mappedSource = sourceRect_;
  coords_.sourceRectToDisplay(mappedSource);
  display.intersectWith(mappedSource);
  if (display.isEmpty() || !next_) return ZTError::eNoError;
  ZTResult r = next_->handleScreenUpdate(display);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// A move from the canvas side: the canvas passes none on and the decompressor sends none, so the
// whole display is repainted rather than converting the move.
ZTResult ZTTransformLayer::handleScreenMove(int32_t, int32_t) { return refresh(); }

ZTResult ZTTransformLayer::handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>& record) {
  if (!record || !next_) return ZTError::eNoError;
  // The record is shared, so the position is converted in a copy.
  auto mapped = std::make_shared<ZTCursorInfoWin32>(*record);
  coords_.sourceToDisplay(mapped->x, mapped->y);
  return next_->handleCursorUpdate(mapped);
}

// Focus rectangles, scale and scroll position survive a reset. Without displayImage_, pixel
// requests fail until setDisplayRect is called again.
void ZTTransformLayer::reset() {
  displayImage_.reset();
  previousImage_.reset();
  output_.reset();
  lastRequested_ = displayRect_ = sourceRect_ = {};
  if (previous_) previous_->reset();
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"<<< %s", u"ZTTransformLayer::reset()");
}

ZTResult ZTTransformLayer::handleInputEvent(const ZTInputEvent& event) {
  ZTInputEvent out = event;
  if (event._eventType == ZTInputEvent::eMouse) {
    ZTGuard<ZTMutex> guard(lock_.get());
    coords_.displayToSource(out.x, out.y);
    const ZTPoint point{out.x, out.y};
    if (!sourceRect_.containsPoint(point)) {
      // Outside the source, the low three bits pass, and other bits only if the previous event had
      // them. A press that begins outside (before 0, event 0x10) becomes 0 and is dropped. A drag
      // from inside (before 0x10, event 0x10) goes on, held at the edge. Its release (before 0x10,
      // event 0) is sent once, and further events with 0 are dropped.
      const uint32_t flags = (g_previousMouseFlags.load() | 0x07u) & event.mouseFlags;
      // The right and bottom edges are exclusive, hence the - 1; the inner max keeps the upper
      // bound from falling below the lower one when the source is empty, which std::clamp does not
      // allow.
      out.x = std::clamp(out.x, sourceRect_.left, std::max(sourceRect_.left, sourceRect_.right - 1));
      out.y = std::clamp(out.y, sourceRect_.top, std::max(sourceRect_.top, sourceRect_.bottom - 1));
      const uint32_t before = g_previousMouseFlags.exchange(flags);
      if (flags == before && flags == 0) return ZTError::eNoError;
      out.mouseFlags = flags;
    } else {
      g_previousMouseFlags = event.mouseFlags;
    }
  }
  if (!nextHandler_) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTResult r = nextHandler_->handleInputEvent(out);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// The setters return this result, so without a next layer they report eNotInitialized although the
// new value has been stored.
ZTResult ZTTransformLayer::refresh() {
  if (!next_) return ZTError::eNotInitialized;
  if (sourceRect_.isEmpty() || displayRect_.isEmpty()) return ZTError::eNoError;
  return next_->handleScreenUpdate({0, 0, displayRect_.width(), displayRect_.height()});
}

ZTResult ZTTransformLayer::setScale(double scale) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- scale[%f] was[%f]", u"ZTTransformLayer::setScale()", scale,
        coords_.getScale());
  coords_.setScale(scale);
  return refresh();
}

ZTResult ZTTransformLayer::setScaleMode(int32_t mode) {
  coords_.setScaleMode(mode);
  return refresh();
}

ZTResult ZTTransformLayer::setRotation(int32_t rotation) {
  if (rotation < 0 || rotation > 2) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  coords_.setRotation(rotation);
  return refresh();
}

ZTResult ZTTransformLayer::setTranslation(int32_t x, int32_t y) {
  coords_.setScrollPosition(x, y);
  return refresh();
}

ZTResult ZTTransformLayer::setDimming(bool dimmed, bool redraw) {
  dimmed_ = dimmed;
  imageTransform_.setDim(dimmed);
  imageTransform_.setIntensity(dimmed ? 0.625f : 1.0f);
  return redraw ? refresh() : ZTResult(ZTError::eNoError);
}

ZTResult ZTTransformLayer::setUseFocusRect(int32_t index, bool useFocusRect, bool constrainScrolling, bool redraw) {
  // An explicit choice ends the automatic hold. updateFocusLayout comes through here too, so it
  // takes hold once and not again until setAutoConstrainScrolling(true).
  autoConstrainScrolling_ = false;
  const bool changed = coords_.selectRegion(index, useFocusRect, constrainScrolling);
  if (index >= 0 && index < static_cast<int32_t>(focusRects_.size())) focusIndex_ = index;
  useFocusRect_ = useFocusRect;
  constrainScrolling_ = constrainScrolling;
  return changed && redraw ? refresh() : ZTResult(ZTError::eNoError);
}

ZTResult ZTTransformLayer::setFocusRects(const std::vector<ZTRect>& rects, bool keepIndex, bool redraw) {
  // updated_ must stay as long as focusRects_, so marks not yet reported are dropped even when the
  // rectangles are the same.
  updated_.assign(rects.size(), false);
  const bool changed = rects != focusRects_;
  focusRects_ = rects;
  coords_.setRegions(rects, keepIndex);
  // An index that no longer exists falls back to the first rectangle: 2 becomes 0 when only two
  // are left.
  if (!keepIndex || focusIndex_ >= static_cast<int32_t>(rects.size())) focusIndex_ = 0;
  return changed && redraw ? refresh() : ZTResult(ZTError::eNoError);
}

ZTResult ZTTransformLayer::scrollBy(int32_t dx, int32_t dy, ZTPoint& moved) {
  moved = {};
  if (!displayImage_) return ZTError::eNoError;
  const int32_t oldX = coords_.getScrollX(), oldY = coords_.getScrollY();
  coords_.setScrollPosition(oldX + dx, oldY + dy);
  // Read back, because the position may have been limited. The sign is that of the content,
  // opposite to the scroll: going from 100 by 13 to 113 gives -13, and a stop at 105 gives -5.
  moved = {oldX - coords_.getScrollX(), oldY - coords_.getScrollY()};
  if (!next_ || (moved.x == 0 && moved.y == 0)) return ZTError::eNoError;
  ZTResult r = next_->handleScreenMove(moved.x, moved.y);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTTransformLayer::scroll(int32_t dx, int32_t dy) {
  ZTGuard<ZTMutex> guard(lock_.get());
  ZTPoint moved;
  return scrollBy(dx, dy, moved);
}

void ZTTransformLayer::addFocusLayoutListener(IZTFocusLayoutListener* listener) {
  if (!listener) return;
  ZTGuard<ZTMutex> guard(lock_.get());
  if (std::find(layoutListeners_.begin(), layoutListeners_.end(), listener) == layoutListeners_.end())
    layoutListeners_.push_back(listener);
}

void ZTTransformLayer::removeFocusLayoutListener(IZTFocusLayoutListener* listener) {
  ZTGuard<ZTMutex> guard(lock_.get());
  layoutListeners_.erase(std::remove(layoutListeners_.begin(), layoutListeners_.end(), listener),
                         layoutListeners_.end());
}

void ZTTransformLayer::refreshLayoutMarks() {
  for (auto* list : {&layout_.left, &layout_.above, &layout_.right, &layout_.below})
    for (ZTFocusNeighbour& entry : *list)
      entry.updated = static_cast<size_t>(entry.index) < updated_.size() && updated_[entry.index];
}

bool ZTTransformLayer::updateFocusLayout() {
  // If the view has not moved, the neighbours are still right and only their marks need
  // refreshing.
  if (!coords_.takeViewMoved()) {
    if (!marksChanged_) return false;
    refreshLayoutMarks();
    return true;
  }
  ZTFocusLayout fresh;
  if (!focusRects_.empty()) {
    ZTRect visible{1, 1, displayRect_.width() - 1, displayRect_.height() - 1};
    coords_.displayRectToSource(visible);
    const ZTFocusView found = focuslayout::findView(focusRects_, visible, updated_);
    const int64_t viewArea = focuslayout::area(found.single ? found.view : visible);
    // True when over 90% of the view lies on one monitor: for a view of 1,000,000 pixels the
    // overlap must exceed 900,000. The products are 64-bit, so large desktops do not overflow
    // them.
    if (autoConstrainScrolling_ && found.best >= 0 && viewArea * 9 < found.bestOverlap * 10) {
      // The view rests almost wholly on one monitor: it is held to that monitor from now on.
      (void)setUseFocusRect(found.best, useFocusRect_, true, true);
      return false;
    }
    fresh = focuslayout::neighbours(focusRects_, found.view, updated_);
  }
  if (fresh == layout_) return false;
  layout_ = fresh;
  return true;
}

void ZTTransformLayer::checkFocusLayout() {
  std::vector<IZTFocusLayoutListener*> listeners;
  ZTFocusLayout sent;
  {
    ZTGuard<ZTMutex> guard(lock_.get());
    // Without listeners updateFocusLayout is not run, so moves and marks stay pending for the
    // first one added, and the automatic hold does not take effect either.
    if (layoutListeners_.empty() || !updateFocusLayout()) return;
    // The marks stand for updates since the last report, so they are cleared only when one is
    // sent. sent and listeners are copies because the callbacks run without the lock.
    std::fill(updated_.begin(), updated_.end(), false);
    marksChanged_ = false;
    listeners = layoutListeners_;
    sent = layout_;
  }
  for (IZTFocusLayoutListener* listener : listeners) listener->handleFocusLayout(sent);
}
