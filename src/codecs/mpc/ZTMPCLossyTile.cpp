// The lossy MPC tile (see ZTMPCTileCoder.h): synthetic layer losslessly, natural layer as a
// headerless JPEG scan with a skip map.
#include <algorithm>
#include <cstring>
#include <new>
#include <queue>
#include <vector>

#include "codecs/mpc/ZTMPCTileCoder.h"
#include "codecs/mpc/ZTMPCTileModelInternal.h"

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

// The three bytes of a pixel that go to JPEG, red first.
void toRgb(uint32_t p, uint32_t options, const ZTMPCBytePositions& at, uint32_t allMasks, uint8_t out[3]) {
  auto byte = [&](int i) { return static_cast<uint8_t>(p >> (8 * i)); };
  if (options & ZTMPCTileOption::byteOrderFromMasks) {
    out[0] = byte(at.red), out[1] = byte(at.green), out[2] = byte(at.blue);
  } else if (allMasks & 0xff) {
    out[0] = byte(2), out[1] = byte(1), out[2] = byte(0);
  } else {
    out[0] = byte(3), out[1] = byte(2), out[2] = byte(1);
  }
}

uint32_t fromRgb(const uint8_t rgb[3], uint32_t options, const ZTMPCBytePositions& at, uint32_t allMasks) {
  if (options & ZTMPCTileOption::byteOrderFromMasks) {
    return static_cast<uint32_t>(rgb[0]) << (8 * at.red) | static_cast<uint32_t>(rgb[1]) << (8 * at.green) |
           static_cast<uint32_t>(rgb[2]) << (8 * at.blue);
  }
  if (allMasks & 0xff) return rgb[2] | static_cast<uint32_t>(rgb[1]) << 8 | static_cast<uint32_t>(rgb[0]) << 16;
  return static_cast<uint32_t>(rgb[2]) << 8 | static_cast<uint32_t>(rgb[1]) << 16 | static_cast<uint32_t>(rgb[0]) << 24;
}

// Per 8 x 8 block: synthetic pixels to the synthetic layer, the others as the key there and as
// themselves in the natural layer (RGB bytes for the scan); blocks without natural pixels are
// skipped in the map and carry the running average of the natural colour.
void splitLayers(const ZTMPCPixelFormat& format, uint32_t options, uint32_t width, uint32_t height,
                 const uint8_t* pixels, uint32_t stride, const ZTSyntheticColourSet& synthetic, uint32_t key,
                 std::vector<uint32_t>& layer, std::vector<uint8_t>& map, std::vector<uint8_t>& rgb) {
  const uint32_t mask = format.allMasks();
  const uint32_t bw = (width + 7) / 8, bh = (height + 7) / 8;
  const ZTMPCBytePositions at = ZTMPCBytePositions::of(format);
  const uint32_t masks[3] = {format.redMask, format.greenMask, format.blueMask};
  const uint32_t shifts[3] = {format.redShift, format.greenShift, format.blueShift};
  uint32_t average = 0, last = 0;
  bool lastKnown = false, lastSynthetic = false;
  for (uint32_t by = 0; by < bh; ++by) {
    for (uint32_t bx = 0; bx < bw; ++bx) {
      uint64_t sums[3] = {};
      uint32_t count = 0;
      const uint32_t x1 = std::min(width, bx * 8 + 8), y1 = std::min(height, by * 8 + 8);
      for (uint32_t y = by * 8; y < y1; ++y) {
        for (uint32_t x = bx * 8; x < x1; ++x) {
          const uint32_t p = load(pixels + static_cast<size_t>(y) * stride + x * 4) & mask;
          if (!lastKnown || p != last) {  // screen content comes in runs
            last = p;
            lastKnown = true;
            lastSynthetic = synthetic.count(p) != 0;
          }
          layer[static_cast<size_t>(y) * width + x] = lastSynthetic ? p : key;
          if (lastSynthetic) continue;
          for (int c = 0; c < 3; ++c) sums[c] += (p & masks[c]) >> shifts[c];
          ++count;
        }
      }
      if (count > 0) {
        map[static_cast<size_t>(by) * bw + bx] = 0;
        average = 0;
        for (int c = 0; c < 3; ++c) average |= (static_cast<uint32_t>(sums[c] / count) << shifts[c]) & masks[c];
      }
      for (uint32_t y = by * 8; y < y1; ++y) {
        for (uint32_t x = bx * 8; x < x1; ++x) {
          const size_t i = static_cast<size_t>(y) * width + x;
          const uint32_t natural = layer[i] == key ? load(pixels + static_cast<size_t>(y) * stride + x * 4) : average;
          toRgb(natural, options, at, mask, &rgb[i * 3]);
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
  if (state_ == 0 || width == 0 || height == 0) return false;
  const uint32_t mask = format_.allMasks();
  const uint32_t key = ztMPCKeyColour(synthetic, mask);
  const uint32_t bw = (width + 7) / 8, bh = (height + 7) / 8;
  try {
    layer_.resize(static_cast<size_t>(width) * height);
    map_.assign(static_cast<size_t>(bw) * bh, 1);
    rgb_.resize(static_cast<size_t>(width) * height * 3);
  } catch (const std::bad_alloc&) {
    return false;
  }
  splitLayers(format_, options_, width, height, pixels, stride, synthetic, key, layer_, map_, rgb_);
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
  return jpeg_.encode(spec, rgb_.data(), width * 3, sink_, user_) && ok;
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
    rgb_.resize(static_cast<size_t>(width) * height * 3);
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
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (layer_[static_cast<size_t>(y) * width + x] == key) map_[(y / 8) * bw + x / 8] = 0;
    }
  }
  const ZTJpegScanSpec spec{width, height, (options_ & ZTMPCTileOption::noSubsampling) != 0, quality_, map_.data(), bw};
  ok = jpeg_.decode(spec, source_, user_, rgb_.data(), width * 3);
  const ZTMPCBytePositions at = ZTMPCBytePositions::of(format_);
  const uint32_t mask = format_.allMasks();
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      uint32_t p = layer_[i];
      if (p == key) p = fromRgb(&rgb_[i * 3], options_, at, mask);
      if (threeBytes) {
        row[x * 3] = static_cast<uint8_t>(p), row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
      } else {
        std::memcpy(row + x * 4, &p, 4);
      }
    }
  }
  return ok;
}
