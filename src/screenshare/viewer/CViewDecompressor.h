// CViewDecompressor: the first layer of the viewer's display stack. It owns the tile codec of the
// presenter's compression mode (MPC for 0 and 1, SMPC for 3), decodes each tile straight into the
// screen canvas image and hands the rectangle an epoch changed to the canvas once per epoch. While
// the viewer fits its view to the remote monitors, it gives the transform layer the monitors of
// each display change; a thumbnail cache, when the viewer has one, is fed one frame per epoch.
//
// Threads: everything runs on the view receiver's dispatcher thread but the focus-rectangle
// switch (the plug-in's thread). Calls into the layers are made under the viewer's layer lock, so
// that they exclude the viewer's own layer operations.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/image/ZTColorInfo.h"
#include "capture/image/ZTGeometry.h"
#include "capture/image/ZTImage.h"
#include "codecs/base/ZTImageCodec.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"
#include "runtime/sync/ZTMutex.h"

class ZTScreenThumbnailCache;
class ZTTransformLayer;

class ZTContainer;
class ZTMemReader;

// The presenter's display as packet 200 describes it.
struct ZTDisplaySettings {
  ZTRect rect;
  int32_t bitsPerPixel = 32;
  std::shared_ptr<ZTColorInfo> colorInfo;
  std::vector<ZTRect> displayRects;
};

// A cursor update: position and flags (bit 0: shown), with a shape block only when the shape
// changed.
struct ViewCursorUpdate {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t flags = 0;
  std::shared_ptr<ZTMemBlock> shape;
};

// What the decompressor needs of the screen canvas below it.
class IViewCanvasLayer {
 public:
  virtual ~IViewCanvasLayer() = default;
  // The canvas image tiles are decoded into; null before the first display settings.
  virtual std::shared_ptr<ZTImage> getImage() = 0;
  // A display change: the canvas takes the new size and colours.
  virtual ZTResult handleDisplaySettings(const ZTDisplaySettings& settings) = 0;
  virtual ZTResult handleScreenUpdate(const ZTRect& rect) = 0;
  virtual ZTResult handleCursorPosition(const ViewCursorUpdate& update) = 0;
};

class CViewDecompressor {
 public:
  CViewDecompressor(ZTMutex* layerLock, IViewCanvasLayer* nextLayer);
  virtual ~CViewDecompressor();
  CViewDecompressor(const CViewDecompressor&) = delete;
  CViewDecompressor& operator=(const CViewDecompressor&) = delete;

  virtual void releaseColorInfo() { colorInfo_.reset(); }

  // 0 and 1 give MPC, 3 gives SMPC; anything else is refused with 2017 and the codec in use kept.
  ZTResult setCompressionMode(int32_t mode);
  ZTResult handleDisplaySettings(const ZTDisplaySettings* settings);
  // Without a codec 2004; the codec's own answer is not looked at.
  ZTResult applyCompressionSettings(const ZTContainer& options);
  ZTResult beginEpoch();
  // Decodes the rest of `reader` into `tileRect` of the canvas image.
  ZTResult decodeTile(const ZTRect& tileRect, ZTMemReader& reader);
  // Hands the epoch's changed rectangle to the canvas; nothing when no tile was decoded.
  ZTResult endEpoch();
  ZTResult putCursor(const ViewCursorUpdate& update);
  // Under the layer lock. With use on and monitors known, they go to the transform layer at once;
  // with use off the transform layer is let go. Set the transform layer before switching use on.
  void setFocusRectFlags(bool useFocusRect, bool constrainScrolling);
  void setTransformLayer(std::shared_ptr<ZTTransformLayer> layer) { transform_ = std::move(layer); }
  // Told the size of each display and given a frame per epoch while it is active.
  void setFrameObserver(std::weak_ptr<ZTScreenThumbnailCache> observer) { frames_ = std::move(observer); }
  int32_t frameCount() const { return frameCount_; }

  int32_t compressionMode() const { return mode_; }
  int32_t bitsPerPixel() const { return bitsPerPixel_; }
  const std::vector<ZTRect>& displayRects() const { return displayRects_; }
  const ZTRect& dirtyRect() const { return dirty_; }
  const std::shared_ptr<ZTImageDecompressor>& codec() const { return codec_; }

 private:
  ZTMutex* lock_;
  IViewCanvasLayer* next_;
  std::shared_ptr<ZTTransformLayer> transform_;
  bool useFocusRect_ = false;
  bool constrainScrolling_ = false;
  std::shared_ptr<ZTColorInfo> colorInfo_;
  int32_t bitsPerPixel_ = 32;
  std::vector<ZTRect> displayRects_;
  ZTRect dirty_;
  std::shared_ptr<ZTImageDecompressor> codec_;
  int32_t mode_ = 3;
  std::weak_ptr<ZTScreenThumbnailCache> frames_;
  int32_t frameCount_ = 0;
};
