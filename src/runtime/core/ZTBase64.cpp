#include "runtime/core/ZTBase64.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"

namespace {

constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so that a group of three bytes is two look-ups.
struct PairTable {
  char16_t pair[4096][2];
  constexpr PairTable() : pair() {
    for (int i = 0; i < 4096; ++i) {
      pair[i][0] = kAlphabet[i >> 6];
      pair[i][1] = kAlphabet[i & 0x3F];
    }
  }
};
constexpr PairTable kPairs;

// Six-bit values of the ASCII units, -1 for units outside the alphabet.
struct DecodeTable {
  int8_t value[128];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 128; ++i) value[i] = -1;
    for (int i = 0; i < 64; ++i) value[kAlphabet[i]] = static_cast<int8_t>(i);
  }
};
constexpr DecodeTable kDecode;

// The same values already shifted to their place in a group of four, with a flag bit for units
// outside the alphabet, so that a whole group is four look-ups and three ORs.
constexpr uint32_t kBadUnit = 0x80000000u;
struct GroupTables {
  uint32_t at[4][128];
  constexpr GroupTables() : at() {
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 128; ++i)
        at[k][i] = kDecode.value[i] < 0 ? kBadUnit : static_cast<uint32_t>(kDecode.value[i]) << (18 - 6 * k);
  }
};
constexpr GroupTables kGroup;

// The group of four units at `q` as 24 bits, or with kBadUnit set when one is not in the alphabet.
inline uint32_t groupAt(const char16_t* q) {
  if ((q[0] | q[1] | q[2] | q[3]) >= 128) return kBadUnit;
  return kGroup.at[0][q[0]] | kGroup.at[1][q[1]] | kGroup.at[2][q[2]] | kGroup.at[3][q[3]];
}

// The top `Bytes` bytes of `v`, most significant first, in one store.
template <uint32_t Bytes>
inline void putBigEndian(uint8_t* out, uint64_t v) {
  const uint64_t ordered = std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
  std::memcpy(out, &ordered, Bytes);
}

inline int32_t valueOf(char16_t unit) { return unit < 128 ? kDecode.value[unit] : -1; }

// Bytes that `values` six-bit values give: three per four, then one for two and two for three.
inline uint32_t bytesFor(uint32_t values) {
  return values / 4 * 3 + (values % 4 == 3 ? 2 : values % 4 == 2 ? 1 : 0);
}

}  // namespace

ZTResult ZTBase64::encode(ZTString& text, const uint8_t* begin, const uint8_t* end, uint32_t lineLength) {
  if (!begin) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (end < begin) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint64_t n = static_cast<uint64_t>(end - begin);
  // The text is replaced whole below; only a secret's old text needs wiping first.
  if (n == 0 || text.isSecure()) text.clear();
  if (n == 0) return ZTError::eNoError;
  const uint64_t line = (static_cast<uint64_t>(lineLength) + 3) / 4 * 4;
  uint64_t length = (n + 2) / 3 * 4;
  if (line) length += length / line * 2;
  const int32_t units = length + 1 > INT32_MAX ? 0 : static_cast<int32_t>(length) + 1;
  char16_t* out = units ? text.getWritableBuffer(units) : nullptr;
  if (!units || text.capacity() < units) {
    text.clear();
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }

  int32_t w = 0;
  uint64_t sinceBreak = 0;
  const uint8_t* p = begin;
  while (end - p >= 3) {
    const uint32_t group = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    std::memcpy(out + w, kPairs.pair[group >> 12], sizeof(kPairs.pair[0]));
    std::memcpy(out + w + 2, kPairs.pair[group & 0xFFF], sizeof(kPairs.pair[0]));
    w += 4;
    p += 3;
    if (line) {
      sinceBreak += 4;
      // Never a break at the very end.
      if (sinceBreak >= line && p < end) {
        out[w++] = u'\r';
        out[w++] = u'\n';
        sinceBreak = 0;
      }
    }
  }
  const std::ptrdiff_t rest = end - p;
  if (rest == 2) {
    out[w++] = kAlphabet[p[0] >> 2];
    out[w++] = kAlphabet[((p[0] & 0x03) << 4) | (p[1] >> 4)];
    out[w++] = kAlphabet[(p[1] & 0x0F) << 2];
    out[w++] = u'=';
  } else if (rest == 1) {
    out[w++] = kAlphabet[p[0] >> 2];
    out[w++] = kAlphabet[(p[0] & 0x03) << 4];
    out[w++] = u'=';
    out[w++] = u'=';
  }
  out[w] = 0;
  text.releaseBuffer(w);
  return ZTError::eNoError;
}

ZTResult ZTBase64::encode(ZTString& text, const char* data, int32_t count, int32_t lineLength) {
  if (!data) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (count < -1) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const size_t n = count == -1 ? std::strlen(data) : static_cast<size_t>(count);
  const auto* begin = reinterpret_cast<const uint8_t*>(data);
  return encode(text, begin, begin + n, lineLength > 0 ? static_cast<uint32_t>(lineLength) : 0);
}

ZTResult ZTBase64::decode(ZTMemBlock& block, const ZTString& text) {
  return decodeUnits(block, text.c_str(), static_cast<uint32_t>(text.length()));
}

ZTResult ZTBase64::decode(ZTMemBlock& block, const char16_t* text, int32_t count) {
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (count < -1) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return decodeUnits(block, text, count == -1 ? ztWideLength(text) : static_cast<uint32_t>(count));
}

ZTResult ZTBase64::decodeUnits(ZTMemBlock& block, const char16_t* text, uint32_t count) {
  // One pass over the text, into a block sized for the usual text (padding only at its end, no
  // line breaks or blanks), which then needs no second resize; other text is cut to what it gave.
  uint32_t tail = count;
  while (tail > 0 && text[tail - 1] == u'=') --tail;
  const uint32_t guess = bytesFor(tail);
  ZTResultCode code = block.resize(guess);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);

  uint8_t* const start = block.data();
  uint8_t* out = start;
  uint32_t group = 0;
  int32_t held = 0;
  uint32_t i = 0;
  for (;;) {
    // Whole groups of four alphabet units, the bulk of any text, two at a time. The block is
    // sized for every unit before the padding, so while more units lie before it there is room
    // behind these bytes, and they go out as one wider store that the next groups overwrite.
    while (held == 0 && i + 12 <= tail) {
      const uint32_t g = groupAt(text + i), h = groupAt(text + i + 4);
      if ((g | h) & kBadUnit) break;
      putBigEndian<8>(out, static_cast<uint64_t>(g) << 40 | static_cast<uint64_t>(h) << 16);
      out += 6;
      i += 8;
    }
    while (held == 0 && count - i >= 4) {
      const uint32_t g = groupAt(text + i);
      if (g & kBadUnit) break;
      if (i + 8 <= tail) {
        putBigEndian<4>(out, static_cast<uint64_t>(g) << 40);
      } else {
        out[0] = static_cast<uint8_t>(g >> 16);
        out[1] = static_cast<uint8_t>(g >> 8);
        out[2] = static_cast<uint8_t>(g);
      }
      out += 3;
      i += 4;
    }
    // One unit at a time: skipped units, the end of the text, and what follows a skip.
    if (i >= count || text[i] == u'=') break;
    const int32_t v = valueOf(text[i++]);
    if (v < 0) continue;
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++held == 4) {
      out[0] = static_cast<uint8_t>(group >> 16);
      out[1] = static_cast<uint8_t>(group >> 8);
      out[2] = static_cast<uint8_t>(group);
      out += 3;
      group = 0;
      held = 0;
    }
  }
  if (held == 3) {
    *out++ = static_cast<uint8_t>(group >> 10);
    *out++ = static_cast<uint8_t>(group >> 2);
  } else if (held == 2) {
    *out++ = static_cast<uint8_t>(group >> 4);
  }
  const uint32_t produced = static_cast<uint32_t>(out - start);
  if (produced != guess) {
    code = block.resize(produced);
    if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  }
  return held == 1 ? ztErrorAt(ZTError::eBadParameter, ZT_HERE) : ZTResult(ZTError::eNoError);
}
