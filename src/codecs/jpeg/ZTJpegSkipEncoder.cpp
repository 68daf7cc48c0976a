#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTJpegDctInternal.h"
#include "codecs/jpeg/ZTJpegEncodeKernels.h"
#include "codecs/jpeg/ZTJpegSkipCoder.h"
#include "codecs/jpeg/ZTJpegTables.h"
#include "pal/system/PalSystemInfo.h"

namespace {

// Room a block's bits can take at most, stuffed bytes included (63 coefficients of 26 bits,
// every byte doubled, and the eight bytes a put stores).
constexpr uint32_t kBlockRoom = 512;

// The scan's bytes through a 4,096-byte buffer to the sink, with 0xFF stuffed by 0x00 as the
// scan wants. The block coder writes into it directly; it asks for room once a block.
class ScanBuffer {
 public:
  ScanBuffer(ZTMPCSink sink, void* user) : sink_(sink), user_(user) {}
  // Where the next block's bytes go: at least kBlockRoom bytes free.
  uint8_t* room(uint8_t* at) {
    if (at - out_ > static_cast<ptrdiff_t>(sizeof(out_) - kBlockRoom)) at = drain(at);
    return at;
  }
  uint8_t* start() { return out_; }
  uint8_t* drain(uint8_t* at) {
    const auto fill = static_cast<int32_t>(at - out_);
    if (fill && sink_(user_, out_, fill) != fill) ok_ = false;
    return out_;
  }
  bool ok() const { return ok_; }

 private:
  ZTMPCSink sink_;
  void* user_;
  bool ok_ = true;
  uint8_t out_[4096];
};

// The bits not yet written, oldest first from the top of `bits` (all but `free` of them, fewer
// than 8 between puts), and where the next byte goes. Kept in registers across a block: the byte
// stores could alias anything else. The free bits are kept rather than the used ones: they are
// the shift of the next code.
struct Pending {
  uint64_t bits = 0;
  int free = 64;
  uint8_t* at = nullptr;
};

// The `count` completed bytes at the top of `bits` once more, each 0xFF followed by 0x00.
__attribute__((noinline)) uint8_t* stuffBytes(uint8_t* at, uint64_t bits, int count) {
  for (int i = 0; i < count; ++i, bits <<= 8) {
    const auto byte = static_cast<uint8_t>(bits >> 56);
    *at++ = byte;
    if (byte == 0xFF) *at++ = 0;
  }
  return at;
}

// Adds `count` bits (at least 1, none above them in `bits`; at most `free`).
__attribute__((always_inline)) inline void addBits(Pending& p, uint32_t bits, int count) {
  p.free -= count;
  p.bits |= static_cast<uint64_t>(bits) << p.free;
}

// Writes the completed bytes without a branch on how many there are: eight bytes stored, the
// completed ones kept.
__attribute__((always_inline)) inline void flushBytes(Pending& p) {
  const uint64_t big = __builtin_bswap64(p.bits);
  std::memcpy(p.at, &big, 8);
  const int used = 64 - p.free, bytes = used >> 3;
  // Some byte is 0xFF exactly when adding one to each carries out of some top bit; the bytes
  // below the pending bits are zero and the partial one is not all ones.
  if (__builtin_expect((p.bits & ~(p.bits + 0x0101010101010101ull) & 0x8080808080808080ull) != 0, 0)) {
    p.at = stuffBytes(p.at, p.bits, bytes);
  } else {
    p.at += bytes;
  }
  p.bits <<= used & ~7;
  p.free += used & ~7;
}

__attribute__((always_inline)) inline void putBits(Pending& p, uint32_t bits, int count) {
  addBits(p, bits, count);
  flushBytes(p);
}

// A component's Huffman codes with their value bits' room made: for a coefficient whose
// magnitude has `lz` leading zero bits (32 for none) and lies `d` places after the previous
// coded one (1 to 16), code << size and code length + size.
struct BlockCodes {
  uint32_t dcCode[33];
  uint8_t dcLength[33];
  uint32_t acCode[17 * 32];
  uint8_t acLength[17 * 32];
  uint32_t zrlCode, eobCode;
  int zrlLength, eobLength;
  uint8_t natural[64];  // jpegdct::kNatural here, so the block loop needs no other table's address
  BlockCodes(const jpegdct::EncodeTable& dc, const jpegdct::EncodeTable& ac) {
    for (int k = 0; k < 64; ++k) natural[k] = static_cast<uint8_t>(jpegdct::kNatural[k]);
    for (int lz = 0; lz <= 32; ++lz) {
      const int n = 32 - lz;
      dcCode[lz] = n < 16 ? static_cast<uint32_t>(dc.code[n]) << n : 0;
      dcLength[lz] = static_cast<uint8_t>(n < 16 ? dc.size[n] + n : 0);
    }
    for (int d = 0; d <= 16; ++d) {
      for (int lz = 0; lz < 32; ++lz) {
        const int n = 32 - lz, symbol = (d - 1) * 16 + n;
        const bool known = d > 0 && n < 16 && symbol < 256;
        acCode[d * 32 + lz] = known ? static_cast<uint32_t>(ac.code[symbol]) << n : 0;
        acLength[d * 32 + lz] = static_cast<uint8_t>(known ? ac.size[symbol] + n : 0);
      }
    }
    zrlCode = ac.code[0xF0];
    zrlLength = ac.size[0xF0];
    eobCode = ac.code[0];
    eobLength = ac.size[0];
  }
};

// The value bits of a nonzero coefficient with `lz` leading zeros in its magnitude: its low bits,
// one less for negative values.
// (Two shifts rather than a mask: no constant to hold in a register.)
inline uint32_t valueBits(int32_t v, int32_t sign, int lz) { return static_cast<uint32_t>(v + sign) << lz >> lz; }

// The DC difference's code and value bits.
__attribute__((always_inline)) inline void codeDc(const BlockCodes& t, int32_t& lastDc, int32_t dc, Pending& p) {
  const int32_t diff = dc - lastDc;
  lastDc = dc;
  const int32_t sign = diff >> 31;
  const auto magnitude = static_cast<uint32_t>((diff ^ sign) - sign);
  const int lz = magnitude ? __builtin_clz(magnitude) : 32;
  addBits(p, t.dcCode[lz] | (magnitude ? valueBits(diff, sign, lz) : 0), t.dcLength[lz]);
}

// The AC coefficients of `nonzero` (bit k for zigzag position k) in order: `code(k, run)` adds the
// one at k, `run` being 32 times its distance from the one before (at most 16 places: longer runs
// have had their sixteen-zero codes put), the table row of its code. Two codes (26 bits each at
// most: the DC, the coefficients, the end of block) fit the bits pending after a flush, so the
// bytes are written after every second one; then the end of block unless position 63 ended it.
template <typename Code>
__attribute__((always_inline)) inline void codeAc(const BlockCodes& t, uint64_t nonzero, Pending& p, Code code) {
  nonzero &= ~uint64_t{1};
  int last = 0;
  auto next = [&]() __attribute__((always_inline)) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int d = k - last;
    last = k;
    if (__builtin_expect(d > 16, 0)) {
      flushBytes(p);
      for (; d > 16; d -= 16) putBits(p, t.zrlCode, t.zrlLength);
    }
    code(k, d * 32);
  };
  while (nonzero) {
    next();
    flushBytes(p);
    if (!nonzero) break;
    next();
  }
  if (last != 63) addBits(p, t.eobCode, t.eobLength);
  flushBytes(p);
}

// One block's quantised coefficients in natural order (`nonzero` tells which are nonzero, bit k
// for zigzag position k): the coder visits only those, their sizes and value bits without branches
// (negative values send v - 1).
__attribute__((always_inline)) inline void codeBlock(const BlockCodes& t, int32_t& lastDc, const int16_t q[64],
                                                     uint64_t nonzero, Pending& state) {
  Pending p = state;
  codeDc(t, lastDc, q[0], p);
  codeAc(t, nonzero, p, [&](int k, int run) __attribute__((always_inline)) {
    const int32_t v = q[t.natural[k]];
    const int32_t sign = v >> 31;
    const int lz = __builtin_clz(static_cast<uint32_t>((v ^ sign) - sign));
    const auto at = static_cast<uint32_t>(run + lz);
    addBits(p, t.acCode[at] | valueBits(v, sign, lz), t.acLength[at]);
  });
  state = p;
}

// The same from the transform's magnitudes and values.
__attribute__((always_inline)) inline void codeBlock(const BlockCodes& t, int32_t& lastDc,
                                                     const jpegdct::BlockSymbols& s, uint64_t nonzero, Pending& state) {
  Pending p = state;
  codeDc(t, lastDc, static_cast<int16_t>(s.value[0]), p);
  codeAc(t, nonzero, p, [&](int k, int run) __attribute__((always_inline)) {
    const int lz = __builtin_clz(s.magnitude[k]);
    const auto at = static_cast<uint32_t>(run + lz);
    addBits(p, t.acCode[at] | (static_cast<uint32_t>(s.value[k]) << lz >> lz), t.acLength[at]);
  });
  state = p;
}

// libjpeg's end of scan: seven one bits, of which only a completed byte is kept.
bool finishScan(Pending p, ScanBuffer& out) {
  p.at = out.room(p.at);
  putBits(p, 0x7F, 7);
  out.drain(p.at);
  return out.ok();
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

// One input row to the three components at the padded width. Aligned 32-bit pixels convert in
// place and their last samples repeat (the conversion is per pixel); others go through `row`.
void convertRow(const jpegdct::Kernels& kernels, const uint8_t* pixels, uint32_t width, uint32_t pw,
                const ZTJpegPixelLayout& layout, const jpegdct::ByteShifts& at, uint32_t* row, uint8_t* y, uint8_t* cb,
                uint8_t* cr) {
  if (layout.bytesPerPixel != 4 || reinterpret_cast<uintptr_t>(pixels) % alignof(uint32_t) != 0) {
    loadPixelRow(pixels, width, pw, layout, row);
    kernels.toYcc(row, pw, at, y, cb, cr);
    return;
  }
  kernels.toYcc(reinterpret_cast<const uint32_t*>(pixels), width, at, y, cb, cr);
  for (uint32_t x = width; x < pw; ++x) {
    y[x] = y[width - 1];
    cb[x] = cb[width - 1];
    cr[x] = cr[width - 1];
  }
}

// The pixel rows of a pair as 32-bit pixels at the padded width: aligned 32-bit rows as wide as
// that are read where they are, others go through `rows` (two rows of room).
const uint32_t* pixelRow(const uint8_t* row, uint32_t width, uint32_t pw, const ZTJpegPixelLayout& layout,
                         uint32_t* buffer) {
  if (layout.bytesPerPixel == 4 && width == pw && reinterpret_cast<uintptr_t>(row) % alignof(uint32_t) == 0) {
    return reinterpret_cast<const uint32_t*>(row);
  }
  loadPixelRow(row, width, pw, layout, buffer);
  return buffer;
}

// 2 x 2 sampling: each row pair (the last input row repeated for an odd height) converted and
// box-downsampled in one pass, an MCU row's pairs in one call; padding rows repeat the last luma
// and chroma rows. `rows` has room for sixteen rows.
void buildPairedPlanes(const ZTJpegScanSpec& spec, const uint8_t* pixels, uint32_t stride,
                       const ZTJpegPixelLayout& layout, const jpegdct::ByteShifts& at, uint32_t pw, uint32_t ph,
                       uint32_t cw, uint32_t ch, std::vector<uint8_t> planes[3], uint32_t* rows) {
  const jpegdct::PairKernels& kernels = jpegdct::pairKernels();
  const uint32_t realRows = (spec.height + 1) / 2 * 2;
  for (uint32_t top = 0; top < ph; top += 16) {
    // Rows of MCUs that code no block are never read.
    if (!jpegdct::blockRowsCoded(spec, top / 8, 2)) continue;
    jpegdct::PairRows pairs[8];
    uint32_t n = 0;
    for (uint32_t y = top; y < top + 16 && y < realRows; y += 2, ++n) {
      uint8_t* luma = planes[0].data() + static_cast<size_t>(y) * pw;
      const uint8_t* first = pixels + static_cast<size_t>(y) * stride;
      const uint8_t* second = y + 1 < spec.height ? first + stride : first;
      const size_t chromaAt = static_cast<size_t>(y / 2) * cw;
      uint32_t* buffer = rows + static_cast<size_t>(y - top) * pw;
      pairs[n] = {pixelRow(first, spec.width, pw, layout, buffer), pixelRow(second, spec.width, pw, layout, buffer + pw),
                  luma, luma + pw, planes[1].data() + chromaAt, planes[2].data() + chromaAt};
    }
    kernels.toYccPairs(pairs, n, pw, at);
    for (uint32_t y = std::max(top, realRows); y < top + 16; y += 2) {
      uint8_t* luma = planes[0].data() + static_cast<size_t>(y) * pw;
      std::memcpy(luma, luma - pw, pw);
      std::memcpy(luma + pw, luma - pw, pw);
    }
  }
  for (uint32_t y = realRows / 2; y < ch; ++y) {
    for (int c = 1; c < 3; ++c) {
      std::memcpy(planes[c].data() + static_cast<size_t>(y) * cw,
                  planes[c].data() + static_cast<size_t>(realRows / 2 - 1) * cw, cw);
    }
  }
}

// The three component planes, padded to whole MCUs with libjpeg's edge replication: right and
// bottom edges of the input repeated; for 2 x 2 sampling the input rows paired (the last one
// repeated for an odd height), box-downsampled, and the last chroma row repeated.
void buildPlanes(const ZTJpegScanSpec& spec, const uint8_t* pixels, uint32_t stride, const ZTJpegPixelLayout& layout,
                 uint32_t pw, uint32_t ph, uint32_t cw, uint32_t ch, std::vector<uint8_t> planes[3],
                 std::vector<uint32_t>& row) {
  jpegdct::ByteShifts at;
  if (layout.bytesPerPixel == 4) at = {8 * layout.red, 8 * layout.green, 8 * layout.blue};
  if (!spec.fullChroma) return buildPairedPlanes(spec, pixels, stride, layout, at, pw, ph, cw, ch, planes, row.data());
  const jpegdct::Kernels& kernels = jpegdct::kernels();
  for (uint32_t y = 0; y < ph; ++y) {
    if (y % 8 == 0 && !jpegdct::blockRowsCoded(spec, y / 8, 1)) {
      y += 7;
      continue;
    }
    uint8_t* planeRows[3];
    for (int c = 0; c < 3; ++c) planeRows[c] = planes[c].data() + static_cast<size_t>(y) * pw;
    if (y >= spec.height) {  // bottom padding repeats the last row
      for (int c = 0; c < 3; ++c) std::memcpy(planeRows[c], planeRows[c] - pw, pw);
    } else {
      convertRow(kernels, pixels + static_cast<size_t>(y) * stride, spec.width, pw, layout, at, row.data(),
                 planeRows[0], planeRows[1], planeRows[2]);
    }
  }
}

}  // namespace

namespace {

// The standard tables never change: derived once.
struct ScanTables {
  BlockCodes luma, chroma;
  ScanTables()
      : luma(derive(ztJpegStdDc(0)), derive(ztJpegStdAc(0))), chroma(derive(ztJpegStdDc(1)), derive(ztJpegStdAc(1))) {}
  static jpegdct::EncodeTable derive(const ZTJpegHuffman& table) {
    jpegdct::EncodeTable out;
    jpegdct::deriveEncode(table, out);
    return out;
  }
};

// What the MCU loop reads: the padded planes and their sizes.
struct ScanJob {
  const ZTJpegScanSpec& spec;
  const uint8_t* planes[3];
  uint32_t pw, cw, mcuRows, mcuColumns;
  const jpegdct::Quantiser* quant;
};

// How the MCU loop transforms blocks: into natural order for the block coder to size, or into
// the symbols the coder takes as they are.
struct NaturalBlocks {
  using Block = int16_t[64];
  decltype(jpegdct::Kernels::forwardQuantise) forward;
  void operator()(const uint8_t* a, const uint8_t* b, uint32_t stride, const jpegdct::Quantiser& quant, Block* out,
                  uint64_t* nonzero) const {
    forward(a, b, stride, quant, out[0], out[1], nonzero);
  }
};
struct SymbolBlocks {
  using Block = jpegdct::BlockSymbols;
  jpegdct::ForwardSymbols forward;
  void operator()(const uint8_t* a, const uint8_t* b, uint32_t stride, const jpegdct::Quantiser& quant, Block* out,
                  uint64_t* nonzero) const {
    forward(a, b, stride, quant, out, nonzero);
  }
};

// The MCUs in scan order: each MCU's blocks transformed, then coded.
template <typename Transform>
__attribute__((always_inline)) inline bool codeMcus(const ScanJob& job, const ScanTables& tables, ScanBuffer& out,
                                                    Transform transform) {
  const ZTJpegScanSpec& spec = job.spec;
  const uint32_t blocksW = (spec.width + 7) / 8, blocksH = (spec.height + 7) / 8;
  const uint32_t ySub = spec.fullChroma ? 1 : 2;
  Pending pending;
  pending.at = out.start();
  int32_t lastDc[3] = {0, 0, 0};
  alignas(64) typename Transform::Block q[6];
  uint64_t nonzero[6];
  for (uint32_t my = 0; my < job.mcuRows; ++my) {
    for (uint32_t mx = 0; mx < job.mcuColumns; ++mx) {
      // The MCU's coded luminance blocks, transformed two at a time.
      const uint8_t* luma[4];
      uint32_t coded = 0;
      for (uint32_t j = 0; j < ySub; ++j) {
        for (uint32_t i = 0; i < ySub; ++i) {
          const uint32_t bx = mx * ySub + i, by = my * ySub + j;
          if (bx >= blocksW || by >= blocksH || !jpegdct::blockCoded(spec, bx, by)) continue;
          luma[coded++] = job.planes[0] + (static_cast<size_t>(by) * job.pw + bx) * 8;
        }
      }
      if (!coded) continue;
      for (uint32_t b = 0; b < coded; b += 2) {
        transform(luma[b], luma[b + 1 < coded ? b + 1 : b], job.pw, job.quant[0], q + b, nonzero + b);
      }
      const size_t chromaAt = (static_cast<size_t>(my) * job.cw + mx) * 8;
      transform(job.planes[1] + chromaAt, job.planes[2] + chromaAt, job.cw, job.quant[1], q + 4, nonzero + 4);
      for (uint32_t b = 0; b < coded; ++b) {
        pending.at = out.room(pending.at);
        codeBlock(tables.luma, lastDc[0], q[b], nonzero[b], pending);
      }
      for (int c = 1; c < 3; ++c) {
        pending.at = out.room(pending.at);
        codeBlock(tables.chroma, lastDc[c], q[3 + c], nonzero[3 + c], pending);
      }
    }
  }
  return finishScan(pending, out);
}

bool codeMcusPlain(const ScanJob& job, const ScanTables& tables, ScanBuffer& out) {
  return codeMcus(job, tables, out, NaturalBlocks{jpegdct::kernels().forwardQuantise});
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// The same with flag-free variable shifts, a leading-zero count of one instruction and a
// byte-swapping store: fewer instructions on the block coder's path.
__attribute__((target("bmi,bmi2,lzcnt,movbe"))) bool codeMcusBmi(const ScanJob& job, const ScanTables& tables,
                                                                ScanBuffer& out) {
  return codeMcus(job, tables, out, NaturalBlocks{jpegdct::kernels().forwardQuantise});
}

// With AVX-512 the transform hands over each coefficient's magnitude and value in zigzag order.
__attribute__((target("bmi,bmi2,lzcnt,movbe"))) bool codeMcusSymbols(const ScanJob& job, const ScanTables& tables,
                                                                    ScanBuffer& out, jpegdct::ForwardSymbols forward) {
  return codeMcus(job, tables, out, SymbolBlocks{forward});
}

// MOVBE (leaf 1, ECX bit 22) and LZCNT (leaf 0x80000001, ECX bit 5) from CPUID: not every
// compiler's feature test knows them. Tied to the vector switch, so that the tests' scalar runs
// take the plain copy.
bool hasBmi() {
  static const bool has = [] {
    uint32_t basic[4], extended[4];
    if (!pal::cpuid(1, basic) || !(basic[2] & 1u << 22)) return false;
    if (!pal::cpuid(0x80000001u, extended) || !(extended[2] & 1u << 5)) return false;
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  }();
  return has && ztCodecsAvx2();
}
#endif

bool codeScan(const ScanJob& job, ZTMPCSink sink, void* user) {
  static const ScanTables tables;
  ScanBuffer out(sink, user);
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  if (hasBmi()) {
    static const jpegdct::ForwardSymbols wide = jpegdct::wideForwardSymbols();
    if (wide && ztCodecsAvx512()) return codeMcusSymbols(job, tables, out, wide);
    return codeMcusBmi(job, tables, out);
  }
#endif
  return codeMcusPlain(job, tables, out);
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
    row_.resize(static_cast<size_t>(pw) * 16);
  } catch (const std::bad_alloc&) {
    return false;
  }
  buildPlanes(spec, pixels, stride, layout, pw, ph, cw, ch, planes_, row_);
  if (quality_ != spec.quality || !quantReady_) {
    uint16_t luma[64], chroma[64];
    ztJpegQualityTables(spec.quality, luma, chroma);
    jpegdct::makeQuantiser(luma, quant_[0]);
    jpegdct::makeQuantiser(chroma, quant_[1]);
    quality_ = spec.quality;
    quantReady_ = true;
  }
  ScanJob job{spec, {planes_[0].data(), planes_[1].data(), planes_[2].data()}, pw, cw, ph / mcu, pw / mcu, quant_};
  return codeScan(job, sink, user);
}
