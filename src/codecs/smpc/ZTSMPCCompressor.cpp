/*
 * Writes one tile: it is classified first, then a type byte goes out, followed by what the type
 * calls for: a single colour (0), a JPEG layer (1), a deflated palette layer (2) or both layers
 * after the transparency colour (3). For type 3 the split has already sorted the pixels into
 * palette indices and a strip of natural blocks, and the layer writers only encode these. The
 * classification, the row buffers and the index block are members reused from tile to tile, so
 * calls on one object must not overlap.
 */
#include "codecs/smpc/ZTSMPCCompressor.h"

#include <algorithm>
#include <cstring>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/smpc/ZTSMPCZLib.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using ZTSMPCTypes::loadPixel;
using ZTSMPCTypes::storePixel;

namespace {

// Palette membership with the last answer kept: screen content comes in runs.
class PaletteLookup {
 public:
  explicit PaletteLookup(const ZTSMPCPalette& palette) : palette_(palette) {}
  int32_t indexOf(uint32_t colour) {
    // A miss (-1) is remembered like a hit. The flag is needed because last_ starts as 0, which is
    // also black: without it a first black pixel would be answered -1 unsearched.
    if (!known_ || colour != last_) {
      last_ = colour;
      known_ = true;
      index_ = palette_.indexOf(colour);
    }
    return index_;
  }

 private:
  // Held by reference: the palette must outlive the lookup and stay unchanged meanwhile, or the
  // kept index goes stale.
  const ZTSMPCPalette& palette_;
  uint32_t last_ = 0;
  bool known_ = false;
  int32_t index_ = -1;
};

// Packs a row of indices at `bits` each, the first in the high bits of its byte.
template <uint32_t bits>
void packRow(const uint8_t* indices, uint32_t width, uint8_t* out) {
  constexpr uint32_t perByte = 8 / bits;
  for (uint32_t x = 0; x < width; x += perByte) {
    uint32_t byte = 0;
    // With 2 bits, indices 1, 0, 3, 2 give 01 00 11 10, that is 0x4E. Each index must fit in its
    // bits, or it would spill into its neighbours. The width must be a multiple of perByte, or the
    // last round reads past the row; writeIndexedImage makes sure of that by asking for a multiple
    // of 8.
    for (uint32_t i = 0; i < perByte; ++i) byte = byte << bits | indices[x + i];
    out[x / perByte] = static_cast<uint8_t>(byte);
  }
}

void packIndices(const uint8_t* indices, uint32_t width, uint32_t bits, uint8_t* out) {
  switch (bits) {
    case 1:
      return packRow<1>(indices, width, out);
    case 2:
      return packRow<2>(indices, width, out);
    case 4:
      return packRow<4>(indices, width, out);
    default:
      std::memcpy(out, indices, width);
  }
}

}  // namespace

ZTSMPCCompressor::ZTSMPCCompressor(std::shared_ptr<ZTImageCompressorJPEG> jpeg,
                                   std::shared_ptr<ZTSMPCZLibCompressor> deflater)
    : jpeg_(std::move(jpeg)), deflater_(std::move(deflater)), indexedBlock_(std::make_shared<ZTMemBlock>()) {}

ZTSMPCCompressor::~ZTSMPCCompressor() = default;

// Per block row: every pixel row once, row pointers taken once, sums kept per block of the row.
ZTResult ZTSMPCCompressor::splitLayers(ZTSMPCClassification& result) {
  const ZTImage& working = *result.working;
  const uint32_t w = working.getWidth(), h = working.getHeight();
  // The loops below walk whole 16 by 16 blocks, so a partial block at an edge would be read out of
  // bounds.
  if (w % 16 || h % 16) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTResult made = ZTSMPCTypes::imageOver(syntheticBlock_, w, h, working.getColorInfo(), result.synthetic);
  if (made.isError()) return ztResultAt(made, ZT_HERE);
  const uint32_t columns = w / 16;
  // Assigned, not just resized: the vector still holds the previous tile's flags, and below they
  // are only ever set.
  result.blocks.assign(static_cast<size_t>(columns) * (h / 16), ZTSMPCBlock{});
  const ZTColorInfo& info = *working.getColorInfo();
  const ZTImage& synthetic = *result.synthetic;
  const uint32_t transparency = result.transparency;
  PaletteLookup lookup(result.palette);
  // The final colour map appends the transparency colour and swaps it into index 1.
  const auto appended = static_cast<uint8_t>(result.palette.size());
  result.indices.resize(static_cast<size_t>(w) * h);
  uint32_t naturalBlocks = 0;
  sums_.resize(columns);
  for (uint32_t by = 0; by < h; by += 16) {
    // The sums are reused for each block row and must start from zero, or a block would average in
    // the pixels above it.
    std::fill(sums_.begin(), sums_.end(), BlockSums{});
    for (uint32_t y = by; y < by + 16; ++y) {
      const uint8_t* source = working.getScanLine(static_cast<int32_t>(y));
      uint8_t* target = synthetic.getScanLine(static_cast<int32_t>(y));
      uint8_t* indices = result.indices.data() + static_cast<size_t>(y) * w;
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t p = loadPixel(source + x * 4);
        const int32_t index = lookup.indexOf(p);
        if (index >= 0) {
          storePixel(target + x * 4, p);
          // With 5 palette colours, appended is 5: the colour at index 1 is written as 5, the
          // others keep their index, and 1 is left free to mean natural. The classifier cuts the
          // palette to 255 colours before the split, so the appended index still fits a byte.
          indices[x] = index == 1 ? appended : static_cast<uint8_t>(index);
          continue;
        }
        // The transparency colour equals no palette colour, so these holes can't be mistaken for
        // synthetic pixels.
        storePixel(target + x * 4, transparency);
        indices[x] = 1;
        BlockSums& sum = sums_[x / 16];
        sum.channel[0] += (p & info.redMask) >> info.redShift;
        sum.channel[1] += (p & info.greenMask) >> info.greenShift;
        sum.channel[2] += (p & info.blueMask) >> info.blueShift;
        ++sum.count;
      }
    }
    for (uint32_t column = 0; column < columns; ++column) {
      const BlockSums& sum = sums_[column];
      if (sum.count == 0) continue;
      ZTSMPCBlock& block = result.blocks[static_cast<size_t>(by / 16) * columns + column];
      block.natural = 1;
      // The average covers the block's natural pixels only and rounds down: red values 10 and 13
      // give 11. The count is not zero here, as blocks without natural pixels were skipped above.
      block.averageColour = ztComposePixel(info, static_cast<uint32_t>(sum.channel[0] / sum.count),
                                           static_cast<uint32_t>(sum.channel[1] / sum.count),
                                           static_cast<uint32_t>(sum.channel[2] / sum.count));
      ++naturalBlocks;
    }
  }
  return naturalBlocks == 0 ? ZTResult(ZTError::eNoError) : makeNaturalStrip(result, naturalBlocks);
}

// The natural blocks side by side in one 16-row strip.
ZTResult ZTSMPCCompressor::makeNaturalStrip(ZTSMPCClassification& result, uint32_t naturalBlocks) {
  const ZTImage& working = *result.working;
  const uint32_t w = working.getWidth(), columns = w / 16;
  ZTResult made = ZTSMPCTypes::imageOver(stripBlock_, 16 * naturalBlocks, 16, working.getColorInfo(), result.natural);
  if (made.isError()) return ztResultAt(made, ZT_HERE);
  // The next free place in the strip. It follows the order of the blocks, left to right and then
  // down, which is also the order of the mask bits in writeNaturalLayer; the two must stay in
  // step.
  uint32_t k = 0;
  for (size_t b = 0; b < result.blocks.size(); ++b) {
    if (!result.blocks[b].natural) continue;
    // With 4 columns, block 6 lies in column 2 of row 1, so its corner is at x 32, y 16.
    const uint32_t bx = static_cast<uint32_t>(b % columns) * 16, by = static_cast<uint32_t>(b / columns) * 16;
    const uint32_t average = result.blocks[b].averageColour;
    for (uint32_t row = 0; row < 16; ++row) {
      const uint8_t* source = working.getScanLine(static_cast<int32_t>(by + row)) + bx * 4;
      const uint8_t* split = result.indices.data() + static_cast<size_t>(by + row) * w + bx;
      uint8_t* target = result.natural->getScanLine(static_cast<int32_t>(row)) + 16 * k * 4;
      // Natural pixels as they are, the block's synthetic ones as its average colour.
      for (uint32_t col = 0; col < 16; ++col) {
        // All ones for a natural pixel and 0 for a synthetic one, so the line below picks the
        // pixel or the average without a branch. Testing for 1 is enough because splitLayers gave
        // the palette colour at index 1 another number.
        const uint32_t natural = 0u - static_cast<uint32_t>(split[col] == 1);
        storePixel(target + col * 4, (loadPixel(source + col * 4) & natural) | (average & ~natural));
      }
    }
    ++k;
  }
  return ZTError::eNoError;
}

ZTResult ZTSMPCCompressor::writeIndexedImage(const ZTImage& image, const ZTSMPCPalette& palette, const uint8_t* indices,
                                             ZTMemWriter& indexed) {
  const uint32_t w = image.getWidth(), h = image.getHeight();
  if (w % 8 || h % 8 || palette.size() > 256) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t bits = ZTSMPCTypes::bitsPerIndex(palette.size());
  // One leading byte per row, then the packed indices: 64 pixels at 4 bits take 32 + 1 = 33 bytes.
  // A width that is a multiple of 8 fills whole bytes even at 1 bit.
  const uint32_t rowLength = w * bits / 8 + 1;
  // Room for all rows is taken at once because they are written through a raw pointer; the
  // writer's position moves only at the end, once every row is done.
  ZTResult room = indexed.reserve(rowLength * h);
  if (room.isError()) return ztResultAt(room, ZT_HERE);
  uint8_t* out = indexed.getWritePointer();
  if (!indices && rowIndices_.size() < w) rowIndices_.resize(w);
  PaletteLookup lookup(palette);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = out + static_cast<size_t>(y) * rowLength;
    row[0] = 0;
    // Layered tiles bring indices already in the order of the final palette; otherwise each row is
    // looked up into a buffer that is used again for the next.
    const uint8_t* source = indices ? indices + static_cast<size_t>(y) * w : rowIndices_.data();
    if (!indices) {
      const uint8_t* pixels = image.getScanLine(static_cast<int32_t>(y));
      for (uint32_t x = 0; x < w; ++x) {
        const int32_t index = lookup.indexOf(loadPixel(pixels + x * 4));
        // Never an index outside the colour map; classification makes every pixel a member.
        if (index < 0) return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
        rowIndices_[x] = static_cast<uint8_t>(index);
      }
    }
    packIndices(source, w, bits, row + 1);
  }
  return indexed.advance(rowLength * h);
}

ZTResult ZTSMPCCompressor::writeSyntheticLayer(const ZTImage& image, const ZTSMPCPalette& palette,
                                               const uint8_t* indices, ZTMemWriter& out) {
  if (!image.getBits() || image.getWidth() == 0 || image.getHeight() == 0 || palette.size() == 0) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  if (palette.size() < 2 || palette.size() > 256) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The count is stored less one, so that 2 to 256 colours fit a byte as 1 to 255.
  ZTResult r = out.writeUInt8(static_cast<uint8_t>(palette.size() - 1));
  for (uint32_t colour : palette.colours()) {
    if (!r.isError()) r = ZTSMPCTypes::writeColour(out, colour, *image.getColorInfo());
  }
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTMemWriter indexed(indexedBlock_);
  r = writeIndexedImage(image, palette, indices, indexed);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint32_t p0 = out.position();
  // Holds the place of the length, which is known only after deflating.
  r = out.writeUInt16(0);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The reader ends at what was just written, since the block is reused and may be larger than
  // this tile needs.
  ZTMemReader source(indexedBlock_.get(), 0, indexed.position());
  r = deflater_->process(source, out);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The two length bytes are not counted: with p0 at 100 and the writer now at 350, the length is
  // 248.
  const uint32_t length = out.position() - p0 - 2;
  if (length > 65535) return ztErrorAt(ZTError::eUnexpected, u"Compressed synthetic layer too large", ZT_HERE);
  r = out.setPosition(p0);
  if (!r.isError()) r = out.writeUInt16(static_cast<uint16_t>(length));
  // Back to the end of the deflated data; otherwise the natural layer would be written over it.
  if (!r.isError()) r = out.setPosition(p0 + 2 + length);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult ZTSMPCCompressor::writeNaturalLayer(const std::shared_ptr<ZTImage>& image, uint32_t type,
                                             const std::vector<ZTSMPCBlock>& blocks, ZTMemWriter& out) {
  if ((type != 1 && type != 3) || !image || !image->getBits()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t w = image->getWidth(), h = image->getHeight();
  // The limit of 256 blocks across lets the count less one fit the byte written for type 3.
  if (w == 0 || h == 0 || w % 16 || h % 16 || w / 16 > 256) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (type == 3) {
    // For type 3 the image is the strip, whose blocks are only the natural ones, while the list
    // covers the whole tile and so must be at least as long.
    if (blocks.size() < static_cast<size_t>(w / 16) * (h / 16)) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    ZTResult r = out.writeUInt8(static_cast<uint8_t>(w / 16 - 1));
    for (size_t i = 0; i < blocks.size() && !r.isError(); i += 8) {
      uint8_t mask = 0;
      // The first block goes to the lowest bit: if blocks 0, 2 and 3 of a group are natural, the
      // mask is 1 + 4 + 8 = 13. The last byte may cover fewer than eight blocks, and its upper
      // bits stay 0.
      for (size_t j = i; j < i + 8 && j < blocks.size(); ++j) mask |= static_cast<uint8_t>(blocks[j].natural << (j - i));
      r = out.writeUInt8(mask);
    }
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  ZTResult coded = jpeg_->compress(image, w, h, out);
  return coded.isError() ? ztResultAt(coded, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult ZTSMPCCompressor::compress(const std::shared_ptr<ZTImage>& image, uint32_t, uint32_t, ZTMemWriter& out) {
  if (!image || !image->getBits()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // For sides that are multiples of 16 this is 16 times the number of blocks, so at most 126
  // blocks pass: 128 by 240 gives 1920 and is taken, 128 by 256 gives 2048 and is refused. The
  // product is made in 64 bits so that it can't wrap.
  if (static_cast<uint64_t>(image->getHeight() / 16) * image->getWidth() > 2028) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  if (image->getBitsPerPixel() != 32 || !image->getColorInfo()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTSMPCClassification& tile = tile_;
  ZTResult r = classifyImage(image, tile);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (tile.type > 7) return ztErrorAt(ZTError::eUnexpected, u"Image type cannot be greater than 7", ZT_HERE);
  // The type sits in the top three bits, hence the limit of 7 above; type 3 gives 0x60.
  r = out.writeUInt8(static_cast<uint8_t>(tile.type << 5));
  const ZTColorInfo& info = *image->getColorInfo();
  if (!r.isError() && tile.type == 0) r = ZTSMPCTypes::writeColour(out, loadPixel(image->getBits()), info);
  if (!r.isError() && tile.type == 3) r = ZTSMPCTypes::writeColour(out, tile.transparency, info);
  if (!r.isError() && (tile.type == 2 || tile.type == 3)) {
    // Only the split fills the indices, so for type 2 they may be left from an earlier tile and
    // must not be passed on.
    r = writeSyntheticLayer(*tile.synthetic, tile.palette, tile.type == 3 ? tile.indices.data() : nullptr, out);
  }
  if (!r.isError() && (tile.type == 1 || tile.type == 3)) r = writeNaturalLayer(tile.natural, tile.type, tile.blocks, out);
  // The caller's image is not kept past the call.
  tile.working.reset();
  // For types 2 and 1 the synthetic or natural image is the working image itself, so all three
  // pointers must go to release it.
  tile.synthetic.reset();
  tile.natural.reset();
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}
