// What the SMPC writer and reader share: the padded working image (sides rounded up to 16), the
// tile palette, the bits per colour-map index, and colours as red, green, blue bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/image/ZTImage.h"
#include "codecs/synth/ZTSyntheticScan.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTResult.h"

class ZTMemReader;
class ZTMemWriter;

namespace ZTSMPCTypes {

inline uint32_t padded(uint32_t side) { return side % 16 == 0 ? side : (side / 16 + 1) * 16; }

// The image itself when both sides are multiples of 16 (`isSelf`), else a padded image of the
// same depth over `block`, grown as needed; with `copy` its bytes are zeroed and the image is
// copied into its top-left corner.
ZTResult prepareWorkingImage(const std::shared_ptr<ZTImage>& image, ZTMemBlock& block, bool copy,
                             std::shared_ptr<ZTImage>& working, bool& isSelf);

// An image of the given size over a grow-only block (grown when smaller).
ZTResult imageOver(ZTMemBlock& block, uint32_t width, uint32_t height, std::shared_ptr<ZTColorInfo> info,
                   std::shared_ptr<ZTImage>& image);

// 1, 2, 4 or 8 bits for up to 2, 4, 16, 256 colours.
inline uint32_t bitsPerIndex(uint32_t colours) {
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

ZTResult writeColour(ZTMemWriter& out, uint32_t pixel, const ZTColorInfo& info);
ZTResult readColour(ZTMemReader& in, const ZTColorInfo& info, uint32_t& pixel);

inline uint32_t loadPixel(const uint8_t* at) {
  uint32_t p;
  __builtin_memcpy(&p, at, 4);
  return p;
}
inline void storePixel(uint8_t* at, uint32_t p) { __builtin_memcpy(at, &p, 4); }

}  // namespace ZTSMPCTypes

// The synthetic colours of one tile with their colour-map indices. Looked up for every pixel of a
// tile, so the indices sit in an open-addressed table at most half full, without the node chase
// of a standard map; its storage is kept from tile to tile.
class ZTSMPCPalette {
 public:
  ZTSMPCPalette();
  uint32_t size() const { return static_cast<uint32_t>(colours_.size()); }
  const std::vector<uint32_t>& colours() const { return colours_; }
  int32_t indexOf(uint32_t colour) const {
    for (uint32_t i = slotOf(colour);; i = (i + 1) & mask_) {
      const int32_t index = slots_[i];
      if (index < 0 || colours_[static_cast<size_t>(index)] == colour) return index;
    }
  }
  void add(uint32_t colour);
  void truncate(uint32_t count);
  void clear();
  // Swaps the colour into index 1 (with at least two colours).
  void moveToIndex1(uint32_t colour);

 private:
  uint32_t slotOf(uint32_t colour) const { return ((colour * 0x9E3779B1u) >> shift_) & mask_; }
  // The slot that holds the colour, or the free slot where it would go.
  uint32_t findSlot(uint32_t colour) const;
  void rebuild(uint32_t slots);

  std::vector<uint32_t> colours_;
  std::vector<int32_t> slots_;  // colour-map index, -1 when free
  uint32_t mask_ = 0;
  uint32_t shift_ = 0;
};
