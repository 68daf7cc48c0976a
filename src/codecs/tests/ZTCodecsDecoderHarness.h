// One input through the image decoders, as the decoders' fuzz target and the replay of its seed
// corpus run it: the MPC lossless and lossy tiles, the SMPC image, the headerless JPEG scan and
// the zlib layer. The stream sits in an exactly sized block, so that the address sanitizer sees
// any read past it; the tile sits between guard bytes that must stay untouched. Every decoder
// must answer a code in bounded time and write only its tile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "codecs/smpc/ZTImageDecompressorSMPC.h"
#include "codecs/smpc/ZTSMPCZLib.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace codecsharness {

// What the first bytes choose: the decoder (0 MPC 8-bit, 1 SMPC, 2 JPEG, 3 MPC lossy, 4 zlib),
// the tile size and two options ("useSubsampling"; "useHeaders", or a 24-bit MPC target).
struct DecoderCase {
  uint8_t which = 0;
  uint32_t width = 1, height = 1;
  bool flagA = false, flagB = false;
};

constexpr uint8_t kGuard = 0xA5;
constexpr uint32_t kPad = 8;  // guard bytes after each row and after the last

struct GuardedImage {
  std::vector<uint8_t> memory;
  std::shared_ptr<ZTImage> image;
  uint32_t rowBytes = 0;

  GuardedImage(uint32_t w, uint32_t h, uint32_t bits) {
    rowBytes = w * (bits / 8);
    const uint32_t stride = rowBytes + kPad;
    memory.assign(static_cast<size_t>(stride) * h + kPad, kGuard);
    auto rgb = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
    image = ZTImageView::make(static_cast<int32_t>(w), static_cast<int32_t>(h), static_cast<int32_t>(bits),
                              static_cast<int32_t>(stride), memory.data(), rgb);
  }
  bool guardsIntact() const {
    const auto stride = static_cast<uint32_t>(image->getStride());
    for (int32_t y = 0; y < image->getHeight(); ++y) {
      for (uint32_t i = rowBytes; i < stride; ++i) {
        if (memory[static_cast<size_t>(y) * stride + i] != kGuard) return false;
      }
    }
    for (size_t i = memory.size() - kPad; i < memory.size(); ++i) {
      if (memory[i] != kGuard) return false;
    }
    return true;
  }
};

struct Outcome {
  bool safe = true;     // false when the decoder broke a rule it can be checked against here
  bool decoded = false;  // the decoder answered success
};

inline Outcome runDecoderCase(const DecoderCase& c, const std::vector<uint8_t>& stream) {
  ZTMemBlock block(stream.data(), static_cast<uint32_t>(stream.size()));
  ZTMemReader in(&block);
  ZTContainer options;
  options.setBool(u"useSubsampling", c.flagA);
  options.setBool(u"useHeaders", c.flagB);
  bool changed = false;
  switch (c.which % 5) {
    case 0: {
      GuardedImage target(c.width, c.height, 8);
      ZTImageDecompressorMPC mpc;
      const bool decoded = !mpc.decompress(in, target.image).isError();
      return {target.guardsIntact(), decoded};
    }
    case 1: {
      GuardedImage target(c.width, c.height, 32);
      ZTImageDecompressorSMPC smpc;
      smpc.updateConfiguration(&options, changed);
      const ZTResult result = smpc.decompress(in, target.image);
      return {target.guardsIntact() && (!result.isError() || in.remaining() == 0), !result.isError()};
    }
    case 2: {
      GuardedImage target(c.width, c.height, 32);
      ZTImageDecompressorJPEG jpeg(75);
      jpeg.updateConfiguration(&options, changed);
      const bool decoded = !jpeg.decompress(in, target.image).isError();
      return {target.guardsIntact(), decoded};
    }
    case 3: {
      GuardedImage target(c.width, c.height, c.flagB ? 24 : 32);
      ZTImageDecompressorMPC mpc;
      mpc.updateConfiguration(&options, changed);
      const bool decoded = !mpc.decompress(in, target.image).isError();
      return {target.guardsIntact(), decoded};
    }
    default: {
      ZTMemBlock out;
      ZTMemWriter writer(&out);
      const bool decoded = !ZTSMPCZLibDecompressor().process(in, writer, 1 << 20).isError();
      return {out.size() <= (1u << 20) + 16384, decoded};
    }
  }
}

}  // namespace codecsharness
