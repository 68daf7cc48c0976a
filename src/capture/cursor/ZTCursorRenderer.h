// ZTCursorRenderer: decodes a cursor shape block and draws the cursor into 8-, 24- and 32-bit
// images: (old AND mask) XOR colour, or alpha compositing for 32-bit cursors that carry alpha.
// ZTCursorLayer: the viewer's display layer that keeps the host's cursor, draws it into the pixels
// handed up the chain after saving what lies beneath, and puts those back on the way down.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/cursor/ZTCursorShapeInfo.h"
#include "capture/image/ZTImage.h"
#include "capture/quantize/ZTQuantizer.h"

class ZTCursorRenderer : public ZTCursorShapeInfo {
 public:
  // eNotInitialized (2007) for an 8-bit image without colours, 2017 for other depths.
  ZTResult render(ZTImage* image, const ZTRect& target, ZTPoint origin);

 protected:
  ZTResult decodeBitmaps(ZTMemReader& reader) override;

 private:
  uint32_t xorColor(int32_t k, int32_t r) const;
  bool andBit(int32_t k, int32_t r) const;

  std::vector<uint8_t> mask_;
  std::vector<uint8_t> colour_;
  int32_t colourStride_ = 0;
  std::shared_ptr<ZTImage> alpha_;
  std::unique_ptr<ZTGDIQuantizer> quantizer_;
  std::shared_ptr<ZTColorInfo> standard_;
  int32_t compositeFailures_ = 0;
};

class IZTDisplayLayer {
 public:
  virtual ~IZTDisplayLayer() = default;
  virtual ZTResult handleScreenUpdate(const ZTRect& rect) = 0;
  virtual ZTResult handleScreenMove(int32_t dx, int32_t dy) = 0;
  virtual ZTResult handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>& record) = 0;
  virtual ZTResult requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) = 0;
  virtual ZTResult releasePixels(const ZTRect& rect, const std::shared_ptr<ZTImage>& image) = 0;
  virtual ZTResult setDisplayRect(const ZTRect& rect) = 0;
  virtual ZTResult setSourceRect(const ZTRect& rect) = 0;
  virtual void reset() = 0;
};

class ZTCursorLayer : public IZTDisplayLayer {
 public:
  ZTResult handleScreenUpdate(const ZTRect& rect) override;
  ZTResult handleScreenMove(int32_t dx, int32_t dy) override;
  ZTResult handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>& record) override;
  ZTResult requestPixels(const ZTRect& rect, std::shared_ptr<ZTImage>& image) override;
  ZTResult releasePixels(const ZTRect& rect, const std::shared_ptr<ZTImage>& image) override;
  ZTResult setDisplayRect(const ZTRect& rect) override;
  ZTResult setSourceRect(const ZTRect& rect) override;
  void reset() override;
  void setUpperLayer(IZTDisplayLayer* layer) { upper_ = layer; }
  void setLowerLayer(IZTDisplayLayer* layer) { lower_ = layer; }
  void setActive(bool active);
  ZTResult applyCursorInfo(const std::shared_ptr<ZTCursorInfoWin32>& record);
  ZTResult setCursorShape(const std::shared_ptr<ZTCursorInfoWin32>& record);
  const ZTRect& visibleCursorRect() const { return visibleRect_; }

 private:
  void clip();

  bool active_ = true;
  bool visible_ = true;
  bool hasShape_ = false;
  ZTPoint position_;
  ZTRect cursorRect_, visibleRect_;
  std::shared_ptr<ZTCursorRenderer> renderer_;
  std::shared_ptr<ZTImage> saved_;
  IZTDisplayLayer* upper_ = nullptr;
  IZTDisplayLayer* lower_ = nullptr;
  ZTRect displayRect_, sourceRect_;
};
