#include <algorithm>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "codecs/jpeg/ZTJpegBitReader.h"
#include "codecs/jpeg/ZTJpegDctInternal.h"
#include "codecs/jpeg/ZTJpegDecodeKernels.h"
#include "codecs/jpeg/ZTJpegSkipCoder.h"
#include "codecs/jpeg/ZTJpegTables.h"

namespace {

using jpegdct::BitReader;

struct DecodeComponent {
  uint8_t* plane;
  uint32_t stride;
  const uint16_t* quant;
  const jpegdct::DecodeTable* dc;
  const jpegdct::DecodeTable* ac;
  const uint16_t* limits;  // the wide pair kernel's, for quant
  int32_t lastDc = 0;
  uint8_t* block(uint32_t bx, uint32_t by) const { return plane + static_cast<size_t>(by) * 8 * stride + bx * 8; }
};

// The code one bit at a time from `code` of `length` bits on; -1 for a code no table has.
int decodeSlow(BitReader& in, const jpegdct::DecodeTable& t, int32_t code, int length) {
  while (code > t.maxcode[length]) {
    if (++length > 16) return -1;
    code = code << 1 | static_cast<int32_t>(in.get(1));
  }
  return t.values[(code + t.valoffset[length]) & 0xff];
}

// A code from at least 16 bits at hand: up to kLookahead bits from one table look-up, longer
// ones by the code limits; -1 for a code no table has.
inline int decodeHeld(BitReader& in, const jpegdct::DecodeTable& t) {
  const uint16_t entry = t.lookahead[in.peek(jpegdct::kLookahead)];
  if (entry) {
    in.skip(entry >> 8);
    return entry & 0xff;
  }
  const uint32_t bits = in.peek(16);
  for (int length = jpegdct::kLookahead + 1; length <= 16; ++length) {
    const auto code = static_cast<int32_t>(bits >> (16 - length));
    if (code <= t.maxcode[length]) {
      in.skip(length);
      return t.values[(code + t.valoffset[length]) & 0xff];
    }
  }
  return -1;
}

// An AC code at zigzag position k and its value bits; with fewer than 32 bits at hand (the end
// of a piece, of the scan, a marker) bit by bit as the source allows, and no value bits read
// for a run past the block. False for a code no table has.
inline bool decodeCoded(BitReader& in, const jpegdct::DecodeTable& t, int k, int& symbol, uint32_t& bits) {
  if (in.available(32) >= 32) {
    symbol = decodeHeld(in, t);
    if (symbol < 0) return false;
    bits = in.take(symbol & 15);
    return true;
  }
  if (in.available(16) >= 16) {
    symbol = decodeHeld(in, t);
  } else {
    symbol = decodeSlow(in, t, static_cast<int32_t>(in.get(1)), 1);
  }
  if (symbol < 0 || ((symbol & 15) && k + (symbol >> 4) > 63)) return false;
  bits = in.get(symbol & 15);
  return true;
}

inline int32_t extend(uint32_t v, int n) {
  return n == 0 ? 0 : (v < (1u << (n - 1)) ? static_cast<int32_t>(v) - static_cast<int32_t>((1u << n) - 1) : static_cast<int32_t>(v));
}

// The reader's bits left-aligned in a register, for the table loops (a look-up waits on no bit
// count); taken from the reader and given back around every slower step.
struct Window {
  uint64_t bits;
  int used;
  explicit Window(const BitReader& in) : bits(in.used() > 0 ? in.bits() << (64 - in.used()) : 0), used(in.used()) {}
  void giveBack(BitReader& in) const { in.restore(used > 0 ? bits >> (64 - used) : 0, used); }
  // At least 32 bits at hand, or false (then the reader holds what there is).
  bool refill(BitReader& in) {
    if (used >= 32 || in.fillWindow(bits, used)) return true;
    giveBack(in);
    in.fill();
    *this = Window(in);
    return used >= 32;
  }
  // A table entry's bits (the low byte) taken.
  void consume(int32_t entry) {
    bits <<= entry & 0xff;
    used -= entry & 0xff;
  }
  uint32_t prefix() const { return static_cast<uint32_t>(bits >> (64 - jpegdct::kCoefficientBits)); }
};

// The DC difference from one table look-up when its code and value bits fit the table (the DC
// table's entries: value << 16 | bits used); false, nothing taken, for the slow path.
inline bool tableDc(Window& w, BitReader& in, const jpegdct::DecodeTable& dc, int32_t& difference) {
  if (!w.refill(in)) return false;
  const int32_t entry = dc.coefficient[w.prefix()];
  if (entry == 0) return false;
  w.consume(entry);
  difference = entry >> 16;
  return true;
}

// One coefficient code from one look-up of a table entry: 2 to go on, else tableCoefficients'
// answer.
__attribute__((always_inline)) inline int tableStep(Window& w, const jpegdct::DecodeTable& ac, size_t& k,
                                                    int16_t coefficients[64]) {
  const int32_t entry = ac.coefficient[w.prefix()];
  if (entry == 0) return 0;
  w.consume(entry);
  if (static_cast<uint32_t>(entry) < 256) return 1;  // value 0, step 0: the end of block
  k += static_cast<uint32_t>(entry) >> 8 & 0xff;
  coefficients[jpegdct::kNatural[k - 1]] = static_cast<int16_t>(entry >> 16);
  if (k >= 64) return k > 64 && (entry >> 16) != 0 ? -1 : 0;
  return 2;
}

// One or two coefficient codes from one look-up of a pair entry: 2 to go on, 1 at the end of
// block, else tableStep's answer for the first code alone (where the pair would reach the block's
// end) or 0 for decodeCoded(). Without a second code its store goes where the first one's then
// goes; an end of block's stores go to a position past k, still zero.
__attribute__((always_inline)) inline int pairStep(Window& w, const jpegdct::DecodeTable& ac, size_t& k,
                                                   int16_t coefficients[64]) {
  const int32_t entry = ac.pairs[w.prefix()];
  if (entry == 0) return 0;
  const size_t first = k + jpegdct::pairStep1(entry), second = first + jpegdct::pairStep2(entry);
  if (second >= 64) return tableStep(w, ac, k, coefficients);
  w.consume(jpegdct::pairBits(entry));
  coefficients[jpegdct::kNatural[second - 1]] = static_cast<int16_t>(jpegdct::pairValue2(entry));
  coefficients[jpegdct::kNatural[first - 1]] = static_cast<int16_t>(jpegdct::pairValue1(entry));
  k = second - (static_cast<uint32_t>(entry) >> 4 & 1);
  return entry & jpegdct::kPairEnd ? 1 : 2;
}

// Most coefficients of a photograph, the end of block and runs of 16, from k on: each from one
// look-up. A run of 16 is a zero stored at its last position (not yet reached, and inside
// kNatural's padding past the block). Where eight bytes are at hand the window is topped up
// without a test of its count and four codes of at most kCoefficientBits follow; else each code
// needs 32 bits at hand. Answers 1 at the end of block, -1 for a coefficient past the block, and
// 0 when k reached 64 or the next code needs decodeCoded().
__attribute__((always_inline)) inline int tableCoefficients(Window& w, BitReader& in, const jpegdct::DecodeTable& ac,
                                                            size_t& k, int16_t coefficients[64]) {
  for (;;) {
    int step;
    if (in.fillWindow(w.bits, w.used)) {
      if ((step = pairStep(w, ac, k, coefficients)) != 2 || (step = pairStep(w, ac, k, coefficients)) != 2 ||
          (step = pairStep(w, ac, k, coefficients)) != 2 || (step = pairStep(w, ac, k, coefficients)) != 2) {
        return step;
      }
      continue;
    }
    if (!w.refill(in)) return 0;
    if ((step = pairStep(w, ac, k, coefficients)) != 2) return step;
  }
}

enum class Block { damaged, done, transform };

// The compiler's memset of 128 bytes is a string store, whose start-up costs more than the block's
// coefficients take to decode.
inline void clearBlock(int16_t coefficients[64]) {
#ifdef __SSE2__
  // Written out: a loop of them is turned back into the string store.
  const __m128i zero = _mm_setzero_si128();
  auto* rows = reinterpret_cast<__m128i*>(coefficients);
  _mm_storeu_si128(rows, zero), _mm_storeu_si128(rows + 1, zero), _mm_storeu_si128(rows + 2, zero);
  _mm_storeu_si128(rows + 3, zero), _mm_storeu_si128(rows + 4, zero), _mm_storeu_si128(rows + 5, zero);
  _mm_storeu_si128(rows + 6, zero), _mm_storeu_si128(rows + 7, zero);
#else
  std::memset(coefficients, 0, 64 * sizeof(int16_t));
#endif
}

// The DC code and its value bits bit by bit as the source allows; false for damage.
bool slowDc(BitReader& in, DecodeComponent& c) {
  int s = 0;
  // A DC size above 15 is damage, caught before its bits are taken.
  if (in.available(16) >= 16) {
    s = decodeHeld(in, *c.dc);
  } else {
    s = decodeSlow(in, *c.dc, static_cast<int32_t>(in.get(1)), 1);
  }
  if (s < 0 || s > 15) return false;
  c.lastDc += extend(in.get(s), s);
  return true;
}

// A block of the DC alone: both passes reduce to the rounded DC.
inline void fillFlat(int16_t coefficient, uint16_t quant, uint8_t* out, size_t stride) {
  const int32_t dc = static_cast<int32_t>(coefficient) * quant;
  const uint8_t v = jpegdct::rangeLimit(static_cast<int32_t>((static_cast<int64_t>(dc) * 4 + 16) >> 5));
  const uint64_t fill = v * 0x0101010101010101ull;
  for (int row = 0; row < 8; ++row, out += stride) std::memcpy(out, &fill, 8);
}

// A dequantised coefficient inside the pair transform's 16-bit range.
inline bool inPairRange(int32_t value) { return value >= -jpegdct::kPairLimit && value <= jpegdct::kPairLimit; }

// A block whose first AC look-up ends it, written at once without its coefficients: the end
// of block alone (a flat block), or the coefficient below the DC and the end (a vertical ramp,
// as decodeBlock takes it); false, nothing taken, for the others.
__attribute__((always_inline)) inline bool headOnly(const DecodeComponent& c, Window& w, uint8_t* out) {
  const int32_t head = c.ac->pairs[w.prefix()];
  if (w.used < jpegdct::kCoefficientBits) return false;
  const auto dc = static_cast<int16_t>(c.lastDc);
  if ((head & ~15) == (jpegdct::kPairEnd | 1 << 5)) {
    w.consume(jpegdct::pairBits(head));
    fillFlat(dc, c.quant[0], out, c.stride);
    return true;
  }
  constexpr int32_t kRamp = jpegdct::kPairEnd | 2 << 5 | 1 << 10, kRampFields = jpegdct::kPairEnd | 0x3ff << 5;
  const int32_t below = jpegdct::pairValue1(head);
  if ((head & kRampFields) != kRamp || !inPairRange(dc * c.quant[0]) || !inPairRange(below * c.quant[8])) return false;
  w.consume(jpegdct::pairBits(head));
  jpegdct::inverseColumnOnly(dc, static_cast<int16_t>(below), c.quant, out, c.stride);
  return true;
}

// One block's coefficients; a flat block is written at once, the others are left in
// `coefficients` for the inverse transform. The bits stay in `w` from block to block.
__attribute__((always_inline)) inline Block decodeBlock(DecodeComponent& c, uint32_t bx, uint32_t by, Window& w,
                                                        BitReader& in, int16_t coefficients[64]) {
  int32_t difference = 0;
  if (tableDc(w, in, *c.dc, difference)) {
    c.lastDc += difference;
  } else {
    w.giveBack(in);
    if (!slowDc(in, c)) return Block::damaged;
    w = Window(in);
  }
  const jpegdct::DecodeTable& ac = *c.ac;
  uint8_t* out = c.block(bx, by);
  if (headOnly(c, w, out)) return Block::done;
  clearBlock(coefficients);
  coefficients[0] = static_cast<int16_t>(c.lastDc);
  size_t k = 1;  // as wide as an address: the table index needs no sign extension
  for (;;) {
    const int stretch = tableCoefficients(w, in, ac, k, coefficients);
    if (stretch < 0) return Block::damaged;
    if (stretch > 0 || k >= 64) break;
    w.giveBack(in);
    int rs = 0;
    uint32_t bits = 0;
    if (!decodeCoded(in, ac, k, rs, bits)) return Block::damaged;
    w = Window(in);
    const int r = rs >> 4, n = rs & 15;
    if (n == 0) {
      if (r != 15) break;
      k += 16;
      if (k >= 64) break;
      continue;
    }
    k += r;
    if (k > 63) return Block::damaged;
    coefficients[jpegdct::kNatural[k]] = static_cast<int16_t>(extend(bits, n));
    if (++k >= 64) break;
  }
  // Any coefficient past the DC, or a run of 16 (which transforms to the flat block too), takes
  // the transform, except the DC and the coefficient below it alone (a vertical ramp): one sample
  // a row. Only where the pair transform's 16-bit path would take the block, whose samples these are.
  if (k > 1) {
    if (k != 3 || coefficients[1] != 0 || !inPairRange(coefficients[0] * c.quant[0]) ||
        !inPairRange(coefficients[8] * c.quant[8])) {
      return Block::transform;
    }
    jpegdct::inverseColumnOnly(coefficients[0], coefficients[8], c.quant, out, c.stride);
    return Block::done;
  }
  fillFlat(coefficients[0], c.quant[0], out, c.stride);
  return Block::done;
}

// The blocks of an MCU that wait for the inverse transform, two at a time where they share a
// quantiser.
class PendingBlocks {
 public:
  // The wide kernel where there is one, else the plain one.
  PendingBlocks(jpegdct::InversePair wide, const jpegdct::Kernels& kernels) : wide_(wide), kernels_(kernels) {}
  void add(int16_t* coefficients, uint8_t* out, const DecodeComponent& c) {
    Entry& e = entries_[count_++];
    e = {coefficients, out, &c};
  }
  void transform() {
    for (uint32_t i = 0; i < count_;) {
      const Entry& a = entries_[i];
      const bool paired = i + 1 < count_ && entries_[i + 1].component->quant == a.component->quant &&
                          entries_[i + 1].component->stride == a.component->stride;
      const Entry& b = paired ? entries_[i + 1] : a;
      const DecodeComponent& c = *a.component;
      if (wide_) {
        wide_(a.coefficients, b.coefficients, c.quant, c.limits, a.out, b.out, c.stride);
      } else {
        kernels_.inversePair(a.coefficients, b.coefficients, c.quant, a.out, b.out, c.stride);
      }
      i += paired ? 2 : 1;
    }
    count_ = 0;
  }

 private:
  struct Entry {
    int16_t* coefficients;
    uint8_t* out;
    const DecodeComponent* component;
  };
  Entry entries_[6];
  uint32_t count_ = 0;
  jpegdct::InversePair wide_;
  const jpegdct::Kernels& kernels_;
};

// libjpeg's triangle-filter 2x upsampling of one chroma row pair (output rows 2y and 2y + 1).
void fancyRows(const jpegdct::Kernels& kernels, const uint8_t* plane, uint32_t stride, uint32_t rows, uint32_t width,
               uint32_t y, uint8_t* out0, uint8_t* out1, int16_t* columns) {
  const uint8_t* cur = plane + static_cast<size_t>(y) * stride;
  const uint8_t* above = plane + static_cast<size_t>(y == 0 ? 0 : y - 1) * stride;
  const uint8_t* below = plane + static_cast<size_t>(y + 1 >= rows ? rows - 1 : y + 1) * stride;
  if (width == 1) {
    out0[0] = out0[1] = static_cast<uint8_t>(((cur[0] * 3 + above[0]) * 4 + 8) >> 4);
    out1[0] = out1[1] = static_cast<uint8_t>(((cur[0] * 3 + below[0]) * 4 + 8) >> 4);
    return;
  }
  kernels.upsampleRow(cur, above, width, columns, out0);
  kernels.upsampleRow(cur, below, width, columns, out1);
}

// The layer's own pixels for image rows [first, last): rows without a coded block hold no key.
// A layer that is the destination itself is already there.
void copyLayer(const ZTJpegMerge& merge, uint32_t width, uint32_t first, uint32_t last, uint8_t* pixels,
               uint32_t stride) {
  if (static_cast<const void*>(merge.layer) == pixels && merge.stride * 4 == stride) return;
  for (uint32_t y = first; y < last; ++y) {
    std::memcpy(pixels + static_cast<size_t>(y) * stride, merge.layer + static_cast<size_t>(y) * merge.stride,
                static_cast<size_t>(width) * 4);
  }
}

struct RowKernels {
  const jpegdct::Kernels& kernels = jpegdct::kernels();
  const jpegdct::MergeKernels& merging = jpegdct::mergeKernels();
};

// One image row from its luma and chroma rows, to the pixels or merged with the layer.
void writeRow(const RowKernels& k, const ZTJpegScanSpec& spec, const ZTJpegPixelLayout& layout,
              const jpegdct::ByteShifts& at, const ZTJpegMerge* merge, uint32_t y, const uint8_t* Y, const uint8_t* cb,
              const uint8_t* cr, uint8_t* out, std::vector<uint32_t>& row) {
  const jpegdct::Kernels& kernels = k.kernels;
  if (merge) {
    const uint32_t* layer = merge->layer + static_cast<size_t>(y) * merge->stride;
    k.merging.fromYccMerge(Y, cb, cr, spec.width, at, layer, merge->key, out);
    return;
  }
  const bool direct = layout.bytesPerPixel == 4;
  if (direct && (reinterpret_cast<uintptr_t>(out) & 3) == 0) {
    kernels.fromYcc(Y, cb, cr, spec.width, at, reinterpret_cast<uint32_t*>(out));
    return;
  }
  kernels.fromYcc(Y, cb, cr, spec.width, at, row.data());
  for (uint32_t x = 0; x < spec.width; ++x) {
    if (direct) {
      std::memcpy(out + x * 4, &row[x], 4);
      continue;
    }
    out[x * 3 + layout.red] = static_cast<uint8_t>(row[x]);
    out[x * 3 + layout.green] = static_cast<uint8_t>(row[x] >> 8);
    out[x * 3 + layout.blue] = static_cast<uint8_t>(row[x] >> 16);
  }
}

// Upsamples the chroma (libjpeg's triangle filter) and converts image rows, an MCU row after the
// scan's next one is decoded (the upsampling looks one chroma row ahead).
class PixelRows {
 public:
  PixelRows(const ZTJpegScanSpec& spec, const std::vector<uint8_t> planes[3], uint32_t pw, uint32_t cw,
            const ZTJpegPixelLayout& layout, const ZTJpegMerge* merge, uint8_t* pixels, uint32_t stride,
            uint8_t* up, int16_t* columns, std::vector<uint32_t>& row)
      : spec_(spec), planes_(planes), pw_(pw), cw_(cw), layout_(layout), merge_(merge), pixels_(pixels),
        stride_(stride), up_(up), columns_(columns), row_(row) {
    if (layout.bytesPerPixel == 4) at_ = {8 * layout.red, 8 * layout.green, 8 * layout.blue};
    // Four-byte pixels of 2 x 2 sampling take the one-pass row pairs where the processor has them.
    if (layout.bytesPerPixel == 4 && !spec.fullChroma && spec.width >= 3) pair_ = jpegdct::rowPairKernel();
  }
  // Rows [first, last), first a multiple of 8.
  void write(uint32_t first, uint32_t last);

 private:
  // Image rows y and y + 1 (if `both`) of 2 x 2 sampling in one pass.
  void writePair(uint32_t y, bool both);

  const ZTJpegScanSpec& spec_;
  const std::vector<uint8_t>* planes_;
  uint32_t pw_, cw_;
  const ZTJpegPixelLayout& layout_;
  const ZTJpegMerge* merge_;
  uint8_t* pixels_;
  uint32_t stride_;
  uint8_t* up_;  // the upsampled row pairs of Cb, then of Cr
  int16_t* columns_;
  std::vector<uint32_t>& row_;
  jpegdct::ByteShifts at_;
  bool needed_ = true;
  jpegdct::RowPairKernel pair_ = nullptr;
};

void PixelRows::writePair(uint32_t y, bool both) {
  const uint32_t chromaRows = (spec_.height + 1) / 2, c = y / 2;
  const size_t above = (c == 0 ? 0 : c - 1) * static_cast<size_t>(cw_), at = c * static_cast<size_t>(cw_);
  const size_t below = (c + 1 >= chromaRows ? chromaRows - 1 : c + 1) * static_cast<size_t>(cw_);
  const uint8_t* cb = planes_[1].data();
  const uint8_t* cr = planes_[2].data();
  const uint8_t* luma = planes_[0].data() + static_cast<size_t>(y) * pw_;
  jpegdct::RowPair rows{{luma, both ? luma + pw_ : nullptr},
                        {cb + above, cb + at, cb + below},
                        {cr + above, cr + at, cr + below},
                        {nullptr, nullptr},
                        {pixels_ + static_cast<size_t>(y) * stride_, both ? pixels_ + (y + 1) * size_t{stride_} : nullptr}};
  if (merge_) {
    rows.layer[0] = merge_->layer + static_cast<size_t>(y) * merge_->stride;
    rows.layer[1] = both ? rows.layer[0] + merge_->stride : nullptr;
  }
  pair_(rows, spec_.width, (spec_.width + 1) / 2, at_, merge_ ? merge_->key : 0);
}

void PixelRows::write(uint32_t first, uint32_t last) {
  const RowKernels k;
  const jpegdct::Kernels& kernels = k.kernels;
  const uint32_t chromaRows = spec_.fullChroma ? spec_.height : (spec_.height + 1) / 2;
  const uint32_t chromaWidth = spec_.fullChroma ? spec_.width : (spec_.width + 1) / 2;
  uint8_t* up0 = up_;
  uint8_t* up1 = up_ + static_cast<size_t>(cw_) * 4;
  for (uint32_t y = first; y < last; ++y) {
    if (spec_.codedRowsOnly && y % 8 == 0) {
      needed_ = jpegdct::blockRowsCoded(spec_, y / 8, 1);
      if (!needed_ && merge_) copyLayer(*merge_, spec_.width, y, std::min(y + 8, spec_.height), pixels_, stride_);
    }
    if (!needed_) continue;
    if (pair_ && y % 2 == 0) {
      writePair(y, y + 1 < spec_.height);
      ++y;
      continue;
    }
    const uint8_t* cb;
    const uint8_t* cr;
    if (spec_.fullChroma) {
      cb = planes_[1].data() + static_cast<size_t>(y) * cw_;
      cr = planes_[2].data() + static_cast<size_t>(y) * cw_;
    } else {
      if (y % 2 == 0) {
        fancyRows(kernels, planes_[1].data(), cw_, chromaRows, chromaWidth, y / 2, up0, up0 + cw_ * 2, columns_);
        fancyRows(kernels, planes_[2].data(), cw_, chromaRows, chromaWidth, y / 2, up1, up1 + cw_ * 2, columns_);
      }
      cb = up0 + (y % 2) * cw_ * 2;
      cr = up1 + (y % 2) * cw_ * 2;
    }
    const uint8_t* Y = planes_[0].data() + static_cast<size_t>(y) * pw_;
    writeRow(k, spec_, layout_, at_, merge_, y, Y, cb, cr, pixels_ + static_cast<size_t>(y) * stride_, row_);
  }
}

// The scan's MCUs of one row, each transformed once its coefficients are in; false for damage.
bool decodeMcuRow(const ZTJpegScanSpec& spec, uint32_t my, uint32_t mcus, DecodeComponent comps[3], BitReader& in,
                  int16_t coefficients[6][64], PendingBlocks& pending) {
  const uint32_t blocksW = (spec.width + 7) / 8, blocksH = (spec.height + 7) / 8;
  const uint32_t ySub = spec.fullChroma ? 1 : 2;
  bool ok = true;
  Window w(in);
  for (uint32_t mx = 0; mx < mcus && ok; ++mx) {
    bool anyCoded = false;
    uint32_t used = 0;
    auto decodeOne = [&](DecodeComponent& c, uint32_t bx, uint32_t by) __attribute__((always_inline)) {
      const Block b = decodeBlock(c, bx, by, w, in, coefficients[used]);
      if (b == Block::transform) pending.add(coefficients[used++], c.block(bx, by), c);
      return b != Block::damaged;
    };
    for (uint32_t j = 0; j < ySub && ok; ++j) {
      for (uint32_t i = 0; i < ySub && ok; ++i) {
        const uint32_t bx = mx * ySub + i, by = my * ySub + j;
        if (bx >= blocksW || by >= blocksH || !jpegdct::blockCoded(spec, bx, by)) continue;
        anyCoded = true;
        ok = decodeOne(comps[0], bx, by);
      }
    }
    for (int c = 1; c < 3 && anyCoded && ok; ++c) ok = decodeOne(comps[c], mx, my);
    pending.transform();
  }
  w.giveBack(in);
  return ok;
}

bool everyBlockCoded(const ZTJpegScanSpec& spec) {
  if (!spec.blockMap) return true;
  const uint32_t blocksW = (spec.width + 7) / 8, blocksH = (spec.height + 7) / 8;
  for (uint32_t by = 0; by < blocksH; ++by) {
    const uint8_t* row = spec.blockMap + static_cast<size_t>(by) * spec.mapStride;
    if (std::find_if(row, row + blocksW, [](uint8_t skipped) { return skipped != 0; }) != row + blocksW) return false;
  }
  return true;
}

// Skipped blocks read as mid-grey: the caller never takes pixels from them. When every block is
// coded every sample the colour pass reads is decoded (the padding past the image is not read),
// so the planes keep what they hold. Throws std::bad_alloc.
void sizePlanes(const ZTJpegScanSpec& spec, std::vector<uint8_t> planes[3], size_t luma, size_t chroma) {
  const bool everyBlock = everyBlockCoded(spec);
  for (int p = 0; p < 3; ++p) {
    if (everyBlock) {
      planes[p].resize(p == 0 ? luma : chroma);
    } else {
      planes[p].assign(p == 0 ? luma : chroma, 128);
    }
  }
}

}  // namespace

bool ZTJpegSkipDecoder::decode(const ZTJpegScanSpec& spec, ZTMPCSource source, void* user, uint8_t* pixels,
                               uint32_t stride, const ZTJpegPixelLayout& layout, const ZTJpegMerge* merge) {
  if (merge && layout.bytesPerPixel != 4) return false;
  // A map that skips every block reads nothing, and leaves coded rows only: none to write but
  // the layer's.
  if (spec.codedRowsOnly && !jpegdct::blockRowsCoded(spec, 0, (spec.height + 7) / 8)) {
    if (merge) copyLayer(*merge, spec.width, 0, spec.height, pixels, stride);
    return true;
  }
  const uint32_t mcu = spec.fullChroma ? 8 : 16;
  const uint32_t pw = (spec.width + mcu - 1) / mcu * mcu, ph = (spec.height + mcu - 1) / mcu * mcu;
  const uint32_t cw = spec.fullChroma ? pw : pw / 2, ch = spec.fullChroma ? ph : ph / 2;
  try {
    sizePlanes(spec, planes_, static_cast<size_t>(pw) * ph, static_cast<size_t>(cw) * ch);
    row_.resize(pw);
    up_.resize(static_cast<size_t>(cw) * 8);
    columns_.resize(cw + 2);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!quantReady_ || quality_ != spec.quality) {
    ztJpegQualityTables(spec.quality, quant_[0], quant_[1]);
    for (int t = 0; t < 2; ++t) jpegdct::pairLimits(quant_[t], limits_[t]);
    quality_ = spec.quality;
    quantReady_ = true;
  }
  // The standard tables never change: derived once.
  struct Tables {
    jpegdct::DecodeTable dc[2], ac[2];
    Tables() {
      for (int t = 0; t < 2; ++t) {
        jpegdct::deriveDecode(ztJpegStdDc(t), dc[t]);
        jpegdct::deriveDecode(ztJpegStdAc(t), ac[t]);
      }
    }
  };
  static const Tables tables;
  DecodeComponent comps[3] = {{planes_[0].data(), pw, quant_[0], &tables.dc[0], &tables.ac[0], limits_[0]},
                              {planes_[1].data(), cw, quant_[1], &tables.dc[1], &tables.ac[1], limits_[1]},
                              {planes_[2].data(), cw, quant_[1], &tables.dc[1], &tables.ac[1], limits_[1]}};
  PixelRows rows(spec, planes_, pw, cw, layout, merge, pixels, stride, up_.data(), columns_.data(), row_);
  BitReader in(source, user);
  bool ok = true;
  alignas(32) int16_t coefficients[6][64];
  PendingBlocks pending(jpegdct::wideInversePair(), jpegdct::kernels());
  uint32_t written = 0;
  for (uint32_t my = 0; my < ph / mcu && ok; ++my) {
    // Rows above this MCU row are final once it is decoded.
    const uint32_t ready = std::min(mcu * my, spec.height);
    ok = decodeMcuRow(spec, my, pw / mcu, comps, in, coefficients, pending);
    rows.write(written, ready);
    written = ready;
  }
  rows.write(written, spec.height);
  return ok && !in.ended();
}
