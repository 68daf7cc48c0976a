// Plain values the window system and its painting share: rectangles, colours and the handles of
// drawing objects. Handles are the layer's own numbers (0: none), never pointers.
#pragma once

#include <cstdint>

namespace pal {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect&) const = default;
};

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const Size&) const = default;
};

// 0x00BBGGRR, red in the low byte, as Windows' colour values.
using Color = uint32_t;
constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<Color>(r) | (static_cast<Color>(g) << 8) | (static_cast<Color>(b) << 16);
}
constexpr uint8_t redOf(Color c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t greenOf(Color c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t blueOf(Color c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
inline constexpr Color kInvalidColor = 0xFFFFFFFFu;  // CLR_INVALID

using RegionHandle = uint64_t;
using DcHandle = uint64_t;
using BitmapHandle = uint64_t;
using FontHandle = uint64_t;
using GdiObject = uint64_t;  // any of the drawing objects (pens, brushes, fonts, bitmaps, regions)

}  // namespace pal
