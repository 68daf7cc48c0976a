// ZTImageCompressorMPC and ZTImageDecompressorMPC: the MPC codec of compression modes 0 and 1.
// Each wraps a ZTCompressor24. The path is chosen by depth alone: 8-bit images are coded
// losslessly, every other depth takes the lossy path. The settings the lossy tile does not carry
// (quality, subsampling, byte order) must agree on both sides: they start from the same defaults
// and the viewer applies the compression-settings packet.
#pragma once

#include <memory>

#include "codecs/base/ZTImageCodec.h"
#include "codecs/mpc/ZTCompressor24.h"

class ZTImageCompressorMPC : public ZTImageCompressor {
 public:
  ZTImageCompressorMPC();

  // Persistent memory off first, always; then "usePersistentMemory" with "persistentMemorySize",
  // "byteOrderRGB", "useSubSampling" (capital S) and "compressionQuality". 2021 for no container.
  ZTResult updateConfiguration(const ZTContainer* configuration, bool& changed) override;
  ZTResult compressToBuffer(ZTImage* image, uint32_t width, uint32_t height,
                            const std::shared_ptr<ZTByteBuffer>& out) override;
  ZTResult compress(const std::shared_ptr<ZTImage>& image, uint32_t width, uint32_t height, ZTMemWriter& out) override;

  ZTResult calculateSyntheticColors(const std::shared_ptr<ZTImage>& image) override;
  ZTResult resetSyntheticColors() override { return engine_.resetSyntheticColors(); }

  ZTCompressor24& engine() { return engine_; }

 private:
  ZTCompressor24 engine_;
};

class ZTImageDecompressorMPC : public ZTImageDecompressor {
 public:
  ZTImageDecompressorMPC();

  // "byteOrderRGB", "useSubsampling" (small s) and "compressionQuality", each when present.
  ZTResult updateConfiguration(const ZTContainer* configuration, bool& changed) override;
  ZTResult decompressFromBuffer(ZTImage* image, const std::shared_ptr<ZTByteBuffer>& in) override;
  ZTResult decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) override;

  ZTCompressor24& engine() { return engine_; }

 private:
  ZTCompressor24 engine_;
};
