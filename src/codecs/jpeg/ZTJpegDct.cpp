/*
 * Turns 8x8 sample blocks into DCT coefficients and back, converts single pixels between RGB and
 * YCbCr, and expands Huffman table descriptions into arrays for coding and decoding. Both
 * transforms make two passes of the same integer butterfly, with two extra fraction bits carried
 * between the passes. The colour functions share one set of tables, built at first use and only
 * read after that. For decoding, the per-length code limits come first, since each prefix table is
 * then filled by decoding every possible prefix with them.
 */
#include <cstring>

#include "codecs/jpeg/ZTJpegDctInternal.h"

namespace jpegdct {

// Entries 63 to 79 all hold 63, so position 63 advanced by a step of 16 still reads inside the
// table and lands in the block.
const uint8_t kNatural[64 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
};

// The inverse of the first 64 entries of kNatural: kNatural[2] is 8 and kZigzag[8] is 2.
const uint8_t kZigzag[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24,
    31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61,
    35, 36, 48, 49, 57, 58, 62, 63,
};

namespace {

constexpr int kConstBits = 13;
// Fraction bits the first pass leaves in its results, so that its rounding costs little; the
// second pass shifts them out.
constexpr int kPass1Bits = 2;
// The transform's cosine factors with 13 fraction bits, such as 0.5412 * 8192 = 4433.
constexpr int32_t F0298 = 2446, F0390 = 3196, F0541 = 4433, F0765 = 6270, F0899 = 7373, F1175 = 9633,
                  F1501 = 12299, F1847 = 15137, F1961 = 16069, F2053 = 16819, F2562 = 20995, F3072 = 25172;

// Divides by 2^n to the nearest, halves upwards: descale(5, 1) is 3 and descale(-5, 1) is -2. n
// must be at least 1, as the rounding term shifts by n - 1.
inline int32_t descale(int64_t x, int n) { return static_cast<int32_t>((x + (int64_t{1} << (n - 1))) >> n); }

constexpr int32_t kScale = 16;
// Adding 0.5 before the cast rounds correctly only for x of zero or more, so negative factors are
// written as -fix(x).
constexpr int32_t fix(double x) { return static_cast<int32_t>(x * (1 << kScale) + 0.5); }

struct ColourTables {
  int32_t ry[256], gy[256], by[256], rcb[256], gcb[256], bcb[256], gcr[256], bcr[256];
  int32_t crR[256], cbB[256], crG[256], cbG[256];
  ColourTables() {
    const int32_t half = 1 << (kScale - 1), offset = 128 << kScale;
    for (int i = 0; i < 256; ++i) {
      ry[i] = fix(0.29900) * i;
      gy[i] = fix(0.58700) * i;
      by[i] = fix(0.11400) * i + half;
      rcb[i] = -fix(0.16874) * i;
      gcb[i] = -fix(0.33126) * i;
      // Serves blue in Cb and red in Cr, both weighted 0.5. The - 1 keeps the top in a byte: 32768
      // * 255 + 128 * 65536 + 32767 is 2^24 - 1, which shifts to 255; one more would give 256 and
      // wrap to 0.
      bcb[i] = fix(0.50000) * i + offset + half - 1;
      gcr[i] = -fix(0.41869) * i;
      bcr[i] = -fix(0.08131) * i;
      const int x = i - 128;
      crR[i] = (fix(1.40200) * x + half) >> kScale;
      cbB[i] = (fix(1.77200) * x + half) >> kScale;
      // The two green terms keep their 16 fraction bits, so they are added first and rounded once;
      // only cbG carries the half. crR and cbB stand alone and are whole numbers already.
      crG[i] = -fix(0.71414) * x;
      cbG[i] = -fix(0.34414) * x + half;
    }
  }
};

const ColourTables& tables() {
  // A function-local static is constructed once, on the first call, even when several threads
  // arrive together.
  static const ColourTables t;
  return t;
}

inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// Rows first, then columns in place over the row results. A flat block of 129 shows the scale:
// each row sums to 8, stored as 32, the first column sums to 256, and descaling by 2 bits gives
// 64, eight times the true DC of 8.
void forwardDct(const uint8_t* samples, uint32_t stride, int32_t out[64]) {
  int32_t* d = out;
  for (int row = 0; row < 8; ++row, d += 8) {
    const uint8_t* s = samples + row * stride;
    int32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = s[i] - 128;
    const int32_t t0 = v[0] + v[7], t7 = v[0] - v[7], t1 = v[1] + v[6], t6 = v[1] - v[6];
    const int32_t t2 = v[2] + v[5], t5 = v[2] - v[5], t3 = v[3] + v[4], t4 = v[3] - v[4];
    const int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    d[0] = (t10 + t11) << kPass1Bits;
    d[4] = (t10 - t11) << kPass1Bits;
    // The shared product makes this rotation three multiplications instead of four: t13 ends up
    // with 0.541 + 0.765 and t12 with 0.541 - 1.847.
    int64_t z1 = static_cast<int64_t>(t12 + t13) * F0541;
    d[2] = descale(z1 + static_cast<int64_t>(t13) * F0765, kConstBits - kPass1Bits);
    d[6] = descale(z1 - static_cast<int64_t>(t12) * F1847, kConstBits - kPass1Bits);
    z1 = t4 + t7;
    int64_t z2 = t5 + t6, z3 = t4 + t6, z4 = t5 + t7;
    // z5 goes into both z3 and z4 below, so it has to be formed from their plain sums before they
    // are scaled.
    const int64_t z5 = (z3 + z4) * F1175;
    const int64_t a4 = static_cast<int64_t>(t4) * F0298, a5 = static_cast<int64_t>(t5) * F2053;
    const int64_t a6 = static_cast<int64_t>(t6) * F3072, a7 = static_cast<int64_t>(t7) * F1501;
    z1 *= -F0899;
    z2 *= -F2562;
    z3 = z3 * -F1961 + z5;
    z4 = z4 * -F0390 + z5;
    d[7] = descale(a4 + z1 + z3, kConstBits - kPass1Bits);
    d[5] = descale(a5 + z2 + z4, kConstBits - kPass1Bits);
    d[3] = descale(a6 + z2 + z3, kConstBits - kPass1Bits);
    d[1] = descale(a7 + z1 + z4, kConstBits - kPass1Bits);
  }
  for (int col = 0; col < 8; ++col) {
    int32_t* c = out + col;
    const int32_t t0 = c[0] + c[56], t7 = c[0] - c[56], t1 = c[8] + c[48], t6 = c[8] - c[48];
    const int32_t t2 = c[16] + c[40], t5 = c[16] - c[40], t3 = c[24] + c[32], t4 = c[24] - c[32];
    const int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    // Sums without a multiplication shed only the first pass's 2 bits; the products below shed 13
    // + 2.
    c[0] = descale(t10 + t11, kPass1Bits);
    c[32] = descale(t10 - t11, kPass1Bits);
    int64_t z1 = static_cast<int64_t>(t12 + t13) * F0541;
    c[16] = descale(z1 + static_cast<int64_t>(t13) * F0765, kConstBits + kPass1Bits);
    c[48] = descale(z1 - static_cast<int64_t>(t12) * F1847, kConstBits + kPass1Bits);
    z1 = t4 + t7;
    int64_t z2 = t5 + t6, z3 = t4 + t6, z4 = t5 + t7;
    const int64_t z5 = (z3 + z4) * F1175;
    const int64_t a4 = static_cast<int64_t>(t4) * F0298, a5 = static_cast<int64_t>(t5) * F2053;
    const int64_t a6 = static_cast<int64_t>(t6) * F3072, a7 = static_cast<int64_t>(t7) * F1501;
    z1 *= -F0899;
    z2 *= -F2562;
    z3 = z3 * -F1961 + z5;
    z4 = z4 * -F0390 + z5;
    c[56] = descale(a4 + z1 + z3, kConstBits + kPass1Bits);
    c[40] = descale(a5 + z2 + z4, kConstBits + kPass1Bits);
    c[24] = descale(a6 + z2 + z3, kConstBits + kPass1Bits);
    c[8] = descale(a7 + z1 + z4, kConstBits + kPass1Bits);
  }
}

// Columns go into ws, then rows into the samples. With only a dequantised DC of 80, column 0 holds
// 320 in each row, descale(320, 5) gives 10, and rangeLimit centres it to 138.
void inverseDct(const int16_t in[64], const uint16_t quant[64], uint8_t* out, uint32_t stride) {
  int32_t ws[64];
  for (int col = 0; col < 8; ++col) {
    // Coefficient and quantiser share one index, so quant must be in natural order like the block.
    auto dq = [&](int row) { return static_cast<int32_t>(in[row * 8 + col]) * quant[row * 8 + col]; };
    // A column with nothing below its first entry is constant. The full path would scale that
    // entry by 2^13 and descale by 11 bits, which is exactly this factor of 4.
    if (!in[8 + col] && !in[16 + col] && !in[24 + col] && !in[32 + col] && !in[40 + col] && !in[48 + col] && !in[56 + col]) {
      const int32_t dc = dq(0) * (1 << kPass1Bits);
      for (int row = 0; row < 8; ++row) ws[row * 8 + col] = dc;
      continue;
    }
    int64_t z2 = dq(2), z3 = dq(6);
    int64_t z1 = (z2 + z3) * F0541;
    const int64_t t2 = z1 - z3 * F1847, t3 = z1 + z2 * F0765;
    // z2 and z3 are reused from here, so t2 and t3 must already be taken.
    z2 = dq(0);
    z3 = dq(4);
    const int64_t t0 = (z2 + z3) * (1 << kConstBits), t1 = (z2 - z3) * (1 << kConstBits);
    const int64_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    int64_t a0 = dq(7), a1 = dq(5), a2 = dq(3), a3 = dq(1);
    // These sums need the unscaled inputs; a0 to a3 are multiplied in place further down.
    z1 = a0 + a3;
    z2 = a1 + a2;
    z3 = a0 + a2;
    int64_t z4 = a1 + a3;
    const int64_t z5 = (z3 + z4) * F1175;
    a0 *= F0298;
    a1 *= F2053;
    a2 *= F3072;
    a3 *= F1501;
    z1 *= -F0899;
    z2 *= -F2562;
    z3 = z3 * -F1961 + z5;
    z4 = z4 * -F0390 + z5;
    a0 += z1 + z3;
    a1 += z2 + z4;
    a2 += z2 + z3;
    a3 += z1 + z4;
    const int n = kConstBits - kPass1Bits;
    // Each odd term serves two mirrored rows, r and 7 - r, once added and once subtracted.
    ws[col] = descale(t10 + a3, n);
    ws[56 + col] = descale(t10 - a3, n);
    ws[8 + col] = descale(t11 + a2, n);
    ws[48 + col] = descale(t11 - a2, n);
    ws[16 + col] = descale(t12 + a1, n);
    ws[40 + col] = descale(t12 - a1, n);
    ws[24 + col] = descale(t13 + a0, n);
    ws[32 + col] = descale(t13 - a0, n);
  }
  for (int row = 0; row < 8; ++row) {
    const int32_t* w = ws + row * 8;
    uint8_t* o = out + row * stride;
    // 13 bits for the constants, 2 kept by the first pass, and 3 for the factor of 8 that the two
    // passes gain together.
    const int n = kConstBits + kPass1Bits + 3;
    // Gives the same sample as the full path: w[0] * 2^13 descaled by 18 bits equals w[0] descaled
    // by 5.
    if (!w[1] && !w[2] && !w[3] && !w[4] && !w[5] && !w[6] && !w[7]) {
      const uint8_t v = rangeLimit(descale(w[0], kPass1Bits + 3));
      for (int i = 0; i < 8; ++i) o[i] = v;
      continue;
    }
    int64_t z2 = w[2], z3 = w[6];
    int64_t z1 = (z2 + z3) * F0541;
    const int64_t t2 = z1 - z3 * F1847, t3 = z1 + z2 * F0765;
    const int64_t t0 = (static_cast<int64_t>(w[0]) + w[4]) * (1 << kConstBits);
    const int64_t t1 = (static_cast<int64_t>(w[0]) - w[4]) * (1 << kConstBits);
    const int64_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    int64_t a0 = w[7], a1 = w[5], a2 = w[3], a3 = w[1];
    z1 = a0 + a3;
    z2 = a1 + a2;
    z3 = a0 + a2;
    int64_t z4 = a1 + a3;
    const int64_t z5 = (z3 + z4) * F1175;
    a0 *= F0298;
    a1 *= F2053;
    a2 *= F3072;
    a3 *= F1501;
    z1 *= -F0899;
    z2 *= -F2562;
    z3 = z3 * -F1961 + z5;
    z4 = z4 * -F0390 + z5;
    a0 += z1 + z3;
    a1 += z2 + z4;
    a2 += z2 + z3;
    a3 += z1 + z4;
    o[0] = rangeLimit(descale(t10 + a3, n));
    o[7] = rangeLimit(descale(t10 - a3, n));
    o[1] = rangeLimit(descale(t11 + a2, n));
    o[6] = rangeLimit(descale(t11 - a2, n));
    o[2] = rangeLimit(descale(t12 + a1, n));
    o[5] = rangeLimit(descale(t12 - a1, n));
    o[3] = rangeLimit(descale(t13 + a0, n));
    o[4] = rangeLimit(descale(t13 - a0, n));
  }
}

// No clamp is needed, because each set of weights is balanced: the luma weights add up to 65536,
// and in Cb and Cr the negative ones cancel the positive. The lowest chroma sum is 65535, which
// shifts to 0.
void rgbToYcc(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& cb, uint8_t& cr) {
  const ColourTables& t = tables();
  y = static_cast<uint8_t>((t.ry[r] + t.gy[g] + t.by[b]) >> kScale);
  cb = static_cast<uint8_t>((t.rcb[r] + t.gcb[g] + t.bcb[b]) >> kScale);
  cr = static_cast<uint8_t>((t.bcb[r] + t.gcr[g] + t.bcr[b]) >> kScale);
}

// cb and cr index the tables directly and must be 0 to 255. The results can leave that range, so
// they are clamped: y 255 with cr 255 gives a red of 433, stored as 255.
void yccToRgb(int y, int cb, int cr, uint8_t out[3]) {
  const ColourTables& t = tables();
  out[0] = clamp255(y + t.crR[cr]);
  out[1] = clamp255(y + ((t.cbG[cb] + t.crG[cr]) >> kScale));
  out[2] = clamp255(y + t.cbB[cb]);
}

// Codes of one length count upwards, and a zero bit is appended for the next length. With one code
// of length 2 and two of length 3 they are 00, 010 and 011. Symbols without a code keep size 0.
void deriveEncode(const ZTJpegHuffman& table, EncodeTable& out) {
  std::memset(&out, 0, sizeof(out));
  uint32_t code = 0, k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table.bits[length] && k < 256; ++i, ++k) {
      out.code[table.values[k]] = static_cast<uint16_t>(code++);
      out.size[table.values[k]] = static_cast<uint8_t>(length);
      // code has already moved on, hence the - 1. Five bits hold a length up to 16: code 2 of
      // length 3 becomes 2 << 5 | 3 = 67.
      out.both[table.values[k]] = (code - 1) << 5 | static_cast<uint32_t>(length);
    }
    code <<= 1;
  }
}

// An AC code and its value bits inside the prefix: the coefficient at once.
static void coefficientEntry(DecodeTable& out, uint32_t prefix) {
  // Zero stays for a prefix that can't be resolved in one look; a real entry is never 0, since its
  // low byte holds at least one bit used.
  out.coefficient[prefix] = 0;
  int length = 0, symbol = 0;
  for (int l = 1; l <= kCoefficientBits && length == 0; ++l) {
    const auto code = static_cast<int32_t>(prefix >> (kCoefficientBits - l));
    // The shortest length whose largest code is not below these bits wins. Lengths without codes
    // have a maxcode of -1 and never match.
    if (code <= out.maxcode[l]) length = l, symbol = out.values[(code + out.valoffset[l]) & 0xff];
  }
  const int size = symbol & 15;
  if (length == 0 || length + size > kCoefficientBits) return;
  if (size == 0) {  // the end of block (run 0) and 16 zeros (run 15): no value bits
    if ((symbol >> 4) == 0 || (symbol >> 4) == 15) out.coefficient[prefix] = ((symbol >> 4) ? 16 : 0) * 256 + length;
    return;
  }
  const uint32_t bits = (prefix >> (kCoefficientBits - length - size)) & ((1u << size) - 1);
  // Values whose top bit is clear are negative: with size 3, bits 010 give 2 - 7 = -5, while 101
  // gives 5.
  const int32_t value = bits < (1u << (size - 1)) ? static_cast<int32_t>(bits) - static_cast<int32_t>((1u << size) - 1)
                                                  : static_cast<int32_t>(bits);
  // Step and bit count stay below 65536 together, so an arithmetic shift by 16 recovers even a
  // negative value. Value -5 after a run of 1 with a 4-bit code is -5 * 65536 + 2 * 256 + 7.
  out.coefficient[prefix] = value * 65536 + ((symbol >> 4) + 1) * 256 + length + size;
}

// The AC code at the top of the `room` low bits of `prefix` and its value bits, if they fit
// there: its bits used, zigzag step and value (as `coefficient` has them); false for the others.
static bool codeAt(const DecodeTable& t, uint32_t prefix, int room, int& used, int& step, int32_t& value) {
  int length = 0, symbol = 0;
  for (int l = 1; l <= room && length == 0; ++l) {
    // The mask drops the bits above `room`, which the first code of a pair has already used.
    const auto code = static_cast<int32_t>(prefix >> (room - l) & ((1u << l) - 1));
    if (code <= t.maxcode[l]) length = l, symbol = t.values[(code + t.valoffset[l]) & 0xff];
  }
  const int size = symbol & 15, run = symbol >> 4;
  if (length == 0 || length + size > room || (size == 0 && run != 0 && run != 15)) return false;
  used = length + size;
  step = size == 0 ? (run ? 16 : 0) : run + 1;
  const uint32_t bits = prefix >> (room - used) & ((1u << size) - 1);
  // Size 0 is decided first, since size - 1 would otherwise be a negative shift.
  value = size == 0 ? 0
                    : bits < (1u << (size - 1)) ? static_cast<int32_t>(bits) - static_cast<int32_t>((1u << size) - 1)
                                                : static_cast<int32_t>(bits);
  return true;
}

// One or two AC codes with their value bits inside the prefix (the second where it fits, its
// value within 7 bits, and the first is no end of block).
static void pairEntry(DecodeTable& out, uint32_t prefix) {
  out.pairs[prefix] = 0;
  int used = 0, step = 0;
  int32_t value = 0;
  // Eleven bits can hold a value of up to 10 bits, as far as 1023 either way, but the entry's
  // signed field ends at -512 and 511; beyond that the entry stays 0.
  if (!codeAt(out, prefix, kCoefficientBits, used, step, value) || value < -512 || value > 511) return;
  uint32_t entry = static_cast<uint32_t>(value) << 22 | static_cast<uint32_t>(step) << 5;
  int used2 = 0, step2 = 0;
  int32_t value2 = 0;
  if (step == 0) {  // an end of block steps to the next position, which holds a zero, and back
    entry = kPairEnd | 1u << 5;
  } else if (codeAt(out, prefix, kCoefficientBits - used, used2, step2, value2) && value2 >= -64 && value2 <= 63) {
    // The sum is at most kCoefficientBits, 11, so it fits the entry's four low bits.
    used += used2;
    if (step2 == 0) entry |= kPairEnd, step2 = 1;
    entry |= static_cast<uint32_t>(step2) << 10 | (static_cast<uint32_t>(value2) & 127) << 15;
  }
  // Values 1 and -1, each with step 1 and 3 bits, pack to 1 << 22 | 127 << 15 | 1 << 10 | 1 << 5 |
  // 6.
  out.pairs[prefix] = static_cast<int32_t>(entry | static_cast<uint32_t>(used));
}

void deriveDecode(const ZTJpegHuffman& table, DecodeTable& out) {
  std::memcpy(out.values, table.values, sizeof(out.values));
  int32_t code = 0, k = 0;
  for (int length = 1; length <= 16; ++length) {
    if (table.bits[length]) {
      // Turns a code into its index in values. With one code of length 2 and two of length 3,
      // length 3 starts at code 2 and index 1, so the offset is -1. It is left unset for lengths
      // without codes, whose maxcode of -1 keeps it from being read.
      out.valoffset[length] = k - code;
      code += table.bits[length];
      k += table.bits[length];
      out.maxcode[length] = code - 1;
    } else {
      out.maxcode[length] = -1;
    }
    code <<= 1;
  }
  // No code exceeds this, so a search that goes on past length 16 stops here.
  out.maxcode[17] = 0x7fffffff;
  for (uint32_t prefix = 0; prefix < (1u << kLookahead); ++prefix) {
    out.lookahead[prefix] = 0;
    for (int length = 1; length <= kLookahead; ++length) {
      const auto code = static_cast<int32_t>(prefix >> (kLookahead - length));
      if (code <= out.maxcode[length]) {
        // Every prefix that starts with the code gets the same entry, so a 3-bit code fills 64 of
        // the 512. The first match is the shortest, and ends the search.
        out.lookahead[prefix] = static_cast<uint16_t>(length << 8 | out.values[(code + out.valoffset[length]) & 0xff]);
        break;
      }
    }
  }
  // Both fills decode with values, maxcode and valoffset, so they must follow the loop that sets
  // these.
  for (uint32_t prefix = 0; prefix < (1u << kCoefficientBits); ++prefix) coefficientEntry(out, prefix);
  for (uint32_t prefix = 0; prefix < (1u << kCoefficientBits); ++prefix) pairEntry(out, prefix);
}

}  // namespace jpegdct
