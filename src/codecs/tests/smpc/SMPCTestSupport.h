// Tiles and streams for the SMPC tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTResult.h"

namespace smpctest {

inline std::shared_ptr<ZTColorInfo> rgb32() { return std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0); }

inline uint32_t pixel(const ZTImage& image, uint32_t x, uint32_t y) {
  uint32_t p;
  std::memcpy(&p, image.getScanLine(y) + x * 4, 4);
  return p;
}
inline void setPixel(ZTImage& image, uint32_t x, uint32_t y, uint32_t p) {
  std::memcpy(image.getScanLine(y) + x * 4, &p, 4);
}

template <class F>
std::shared_ptr<ZTImage> tile(uint32_t w, uint32_t h, F colourAt) {
  auto image = ztCodecImage(w, h, 32, rgb32());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) setPixel(*image, x, y, colourAt(x, y));
  }
  return image;
}

// A photograph-like tile: smooth gradients, no flat runs, no black or white.
inline std::shared_ptr<ZTImage> photo(uint32_t w, uint32_t h) {
  return tile(w, h, [](uint32_t x, uint32_t y) {
    return ((40 + x * 3 + y) % 200 + 20) << 16 | ((30 + y * 3) % 200 + 20) << 8 | ((x * 5 + y * 2) % 200 + 20);
  });
}

// Black glyph-like strokes on white.
inline std::shared_ptr<ZTImage> text(uint32_t w, uint32_t h) {
  return tile(w, h, [](uint32_t x, uint32_t y) {
    const bool ink = (y % 12 > 2 && y % 12 < 10) && ((x % 7 == 1) || (y % 12 == 5 && x % 14 < 6));
    return ink ? 0u : 0x00FFFFFFu;
  });
}

// A result's message for a failure report (ASCII is all the codecs' texts use).
inline std::string narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(*text < 128 ? *text : '?');
  return out;
}

inline std::vector<uint8_t> bytesOf(const ZTMemBlock& block, uint32_t count) {
  return std::vector<uint8_t>(block.data(), block.data() + count);
}

}  // namespace smpctest
