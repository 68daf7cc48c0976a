// The image codecs on screen content: a seeded 1920 x 1080 frame of each kind (text, user
// interface, photograph, gradients drawn pixel by pixel; text, a user interface and a scrolled
// page rendered with Cairo and Pango, see ScreenCorpus.h) cut into 96 x 64 tiles as the capture
// thread cuts it. Per mode, encode and decode of all tiles, against libjpeg-turbo at quality 75
// with 4:2:0 sampling, zlib at levels 1 and 6 and zstd at levels 1 and 3 on the raw tile bytes,
// and a palette coder with zlib at levels 1 and 6 (BaselineCoders.h), on the same pixels in the
// same run; the tile hash against memcpy of the same rows. Throughput counts the 32-bit source pixels (4 bytes each); "bytes" is the coded
// size of the whole frame. After the runs the program prints the fastest repetitions and the
// ratios ours / baseline. The lossy MPC mode finds the frame's synthetic colours once before
// its runs, as the capture thread does once per frame.
#include <benchmark/benchmark.h>

#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BaselineCoders.h"
#include "FastestRuns.h"
#include "ScreenCorpus.h"
#include "codecs/base/ZTCodecImage.h"
#include "codecs/hash/BrindleCrc.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "codecs/smpc/ZTImageCompressorSMPC.h"
#include "codecs/smpc/ZTImageDecompressorSMPC.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

// Each benchmark takes a kind number as its argument, fetches that kind's cached frame and runs
// one coder over its tiles, preparing coded input and decode targets before the timed loop.
// finish() turns the pixel count into throughput and records the coded size. Digests and
// exact-pixel shares are worked out after the timing, the digests going into global arrays.
// Registration happens during static initialization, so main only has to run the benchmarks with a
// RatioReporter, which collects times and counters and prints the ratios for each kind.
constexpr uint32_t kW = 1920, kH = 1080, kTileW = 96, kTileH = 64;
// Used as a loop count at registration, not through the library's Repetitions(), so that other
// benchmarks can run between two repetitions of one.
constexpr int kRepetitions = 3;
// The position is the kind number: 0 to 3 select the cases of pixelOf, and from kFirstRendered on
// the kind less 4 goes to screencorpus::render, so "pango" is render(0). A new kind needs
// kKindCount raised too, as it sizes the frame cache and the digest arrays.
const char* const kKinds[] = {"text", "ui", "photo", "gradient", "pango", "cairo-ui", "scrolled"};
constexpr int kKindCount = 7;
// The first kinds are drawn pixel by pixel; from here on they are rendered.
constexpr int kFirstRendered = 4;

// Each channel keeps its low eight bits, so a value over 255 wraps and does not spill into its
// neighbour: 260 becomes 4.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r & 255) << 16 | (g & 255) << 8 | (b & 255); }

// The generator is drawn from only for the photograph, once per pixel, so that picture depends on
// the order in which frame() visits the pixels, tile by tile.
uint32_t pixelOf(int kind, uint32_t x, uint32_t y, std::mt19937& random) {
  switch (kind) {
    case 0: {  // black text lines on white
      // Ink falls on rows 4 to 13 of every 18, with a denser stroke on row 9. Of every 900 columns
      // the last 300 stay white, so some tiles are blank or nearly so.
      const bool ink = (y % 18 > 3 && y % 18 < 14) && ((x * 7 + y * 3) % 11 < 2 || (y % 18 == 9 && x % 9 < 4));
      return ink && (x / 300) % 3 != 2 ? 0 : rgb(255, 255, 255);
    }
    case 1: {  // windows, title bars, buttons, a little text
      // The order of the tests matters: rows 0 to 23 of each 270 are the title bar and return
      // here, so the next test draws only rows 24 and 25 as a border, besides the two columns at
      // each multiple of 480.
      if (y % 270 < 24) return rgb(40, 80, 160);
      if ((x % 480) < 2 || (y % 270) < 26) return rgb(120, 120, 120);
      if ((x % 160) > 20 && (x % 160) < 120 && (y % 90) > 30 && (y % 90) < 54) return (x + y) % 13 < 2 ? 0 : rgb(225, 225, 225);
      return rgb(245, 245, 240);
    }
    case 2: {  // a photograph: texture and noise
      // One noise value from 0 to 23 is added to all three channels, so it changes the brightness
      // and leaves the differences between channels alone. The largest sum is 202, so nothing
      // wraps.
      const uint32_t n = random() % 24;
      return rgb(90 + (x * 37 / 100 + y / 3) % 90 + n, 70 + (x / 5 + y * 29 / 100) % 110 + n, 60 + (x / 7) % 80 + n);
    }
    default:  // smooth gradients
      // Multiplying before dividing keeps the steps fine: x = 960 gives 960 * 255 / 1920 = 127,
      // and the last column gives 254.
      return rgb(x * 255 / kW, y * 255 / kH, (x + y) * 255 / (kW + kH));
  }
}

// The same pixels twice: 32 bits for most coders, and 8-bit indices for the MPC mode that
// encodeAll selects with its indexed flag.
struct Tile {
  std::shared_ptr<ZTImage> image;
  std::shared_ptr<ZTImage> indexed;
};

// The pixel count is the sum of the tile areas, 2,073,600 for a full frame, and is the divisor of
// the exact shares as well as the base of the throughput.
struct Frame {
  std::vector<Tile> tiles;
  uint64_t pixels = 0;
};

// An empty tile list marks a kind not built yet. The frames are static, so the returned reference
// stays valid for the whole program, and callers fetch it before their timed loop so that building
// it is never measured.
const Frame& frame(int kind) {
  static Frame frames[kKindCount];
  Frame& f = frames[kind];
  if (!f.tiles.empty()) return f;
  // A fixed seed per kind gives the same pixels in each run of the program, without which the
  // digests of two runs could not be compared.
  std::mt19937 random(1234 + kind);
  const std::vector<uint32_t> rendered = kind >= kFirstRendered ? screencorpus::render(kind - kFirstRendered) : std::vector<uint32_t>{};
  auto info = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
  for (uint32_t ty = 0; ty < kH; ty += kTileH) {
    for (uint32_t tx = 0; tx < kW; tx += kTileW) {
      // 1080 is 16 * 64 + 56, so the bottom row of tiles is 56 high. The width divides evenly into
      // 20 tiles, which makes 17 rows and 340 tiles; a screen width that is not a multiple of 96
      // would need the same treatment for columns.
      const uint32_t h = std::min(kTileH, kH - ty);
      Tile t{ztCodecImage(kTileW, h, 32, info), ztCodecImage(kTileW, h, 8, nullptr)};
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < kTileW; ++x) {
          const uint32_t p = kind >= kFirstRendered ? rendered[static_cast<size_t>(ty + y) * kW + tx + x]
                                                    : pixelOf(kind, tx + x, ty + y, random);
          // Copying the bytes stores the pixel without casting the row pointer to a 32-bit type.
          std::memcpy(t.image->getScanLine(y) + x * 4, &p, 4);
          // The 8-bit tile of mode 0: a 3-3-2 palette index.
          t.indexed->getScanLine(y)[x] =
              static_cast<uint8_t>(((p >> 21) & 7) << 5 | ((p >> 13) & 7) << 2 | ((p >> 6) & 3));
        }
      }
      f.pixels += static_cast<uint64_t>(kTileW) * h;
      f.tiles.push_back(std::move(t));
    }
  }
  return f;
}

// Has to follow the timed loop, when iterations() holds the full count. One iteration stands for
// 2,073,600 * 4 = 8,294,400 source bytes, whatever the coder's own pixel size, while the coded
// size is that of one frame and is not multiplied.
void finish(benchmark::State& state, const Frame& f, uint64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.pixels * 4));
  state.counters["bytes"] = static_cast<double>(bytes);
}

// ---- SMPC and MPC lossless

// A digest of the lossy mode's coded bytes and decoded pixels per kind, and of the 8-bit mode's
// coded bytes, printed after the runs: a faster coder must leave them as they were. The same for
// SMPC's coded bytes and decoded pixels.
uint64_t lossyDigest[kKindCount][3];
// First index the kind, second 0 for coded bytes and 1 for decoded pixels. A slot stays zero if
// its benchmark did not run.
uint64_t smpcDigest[kKindCount][2];

// Each byte is mixed in by exclusive or and then a multiplication modulo 2^64, so the order of the
// bytes counts. Callers pass the result back in as h to chain tiles or rows; where one piece ends
// and the next begins leaves no trace in the result.
uint64_t digest(uint64_t h, const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  return h;
}

// The compressor belongs to the caller, so state set up in it beforehand, such as the synthetic
// colours, serves all the tiles. The total is reset at the start, so calling this in a loop leaves
// the size of one frame. Creating the blocks and copying the bytes out are part of any encode time
// measured around this call.
template <class Compressor>
std::vector<std::vector<uint8_t>> encodeAll(Compressor& c, const Frame& f, bool indexed, uint64_t& total) {
  std::vector<std::vector<uint8_t>> out;
  total = 0;
  for (const Tile& t : f.tiles) {
    ZTMemBlock block;
    ZTMemWriter w(&block);
    const auto& image = indexed ? t.indexed : t.image;
    c.compress(image, image->getWidth(), image->getHeight(), w);
    // The writer's position after compress is the coded length, so just that much of the block is
    // kept.
    out.emplace_back(block.data(), block.data() + w.position());
    total += w.position();
  }
  return out;
}

// One compressor serves all iterations, so constructing it is not timed.
template <class Compressor>
void encodeBench(benchmark::State& state, bool indexed) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  Compressor c;
  uint64_t total = 0;
  for (auto _ : state) benchmark::DoNotOptimize(encodeAll(c, f, indexed, total));
  finish(state, f, total);
}

// The tiles are encoded once before the timing, and each has its own target image. If decoded is
// given, it receives a digest of the final pixels; null skips that work.
template <class Compressor, class Decompressor>
void decodeBench(benchmark::State& state, bool indexed, uint64_t* decoded = nullptr) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  Compressor c;
  uint64_t total = 0;
  const auto coded = encodeAll(c, f, indexed, total);
  Decompressor d;
  auto info = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
  std::vector<std::shared_ptr<ZTImage>> targets;
  for (const Tile& t : f.tiles) targets.push_back(ztCodecImage(kTileW, t.image->getHeight(), indexed ? 8 : 32, info));
  std::vector<ZTMemBlock> blocks;
  for (const auto& bytes : coded) blocks.emplace_back(bytes.data(), static_cast<uint32_t>(bytes.size()));
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      // A new reader for each pass starts again at the beginning of the tile's bytes.
      ZTMemReader r(&blocks[i]);
      if (d.decompress(r, targets[i]).isError()) state.SkipWithError("decode failed");
    }
  }
  finish(state, f, total);
  if (!decoded) return;
  uint64_t h = 0xcbf29ce484222325ull;
  // Goes row by row over width times pixel size, so bytes between the end of a row and the next
  // one cannot affect the digest.
  for (const auto& t : targets)
    for (int32_t y = 0; y < t->getHeight(); ++y) h = digest(h, t->getScanLine(y), t->getWidth() * (indexed ? 1 : 4));
  *decoded = h;
}

// The lossy MPC mode: the frame's synthetic colours are found once, as the capture thread does.
void prepareLossy(ZTImageCompressorMPC& c, const Frame& f) {
  // The reset has to come before the tiles are examined, so that nothing from an earlier call is
  // carried over, and both steps have to come before encodeAll.
  c.resetSyntheticColors();
  for (const Tile& t : f.tiles) c.calculateSyntheticColors(t.image);
}

void BM_MpcLossyEncode(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  ZTImageCompressorMPC c;
  // Outside the loop, so this benchmark times the tile coding alone; BM_MpcLossyFrame includes the
  // pass.
  prepareLossy(c, f);
  uint64_t total = 0;
  for (auto _ : state) benchmark::DoNotOptimize(encodeAll(c, f, false, total));
  finish(state, f, total);
  uint64_t h = 0xcbf29ce484222325ull;
  // A further encode after the timed loop, made only for the digest, so that hashing does not slow
  // the measured passes.
  for (const auto& bytes : encodeAll(c, f, false, total)) h = digest(h, bytes.data(), bytes.size());
  lossyDigest[state.range(0)][0] = h;
}

// The lossy mode per frame as the capture thread runs it: the synthetic colours, then the tiles.
void BM_MpcLossyFrame(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  ZTImageCompressorMPC c;
  uint64_t total = 0;
  for (auto _ : state) {
    // The same compressor goes through all iterations, and the reset inside prepareLossy lets each
    // one begin as the first did.
    prepareLossy(c, f);
    benchmark::DoNotOptimize(encodeAll(c, f, false, total));
  }
  finish(state, f, total);
}

void BM_MpcLossyDecode(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  ZTImageCompressorMPC c;
  // This preparation is why decodeBench is not used here: it encodes with a compressor fresh from
  // its constructor.
  prepareLossy(c, f);
  uint64_t total = 0;
  const auto coded = encodeAll(c, f, false, total);
  ZTImageDecompressorMPC d;
  auto info = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
  std::vector<std::shared_ptr<ZTImage>> targets;
  for (const Tile& t : f.tiles) targets.push_back(ztCodecImage(kTileW, t.image->getHeight(), 32, info));
  std::vector<ZTMemBlock> blocks;
  for (const auto& bytes : coded) blocks.emplace_back(bytes.data(), static_cast<uint32_t>(bytes.size()));
  for (auto _ : state) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      ZTMemReader r(&blocks[i]);
      if (d.decompress(r, targets[i]).isError()) state.SkipWithError("decode failed");
    }
  }
  finish(state, f, total);
  uint64_t h = 0xcbf29ce484222325ull, exact = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    const auto& t = targets[i];
    for (int32_t y = 0; y < t->getHeight(); ++y) {
      h = digest(h, t->getScanLine(y), t->getWidth() * 4);
      const auto* got = reinterpret_cast<const uint32_t*>(t->getScanLine(y));
      const auto* was = reinterpret_cast<const uint32_t*>(f.tiles[i].image->getScanLine(y));
      // Each comparison adds 0 or 1. The top byte is masked off because the colour masks of the
      // images do not cover it, so a difference there is no change of colour.
      for (int32_t x = 0; x < t->getWidth(); ++x) exact += (got[x] & 0xffffff) == (was[x] & 0xffffff);
    }
  }
  lossyDigest[state.range(0)][1] = h;
  // A share from 0 to 1: 1,036,800 matching pixels out of 2,073,600 give 0.5, which the summary
  // prints as 50.0%.
  state.counters["exact"] = static_cast<double>(exact) / static_cast<double>(f.pixels);
}

void BM_SmpcEncode(benchmark::State& s) {
  encodeBench<ZTImageCompressorSMPC>(s, false);
  // The digest comes from a second compressor after the timed runs, starting from a fresh state,
  // so it does not depend on how many iterations the library chose.
  ZTImageCompressorSMPC c;
  uint64_t total = 0, h = 0xcbf29ce484222325ull;
  for (const auto& bytes : encodeAll(c, frame(static_cast<int>(s.range(0))), false, total)) h = digest(h, bytes.data(), bytes.size());
  smpcDigest[s.range(0)][0] = h;
}
void BM_SmpcDecode(benchmark::State& s) {
  // Hands over the address of this kind's slot, which decodeBench fills after its loop.
  decodeBench<ZTImageCompressorSMPC, ZTImageDecompressorSMPC>(s, false, &smpcDigest[s.range(0)][1]);
}
void BM_MpcLosslessEncode(benchmark::State& s) {
  encodeBench<ZTImageCompressorMPC>(s, true);
  ZTImageCompressorMPC c;
  uint64_t total = 0, h = 0xcbf29ce484222325ull;
  for (const auto& bytes : encodeAll(c, frame(static_cast<int>(s.range(0))), true, total)) h = digest(h, bytes.data(), bytes.size());
  // The third slot of the lossy array holds the 8-bit mode's coded bytes; its decoded pixels get
  // no digest.
  lossyDigest[s.range(0)][2] = h;
}
void BM_MpcLosslessDecode(benchmark::State& s) { decodeBench<ZTImageCompressorMPC, ZTImageDecompressorMPC>(s, true); }

// ---- what an SMPC decode cannot avoid: the inflate of each tile's indices and the JPEG layer's
// decode (its strip, or the whole tile), timed alone on SMPC's own streams of the frame

struct SmpcParts {
  std::vector<uint8_t> zlib;                // the synthetic layer's stream, empty if none
  uint32_t inflated = 0;                    // what it inflates to
  std::shared_ptr<ZTMemBlock> stream;       // the whole coded tile
  uint32_t jpegAt = 0;                      // where its JPEG layer starts, 0 if none
  uint32_t jpegW = 0, jpegH = 0;            // the image the JPEG layer decodes into
};

// The parts of one coded tile, read as the decoder reads them.
SmpcParts smpcPartsOf(const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h) {
  SmpcParts p;
  p.stream = std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZTMemReader in(p.stream.get());
  uint8_t header = 0, count = 0, colour[3];
  in.readUInt8(header);
  // The type is the top three bits of the header, so 0x60 is type 3. The coded area is padded to
  // multiples of 16 in both directions: a 96 x 56 tile is coded as 96 x 64.
  const uint32_t type = header >> 5, pw = (w + 15) / 16 * 16, ph = (h + 15) / 16 * 16;
  if (type == 0 || type == 3) in.readBytes(colour, 3);
  // In types 1 and 4 the JPEG layer follows the header directly and covers the whole padded tile.
  // Its offset is at least 1, since the header has been read, which leaves 0 free to mean no JPEG
  // layer.
  if (type == 1 || type == 4) {
    p.jpegAt = in.position();
    p.jpegW = pw;
    p.jpegH = ph;
  }
  // Only types 2 and 3 carry an index stream; for the rest zlib stays empty, and the inflate step
  // is passed over.
  if (type != 2 && type != 3) return p;
  in.readUInt8(count);
  // The colour count is stored less one: a byte of 5 means six colours, so 18 bytes are skipped.
  in.skip(3 * (count + 1u));
  uint16_t length = 0;
  in.readUInt16(length);
  // The 16-bit length gives the extent of the compressed indices; they are copied out so that they
  // can be inflated without the rest of the tile.
  p.zlib.assign(bytes.data() + in.position(), bytes.data() + in.position() + length);
  in.skip(length);
  // The stored count is also the highest index, so the limits are on index values: 1 fits in one
  // bit, 3 in two, 15 in four, and anything higher takes a full byte.
  const uint32_t bits = count < 2 ? 1 : count < 4 ? 2 : count < 16 ? 4 : 8;
  // Each row takes its packed indices and one byte more. At 96 x 64 with 4 bits that is 64 * (48 +
  // 1) = 3136 bytes, which the inflate loop checks against.
  p.inflated = ph * (pw * bits / 8 + 1);
  if (type == 3) {
    uint8_t squares = 0;
    in.readUInt8(squares);
    // One bit for each 16 x 16 square, rounded up to whole bytes: 96 x 64 has 6 * 4 = 24 squares
    // and so 3 bytes.
    in.skip((pw / 16 * (ph / 16) + 7) / 8);
    p.jpegAt = in.position();
    // The marked squares lie side by side in a strip 16 pixels high. Their count is also stored
    // less one, so a byte of 4 gives a strip 80 pixels wide, and the widest possible is 16 * 256 =
    // 4096.
    p.jpegW = 16 * (squares + 1u);
    p.jpegH = 16;
  }
  return p;
}

// parts: 1 the inflate, 2 the JPEG layer, 3 both.
void smpcBoundBench(benchmark::State& state, int parts) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  ZTImageCompressorSMPC c;
  uint64_t total = 0;
  std::vector<SmpcParts> tiles;
  size_t i = 0;
  for (const auto& bytes : encodeAll(c, f, false, total)) {
    // encodeAll keeps the order of the tiles, so the running index pairs each coded tile with its
    // height, which the coded bytes do not give.
    tiles.push_back(smpcPartsOf(bytes, kTileW, static_cast<uint32_t>(f.tiles[i++].image->getHeight())));
  }
  z_stream z{};
  // One inflate state for all tiles, reset before each, so its setup stays out of the timing.
  inflateInit(&z);
  // Room for the largest index stream of a tile: 8 bits per pixel and one extra byte per row, 64 *
  // (96 + 1) = 6208 bytes.
  std::vector<uint8_t> indices(kTileW * kTileH + kTileH);
  ZTImageDecompressorJPEG jpeg(75);
  auto info = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
  // One target as the decoder has it, its rows 4 bytes past a 16-byte boundary.
  std::vector<uint8_t> pixels(16 * 16 * 256 * 4 + kTileW * kTileH * 4 + 32);
  // Moves the start forward to the next address that is 4 past a multiple of 16: a remainder of 0
  // adds 4, a remainder of 8 adds 12. The shift is at most 15 bytes, which the 32 spare bytes of
  // the buffer cover.
  const auto misalignment = reinterpret_cast<uintptr_t>(pixels.data()) % 16;
  uint8_t* base = pixels.data() + (misalignment <= 4 ? 4 - misalignment : 20 - misalignment);
  std::vector<std::shared_ptr<ZTImage>> targets;
  for (const SmpcParts& t : tiles) {
    // The views share one buffer, so each decode overwrites the last; that is fine because the
    // pixels are not looked at afterwards. Tiles without a JPEG layer get a null entry to keep the
    // indices in step.
    targets.push_back(t.jpegAt ? ZTImageView::make(t.jpegW, t.jpegH, 32, t.jpegW * 4, base, info) : nullptr);
  }
  for (auto _ : state) {
    for (size_t k = 0; k < tiles.size(); ++k) {
      const SmpcParts& t = tiles[k];
      // The parts value is a pair of bits, so 3 runs both steps on a tile, one after the other.
      if ((parts & 1) && !t.zlib.empty()) {
        inflateReset(&z);
        // The cast is there because zlib declares its input pointer without const; inflate only
        // reads through it.
        z.next_in = const_cast<uint8_t*>(t.zlib.data());
        z.avail_in = static_cast<uInt>(t.zlib.size());
        z.next_out = indices.data();
        z.avail_out = static_cast<uInt>(indices.size());
        // With Z_FINISH the stream has to end in this single call, so the output buffer must hold
        // all of it. Comparing the size as well catches a wrong reading of the tile's layout in
        // smpcPartsOf.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != t.inflated) state.SkipWithError("inflate failed");
      }
      if ((parts & 2) && t.jpegAt) {
        // The reader starts at the JPEG layer and runs to the end of the coded tile.
        ZTMemReader r(t.stream.get(), t.jpegAt, t.stream->size());
        if (jpeg.decompressInPlace(r, targets[k]).isError()) state.SkipWithError("JPEG layer failed");
      }
    }
  }
  inflateEnd(&z);
  // The size reported is that of the complete SMPC tiles, not of the parts that were timed.
  finish(state, f, total);
}

void BM_SmpcBound(benchmark::State& s) { smpcBoundBench(s, 3); }
void BM_SmpcBoundInflate(benchmark::State& s) { smpcBoundBench(s, 1); }
void BM_SmpcBoundJpeg(benchmark::State& s) { smpcBoundBench(s, 2); }

// ---- libjpeg-turbo q75 4:2:0, full JFIF per tile

using baseline::turboEncode;

void BM_TurboEncode(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  uint64_t total = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the total is the size of one frame and not of the whole run.
    total = 0;
    for (const Tile& t : f.tiles) total += turboEncode(*t.image).size();
  }
  finish(state, f, total);
}

void BM_TurboDecode(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  std::vector<std::vector<uint8_t>> coded;
  uint64_t total = 0;
  // emplace_back returns the stored vector, so its size can be added in the same statement.
  for (const Tile& t : f.tiles) total += coded.emplace_back(turboEncode(*t.image)).size();
  // A target per tile, as the lossy decode has: one shared target stays in the cache, which the
  // tiles of a frame do not.
  auto info = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
  std::vector<std::shared_ptr<ZTImage>> targets;
  for (const Tile& t : f.tiles) targets.push_back(ztCodecImage(kTileW, t.image->getHeight(), 32, info));
  for (auto _ : state) {
    for (size_t i = 0; i < coded.size(); ++i) baseline::turboDecode(coded[i].data(), coded[i].size(), *targets[i]);
  }
  finish(state, f, total);
}

// ---- zlib on the raw tile bytes

void zlibBench(benchmark::State& state, int level, bool decode) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  std::vector<std::vector<uint8_t>> coded;
  uint64_t total = 0;
  for (const Tile& t : f.tiles) {
    // compress2 needs the buffer's capacity in size and replaces it with the coded length, to
    // which the vector is then cut. This first pass runs for the encode benchmarks too, as it
    // supplies their coded size.
    uLongf size = compressBound(t.image->getStride() * t.image->getHeight());
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, t.image->getBits(), t.image->getStride() * t.image->getHeight(), level);
    out.resize(size);
    total += size;
    coded.push_back(std::move(out));
  }
  // Large enough for either direction: the worst case of compressing 96 * 64 * 4 = 24,576 bytes,
  // which is more than the raw tile itself.
  std::vector<uint8_t> scratch(compressBound(kTileW * kTileH * 4));
  for (auto _ : state) {
    for (size_t i = 0; i < coded.size(); ++i) {
      const Tile& t = f.tiles[i];
      // Set again for each tile, because both calls overwrite it with the length they produced;
      // otherwise the next tile would be offered a buffer of the last one's size.
      uLongf size = scratch.size();
      if (decode) {
        uncompress(scratch.data(), &size, coded[i].data(), coded[i].size());
      } else {
        compress2(scratch.data(), &size, t.image->getBits(), t.image->getStride() * t.image->getHeight(), level);
      }
    }
  }
  finish(state, f, total);
}

void BM_Zlib1Encode(benchmark::State& s) { zlibBench(s, 1, false); }
void BM_Zlib6Encode(benchmark::State& s) { zlibBench(s, 6, false); }
void BM_Zlib1Decode(benchmark::State& s) { zlibBench(s, 1, true); }
void BM_Zlib6Decode(benchmark::State& s) { zlibBench(s, 6, true); }

// ---- zstd on the raw tile bytes

void zstdBench(benchmark::State& state, int level, bool decode) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  // Both contexts are created once and reused for all tiles, so the timing does not include
  // allocating them.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  std::vector<std::vector<uint8_t>> coded;
  uint64_t total = 0;
  const size_t bound = ZSTD_compressBound(kTileW * kTileH * 4);
  for (const Tile& t : f.tiles) {
    std::vector<uint8_t> out(bound);
    // The vector starts at the worst-case size and shrinks to the number of bytes written.
    out.resize(ZSTD_compressCCtx(cctx, out.data(), out.size(), t.image->getBits(), t.image->getStride() * t.image->getHeight(), level));
    total += out.size();
    coded.push_back(std::move(out));
  }
  std::vector<uint8_t> scratch(bound);
  for (auto _ : state) {
    for (size_t i = 0; i < coded.size(); ++i) {
      const Tile& t = f.tiles[i];
      if (decode)
        benchmark::DoNotOptimize(ZSTD_decompressDCtx(dctx, scratch.data(), scratch.size(), coded[i].data(), coded[i].size()));
      else
        benchmark::DoNotOptimize(ZSTD_compressCCtx(cctx, scratch.data(), scratch.size(), t.image->getBits(),
                                                   t.image->getStride() * t.image->getHeight(), level));
    }
  }
  ZSTD_freeCCtx(cctx);
  ZSTD_freeDCtx(dctx);
  finish(state, f, total);
}

void BM_Zstd1Encode(benchmark::State& s) { zstdBench(s, 1, false); }
void BM_Zstd3Encode(benchmark::State& s) { zstdBench(s, 3, false); }
void BM_Zstd1Decode(benchmark::State& s) { zstdBench(s, 1, true); }
void BM_Zstd3Decode(benchmark::State& s) { zstdBench(s, 3, true); }

// ---- a palette coder with zlib (the JPEG layer for tiles of more than 256 colours)

void paletteBench(benchmark::State& state, int level, bool decode) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  // A single coder at the chosen level serves the preparation and the timed loop, in both
  // directions.
  baseline::PaletteZlib coder(level);
  std::vector<std::vector<uint8_t>> coded;
  uint64_t total = 0, exact = 0;
  auto info = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
  std::vector<std::shared_ptr<ZTImage>> targets;
  for (const Tile& t : f.tiles) {
    // Encoding here gives the decoder its input and both directions their coded size.
    total += coded.emplace_back(coder.encode(*t.image)).size();
    targets.push_back(ztCodecImage(kTileW, t.image->getHeight(), 32, info));
  }
  for (auto _ : state) {
    for (size_t i = 0; i < f.tiles.size(); ++i) {
      if (!decode) benchmark::DoNotOptimize(coder.encode(*f.tiles[i].image));
      else if (!coder.decode(coded[i], *targets[i])) state.SkipWithError("decode failed");
    }
  }
  // Only a decode run has filled the targets. The comparison is needed because tiles with more
  // than 256 colours go through JPEG and may not come back exactly.
  if (decode) {
    for (size_t i = 0; i < targets.size(); ++i)
      for (int32_t y = 0; y < targets[i]->getHeight(); ++y) {
        const auto* got = reinterpret_cast<const uint32_t*>(targets[i]->getScanLine(y));
        const auto* was = reinterpret_cast<const uint32_t*>(f.tiles[i].image->getScanLine(y));
        for (uint32_t x = 0; x < kTileW; ++x) exact += (got[x] & 0xffffff) == (was[x] & 0xffffff);
      }
    state.counters["exact"] = static_cast<double>(exact) / static_cast<double>(f.pixels);
  }
  finish(state, f, total);
}

void BM_Palette1Encode(benchmark::State& s) { paletteBench(s, 1, false); }
void BM_Palette6Encode(benchmark::State& s) { paletteBench(s, 6, false); }
void BM_Palette1Decode(benchmark::State& s) { paletteBench(s, 1, true); }
void BM_Palette6Decode(benchmark::State& s) { paletteBench(s, 6, true); }

// ---- tile hash against memcpy

void BM_TileHash(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const Tile& t : f.tiles) {
      uint32_t out[2];
      // The rectangle is in the tile's own coordinates and covers the whole of it, 56 rows high at
      // the bottom of the frame.
      BrindleCrc::tileHash(*t.image, {0, 0, static_cast<int32_t>(kTileW), t.image->getHeight()}, out);
      benchmark::DoNotOptimize(out);
    }
  }
  // Neither this nor the copy below produces coded data, hence a size of 0.
  finish(state, f, 0);
}

void BM_Memcpy(benchmark::State& state) {
  const Frame& f = frame(static_cast<int>(state.range(0)));
  std::vector<uint8_t> to(kTileW * kTileH * 4);
  for (auto _ : state) {
    for (const Tile& t : f.tiles) {
      for (int32_t y = 0; y < t.image->getHeight(); ++y) {
        // Copies row by row into one tile-sized buffer that is used again for each tile, so the
        // destination soon sits in the cache and the cost is mainly that of reading the source.
        std::memcpy(to.data() + y * kTileW * 4, t.image->getScanLine(y), kTileW * 4);
      }
      // Makes the compiler treat memory as observed at this point, so that it does not drop copies
      // whose result is never used.
      benchmark::ClobberMemory();
    }
  }
  finish(state, f, 0);
}

// Each repetition of a mode on a kind runs next to the same repetition of its baselines, not
// after all of its own: the host's load moves in phases of a minute or so, and ratios of fastest
// repetitions taken that far apart measured the phase.
const bool kRegistered = [] {
  struct Case {
    const char* name;
    void (*run)(benchmark::State&);
  };
  // The order here is the order of running within a repetition, so a mode and the baseline it is
  // divided by should stay close together in the list.
  const Case cases[] = {{"BM_MpcLossyEncode", BM_MpcLossyEncode},       {"BM_TurboEncode", BM_TurboEncode},
                        {"BM_MpcLossyDecode", BM_MpcLossyDecode},       {"BM_TurboDecode", BM_TurboDecode},
                        {"BM_SmpcEncode", BM_SmpcEncode},               {"BM_SmpcDecode", BM_SmpcDecode},
                        {"BM_MpcLosslessEncode", BM_MpcLosslessEncode}, {"BM_MpcLosslessDecode", BM_MpcLosslessDecode},
                        {"BM_Zlib1Encode", BM_Zlib1Encode},             {"BM_Zlib6Encode", BM_Zlib6Encode},
                        {"BM_Zlib1Decode", BM_Zlib1Decode},             {"BM_Zlib6Decode", BM_Zlib6Decode},
                        {"BM_TileHash", BM_TileHash},                   {"BM_Memcpy", BM_Memcpy},
                        {"BM_MpcLossyFrame", BM_MpcLossyFrame},
                        {"BM_Palette1Encode", BM_Palette1Encode},       {"BM_Palette6Encode", BM_Palette6Encode},
                        {"BM_Palette1Decode", BM_Palette1Decode},       {"BM_Palette6Decode", BM_Palette6Decode},
                        {"BM_Zstd1Encode", BM_Zstd1Encode},             {"BM_Zstd3Encode", BM_Zstd3Encode},
                        {"BM_Zstd1Decode", BM_Zstd1Decode},             {"BM_Zstd3Decode", BM_Zstd3Decode},
                        {"BM_SmpcBound", BM_SmpcBound},                 {"BM_SmpcBoundInflate", BM_SmpcBoundInflate},
                        {"BM_SmpcBoundJpeg", BM_SmpcBoundJpeg}};
  // The repetition is the outermost loop, then the kind, then the case, which gives 3 * 7 * 26 =
  // 546 registrations. A case is registered three times under the same name and argument, so its
  // results share one key in the reporter.
  for (int i = 0; i < kRepetitions; ++i) {
    for (int kind = 0; kind < kKindCount; ++kind) {
      for (const Case& c : cases) benchmark::RegisterBenchmark(c.name, c.run)->Arg(kind)->Unit(benchmark::kMillisecond);
    }
  }
  // The value itself has no use; the constant exists so that its initializer runs before main.
  return true;
}();

class RatioReporter : public FastestRunsReporter {
 public:
  // Processor time is used here, so that time spent waiting for a core does not count against a
  // coder.
  RatioReporter() : FastestRunsReporter(Time::Cpu) {}

  // Keeps each benchmark's counters (the same in every repetition).
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keys look like "BM_SmpcEncode/4:bytes". Failed runs and aggregates such as means are passed
    // over, so that no counter comes from them.
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        for (const auto& [name, counter] : r.counters)
          counters_[r.run_name.function_name + "/" + r.run_name.args + ":" + name] = counter.value;
    // The base class has to see the runs as well, since fastest() in the summary draws on what it
    // collects.
    FastestRunsReporter::ReportRuns(runs);
  }

  void printSummary() const {
    // 1920 * 1080 * 4 / 1e6 = 8.2944 MB for a frame.
    const double mb = kW * kH * 4 / 1e6;
    std::printf("\nper 1080p frame in 96x64 tiles, fastest CPU time; MB/s of 32-bit source pixels\n");
    for (int k = 0; k < kKindCount; ++k) {
      const std::string a = "/" + std::to_string(k);
      auto rate = [&](const char* n) {
        // The times are in milliseconds because each case was registered with that unit. 20 ms
        // gives 8.2944 / 0.02 = 414.7 MB/s, and a case without a result gives 0.
        const double ms = fastest(std::string(n) + a);
        return ms > 0 ? mb / (ms / 1e3) : 0.0;
      };
      // The ratios divide throughputs, so above 1 means that ours is the faster.
      std::printf("  %-8s MPC lossy enc %7.1f dec %7.1f (ours/turbo enc %.2fx dec %.2fx)\n", kKinds[k],
                  rate("BM_MpcLossyEncode"), rate("BM_MpcLossyDecode"),
                  rate("BM_MpcLossyEncode") / rate("BM_TurboEncode"), rate("BM_MpcLossyDecode") / rate("BM_TurboDecode"));
      std::printf("  %-8s MPC lossy digest coded %016llx decoded %016llx; 8-bit coded %016llx\n", kKinds[k],
                  static_cast<unsigned long long>(lossyDigest[k][0]), static_cast<unsigned long long>(lossyDigest[k][1]),
                  static_cast<unsigned long long>(lossyDigest[k][2]));
      std::printf("  %-8s SMPC digest coded %016llx decoded %016llx\n", kKinds[k],
                  static_cast<unsigned long long>(smpcDigest[k][0]), static_cast<unsigned long long>(smpcDigest[k][1]));
      std::printf("  %-8s SMPC enc %7.1f dec %7.1f | MPC-8 enc %7.1f dec %7.1f | turbo enc %7.1f dec %7.1f | "
                  "zlib1 %7.1f zlib6 %7.1f | hash %7.1f memcpy %7.1f\n",
                  kKinds[k], rate("BM_SmpcEncode"), rate("BM_SmpcDecode"), rate("BM_MpcLosslessEncode"),
                  rate("BM_MpcLosslessDecode"), rate("BM_TurboEncode"), rate("BM_TurboDecode"), rate("BM_Zlib1Encode"),
                  rate("BM_Zlib6Encode"), rate("BM_TileHash"), rate("BM_Memcpy"));
      std::printf("  %-8s ratios: SMPC/turbo enc %.2fx dec %.2fx; hash/memcpy %.2fx\n", kKinds[k],
                  rate("BM_SmpcEncode") / rate("BM_TurboEncode"), rate("BM_SmpcDecode") / rate("BM_TurboDecode"),
                  rate("BM_TileHash") / rate("BM_Memcpy"));
      // Sizes are in thousands of bytes and come from the counters, not from the timings.
      auto bytes = [&](const char* n) { return counter(std::string(n) + a, "bytes") / 1e3; };
      std::printf("  %-8s palette+zlib1 enc %7.1f dec %7.1f %6.0f kB (exact %.1f%%) | palette+zlib6 enc %7.1f dec %7.1f "
                  "%6.0f kB | zstd1 enc %7.1f dec %7.1f %6.0f kB | zstd3 enc %7.1f dec %7.1f %6.0f kB\n",
                  kKinds[k], rate("BM_Palette1Encode"), rate("BM_Palette1Decode"), bytes("BM_Palette1Encode"),
                  100 * counter("BM_Palette1Decode" + a, "exact"), rate("BM_Palette6Encode"), rate("BM_Palette6Decode"),
                  bytes("BM_Palette6Encode"), rate("BM_Zstd1Encode"), rate("BM_Zstd1Decode"), bytes("BM_Zstd1Encode"),
                  rate("BM_Zstd3Encode"), rate("BM_Zstd3Decode"), bytes("BM_Zstd3Encode"));
      // Combines two benchmarks: the time is from BM_MpcLossyFrame, which includes the synthetic
      // pass, and the exact share is from BM_MpcLossyDecode.
      std::printf("  %-8s per frame with the synthetic pass: MPC lossy %7.1f (%5.1f ms), exact %.1f%% of pixels; "
                  "bytes SMPC %.0f kB, MPC lossy %.0f kB, MPC-8 %.0f kB\n",
                  kKinds[k], rate("BM_MpcLossyFrame"), fastest(std::string("BM_MpcLossyFrame") + a),
                  100 * counter("BM_MpcLossyDecode" + a, "exact"), bytes("BM_SmpcEncode"), bytes("BM_MpcLossyEncode"),
                  bytes("BM_MpcLosslessEncode"));
      // The two sorts of ratio read in opposite directions: for bytes, below 1 means ours is
      // smaller; for encode and decode, above 1 means ours is faster.
      std::printf("  %-8s against palette+zlib6: SMPC bytes %.2fx, enc %.2fx, dec %.2fx | MPC-8 bytes / palette+zlib1 "
                  "%.2fx, / zstd1 %.2fx, enc / palette+zlib1 %.2fx\n",
                  kKinds[k], bytes("BM_SmpcEncode") / bytes("BM_Palette6Encode"),
                  rate("BM_SmpcEncode") / rate("BM_Palette6Encode"), rate("BM_SmpcDecode") / rate("BM_Palette6Decode"),
                  bytes("BM_MpcLosslessEncode") / bytes("BM_Palette1Encode"), bytes("BM_MpcLosslessEncode") / bytes("BM_Zstd1Encode"),
                  rate("BM_MpcLosslessEncode") / rate("BM_Palette1Encode"));
      // The first ratio shows how an SMPC decoder that did nothing but these two steps would
      // compare with the palette coder; the second shows how much of that speed the real decoder
      // reaches, 1 being no overhead beyond them.
      std::printf("  %-8s SMPC decode bound (inflate + JPEG layer alone) %7.1f (inflate %7.1f, JPEG layer %7.1f): "
                  "bound / palette+zlib6 dec %.2fx, SMPC dec / bound %.2fx\n",
                  kKinds[k], rate("BM_SmpcBound"), rate("BM_SmpcBoundInflate"), rate("BM_SmpcBoundJpeg"),
                  rate("BM_SmpcBound") / rate("BM_Palette6Decode"), rate("BM_SmpcDecode") / rate("BM_SmpcBound"));
    }
  }

 private:
  // Returns 0 for a counter that was not recorded. Using find leaves the map unchanged, which a
  // const method requires.
  double counter(const std::string& benchmark, const char* name) const {
    const auto it = counters_.find(benchmark + ":" + name);
    return it == counters_.end() ? 0 : it->second;
  }
  std::map<std::string, double> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return runWithSummary(argc, argv, reporter);
}
