// The lossy MPC tile (see ZTMPCTileCoder.h): synthetic layer losslessly, natural layer as a
// headerless JPEG scan with a skip map.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <queue>
#include <vector>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/mpc/ZTMPCLayerSplitInternal.h"
#include "codecs/mpc/ZTMPCLossyTile.h"
#include "codecs/mpc/ZTMPCTileCoder.h"
#include "codecs/mpc/ZTMPCTileModelInternal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MPC_SIMD_AVX2 1
#define MPC_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// The lossless part's buffer starts at this size and is given back when a part made it larger
// than kKeptBytes.
constexpr size_t kChunk = 4096, kKeptBytes = size_t{1} << 20;
// A decoded tile with at most one pixel in this many synthetic has the scan write the tile and
// its synthetic pixels put back, instead of a merge of two layers.
constexpr size_t kFewSynthetic = 16;

// The lossless part collects here before its length is known: one buffer per thread, which only
// grows, so that a tile allocates nothing.
struct Collected {
  std::vector<uint8_t> bytes;
  static int32_t put(void* user, const uint8_t* from, int32_t count) {
    auto& to = static_cast<Collected*>(user)->bytes;
    to.insert(to.end(), from, from + count);
    return count;
  }
  static Collected& ofThread() {
    thread_local Collected collected;
    if (collected.bytes.capacity() > kKeptBytes) std::vector<uint8_t>().swap(collected.bytes);
    collected.bytes.clear();
    collected.bytes.reserve(kChunk);
    return collected;
  }
};

// The tile source limited to the lossless part's length.
struct Bounded {
  ZTMPCSource source;
  void* user;
  uint32_t left;
  static int32_t get(void* context, uint8_t* buffer, int32_t count) {
    auto* self = static_cast<Bounded*>(context);
    const auto want = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count), self->left));
    if (want == 0) return 0;
    const int32_t got = self->source(self->user, buffer, want);
    if (got > 0) self->left -= static_cast<uint32_t>(got);
    return got;
  }
};

// The lossless parts of tiles without synthetic pixels coded from a new model, as this thread
// met them: they depend only on the tile's shape, key and format, and a frame's tiles come in
// a few shapes.
class KeyOnlyParts {
 public:
  static constexpr uint32_t kBytes = 64;
  // The part of a tile with this key, or null.
  const uint8_t* find(const ZTMPCPixelFormat& format, uint32_t width, uint32_t height, uint32_t key,
                      uint32_t& length) const {
    for (size_t i = 0; i < used_; ++i) {
      const Entry& e = entries_[i];
      if (e.width == width && e.height == height && e.key == key && e.format == format) {
        length = e.length;
        return e.bytes;
      }
    }
    return nullptr;
  }
  // Whether `bytes` are the part of a tile without synthetic pixels, and then its key.
  bool keyOf(const ZTMPCPixelFormat& format, uint32_t width, uint32_t height, const uint8_t* bytes, uint32_t length,
             uint32_t& key) const {
    for (size_t i = 0; i < used_; ++i) {
      const Entry& e = entries_[i];
      if (e.length == length && e.width == width && e.height == height && e.format == format &&
          std::memcmp(e.bytes, bytes, length) == 0) {
        key = e.key;
        return true;
      }
    }
    return false;
  }
  void add(const ZTMPCPixelFormat& format, uint32_t width, uint32_t height, uint32_t key, const uint8_t* bytes,
           uint32_t length) {
    if (length > kBytes) return;
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    used_ = std::max(used_, next_ == 0 ? kEntries : next_);
    e.format = format, e.width = width, e.height = height, e.key = key, e.length = length;
    std::memcpy(e.bytes, bytes, length);
  }
  // The encoder's and the decoder's apart: a decoder may meet a part with bytes the encoder
  // would not write (a stream padded after its end), and the encoder writes its own only.
  static KeyOnlyParts& ofThread(bool decoding) {
    thread_local KeyOnlyParts encoded, decoded;
    return decoding ? decoded : encoded;
  }

 private:
  static constexpr size_t kEntries = 8;
  struct Entry {
    ZTMPCPixelFormat format;
    uint32_t width = 0, height = 0, key = 0, length = 0;
    uint8_t bytes[kBytes] = {};
  };
  Entry entries_[kEntries];
  size_t used_ = 0, next_ = 0;
};

// Bytes already read, handed out as a decoder asks for them.
struct Replay {
  const uint8_t* data;
  uint32_t left;
  static int32_t get(void* context, uint8_t* buffer, int32_t count) {
    auto* self = static_cast<Replay*>(context);
    const uint32_t n = std::min<uint32_t>(count < 0 ? 0 : static_cast<uint32_t>(count), self->left);
    std::memcpy(buffer, self->data, n);
    self->data += n, self->left -= n;
    return static_cast<int32_t>(n);
  }
};

// Where the scan finds red, green and blue in a 32-bit pixel of the tile.
ZTJpegPixelLayout scanLayout(uint32_t options, const ZTMPCBytePositions& at, uint32_t allMasks) {
  if (options & ZTMPCTileOption::byteOrderFromMasks) return {4, at.red, at.green, at.blue};
  if (allMasks & 0xff) return {4, 2, 1, 0};
  return {4, 3, 2, 1};
}

// The pixels of a synthetic layer that do not hold the key: how many, and as many of them as
// `pairs` has room for, as index and value.
struct KeyPixels {
  size_t synthetic = 0;
  const uint32_t* start = nullptr;
  uint32_t* pairs = nullptr;
  uint32_t* end = nullptr;
  // Set when keeping was given up before the room ran out.
  bool dropped = false;
  bool allKept() const { return !dropped && static_cast<size_t>(pairs - start) == 2 * synthetic; }
  void keep(size_t index, uint32_t value) {
    if (pairs == end) return;
    *pairs++ = static_cast<uint32_t>(index), *pairs++ = value;
  }
};

#ifdef MPC_SIMD_AVX2
// Which of 32 pixels hold the key, as four vectors of lanes.
// Named vectors, not an array: g++ keeps an array of them on the stack.
struct KeyLanes32 {
  MPC_TARGET_AVX2 KeyLanes32(const uint32_t* pixels, __m256i key)
      : e0(_mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels)), key)),
        e1(_mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 8)), key)),
        e2(_mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 16)), key)),
        e3(_mm256_cmpeq_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 24)), key)) {}
  MPC_TARGET_AVX2 __m256i all() const { return _mm256_and_si256(_mm256_and_si256(e0, e1), _mm256_and_si256(e2, e3)); }
  MPC_TARGET_AVX2 __m256i any() const { return _mm256_or_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e2, e3)); }
  __m256i e0, e1, e2, e3;
};

// Clears the map byte of every block with a key pixel in this row (eight pixels at a time);
// `first` is the row's first pixel in the tile.
MPC_TARGET_AVX2 uint32_t markRowAvx2(const uint32_t* layer, size_t first, uint32_t width, uint32_t key,
                                     uint8_t* mapRow, KeyPixels& keys) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  uint32_t* pairs = keys.pairs;
  uint32_t* const end = keys.end;
  uint32_t hitCount = 0;
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    // Thirty-two pixels at once where all hold the key (a natural tile's rows: four blocks
    // marked) or none does and no more are kept (a synthetic tile's).
    if (x % 32 == 0 && x + 32 <= width) {
      const KeyLanes32 lanes(layer + x, k);
      const __m256i all = lanes.all(), any = lanes.any();
      if (_mm256_testc_si256(all, _mm256_set1_epi32(-1))) {
        std::memset(mapRow + x / 8, 0, 4);
        hitCount += 32;
        x += 24;
        continue;
      }
      if (pairs == end && _mm256_testz_si256(any, any)) {
        x += 24;
        continue;
      }
    }
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + x));
    const auto hits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(l, k))));
    if (hits != 0) mapRow[x / 8] = 0;
    hitCount += static_cast<uint32_t>(__builtin_popcount(hits));
    if (hits == 0xff || pairs == end) continue;
    // Eight synthetic pixels in a row: most likely a tile of many, which the merge serves.
    if (hits == 0) {
      pairs = end;
      keys.dropped = true;
      continue;
    }
    for (unsigned others = ~hits & 0xff; others != 0 && pairs != end; others &= others - 1) {
      const uint32_t at = x + static_cast<uint32_t>(__builtin_ctz(others));
      *pairs++ = static_cast<uint32_t>(first + at), *pairs++ = layer[at];
    }
  }
  keys.synthetic += x - hitCount;
  keys.pairs = pairs;
  return x;
}

// Whether no pixel of the layer holds the key (every pixel of a text or ui tile is synthetic).
MPC_TARGET_AVX2 bool keyAbsentAvx2(const uint32_t* layer, size_t count, uint32_t key) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i any = KeyLanes32(layer + i, k).any();
    if (!_mm256_testz_si256(any, any)) return false;
  }
  return std::find(layer + i, layer + count, key) == layer + count;
}

bool lossyHasAvx2() { return ztCodecsAvx2(); }
#else
bool keyAbsentAvx2(const uint32_t*, size_t, uint32_t) { return false; }
uint32_t markRowAvx2(const uint32_t*, size_t, uint32_t, uint32_t, uint8_t*, KeyPixels&) { return 0; }
bool lossyHasAvx2() { return false; }
#endif

// The block map of the decoder from the synthetic layer: a block is coded when it holds the
// key.
void markBlocks(const uint32_t* layer, uint32_t width, uint32_t height, uint32_t key, uint8_t* map, KeyPixels& keys) {
  const uint32_t bw = (width + 7) / 8;
  const bool vector = lossyHasAvx2();
  // No key at all: the map stays all 1, and none is kept (a tile of many).
  if (vector && keyAbsentAvx2(layer, static_cast<size_t>(width) * height, key)) {
    keys.synthetic = static_cast<size_t>(width) * height;
    keys.dropped = true;
    return;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const size_t first = static_cast<size_t>(y) * width;
    const uint32_t* row = layer + first;
    uint8_t* mapRow = map + static_cast<size_t>(y / 8) * bw;
    for (uint32_t x = vector ? markRowAvx2(row, first, width, key, mapRow, keys) : 0; x < width; ++x) {
      if (row[x] == key) {
        mapRow[x / 8] = 0;
        continue;
      }
      ++keys.synthetic;
      keys.keep(first + x, row[x]);
    }
  }
}

// One three-byte row of the tile from the synthetic layer and, where it holds the key, the
// natural one.
void mergeRow(const uint32_t* synthetic, const uint32_t* natural, uint32_t width, uint32_t key, uint8_t* row) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t p = synthetic[x] == key ? natural[x] : synthetic[x];
    row[x * 3] = static_cast<uint8_t>(p), row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
    row[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
  }
}

// The lossless part: the key as a 1 x 1 image, then the layer, in one stream.
const std::vector<uint8_t>& codeLossless(ZTMPCTileModel& model, uint32_t width, uint32_t height, uint32_t* layer,
                                         uint32_t key, bool inPlace) {
  Collected& lossless = Collected::ofThread();
  ZTElsEncoder els;
  els.start(Collected::put, &lossless);
  ZTMPCWriteBits bits{els};
  model.codeImage(bits, 1, 1, reinterpret_cast<uint8_t*>(&key), 4);
  if (inPlace) {
    model.codeWords(bits, width, height, layer);
  } else {
    model.codeImage(bits, width, height, reinterpret_cast<uint8_t*>(layer), width * 4);
  }
  els.flush();
  return lossless.bytes;
}

// The part's length, then its bytes; false when the sink took less.
bool writePart(const uint8_t* bytes, size_t size, ZTMPCSink sink, void* user) {
  return size <= 0x1FFFFFFF && ztElsWriteLength(sink, user, static_cast<uint32_t>(size)) &&
         sink(user, bytes, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
}

// The decoder's lossless part. A short one, when the coder's model is new for the tile, is read
// ahead: if this thread met it as the part of a tile without synthetic pixels, the layer is not
// decoded (`keyOnly`, its key known).
struct LosslessPart {
  bool ahead = false;
  bool keyOnly = false;
  uint32_t read = 0;
  uint8_t bytes[KeyOnlyParts::kBytes];
};

struct LayerTarget {
  const ZTMPCPixelFormat& format;
  uint32_t width, height;
  uint32_t* layer;
};

// The key and the layer from the part's `length` bytes, all of which are taken from the source.
bool readLossless(ZTMPCTileModel& model, const LayerTarget& target, ZTMPCSource source, void* user, uint32_t length,
                  uint32_t& key, LosslessPart& part) {
  Bounded bounded{source, user, length};
  Replay replay{part.bytes, 0};
  ZTMPCSource from = Bounded::get;
  void* context = &bounded;
  if (part.ahead) {
    while (bounded.left > 0) {
      const int32_t got = Bounded::get(&bounded, part.bytes + part.read, static_cast<int32_t>(bounded.left));
      if (got <= 0) break;
      part.read += static_cast<uint32_t>(got);
    }
    if (part.read == length &&
        KeyOnlyParts::ofThread(true).keyOf(target.format, target.width, target.height, part.bytes, length, key)) {
      return part.keyOnly = true;
    }
    replay.left = part.read;
    from = Replay::get, context = &replay;
  }
  ZTElsDecoder els;
  bool ok = els.start(from, context) == 0 && !els.failed();
  if (ok) {
    ZTMPCReadBits bits{els};
    ok = model.codeImage(bits, 1, 1, reinterpret_cast<uint8_t*>(&key), 4) &&
         model.codeWords(bits, target.width, target.height, target.layer);
  }
  if (!ok) return false;
  // What the lossless part did not use is skipped, so the scan starts where the encoder put it.
  uint8_t skip[256];
  while (bounded.left > 0 && Bounded::get(&bounded, skip, sizeof(skip)) > 0) {
  }
  return true;
}

// The decoder's two layers put together into the tile's rows, for the targets the scan does not
// write merged.
struct MergeJob {
  const uint32_t* layer;
  const uint32_t* natural;
  bool anyNatural;
  const uint8_t* map;
  uint32_t width, height, key;
};

void mergeRows(const MergeJob& job, uint8_t* pixels, uint32_t stride, bool inPlace, bool threeBytes) {
  const uint32_t bw = (job.width + 7) / 8, width = job.width;
  bool coded = false;
  for (uint32_t y = 0; y < job.height; ++y) {
    const uint8_t* mapRow = job.map + static_cast<size_t>(y / 8) * bw;
    if (y % 8 == 0) coded = job.anyNatural && std::find(mapRow, mapRow + bw, 0) != mapRow + bw;
    if (inPlace && !coded) continue;
    const uint32_t* synthetic = job.layer + static_cast<size_t>(y) * width;
    uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    if (!coded && !threeBytes) {
      std::memcpy(row, synthetic, static_cast<size_t>(width) * 4);
      continue;
    }
    // Three bytes a pixel. Rows without a coded block hold no key: the natural layer, unwritten
    // there, is not read.
    mergeRow(synthetic, job.natural + static_cast<size_t>(y) * width, width, job.key, row);
  }
}

}  // namespace

ZTMPCBytePositions ZTMPCBytePositions::of(const ZTMPCPixelFormat& f) {
  auto lowestByte = [](uint32_t mask) {
    for (int i = 0; i < 4; ++i) {
      if ((mask >> (8 * i)) & 0xff) return i;
    }
    return 0;
  };
  ZTMPCBytePositions p;
  p.red = lowestByte(f.redMask);
  p.green = lowestByte(f.greenMask);
  p.blue = lowestByte(f.blueMask);
  p.unused = (f.allMasks() & 0xff) == 0xff ? lowestByte(~f.allMasks()) : 0;
  return p;
}

uint32_t ztMPCKeyColour(const ZTSyntheticColourSet& synthetic, uint32_t allMasks) {
  std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> heap(synthetic.begin(), synthetic.end());
  uint32_t key = 0;
  while (!heap.empty() && heap.top() == key) {
    key = ((key | ~allMasks) + 1) & allMasks;
    heap.pop();
  }
  return key;
}

bool ZTMPCTileEncoder::encodeLossyTile(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t stride,
                                       const ZTSyntheticColourSet& synthetic) {
  ZTSyntheticColourTable table;
  if (!table.assign(synthetic)) return false;
  return encodeLossyTile(width, height, pixels, stride, table, ztMPCKeyColour(synthetic, format_.allMasks()));
}

bool ZTMPCTileEncoder::encodeLossyTile(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t stride,
                                       const ZTSyntheticColourTable& synthetic, uint32_t key) {
  if (state_ == 0 || width == 0 || height == 0) return false;
  const uint32_t mask = format_.allMasks();
  const uint32_t bw = (width + 7) / 8, bh = (height + 7) / 8;
  const size_t pixelCount = static_cast<size_t>(width) * height;
  const bool lent = lentLayer_ && lentNatural_ && lentPixels_ >= pixelCount;
  try {
    if (!lent) {
      layer_.resize(pixelCount);
      natural_.resize(pixelCount);
    }
    map_.resize(static_cast<size_t>(bw) * bh);
    averages_.reserve(map_.size() * 2 + bh);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t* layer = lent ? lentLayer_ : layer_.data();
  uint32_t* natural = lent ? lentNatural_ : natural_.data();
  const bool fullChroma = (options_ & ZTMPCTileOption::noSubsampling) != 0;
  const ZTMPCLayerSplit split{width, height, pixels, stride, key, fullChroma ? 8u : 16u, layer, map_.data(), natural};
  const ZTMPCScanSource scan = ztMPCSplitLayers(format_, synthetic, split, averages_);
  // The layer's colours are masked, and so is a key from ztMPCKeyColour: then it is coded in place.
  const bool inPlace = (key & ~mask) == 0;
  const bool newModel = (options_ & ZTMPCLossyOption::newModelEachTile) != 0;
  options_ &= ~ZTMPCLossyOption::newModelEachTile;
  KeyOnlyParts* known = newModel && inPlace && !scan.synthetic ? &KeyOnlyParts::ofThread(false) : nullptr;
  uint32_t knownLength = 0;
  const uint8_t* knownPart = known ? known->find(format_, width, height, key, knownLength) : nullptr;
  bool ok;
  if (knownPart) {
    ok = writePart(knownPart, knownLength, sink_, user_);
  } else {
    const std::vector<uint8_t>& lossless = codeLossless(*model_, width, height, layer, key, inPlace);
    ok = writePart(lossless.data(), lossless.size(), sink_, user_);
    if (known && lossless.size() <= KeyOnlyParts::kBytes) {
      known->add(format_, width, height, key, lossless.data(), static_cast<uint32_t>(lossless.size()));
    }
  }
  // A map that skips every block codes an empty scan.
  if (!scan.coded) return ok;
  const ZTJpegScanSpec spec{width, height, fullChroma, quality_, map_.data(), bw};
  const ZTJpegPixelLayout layout = scanLayout(options_, ZTMPCBytePositions::of(format_), mask);
  return jpeg_.encode(spec, scan.pixels, scan.stride, layout, sink_, user_) && ok;
}

bool ZTMPCTileDecoder::decodeLossyTile(uint32_t width, uint32_t height, uint8_t* pixels, uint32_t stride,
                                       bool threeBytes) {
  if (!source_ || width == 0 || height == 0) return false;
  uint32_t length = 0;
  if (!ztElsReadLength(source_, user_, length)) return false;
  const uint32_t bw = (width + 7) / 8, bh = (height + 7) / 8;
  const size_t pixelCount = static_cast<size_t>(width) * height;
  // A 32-bit tile whose rows follow each other takes the synthetic layer in place, and then
  // only the pixels that hold the key are written again.
  const bool inPlace = !threeBytes && stride == width * 4 && reinterpret_cast<uintptr_t>(pixels) % 4 == 0;
  try {
    // In place, the layer's buffer keeps the few synthetic pixels the scan overwrites.
    layer_.resize(inPlace ? pixelCount / kFewSynthetic * 2 : pixelCount);
    map_.assign(static_cast<size_t>(bw) * bh, 1);
    natural_.resize(pixelCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint32_t* layer = inPlace ? reinterpret_cast<uint32_t*>(pixels) : layer_.data();
  LosslessPart part;
  part.ahead = (options_ & ZTMPCLossyOption::newModelEachTile) != 0 && length <= KeyOnlyParts::kBytes;
  options_ &= ~ZTMPCLossyOption::newModelEachTile;
  uint32_t key = 0;
  if (!readLossless(*model_, {format_, width, height, layer}, source_, user_, length, key, part)) return false;
  KeyPixels keys;
  // The kept pixels' indices are 32-bit.
  if (inPlace && pixelCount <= UINT32_MAX) {
    keys.start = keys.pairs = layer_.data();
    keys.end = keys.pairs + layer_.size();
  }
  if (part.keyOnly) {  // every block coded, no synthetic pixel
    std::fill(map_.begin(), map_.end(), 0);
    if (!inPlace) std::fill(layer, layer + pixelCount, key);
  } else {
    markBlocks(layer, width, height, key, map_.data(), keys);
    if (part.ahead && part.read == length && keys.synthetic == 0) {
      KeyOnlyParts::ofThread(true).add(format_, width, height, key, part.bytes, length);
    }
  }
  // Only pixels that hold the key take the scan's, and those lie in coded blocks.
  const ZTJpegScanSpec spec{width,       height, (options_ & ZTMPCTileOption::noSubsampling) != 0, quality_,
                            map_.data(), bw,     true};
  const ZTJpegPixelLayout layout = scanLayout(options_, ZTMPCBytePositions::of(format_), format_.allMasks());
  // Few synthetic pixels (none: every pixel natural), all kept: the scan writes the tile, and
  // they are put back.
  if (inPlace && keys.allKept()) {
    const bool decoded = jpeg_.decode(spec, source_, user_, pixels, stride, layout);
    for (size_t i = 0; i < keys.synthetic; ++i) layer[layer_[2 * i]] = layer_[2 * i + 1];
    return decoded;
  }
  const bool natural = keys.synthetic < pixelCount;
  if (natural && !threeBytes) {  // the scan's pixels merge with the layer as they are converted
    const ZTJpegMerge merge{layer, width, key};
    return jpeg_.decode(spec, source_, user_, pixels, stride, layout, &merge);
  }
  // In place without a natural pixel the layer is the tile.
  if (!natural && inPlace) return true;
  bool ok = true;
  if (natural) ok = jpeg_.decode(spec, source_, user_, reinterpret_cast<uint8_t*>(natural_.data()), width * 4, layout);
  const MergeJob job{layer, natural_.data(), natural, map_.data(), width, height, key};
  mergeRows(job, pixels, stride, inPlace, threeBytes);
  return ok;
}
