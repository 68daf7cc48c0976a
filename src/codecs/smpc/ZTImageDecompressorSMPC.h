// ZTImageDecompressorSMPC: the decompressor of the SMPC compression mode. It owns the inflater and
// the JPEG decoder (quality 75) and the ZTSMPCDecompressor built on them; configuration goes to
// both the inner decompressor and the JPEG decoder. After a failed tile the reader is moved to
// the end of its window, so the rest of that input is dropped.
#pragma once

#include <memory>

#include "codecs/base/ZTImageCodec.h"
#include "codecs/smpc/ZTSMPCDecompressor.h"

class ZTImageDecompressorSMPC : public ZTImageDecompressor {
 public:
  ZTImageDecompressorSMPC();
  ~ZTImageDecompressorSMPC() override;

  ZTResult updateConfiguration(const ZTContainer* configuration, bool& changed) override;
  ZTResult decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) override;

 private:
  std::shared_ptr<ZTSMPCZLibDecompressor> inflater_;
  std::shared_ptr<ZTImageDecompressorJPEG> jpeg_;
  ZTSMPCDecompressor inner_;
};
