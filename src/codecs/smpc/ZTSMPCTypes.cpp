/*
 * Lays images over reusable memory blocks, turns pixels into three colour bytes and back, and
 * keeps the palette that gives a tile's colours their indices. The palette stores its data twice:
 * colours_ in index order, and slots_, a hash table of positions in colours_. Adding, swapping or
 * removing a colour has to update both, since every lookup goes through slots_ and then compares
 * with colours_.
 */
#include "codecs/smpc/ZTSMPCTypes.h"

#include <algorithm>
#include <cstring>

#include "capture/image/ZTImageUtils.h"
#include "codecs/base/ZTCodecImage.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace ZTSMPCTypes {

ZTResult imageOver(ZTMemBlock& block, uint32_t width, uint32_t height, std::shared_ptr<ZTColorInfo> info,
                   std::shared_ptr<ZTImage>& image) {
  // Computed in 64 bits so that 40000 x 40000 gives 6,400,000,000 and is refused below instead of
  // wrapping to a small size.
  const uint64_t bytes = 4ull * width * height;
  if (bytes > UINT32_MAX) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  if (block.size() < bytes) {
    const ZTResultCode grown = block.resize(static_cast<uint32_t>(bytes));
    if (grown != ZTError::eNoError) return ztErrorAt(grown, ZT_HERE);
  }
  image = ZTImageView::make(width, height, 32, width * 4, block.data(), std::move(info));
  if (!image) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult prepareWorkingImage(const std::shared_ptr<ZTImage>& image, ZTMemBlock& block, bool copy,
                             std::shared_ptr<ZTImage>& working, bool& isSelf) {
  if (!image || !image->getBits() || image->getWidth() == 0 || image->getHeight() == 0) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  if (image->getWidth() % 16 == 0 && image->getHeight() % 16 == 0) {
    working = image;
    isSelf = true;
    return ZTError::eNoError;
  }
  isSelf = false;
  // For example 100 x 30 becomes 112 x 32, which takes 14,336 bytes at 4 bytes per pixel.
  const uint32_t w = padded(image->getWidth()), h = padded(image->getHeight());
  const uint32_t bpp = image->getBytesPerPixel();
  const uint64_t bytes = static_cast<uint64_t>(bpp) * w * h;
  if (bytes > UINT32_MAX) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  if (block.size() < bytes) {
    const ZTResultCode grown = block.resize(static_cast<uint32_t>(bytes));
    if (grown != ZTError::eNoError) return ztErrorAt(grown, ZT_HERE);
  }
  working = ZTImageView::make(w, h, image->getBitsPerPixel(), w * bpp, block.data(), image->getColorInfo());
  if (!working) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  if (copy) {
    // The block may still hold an earlier, larger tile, so it is cleared first; the copy then
    // leaves the padding right and below at zero. Without `copy` the old bytes remain.
    std::memset(block.data(), 0, static_cast<size_t>(bytes));
    const ZTRect whole{0, 0, image->getWidth(), image->getHeight()};
    if (ZTImageUtils::copy(working.get(), whole, image.get(), whole).isError()) {
      return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
    }
  }
  return ZTError::eNoError;
}

ZTResult writeColour(ZTMemWriter& out, uint32_t pixel, const ZTColorInfo& info) {
  const uint8_t bytes[3] = {static_cast<uint8_t>((pixel & info.redMask) >> info.redShift),
                            static_cast<uint8_t>((pixel & info.greenMask) >> info.greenShift),
                            static_cast<uint8_t>((pixel & info.blueMask) >> info.blueShift)};
  return out.writeBytes(bytes, 3);
}

ZTResult readColour(ZTMemReader& in, const ZTColorInfo& info, uint32_t& pixel) {
  uint8_t bytes[3];
  ZTResult read = in.readBytes(bytes, 3);
  if (read.isError()) return read;
  pixel = (static_cast<uint32_t>(bytes[0]) << info.redShift) | (static_cast<uint32_t>(bytes[1]) << info.greenShift) |
          (static_cast<uint32_t>(bytes[2]) << info.blueShift);
  return ZTError::eNoError;
}

}  // namespace ZTSMPCTypes

// 512 slots hold 256 colours at half full; the 257th makes add() double the table.
ZTSMPCPalette::ZTSMPCPalette() { rebuild(512); }

uint32_t ZTSMPCPalette::findSlot(uint32_t colour) const {
  // Linear probing that stops at the colour or at a free slot; it ends because the table is kept
  // at most half full.
  uint32_t i = slotOf(colour);
  while (slots_[i] >= 0 && colours_[static_cast<size_t>(slots_[i])] != colour) i = (i + 1) & mask_;
  return i;
}

// A table of `slots` (a power of two) holding the colours there are.
void ZTSMPCPalette::rebuild(uint32_t slots) {
  slots_.assign(slots, -1);
  mask_ = slots - 1;
  // Keeps the top bits of the 32-bit hash: 512 slots give a shift of 23, hence 9 bits.
  shift_ = 32 - static_cast<uint32_t>(__builtin_ctz(slots));
  for (size_t i = 0; i < colours_.size(); ++i) slots_[findSlot(colours_[i])] = static_cast<int32_t>(i);
}

void ZTSMPCPalette::add(uint32_t colour) {
  const uint32_t slot = findSlot(colour);
  if (slots_[slot] >= 0) return;
  slots_[slot] = static_cast<int32_t>(colours_.size());
  colours_.push_back(colour);
  if (colours_.size() * 2 > slots_.size()) rebuild(static_cast<uint32_t>(slots_.size()) * 2);
}

void ZTSMPCPalette::truncate(uint32_t count) {
  if (colours_.size() <= count) return;
  colours_.resize(count);
  // Freeing single slots would cut probe chains and hide colours stored beyond them, so the
  // survivors are placed anew.
  rebuild(static_cast<uint32_t>(slots_.size()));
}

void ZTSMPCPalette::clear() {
  colours_.clear();
  std::fill(slots_.begin(), slots_.end(), -1);
}

void ZTSMPCPalette::moveToIndex1(uint32_t colour) {
  const int32_t i = indexOf(colour);
  if (colours_.size() < 2 || i < 0 || i == 1) return;
  const uint32_t other = colours_[1];
  // Both slots are found before anything changes, because findSlot() compares through colours_.
  // Moving C in A, B, C gives A, C, B; the slots stay where they are and only their indices swap.
  const uint32_t at = findSlot(colour), otherAt = findSlot(other);
  slots_[at] = 1;
  slots_[otherAt] = i;
  colours_[1] = colour;
  colours_[static_cast<size_t>(i)] = other;
}
