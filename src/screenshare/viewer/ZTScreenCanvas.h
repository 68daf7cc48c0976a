// ZTScreenCanvas: the top of the viewer's display stack. It owns the image of the presenter's
// screen that the decompressor decodes into, answers pixel requests with views of it and hands
// changes on towards the window. It takes no lock: the viewer's layer lock serialises its callers.
#pragma once

#include <memory>

#include "screenshare/viewer/CViewDecompressor.h"
#include "screenshare/viewer/ZTPlaybackLayer.h"

class ZTScreenCanvas : public ZTPlaybackLayer, public IViewCanvasLayer {
 public:
  ZTResult handleScreenUpdate(const ZTRect& rect) override;
  ZTResult handleScreenMove(int32_t dx, int32_t dy) override;
  ZTResult handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>& record) override;
  // eNotInitialized before the first display settings.
  ZTResult requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) override;
  ZTResult releasePixels(const ZTRect&, const std::shared_ptr<ZTImage>&) override { return ZTError::eNoError; }
  ZTResult setDisplayRect(const ZTRect& rect) override;
  // The canvas has no source: eSomeError.
  ZTResult setSourceRect(const ZTRect&) override { return ZTError::eSomeError; }
  void reset() override;
  void setNextLayer(IZTDisplayLayer* layer) override { next_ = layer; }
  void setPreviousLayer(IZTDisplayLayer* layer) override { previous_ = layer; }

  std::shared_ptr<ZTImage> getImage() override { return image_; }
  ZTResult handleDisplaySettings(const ZTDisplaySettings& settings) override;
  ZTResult handleCursorPosition(const ViewCursorUpdate& update) override;

  const ZTRect& canvasRect() const { return canvasRect_; }

 private:
  void blackOutUncovered(const ZTDisplaySettings& settings);

  IZTDisplayLayer* next_ = nullptr;
  IZTDisplayLayer* previous_ = nullptr;
  std::shared_ptr<ZTImage> image_;
  std::shared_ptr<ZTSubImage> subImage_;
  ZTRect displayRect_;
  ZTRect canvasRect_;
};
