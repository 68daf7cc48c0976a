// ZTScreenDisplay: the bottom of the viewer's display stack. It hears what changed, asks the
// layers above for those pixels and paints them into the viewer window. ZTScreenDisplayGui is
// its form for a window of the UI toolkit (painted through the toolkit's device contexts, which
// the X11 backend puts on the screen). It takes no lock: the viewer's layer lock serialises it.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/window/PalWindow.h"
#include "screenshare/viewer/ZTPlaybackLayer.h"

class ZTScreenDisplay : public ZTPlaybackLayer {
 public:
  ~ZTScreenDisplay() override;

  ZTResult handleScreenUpdate(const ZTRect& rect) override;
  // Repaints what the move uncovered and what it moved.
  ZTResult handleScreenMove(int32_t dx, int32_t dy) override;
  ZTResult handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>&) override { return ZTError::eNoError; }
  ZTResult requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) override;
  ZTResult releasePixels(const ZTRect& rect, const std::shared_ptr<ZTImage>& image) override;
  // In window client coordinates; the layer above hears (0, 0, width, height).
  ZTResult setDisplayRect(const ZTRect& rect) override;
  ZTResult setSourceRect(const ZTRect& rect) override;
  void reset() override;
  void setNextLayer(IZTDisplayLayer* layer) override { next_ = layer; }
  void setPreviousLayer(IZTDisplayLayer* layer) override { previous_ = layer; }

  virtual void enableUpdates(bool enable);
  virtual ZTResult setDisplayContext(pal::WindowHandle window) = 0;
  virtual ZTResult prepareForPlayback() = 0;
  virtual ZTResult paintDirtyAreas() = 0;
  ZTResult refreshDisplay();
  // Paints `rect` (layer coordinates) with the pixels of the layers above.
  ZTResult updateRect(const ZTRect& rect);
  virtual ZTResult drawImageAtPoint(const ZTImage& image, ZTPoint point) = 0;

  bool updatesEnabled() const { return updatesEnabled_; }
  const ZTRect& displayRect() const { return displayRect_; }
  int32_t skippedUpdates() const { return skipped_; }

 protected:
  IZTDisplayLayer* next_ = nullptr;
  IZTDisplayLayer* previous_ = nullptr;
  bool updatesEnabled_ = false;
  ZTRect displayRect_;
  ZTRect sourceRect_;
  int32_t skipped_ = 0;
};

class ZTScreenDisplayGui : public ZTScreenDisplay {
 public:
  ~ZTScreenDisplayGui() override;
  void enableUpdates(bool enable) override;
  ZTResult setDisplayContext(pal::WindowHandle window) override;
  ZTResult prepareForPlayback() override;
  // From the window's paint handling: paints the window's update region.
  ZTResult paintDirtyAreas() override;
  // eNotInitialized without a window.
  ZTResult drawImageAtPoint(const ZTImage& image, ZTPoint point) override;

  pal::WindowHandle window() const { return window_; }

 private:
  ZTResult paintRect(const ZTRect& windowRect);
  bool ensureStaging(int32_t width, int32_t height);

  pal::WindowHandle window_ = 0;
  bool prepareFailed_ = false;
  // A 32-bit top-down bitmap the pixels pass through on their way to the window.
  uint64_t stagingDc_ = 0;
  uint64_t stagingBitmap_ = 0;
  uint64_t stagingPrevious_ = 0;
  uint8_t* stagingBits_ = nullptr;
  int32_t stagingWidth_ = 0;
  int32_t stagingHeight_ = 0;
};

class ZTScreenDisplayFactory {
 public:
  static ZTResult createInstance(std::shared_ptr<ZTScreenDisplay>& display);
};
