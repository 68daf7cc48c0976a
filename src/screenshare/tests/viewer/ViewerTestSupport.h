// What the viewer's tests share: a screen canvas that keeps what it is told and sizes its image
// from the display settings, and MPC tiles made by the host's own codec.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "screenshare/viewer/CViewDecompressor.h"

namespace viewertest {

class RecordingCanvas : public IViewCanvasLayer {
 public:
  std::shared_ptr<ZTImage> getImage() override { return image; }
  ZTResult handleDisplaySettings(const ZTDisplaySettings& s) override {
    settings.push_back(s);
    image = ztCodecImage(s.rect.width(), s.rect.height(), 32, nullptr);
    return ZTError::eNoError;
  }
  ZTResult handleScreenUpdate(const ZTRect& rect) override {
    updates.push_back(rect);
    return ZTError::eNoError;
  }
  ZTResult handleCursorPosition(const ViewCursorUpdate& update) override {
    cursors.push_back(update);
    return ZTError::eNoError;
  }
  uint32_t pixel(int32_t x, int32_t y) const;

  std::shared_ptr<ZTImage> image;
  std::vector<ZTDisplaySettings> settings;
  std::vector<ZTRect> updates;
  std::vector<ViewCursorUpdate> cursors;
};

inline uint32_t pixelOf(const ZTImage& image, int32_t x, int32_t y);
inline uint32_t RecordingCanvas::pixel(int32_t x, int32_t y) const { return pixelOf(*image, x, y); }

// A 32-bit tile of `w` x `h` in one colour with a differing first pixel.
inline std::shared_ptr<ZTImage> solidTile(int32_t w, int32_t h, uint32_t colour) {
  auto image = ztCodecImage(w, h, 32, nullptr);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(image->getScanLine(y))[x] = colour;
  reinterpret_cast<uint32_t*>(image->getScanLine(0))[0] = colour ^ 0x00FFFFFF;
  return image;
}

// The MPC (mode 1) coding of `image`, as the host puts it after column and row.
inline ZTMemBlock mpcTile(const std::shared_ptr<ZTImage>& image) {
  ZTImageCompressorMPC compressor;
  ZTMemBlock block;
  ZTMemWriter out(&block);
  if (compressor.compress(image, image->getWidth(), image->getHeight(), out).isError()) return {};
  return ZTMemBlock(block.data(), out.position());
}

inline uint32_t pixelOf(const ZTImage& image, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(image.getScanLine(y))[x];
}

// What a fresh MPC decoder makes of `bytes`: the tiles are lossy above 8 bits.
inline std::shared_ptr<ZTImage> referenceDecode(const ZTMemBlock& bytes, int32_t w, int32_t h) {
  auto image = ztCodecImage(w, h, 32, nullptr);
  ZTImageDecompressorMPC decoder;
  ZTMemReader reader(&bytes);
  if (decoder.decompress(reader, image).isError()) return nullptr;
  return image;
}

}  // namespace viewertest
