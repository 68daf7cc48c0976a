// ZTTransformLayer: the display stack's layer between the remote screen (source coordinates) and
// the viewer window (display coordinates). It scales, rotates a quarter turn, scrolls and dims,
// draws what the window asks for into a 32-bit display image, and maps the viewer's mouse
// events back to source coordinates on their way to the presenter.
//
// Threads: the decompressor's updates, the window's pixel requests and input, and the scroll
// timer all meet here; the viewer's layer lock (shared with the plug-in) serialises them. The
// plug-in holds it around its own calls; input handling takes it itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/transform/ZTCoordinateTransform.h"
#include "capture/transform/ZTImageTransform.h"
#include "runtime/sync/ZTMutex.h"
#include "screenshare/host/ZTInputHandler.h"
#include "screenshare/viewer/ZTFocusLayout.h"
#include "screenshare/viewer/ZTPlaybackLayer.h"

class ZTTransformLayer : public ZTPlaybackLayer, public ZTInputHandler {
 public:
  ZTTransformLayer(std::shared_ptr<ZTMutex> lock, int32_t bitsPerPixel);

  ZTResult handleScreenUpdate(const ZTRect& rect) override;
  ZTResult handleScreenMove(int32_t dx, int32_t dy) override;
  ZTResult handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>& record) override;
  // ePreconditionFailed without a display image.
  ZTResult requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) override;
  ZTResult releasePixels(const ZTRect& rect, const std::shared_ptr<ZTImage>& image) override;
  ZTResult setDisplayRect(const ZTRect& rect) override;
  ZTResult setSourceRect(const ZTRect& rect) override;
  void reset() override;
  void setNextLayer(IZTDisplayLayer* layer) override { next_ = layer; }
  void setPreviousLayer(IZTDisplayLayer* layer) override { previous_ = layer; }

  // Mouse events from display to source coordinates; eNullPointer without a next handler.
  ZTResult handleInputEvent(const ZTInputEvent& event) override;
  void setNextHandler(const std::shared_ptr<ZTInputHandler>& next) override { nextHandler_ = next; }

  // The plug-in holds the layer lock around these.
  ZTResult setScale(double scale);
  ZTResult setScaleMode(int32_t mode);
  ZTResult setRotation(int32_t rotation);
  ZTResult setTranslation(int32_t x, int32_t y);
  ZTResult setDimming(bool dimmed, bool redraw);
  ZTResult setUseFocusRect(int32_t index, bool useFocusRect, bool constrainScrolling, bool redraw);
  ZTResult setFocusRects(const std::vector<ZTRect>& rects, bool keepIndex, bool redraw);
  // Whole display repainted; eNotInitialized without a next layer.
  ZTResult refresh();
  // Takes the layer lock; moves the display's content by the scroll's movement.
  ZTResult scroll(int32_t dx, int32_t dy);

  // A scroll step of (dx, dy) display pixels, lock held: the movement sent down in `moved`.
  ZTResult scrollBy(int32_t dx, int32_t dy, ZTPoint& moved);
  bool hasDisplayImage() const { return displayImage_ != nullptr; }
  ZTRect displayRect() const { return displayRect_; }
  ZTRect sourceRect() const { return sourceRect_; }
  ZTCoordinateTransform& coordinates() { return coords_; }
  IZTDisplayLayer* nextLayer() const { return next_; }
  const std::shared_ptr<ZTMutex>& lock() const { return lock_; }
  void setAutoConstrainScrolling(bool on) { autoConstrainScrolling_ = on; }
  bool useFocusRect() const { return useFocusRect_; }
  bool constrainScrolling() const { return constrainScrolling_; }
  int32_t focusIndex() const { return focusIndex_; }
  // One bit per focus rectangle: an update of at least 120 x 120 pixels touched it.
  const std::vector<bool>& updatedFocusRects() const { return updated_; }
  // The mouse flags the last event outside the source left behind (one value per process).
  static void resetPreviousMouseFlags();

  // Listeners of the monitors around the view; each is added once. Take the layer lock.
  void addFocusLayoutListener(IZTFocusLayoutListener* listener);
  void removeFocusLayoutListener(IZTFocusLayoutListener* listener);
  // The periodic check (the scroll timer's, every 500 ms): takes the layer lock, and tells the
  // listeners, after leaving it, when the monitors around the view or their update marks changed.
  void checkFocusLayout();
  const ZTFocusLayout& focusLayout() const { return layout_; }

 private:
  void markUpdated(const ZTRect& rect);
  // Under the lock: whether the listeners are to be told `layout_`.
  bool updateFocusLayout();
  void refreshLayoutMarks();
  int32_t filterReach() const { return 2; }

  IZTDisplayLayer* next_ = nullptr;
  IZTDisplayLayer* previous_ = nullptr;
  std::shared_ptr<ZTInputHandler> nextHandler_;
  ZTCoordinateTransform coords_;
  ZTImageTransform imageTransform_{&coords_};
  bool dimmed_ = false;
  std::shared_ptr<ZTImage> displayImage_;
  std::shared_ptr<ZTImage> previousImage_;
  ZTRect lastRequested_;
  std::shared_ptr<ZTSubImage> output_;
  ZTRect displayRect_;
  ZTRect sourceRect_;
  std::shared_ptr<ZTMutex> lock_;
  std::vector<ZTRect> focusRects_;
  std::vector<bool> updated_;
  bool marksChanged_ = false;
  ZTFocusLayout layout_;
  std::vector<IZTFocusLayoutListener*> layoutListeners_;
  bool autoConstrainScrolling_ = false;
  bool useFocusRect_ = false;
  bool constrainScrolling_ = false;
  int32_t focusIndex_ = 0;
  int32_t bitsPerPixel_;
};
