// Arbitrary bytes through every image decoder: the MPC lossless and lossy tiles, the SMPC image,
// the headerless JPEG scan and the zlib layer. The first bytes choose the tile size and decoder
// options; the rest is the stream, in an exactly sized block so that the address sanitizer sees
// any read past it. Every decoder must answer a code in bounded time and write only its tile,
// which sits between guard pixels that must stay untouched.
#include <fuzzer/FuzzedDataProvider.h>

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

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr uint32_t kPad = 8;  // guard bytes after each row and after the last

void check(bool condition) {
  if (!condition) __builtin_trap();
}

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
  void checkGuards() const {
    const auto stride = static_cast<uint32_t>(image->getStride());
    for (int32_t y = 0; y < image->getHeight(); ++y) {
      for (uint32_t i = rowBytes; i < stride; ++i) check(memory[static_cast<size_t>(y) * stride + i] == kGuard);
    }
    for (size_t i = memory.size() - kPad; i < memory.size(); ++i) check(memory[i] == kGuard);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const uint8_t which = input.ConsumeIntegral<uint8_t>() % 5;
  const uint32_t w = input.ConsumeIntegralInRange<uint32_t>(1, 100);
  const uint32_t h = input.ConsumeIntegralInRange<uint32_t>(1, 70);
  const bool flagA = input.ConsumeBool(), flagB = input.ConsumeBool();
  const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
  ZTMemBlock block(rest.data(), static_cast<uint32_t>(rest.size()));
  ZTMemReader in(&block);
  ZTContainer options;
  options.setBool(u"useSubsampling", flagA);
  options.setBool(u"useHeaders", flagB);
  bool changed = false;
  switch (which) {
    case 0: {
      GuardedImage target(w, h, 8);
      ZTImageDecompressorMPC mpc;
      mpc.decompress(in, target.image);
      target.checkGuards();
      break;
    }
    case 1: {
      GuardedImage target(w, h, 32);
      ZTImageDecompressorSMPC smpc;
      smpc.updateConfiguration(&options, changed);
      const ZTResult result = smpc.decompress(in, target.image);
      if (result.isError()) check(in.remaining() == 0);
      target.checkGuards();
      break;
    }
    case 2: {
      GuardedImage target(w, h, 32);
      ZTImageDecompressorJPEG jpeg(75);
      jpeg.updateConfiguration(&options, changed);
      jpeg.decompress(in, target.image);
      target.checkGuards();
      break;
    }
    case 3: {
      GuardedImage target(w, h, flagB ? 24 : 32);
      ZTImageDecompressorMPC mpc;
      mpc.updateConfiguration(&options, changed);
      mpc.decompress(in, target.image);
      target.checkGuards();
      break;
    }
    default: {
      ZTMemBlock out;
      ZTMemWriter writer(&out);
      ZTSMPCZLibDecompressor().process(in, writer, 1 << 20);
      check(out.size() <= (1u << 20) + 16384);
      break;
    }
  }
  return 0;
}
