// ZTImageCompressorSMPC: the compressor of the SMPC compression mode. It owns the deflater (level 6)
// and the JPEG compressor (quality 75) and forwards every tile to the ZTSMPCCompressor built on
// them. Its own configuration is kept but changes nothing in the tiles; its name stays "unknown"
// (the inner compressor answers "SMPC").
#pragma once

#include <memory>

#include "codecs/base/ZTImageCodec.h"
#include "codecs/smpc/ZTSMPCCompressor.h"

class ZTImageCompressorSMPC : public ZTImageCompressor {
 public:
  ZTImageCompressorSMPC();
  ~ZTImageCompressorSMPC() override;

  ZTResult compress(const std::shared_ptr<ZTImage>& image, uint32_t width, uint32_t height, ZTMemWriter& out) override;
  const ZTSMPCCompressor& inner() const { return inner_; }

 private:
  std::shared_ptr<ZTSMPCZLibCompressor> deflater_;
  std::shared_ptr<ZTImageCompressorJPEG> jpeg_;
  ZTSMPCCompressor inner_;
};
