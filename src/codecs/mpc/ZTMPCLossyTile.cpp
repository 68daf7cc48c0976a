// The lossy MPC tile (see ZTMPCTileCoder.h): synthetic layer losslessly, natural layer as a
// headerless JPEG scan with a skip map.
#include <algorithm>
#include <cstring>
#include <new>
#include <queue>
#include <vector>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/mpc/ZTMPCTileCoder.h"
#include "codecs/mpc/ZTMPCTileModelInternal.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MPC_SIMD_AVX2 1
#define MPC_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace {

constexpr uint32_t kChunk = 4096;

// The lossless part collects in 4,096-byte chunks before its length is known.
struct Chunks {
  std::vector<std::vector<uint8_t>> chunks;
  uint64_t size = 0;
  static int32_t put(void* user, const uint8_t* bytes, int32_t count) {
    auto* self = static_cast<Chunks*>(user);
    for (int32_t done = 0; done < count;) {
      if (self->chunks.empty() || self->chunks.back().size() == kChunk) self->chunks.emplace_back().reserve(kChunk);
      std::vector<uint8_t>& last = self->chunks.back();
      const int32_t n = std::min<int32_t>(count - done, static_cast<int32_t>(kChunk - last.size()));
      last.insert(last.end(), bytes + done, bytes + done + n);
      done += n;
    }
    self->size += static_cast<uint64_t>(count);
    return count;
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

inline uint32_t load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Where the scan finds red, green and blue in a 32-bit pixel of the tile.
ZTJpegPixelLayout scanLayout(uint32_t options, const ZTMPCBytePositions& at, uint32_t allMasks) {
  if (options & ZTMPCTileOption::byteOrderFromMasks) return {4, at.red, at.green, at.blue};
  if (allMasks & 0xff) return {4, 2, 1, 0};
  return {4, 3, 2, 1};
}

// Each pixel to the synthetic layer when its colour is synthetic, else the key there; the
// natural layer starts as the pixels themselves. Out of line, with the table in locals: stores
// to the layers cannot alias it.
__attribute__((noinline)) void classify(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t stride,
                                        uint32_t mask, const ZTSyntheticColourTable::View table, uint32_t key,
                                        uint32_t* layer, uint32_t* natural) {
  const ZTSyntheticColourTable::View t = table;
  uint32_t last = 0;
  bool lastSynthetic = t.contains(0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    uint32_t* layerRow = layer + static_cast<size_t>(y) * width;
    uint32_t* naturalRow = natural + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t raw = load(row + x * 4), p = raw & mask;
      if (p != last) {  // screen content comes in runs
        last = p;
        lastSynthetic = t.contains(p);
      }
      layerRow[x] = lastSynthetic ? p : key;
      naturalRow[x] = raw;
    }
  }
}

#ifdef MPC_SIMD_AVX2
// classify() eight pixels at a time; `Members` answers which of eight masked pixels are in
// the set.
template <class Members>
MPC_TARGET_AVX2 void classifyAvx2(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t stride,
                                  uint32_t mask, const ZTSyntheticColourTable::View table, uint32_t key,
                                  uint32_t* layer, uint32_t* natural) {
  const Members members(table);
  const __m256i m = _mm256_set1_epi32(static_cast<int>(mask)), k = _mm256_set1_epi32(static_cast<int>(key));
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    uint32_t* layerRow = layer + static_cast<size_t>(y) * width;
    uint32_t* naturalRow = natural + static_cast<size_t>(y) * width;
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x * 4));
      const __m256i p = _mm256_and_si256(raw, m);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(layerRow + x), _mm256_blendv_epi8(k, p, members.of(p)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(naturalRow + x), raw);
    }
    for (; x < width; ++x) {
      const uint32_t raw = load(row + x * 4), p = raw & mask;
      layerRow[x] = table.contains(p) ? p : key;
      naturalRow[x] = raw;
    }
  }
}

// A set of a few colours: eight pixels against each of them at once.
struct FewMembers {
  MPC_TARGET_AVX2 explicit FewMembers(const ZTSyntheticColourTable::View& table) : count(table.fewCount) {
    zeroIn = table.hasZero ? _mm256_set1_epi32(-1) : _mm256_setzero_si256();
    for (uint32_t c = 0; c < count; ++c) colours[c] = _mm256_set1_epi32(static_cast<int>(table.few[c]));
  }
  MPC_TARGET_AVX2 __m256i of(__m256i p) const {
    __m256i in = _mm256_and_si256(_mm256_cmpeq_epi32(p, _mm256_setzero_si256()), zeroIn);
    for (uint32_t c = 0; c < count; ++c) in = _mm256_or_si256(in, _mm256_cmpeq_epi32(p, colours[c]));
    return in;
  }
  uint32_t count;
  __m256i zeroIn;
  __m256i colours[ZTSyntheticColourTable::kFew];
};

// A larger set: the filter rules most pixels out with one look-up; the others probe the
// open-addressed table, each lane walking its own chain until it meets its colour or a free
// slot, as contains() does.
struct ManyMembers {
  MPC_TARGET_AVX2 explicit ManyMembers(const ZTSyntheticColourTable::View& table)
      : slots(reinterpret_cast<const int*>(table.slots)), filter(reinterpret_cast<const int*>(table.filter)) {
    slotMask = _mm256_set1_epi32(static_cast<int>(table.mask));
    shift = _mm_cvtsi32_si128(table.shift);
    zeroIn = table.hasZero ? _mm256_set1_epi32(-1) : _mm256_setzero_si256();
  }
  MPC_TARGET_AVX2 __m256i of(__m256i p) const {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    const __m256i isZero = _mm256_cmpeq_epi32(p, zero);
    __m256i in = _mm256_and_si256(isZero, zeroIn);
    const __m256i hash = _mm256_mullo_epi32(p, _mm256_set1_epi32(static_cast<int>(0x9E3779B1u)));
    const __m256i top = _mm256_srli_epi32(hash, 16);
    const __m256i word = _mm256_i32gather_epi32(filter, _mm256_srli_epi32(top, 5), 4);
    const __m256i bit = _mm256_sllv_epi32(one, _mm256_and_si256(top, _mm256_set1_epi32(31)));
    __m256i pending = _mm256_andnot_si256(isZero, _mm256_cmpeq_epi32(_mm256_and_si256(word, bit), bit));
    __m256i index = _mm256_and_si256(_mm256_srl_epi32(hash, shift), slotMask);
    // The table is at most half full: every chain ends at a free slot.
    while (!_mm256_testz_si256(pending, pending)) {
      const __m256i slot = _mm256_mask_i32gather_epi32(zero, slots, index, pending, 4);
      const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi32(slot, p), pending);
      in = _mm256_or_si256(in, hit);
      pending = _mm256_andnot_si256(_mm256_or_si256(hit, _mm256_cmpeq_epi32(slot, zero)), pending);
      index = _mm256_and_si256(_mm256_add_epi32(index, one), slotMask);
    }
    return in;
  }
  const int* slots;
  const int* filter;
  __m256i slotMask, zeroIn;
  __m128i shift;
};
#endif

// What a block's natural pixels add up to, per channel, shifted down.
struct BlockSums {
  uint64_t sums[3] = {};
  uint32_t count = 0;
};

void blockSumsScalar(const uint32_t* layer, const uint32_t* natural, uint32_t width, uint32_t columns, uint32_t rows,
                     uint32_t key, const uint32_t masks[3], const uint32_t shifts[3], BlockSums& out) {
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < columns; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (layer[i] != key) continue;
      for (int c = 0; c < 3; ++c) out.sums[c] += (natural[i] & masks[c]) >> shifts[c];
      ++out.count;
    }
  }
}

#ifdef MPC_SIMD_AVX2
// A whole 8 x 8 block, channels of at most 24 bits: 64 of them fit 32-bit lanes.
MPC_TARGET_AVX2 void blockSumsAvx2(const uint32_t* layer, const uint32_t* natural, uint32_t width, uint32_t key,
                                   const uint32_t masks[3], const uint32_t shifts[3], BlockSums& out) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  __m256i sum[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  __m256i m[3];
  for (int c = 0; c < 3; ++c) m[c] = _mm256_set1_epi32(static_cast<int>(masks[c]));
  uint32_t count = 0;
  for (uint32_t y = 0; y < 8; ++y) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + static_cast<size_t>(y) * width));
    const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(natural + static_cast<size_t>(y) * width));
    const __m256i isNatural = _mm256_cmpeq_epi32(l, k);
    count += static_cast<uint32_t>(__builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(isNatural))));
    const __m256i p = _mm256_and_si256(n, isNatural);
    for (int c = 0; c < 3; ++c) {
      sum[c] = _mm256_add_epi32(sum[c], _mm256_srl_epi32(_mm256_and_si256(p, m[c]), _mm_cvtsi32_si128(static_cast<int>(shifts[c]))));
    }
  }
  for (int c = 0; c < 3; ++c) {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum[c]);
    uint64_t total = 0;
    for (uint32_t lane : lanes) total += lane;
    out.sums[c] = total;
  }
  out.count = count;
}

// Clears the map byte of every block with a key pixel in this row (eight pixels at a time).
MPC_TARGET_AVX2 uint32_t markRowAvx2(const uint32_t* layer, uint32_t width, uint32_t key, uint8_t* mapRow) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + x));
    if (!_mm256_testz_si256(_mm256_cmpeq_epi32(l, k), _mm256_cmpeq_epi32(l, l))) mapRow[x / 8] = 0;
  }
  return x;
}

// The synthetic pixel where there is one, else the natural one.
MPC_TARGET_AVX2 uint32_t mergeRowAvx2(const uint32_t* layer, const uint32_t* natural, uint32_t width, uint32_t key,
                                      uint8_t* out) {
  const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(layer + x));
    const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(natural + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x * 4), _mm256_blendv_epi8(l, n, _mm256_cmpeq_epi32(l, k)));
  }
  return x;
}

bool lossyHasAvx2() { return ztCodecsAvx2(); }
#else
uint32_t markRowAvx2(const uint32_t*, uint32_t, uint32_t, uint8_t*) { return 0; }
uint32_t mergeRowAvx2(const uint32_t*, const uint32_t*, uint32_t, uint32_t, uint8_t*) { return 0; }
bool lossyHasAvx2() { return false; }
#endif

// Per 8 x 8 block: blocks without natural pixels are skipped in the map, and the synthetic
// pixels of the natural layer take the running average of the natural colour.
void splitLayers(const ZTMPCPixelFormat& format, uint32_t width, uint32_t height, const uint8_t* pixels,
                 uint32_t stride, const ZTSyntheticColourTable& synthetic, uint32_t key, uint32_t* layer,
                 uint8_t* map, uint32_t* natural) {
  const uint32_t mask = format.allMasks();
  const ZTSyntheticColourTable::View table = synthetic.view();
#ifdef MPC_SIMD_AVX2
  if (table.few && lossyHasAvx2()) {
    classifyAvx2<FewMembers>(width, height, pixels, stride, mask, table, key, layer, natural);
  } else if (table.filter && lossyHasAvx2()) {
    classifyAvx2<ManyMembers>(width, height, pixels, stride, mask, table, key, layer, natural);
  } else
#endif
  {
    classify(width, height, pixels, stride, mask, table, key, layer, natural);
  }
  const uint32_t bw = (width + 7) / 8, bh = (height + 7) / 8;
  const uint32_t shifts[3] = {format.redShift, format.greenShift, format.blueShift};
  const uint32_t masks[3] = {format.redMask & mask, format.greenMask & mask, format.blueMask & mask};
  bool narrow = true;
  for (int c = 0; c < 3; ++c) narrow = narrow && shifts[c] < 32 && (masks[c] >> shifts[c]) < (1u << 24);
  uint32_t average = 0;
  for (uint32_t by = 0; by < bh; ++by) {
    const uint32_t y0 = by * 8, y1 = std::min(height, y0 + 8);
    for (uint32_t bx = 0; bx < bw; ++bx) {
      const uint32_t x0 = bx * 8, x1 = std::min(width, x0 + 8);
      const size_t first = static_cast<size_t>(y0) * width + x0;
      BlockSums block;
#ifdef MPC_SIMD_AVX2
      if (narrow && x1 - x0 == 8 && y1 - y0 == 8 && lossyHasAvx2()) {
        blockSumsAvx2(layer + first, natural + first, width, key, masks, shifts, block);
      } else
#endif
      {
        blockSumsScalar(layer + first, natural + first, width, x1 - x0, y1 - y0, key, masks, shifts, block);
      }
      if (block.count > 0) {
        map[static_cast<size_t>(by) * bw + bx] = 0;
        average = 0;
        for (int c = 0; c < 3; ++c) {
          const uint64_t mean = block.count == 64 ? block.sums[c] >> 6 : block.sums[c] / block.count;
          average |= (static_cast<uint32_t>(mean) << shifts[c]) & masks[c];
        }
      }
      if (block.count == (y1 - y0) * (x1 - x0)) continue;
      for (uint32_t y = y0; y < y1; ++y) {
        const size_t at = static_cast<size_t>(y) * width;
        for (uint32_t x = x0; x < x1; ++x) {
          if (layer[at + x] != key) natural[at + x] = average;
        }
      }
    }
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
  try {
    layer_.resize(static_cast<size_t>(width) * height);
    map_.assign(static_cast<size_t>(bw) * bh, 1);
    natural_.resize(static_cast<size_t>(width) * height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  splitLayers(format_, width, height, pixels, stride, synthetic, key, layer_.data(), map_.data(), natural_.data());
  Chunks lossless;
  ZTElsEncoder els;
  els.start(Chunks::put, &lossless);
  ZTMPCWriteBits bits{els};
  model_->codeImage(bits, 1, 1, reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(&key)), 4);
  model_->codeImage(bits, width, height, reinterpret_cast<uint8_t*>(layer_.data()), width * 4);
  els.flush();
  bool ok = lossless.size <= 0x1FFFFFFF && ztElsWriteLength(sink_, user_, static_cast<uint32_t>(lossless.size));
  for (const auto& chunk : lossless.chunks) {
    if (ok) ok = sink_(user_, chunk.data(), static_cast<int32_t>(chunk.size())) == static_cast<int32_t>(chunk.size());
  }
  const ZTJpegScanSpec spec{width, height, (options_ & ZTMPCTileOption::noSubsampling) != 0, quality_, map_.data(), bw};
  const ZTJpegPixelLayout layout = scanLayout(options_, ZTMPCBytePositions::of(format_), mask);
  return jpeg_.encode(spec, reinterpret_cast<const uint8_t*>(natural_.data()), width * 4, layout, sink_, user_) && ok;
}

bool ZTMPCTileDecoder::decodeLossyTile(uint32_t width, uint32_t height, uint8_t* pixels, uint32_t stride,
                                       bool threeBytes) {
  if (!source_ || width == 0 || height == 0) return false;
  uint32_t length = 0;
  if (!ztElsReadLength(source_, user_, length)) return false;
  const uint32_t bw = (width + 7) / 8, bh = (height + 7) / 8;
  try {
    layer_.resize(static_cast<size_t>(width) * height);
    map_.assign(static_cast<size_t>(bw) * bh, 1);
    natural_.resize(static_cast<size_t>(width) * height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Bounded part{source_, user_, length};
  ZTElsDecoder els;
  bool ok = els.start(Bounded::get, &part) == 0 && !els.failed();
  uint32_t key = 0;
  if (ok) {
    ZTMPCReadBits bits{els};
    ok = model_->codeImage(bits, 1, 1, reinterpret_cast<uint8_t*>(&key), 4) &&
         model_->codeImage(bits, width, height, reinterpret_cast<uint8_t*>(layer_.data()), width * 4);
  }
  if (!ok) return false;
  // What the lossless part did not use is skipped, so the scan starts where the encoder put it.
  uint8_t skip[256];
  while (part.left > 0 && Bounded::get(&part, skip, sizeof(skip)) > 0) {
  }
  const bool vector = lossyHasAvx2();
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* row = layer_.data() + static_cast<size_t>(y) * width;
    uint8_t* mapRow = map_.data() + static_cast<size_t>(y / 8) * bw;
    for (uint32_t x = vector ? markRowAvx2(row, width, key, mapRow) : 0; x < width; ++x) {
      if (row[x] == key) mapRow[x / 8] = 0;
    }
  }
  // Only pixels that hold the key take the scan's, and those lie in coded blocks.
  const ZTJpegScanSpec spec{width,       height, (options_ & ZTMPCTileOption::noSubsampling) != 0, quality_,
                            map_.data(), bw,     true};
  const uint32_t mask = format_.allMasks();
  const ZTJpegPixelLayout layout = scanLayout(options_, ZTMPCBytePositions::of(format_), mask);
  ok = jpeg_.decode(spec, source_, user_, reinterpret_cast<uint8_t*>(natural_.data()), width * 4, layout);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    const uint32_t* synthetic = layer_.data() + static_cast<size_t>(y) * width;
    const uint32_t* natural = natural_.data() + static_cast<size_t>(y) * width;
    if (threeBytes) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = synthetic[x] == key ? natural[x] : synthetic[x];
        row[x * 3] = static_cast<uint8_t>(p), row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
      }
      continue;
    }
    for (uint32_t x = vector ? mergeRowAvx2(synthetic, natural, width, key, row) : 0; x < width; ++x) {
      const uint32_t p = synthetic[x] == key ? natural[x] : synthetic[x];
      std::memcpy(row + x * 4, &p, 4);
    }
  }
  return ok;
}
