#include "codecs/hash/BrindleCrc.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kGolden = 0x9e3779b9;
constexpr uint32_t kPiece = 384;
constexpr uint32_t kGroup = 12;

inline uint32_t load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

// lookup2's tail: the last r (< 12) bytes, the low byte of c left free.
inline void forwardTail(const uint8_t* k, uint32_t r, uint32_t& a, uint32_t& b, uint32_t& c) {
  if (r >= 11) c += static_cast<uint32_t>(k[10]) << 24;
  if (r >= 10) c += static_cast<uint32_t>(k[9]) << 16;
  if (r >= 9) c += static_cast<uint32_t>(k[8]) << 8;
  if (r >= 8) b += static_cast<uint32_t>(k[7]) << 24;
  if (r >= 7) b += static_cast<uint32_t>(k[6]) << 16;
  if (r >= 6) b += static_cast<uint32_t>(k[5]) << 8;
  if (r >= 5) b += k[4];
  if (r >= 4) a += static_cast<uint32_t>(k[3]) << 24;
  if (r >= 3) a += static_cast<uint32_t>(k[2]) << 16;
  if (r >= 2) a += static_cast<uint32_t>(k[1]) << 8;
  if (r >= 1) a += k[0];
}

template <bool ThreeBytes>
uint32_t pieceHash(const uint8_t* k, uint32_t length, uint32_t initial) {
  uint32_t w0 = load32(k), w1 = load32(k + 4), w2 = load32(k + 8);
  uint32_t a = kGolden + w0, b = kGolden + w1, c = w2;
  mix(a, b, c);
  uint32_t run = 0xffffffff;
  const uint32_t groups = length / kGroup;
  for (uint32_t g = 1; g < groups; ++g) {
    const uint8_t* p = k + g * kGroup;
    const uint32_t k0 = load32(p), k1 = load32(p + 4), k2 = load32(p + 8);
    const bool repeat = ThreeBytes ? (k0 == w0 && k1 == w1 && k2 == w2) : (k0 == w2 && k1 == w2 && k2 == w2);
    run <<= 1;
    if (repeat) {
      run |= 1;
      continue;
    }
    a += k0;
    b += k1;
    c += k2;
    mix(a, b, c);
    w0 = k0;
    w1 = k1;
    w2 = k2;
  }
  c += initial;
  forwardTail(k + groups * kGroup, (length - kGroup) % kGroup, a, b, c);
  mix(a, b, c);
  return c ^ run;
}

uint32_t backwardPass(uint32_t length, const uint8_t* k) {
  const uint32_t n = (length ^ 0xfffffffeu) & 3;
  uint32_t a = kGolden, b = kGolden, c = 0;
  uint32_t e = length;
  for (uint32_t i = 0; i < n && e > 0; ++i) {
    --e;
    c = (c << 8) + k[e];
  }
  while (e >= kGroup) {
    a += load32(k + e - 4);
    b += load32(k + e - 8);
    c += load32(k + e - 12);
    mix(a, b, c);
    e -= kGroup;
  }
  c += length;
  const uint32_t r = e;  // (length - n) mod 12: what is left before e
  auto at = [&](uint32_t j) -> uint32_t { return k[e - j]; };
  if (r >= 1) a += at(1) << 24;
  if (r >= 2) a += at(2) << 16;
  if (r >= 3) a += at(3) << 8;
  if (r >= 4) a += at(4);
  if (r >= 5) b += at(5) << 24;
  if (r >= 6) b += at(6) << 16;
  if (r >= 7) b += at(7) << 8;
  if (r >= 8) b += at(8);
  if (r >= 9) c += at(9) << 24;
  if (r >= 10) c += at(10) << 16;
  if (r >= 11) c += at(11) << 8;
  mix(a, b, c);
  return c;
}

}  // namespace

uint32_t BrindleCrc::pieceHash32(const uint8_t* data, uint32_t length, uint32_t, uint32_t initial) {
  return pieceHash<false>(data, length, initial);
}

uint32_t BrindleCrc::pieceHash24(const uint8_t* data, uint32_t length, uint32_t, uint32_t initial) {
  return pieceHash<true>(data, length, initial);
}

void BrindleCrc::hash64(uint32_t length, const uint8_t* data, uint32_t out[2]) {
  if (length <= 8) {
    uint8_t bytes[8] = {0xb9, 0x79, 0x37, 0x9e, 0xb9, 0x79, 0x37, 0x9e};
    std::memcpy(bytes, data, length);
    out[0] = load32(bytes);
    out[1] = load32(bytes + 4);
    return;
  }
  uint32_t a = kGolden, b = kGolden, c = 0;
  uint32_t offset = 0;
  for (; length - offset >= kGroup; offset += kGroup) {
    a += load32(data + offset);
    b += load32(data + offset + 4);
    c += load32(data + offset + 8);
    mix(a, b, c);
  }
  c += length;
  forwardTail(data + offset, length - offset, a, b, c);
  mix(a, b, c);
  out[0] = c;
  out[1] = backwardPass(length, data);
}

ZTResult BrindleCrc::tileHash(const ZTImage& image, const ZTRect& rect, uint32_t out[2]) {
  const uint32_t width = static_cast<uint32_t>(std::abs(rect.right - rect.left));
  const uint32_t height = static_cast<uint32_t>(std::abs(rect.bottom - rect.top));
  const uint8_t* first = image.pixelAddress(rect.left, rect.top);
  // The whole rectangle must lie in the image, not only its first pixel.
  if (!first || width == 0 || height == 0 || rect.left + width > image.width() ||
      rect.top + height > image.height()) {
    return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  }
  const bool three = image.bytesPerPixel() == 3;
  const uint32_t rowBytes = width * image.bytesPerPixel();
  const uint32_t piecesPerRow = (rowBytes + kPiece - 1) / kPiece;
  std::vector<uint32_t> pieces;
  try {
    pieces.reserve(static_cast<size_t>(height) * piecesPerRow);
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  auto piece = three ? &BrindleCrc::pieceHash24 : &BrindleCrc::pieceHash32;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = first + static_cast<size_t>(y) * image.stride();
    for (uint32_t done = 0; done < rowBytes;) {
      const uint32_t length = rowBytes - done >= kPiece ? kPiece : rowBytes - done;
      if (length >= kGroup) {
        pieces.push_back(piece(row + done, length, 0, 0));
      } else {
        uint8_t scratch[kGroup] = {};
        std::memcpy(scratch, row + done, length);
        pieces.push_back(piece(scratch, kGroup, 0, 0));
      }
      done += length;
    }
  }
  std::vector<uint8_t> bytes(pieces.size() * 4);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const uint32_t v = pieces[i];
    bytes[i * 4] = static_cast<uint8_t>(v);
    bytes[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
    bytes[i * 4 + 2] = static_cast<uint8_t>(v >> 16);
    bytes[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
  }
  hash64(static_cast<uint32_t>(bytes.size()), bytes.data(), out);
  return ZTError::eNoError;
}
