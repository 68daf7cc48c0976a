// The seed corpus of the decoders' fuzz target (fuzz/corpus/codecs_decoders_fuzz): one valid
// stream of each decoder and mode, made by the codecs' own encoders, with the trailer the fuzz
// target reads from the end (flag B, flag A, height - 1, width - 1, decoder). Running this test
// with TVQ_WRITE_CODECS_CORPUS set to a folder writes the seeds there; every run replays the
// committed corpus through the fuzz target's harness.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codecs/smpc/ZTImageCompressorSMPC.h"
#include "codecs/tests/ZTCodecsDecoderHarness.h"

namespace {

using codecsharness::DecoderCase;

std::shared_ptr<ZTImage> seedTile(uint32_t w, uint32_t h, int kind) {
  auto image = ztCodecImage(w, h, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t text = (x * 5 + y * 3) % 7 < 2 ? 0u : 0x00FFFFFFu;
      const uint32_t photo = (60 + x * 3) << 16 | (80 + y * 2) << 8 | ((x * y * 7) & 255);
      const uint32_t p = kind == 0 ? text : kind == 1 ? photo : x < w / 2 ? text : photo;
      std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
    }
  }
  return image;
}

std::vector<uint8_t> written(const ZTMemBlock& block, const ZTMemWriter& out) {
  return std::vector<uint8_t>(block.data(), block.data() + out.position());
}

std::vector<uint8_t> withTrailer(std::vector<uint8_t> stream, const DecoderCase& c) {
  const uint8_t trailer[5] = {static_cast<uint8_t>(c.flagB), static_cast<uint8_t>(c.flagA),
                              static_cast<uint8_t>(c.height - 1), static_cast<uint8_t>(c.width - 1), c.which};
  stream.insert(stream.end(), trailer, trailer + 5);
  return stream;
}

// What the fuzz target's data provider reads from a seed's last five bytes.
DecoderCase caseOf(const std::vector<uint8_t>& seed, std::vector<uint8_t>& stream) {
  const size_t n = seed.size();
  auto back = [&](size_t i) { return i < n ? seed[n - 1 - i] : uint8_t{0}; };
  DecoderCase c{static_cast<uint8_t>(back(0) % 5), 1u + back(1) % 100u, 1u + back(2) % 70u, (back(3) & 1) != 0,
                (back(4) & 1) != 0};
  stream.assign(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(n > 5 ? n - 5 : 0));
  return c;
}

std::map<std::string, std::vector<uint8_t>> makeSeeds() {
  std::map<std::string, std::vector<uint8_t>> seeds;
  ZTContainer options;
  bool changed = false;
  for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{13, 9}, {24, 16}}) {
    auto indexed = ztCodecImage(w, h, 8, nullptr);
    for (uint32_t i = 0; i < w * h; ++i) indexed->getBits()[(i / w) * indexed->getStride() + i % w] = (i * 7 / 5) & 255;
    ZTMemBlock block;
    ZTMemWriter out(&block);
    ZTImageCompressorMPC().compress(indexed, w, h, out);
    seeds["mpc8_" + std::to_string(w) + "x" + std::to_string(h)] = withTrailer(written(block, out), {0, w, h});
  }
  for (int kind = 0; kind < 3; ++kind) {
    ZTMemBlock block;
    ZTMemWriter out(&block);
    ZTImageCompressorSMPC().compress(seedTile(32, 20, kind), 32, 20, out);
    seeds["smpc_kind" + std::to_string(kind)] = withTrailer(written(block, out), {1, 32, 20});
  }
  for (bool headers : {false, true}) {
    options.setBool(u"useHeaders", headers);
    ZTImageCompressorJPEG jpeg(75);
    jpeg.updateConfiguration(&options, changed);
    ZTMemBlock block;
    ZTMemWriter out(&block);
    jpeg.compress(seedTile(24, 16, 1), 24, 16, out);
    seeds[headers ? "jpeg_headers" : "jpeg_headerless"] = withTrailer(written(block, out), {2, 24, 16, false, headers});
  }
  for (bool subsampling : {false, true}) {
    for (bool threeBytes : {false, true}) {
      ZTImageCompressorMPC mpc;
      mpc.engine().setUseSubsampling(subsampling);
      auto tile = seedTile(40, 24, 2);
      mpc.calculateSyntheticColors(tile);
      ZTMemBlock block;
      ZTMemWriter out(&block);
      mpc.compress(tile, 40, 24, out);
      seeds[std::string("mpc_lossy_") + (subsampling ? "420" : "444") + (threeBytes ? "_24bit" : "_32bit")] =
          withTrailer(written(block, out), {3, 40, 24, subsampling, threeBytes});
    }
  }
  std::vector<uint8_t> raw(3000);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i % 40 < 30 ? 0xFF : i);
  ZTMemBlock source(raw.data(), static_cast<uint32_t>(raw.size()));
  ZTMemReader in(&source);
  ZTMemBlock block;
  ZTMemWriter out(&block);
  ZTSMPCZLibCompressor().process(in, out);
  seeds["zlib_layer"] = withTrailer(written(block, out), {4, 1, 1});
  return seeds;
}

// Every seed is a stream its decoder takes whole, through the fuzz target's own reading.
TEST(ZTCodecsFuzzCorpusTest, SeedsDecodeThroughTheFuzzHarness) {
  const auto seeds = makeSeeds();
  EXPECT_EQ(seeds.size(), 12u);
  const char* folder = std::getenv("TVQ_WRITE_CODECS_CORPUS");
  for (const auto& [name, seed] : seeds) {
    std::vector<uint8_t> stream;
    const DecoderCase c = caseOf(seed, stream);
    const codecsharness::Outcome outcome = codecsharness::runDecoderCase(c, stream);
    EXPECT_TRUE(outcome.safe) << name;
    EXPECT_TRUE(outcome.decoded) << name;
    if (folder) std::ofstream(std::filesystem::path(folder) / name, std::ios::binary).write(
        reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
}

// The committed corpus holds every seed and replays safely; inputs the fuzzer found may join it.
TEST(ZTCodecsFuzzCorpusTest, CommittedCorpusReplaysSafely) {
  const std::filesystem::path corpus(TVQ_CODECS_CORPUS);
  for (const auto& [name, seed] : makeSeeds()) EXPECT_TRUE(std::filesystem::exists(corpus / name)) << name;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> seed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> stream;
    EXPECT_TRUE(codecsharness::runDecoderCase(caseOf(seed, stream), stream).safe) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 12);
}

}  // namespace
