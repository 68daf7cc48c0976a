#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/jpeg/ZTJpegDctInternal.h"
#include "codecs/jpeg/ZTJpegSkipCoder.h"
#include "codecs/jpeg/ZTJpegTables.h"

namespace {

// Bits to the sink through a 4,096-byte buffer, with 0xFF stuffed by 0x00 as the scan wants.
// Whole 32-bit words go out at once unless one of their bytes is 0xFF.
class BitWriter {
 public:
  BitWriter(ZTMPCSink sink, void* user) : sink_(sink), user_(user) {}
  // `bits` holds no bits above `count`; count + pending stay below 64.
  void put(uint32_t bits, int count) {
    buffer_ = buffer_ << count | bits;
    used_ += count;
    if (used_ >= 32) used_ = flushWord(buffer_, used_);
  }
  // The pending bits, for a loop that keeps them in registers: it puts as put() does, calls
  // flushWord() at 32 bits or more and gives them back.
  uint64_t bits() const { return buffer_; }
  int used() const { return used_; }
  void restore(uint64_t buffer, int used) {
    buffer_ = buffer;
    used_ = used;
  }
  // Writes the oldest 32 of `used` pending bits; answers how many are left pending.
  int flushWord(uint64_t buffer, int used) {
    used -= 32;
    const auto word = static_cast<uint32_t>(buffer >> used);
    if (fill_ > sizeof(out_) - 8) drain();
    // A byte is 0xFF exactly when its complement is zero.
    const uint32_t inverse = ~word;
    if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) {
      const uint32_t big = __builtin_bswap32(word);
      std::memcpy(out_ + fill_, &big, 4);
      fill_ += 4;
      return used;
    }
    for (int shift = 24; shift >= 0; shift -= 8) emitStuffed(static_cast<uint8_t>(word >> shift));
    return used;
  }
  // libjpeg's end of scan: seven one bits, of which only a completed byte is kept.
  bool finish() {
    put(0x7F, 7);
    while (used_ >= 8) {
      used_ -= 8;
      emitStuffed(static_cast<uint8_t>(buffer_ >> used_));
    }
    used_ = 0;
    if (fill_ && sink_(user_, out_, static_cast<int32_t>(fill_)) != static_cast<int32_t>(fill_)) ok_ = false;
    fill_ = 0;
    return ok_;
  }

 private:
  void emitStuffed(uint8_t byte) {
    out_[fill_++] = byte;
    if (byte == 0xFF) out_[fill_++] = 0;
    if (fill_ > sizeof(out_) - 8) drain();
  }
  void drain() {
    if (sink_(user_, out_, static_cast<int32_t>(fill_)) != static_cast<int32_t>(fill_)) ok_ = false;
    fill_ = 0;
  }
  ZTMPCSink sink_;
  void* user_;
  uint64_t buffer_ = 0;
  int used_ = 0;
  uint32_t fill_ = 0;
  bool ok_ = true;
  uint8_t out_[4096];
};

struct EncodeComponent {
  const uint8_t* plane;
  uint32_t stride;
  const jpegdct::Quantiser* quant;
  const jpegdct::EncodeTable* dc;
  const jpegdct::EncodeTable* ac;
  int32_t lastDc = 0;
  const uint8_t* block(uint32_t bx, uint32_t by) const { return plane + static_cast<size_t>(by) * 8 * stride + bx * 8; }
};

inline int bitCount(int32_t v) { return v == 0 ? 0 : 32 - __builtin_clz(static_cast<uint32_t>(v < 0 ? -v : v)); }

// The value bits of a coefficient: its n low bits, one less for negative values.
inline uint32_t valueBits(int32_t v, int n) { return static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << n) - 1); }

// One block's quantised coefficients (natural order; `nonzero` tells which are nonzero, bit k
// for zigzag position k): the coder visits only those.
void codeBlock(EncodeComponent& c, const int16_t q[64], uint64_t nonzero, BitWriter& out) {
  const int32_t diff = q[0] - c.lastDc;
  c.lastDc = q[0];
  const jpegdct::EncodeTable& ac = *c.ac;
  // The pending bits stay in registers for the block (the output bytes could alias them).
  uint64_t buffer = out.bits();
  int used = out.used();
  auto put = [&](uint32_t bits, int count) {
    buffer = buffer << count | bits;
    used += count;
    if (used >= 32) used = out.flushWord(buffer, used);
  };
  int n = bitCount(diff);
  put(static_cast<uint32_t>(c.dc->code[n]) << n | (n ? valueBits(diff, n) : 0), c.dc->size[n] + n);
  nonzero &= ~uint64_t{1};
  int last = 0;
  while (nonzero) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    if (__builtin_expect(run > 15, 0)) {
      for (; run > 15; run -= 16) put(ac.code[0xF0], ac.size[0xF0]);
    }
    // Size and value bits without branches: v is nonzero, negative values send v - 1.
    const int32_t v = q[jpegdct::kNatural[k]];
    const int32_t sign = v >> 31;
    const auto magnitude = static_cast<uint32_t>((v ^ sign) - sign);
    n = 32 - __builtin_clz(magnitude);
    const uint32_t bits = static_cast<uint32_t>(v + sign) & ((1u << n) - 1);
    const uint32_t both = ac.both[run << 4 | n];
    put((both >> 5) << n | bits, static_cast<int>(both & 31) + n);
  }
  if (last != 63) put(ac.code[0], ac.size[0]);
  out.restore(buffer, used);
}

}  // namespace

namespace {

// One input row as 32-bit pixels, the last one repeated to the padded width.
void loadPixelRow(const uint8_t* row, uint32_t width, uint32_t pw, const ZTJpegPixelLayout& layout, uint32_t* out) {
  if (layout.bytesPerPixel == 4) {
    std::memcpy(out, row, static_cast<size_t>(width) * 4);
  } else {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + x * 3;
      out[x] = p[layout.red] | static_cast<uint32_t>(p[layout.green]) << 8 | static_cast<uint32_t>(p[layout.blue]) << 16;
    }
  }
  for (uint32_t x = width; x < pw; ++x) out[x] = out[width - 1];
}

// The three component planes, padded to whole MCUs with libjpeg's edge replication: right and
// bottom edges of the input repeated; for 2 x 2 sampling the input rows paired (the last one
// repeated for an odd height), box-downsampled, and the last chroma row repeated.
void buildPlanes(const ZTJpegScanSpec& spec, const uint8_t* pixels, uint32_t stride, const ZTJpegPixelLayout& layout,
                 uint32_t pw, uint32_t ph, uint32_t cw, uint32_t ch, std::vector<uint8_t> planes[3],
                 std::vector<uint32_t>& row, std::vector<uint8_t>& pairs) {
  const jpegdct::Kernels& kernels = jpegdct::kernels();
  jpegdct::ByteShifts at;
  if (layout.bytesPerPixel == 4) at = {8 * layout.red, 8 * layout.green, 8 * layout.blue};
  // For 2 x 2 sampling the full-resolution chroma of a row pair; else the planes take it.
  uint8_t* cbFull[2] = {pairs.data(), pairs.data() + pw};
  uint8_t* crFull[2] = {pairs.data() + 2 * pw, pairs.data() + 3 * pw};
  const bool paired = !spec.fullChroma;
  const uint32_t realRows = paired ? (spec.height + 1) / 2 * 2 : spec.height;
  const uint32_t mcu = paired ? 16 : 8;
  for (uint32_t y = 0; y < ph; ++y) {
    // Rows of MCUs that code no block are never read.
    if (y % mcu == 0 && !jpegdct::blockRowsCoded(spec, y / 8, mcu / 8)) {
      y += mcu - 1;
      continue;
    }
    uint8_t* luma = planes[0].data() + static_cast<size_t>(y) * pw;
    uint8_t* cb = paired ? cbFull[y % 2] : planes[1].data() + static_cast<size_t>(y) * cw;
    uint8_t* cr = paired ? crFull[y % 2] : planes[2].data() + static_cast<size_t>(y) * cw;
    if (y >= spec.height) {  // bottom padding repeats the last row
      std::memcpy(luma, luma - pw, pw);
      if (!paired) {
        std::memcpy(cb, cb - cw, cw);
        std::memcpy(cr, cr - cw, cw);
      } else if (y < realRows) {
        std::memcpy(cb, cbFull[(y + 1) % 2], pw);
        std::memcpy(cr, crFull[(y + 1) % 2], pw);
      }
    } else {
      loadPixelRow(pixels + static_cast<size_t>(y) * stride, spec.width, pw, layout, row.data());
      kernels.toYcc(row.data(), pw, at, luma, cb, cr);
    }
    // libjpeg's alternating rounding bias, for each completed row pair.
    if (paired && y % 2 == 1 && y < realRows) {
      kernels.downsampleRow(cbFull[0], cbFull[1], cw, planes[1].data() + static_cast<size_t>(y / 2) * cw);
      kernels.downsampleRow(crFull[0], crFull[1], cw, planes[2].data() + static_cast<size_t>(y / 2) * cw);
    }
  }
  if (!paired) return;
  for (uint32_t y = realRows / 2; y < ch; ++y) {
    for (int c = 1; c < 3; ++c) {
      std::memcpy(planes[c].data() + static_cast<size_t>(y) * cw,
                  planes[c].data() + static_cast<size_t>(realRows / 2 - 1) * cw, cw);
    }
  }
}

}  // namespace

bool ZTJpegSkipEncoder::encode(const ZTJpegScanSpec& spec, const uint8_t* pixels, uint32_t stride,
                               const ZTJpegPixelLayout& layout, ZTMPCSink sink, void* user) {
  // A map that skips every block (a tile of synthetic colours only) codes an empty scan.
  if (!jpegdct::blockRowsCoded(spec, 0, (spec.height + 7) / 8)) return true;
  const uint32_t mcu = spec.fullChroma ? 8 : 16;
  const uint32_t pw = (spec.width + mcu - 1) / mcu * mcu, ph = (spec.height + mcu - 1) / mcu * mcu;
  const uint32_t cw = spec.fullChroma ? pw : pw / 2, ch = spec.fullChroma ? ph : ph / 2;
  try {
    planes_[0].resize(static_cast<size_t>(pw) * ph);
    planes_[1].resize(static_cast<size_t>(cw) * ch);
    planes_[2].resize(static_cast<size_t>(cw) * ch);
    row_.resize(pw);
    if (!spec.fullChroma) pairs_.resize(static_cast<size_t>(pw) * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  buildPlanes(spec, pixels, stride, layout, pw, ph, cw, ch, planes_, row_, pairs_);
  if (quality_ != spec.quality || !quantReady_) {
    uint16_t luma[64], chroma[64];
    ztJpegQualityTables(spec.quality, luma, chroma);
    jpegdct::makeQuantiser(luma, quant_[0]);
    jpegdct::makeQuantiser(chroma, quant_[1]);
    quality_ = spec.quality;
    quantReady_ = true;
  }
  // The standard tables never change: derived once.
  struct Tables {
    jpegdct::EncodeTable dc[2], ac[2];
    Tables() {
      for (int t = 0; t < 2; ++t) {
        jpegdct::deriveEncode(ztJpegStdDc(t), dc[t]);
        jpegdct::deriveEncode(ztJpegStdAc(t), ac[t]);
      }
    }
  };
  static const Tables tables;
  const jpegdct::EncodeTable* dc = tables.dc;
  const jpegdct::EncodeTable* ac = tables.ac;
  EncodeComponent comps[3] = {{planes_[0].data(), pw, &quant_[0], &dc[0], &ac[0]},
                              {planes_[1].data(), cw, &quant_[1], &dc[1], &ac[1]},
                              {planes_[2].data(), cw, &quant_[1], &dc[1], &ac[1]}};
  const uint32_t blocksW = (spec.width + 7) / 8, blocksH = (spec.height + 7) / 8;
  const uint32_t ySub = spec.fullChroma ? 1 : 2;
  const jpegdct::Kernels& kernels = jpegdct::kernels();
  BitWriter out(sink, user);
  alignas(32) int16_t q[6][64];
  uint64_t nonzero[6];
  for (uint32_t my = 0; my < ph / mcu; ++my) {
    for (uint32_t mx = 0; mx < pw / mcu; ++mx) {
      // The MCU's coded luminance blocks, transformed two at a time.
      const uint8_t* luma[4];
      uint32_t coded = 0;
      for (uint32_t j = 0; j < ySub; ++j) {
        for (uint32_t i = 0; i < ySub; ++i) {
          const uint32_t bx = mx * ySub + i, by = my * ySub + j;
          if (bx >= blocksW || by >= blocksH || !jpegdct::blockCoded(spec, bx, by)) continue;
          luma[coded++] = comps[0].block(bx, by);
        }
      }
      if (!coded) continue;
      for (uint32_t b = 0; b < coded; b += 2) {
        kernels.forwardQuantise(luma[b], luma[b + 1 < coded ? b + 1 : b], pw, quant_[0], q[b], q[b + 1], nonzero + b);
      }
      kernels.forwardQuantise(comps[1].block(mx, my), comps[2].block(mx, my), cw, quant_[1], q[4], q[5], nonzero + 4);
      for (uint32_t b = 0; b < coded; ++b) codeBlock(comps[0], q[b], nonzero[b], out);
      for (int c = 1; c < 3; ++c) codeBlock(comps[c], q[3 + c], nonzero[3 + c], out);
    }
  }
  return out.finish();
}
