// Arbitrary bytes through every image decoder (codecs/tests/ZTCodecsDecoderHarness.h). The last
// bytes choose the decoder, the tile size and the options, as libFuzzer's data provider takes
// them from the end; the rest is the stream. The seeds in corpus/codecs_decoders_fuzz are made
// by the codecs' tests (ZTCodecsFuzzCorpusTest), which replay them too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "codecs/tests/ZTCodecsDecoderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  codecsharness::DecoderCase c;
  c.which = input.ConsumeIntegral<uint8_t>() % 5;
  c.width = input.ConsumeIntegralInRange<uint32_t>(1, 100);
  c.height = input.ConsumeIntegralInRange<uint32_t>(1, 70);
  c.flagA = input.ConsumeBool();
  c.flagB = input.ConsumeBool();
  const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
  if (!codecsharness::runDecoderCase(c, rest).safe) __builtin_trap();
  return 0;
}
