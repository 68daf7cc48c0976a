#include "codecs/smpc/ZTSMPCDecompressor.h"

#include "capture/image/ZTImageUtils.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/smpc/ZTSMPCTypes.h"
#include "codecs/smpc/ZTSMPCZLib.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

using ZTSMPCTypes::storePixel;

namespace {

ZTResult badFormat(const char16_t* text, const char16_t* file, int32_t line, const char* function) {
  return ztErrorAt(ZTError::eBadFormat, text, file, line, function);
}

// The i-th packed index of a row, most significant bits first.
inline uint32_t indexAt(const uint8_t* indices, uint32_t i, uint32_t bits) {
  const uint32_t perByte = 8 / bits;
  const uint32_t shift = (perByte - 1 - i % perByte) * bits;
  return (indices[i / perByte] >> shift) & ((1u << bits) - 1);
}

}  // namespace

ZTSMPCDecompressor::ZTSMPCDecompressor(std::shared_ptr<ZTImageDecompressorJPEG> jpeg,
                                       std::shared_ptr<ZTSMPCZLibDecompressor> inflater)
    : jpeg_(std::move(jpeg)), inflater_(std::move(inflater)), indexedBlock_(std::make_shared<ZTMemBlock>()) {}

ZTSMPCDecompressor::~ZTSMPCDecompressor() = default;

ZTResult ZTSMPCDecompressor::readSyntheticLayer(ZTMemReader& in, const ZTImage& working) {
  uint8_t countByte = 0;
  ZTResult r = in.readUInt8(countByte);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint32_t count = countByte + 1u;
  if (in.remaining() < 3 * count) return badFormat(u"Corrupted color map", ZT_HERE);
  colourMap_.resize(count);
  for (uint32_t i = 0; i < count; ++i) ZTSMPCTypes::readColour(in, *working.getColorInfo(), colourMap_[i]);
  uint16_t length = 0;
  r = in.readUInt16(length);
  if (r.isError() || length == 0 || in.remaining() < length) {
    return badFormat(u"Invalid compressed synthetic layer length", ZT_HERE);
  }
  // The zlib stream may not reach past its stated length, nor inflate past what the tile needs.
  ZTMemReader layer(in.block(), in.base() + in.position(), in.base() + in.position() + length);
  ZTMemWriter indexed(indexedBlock_);
  const uint32_t rowLength = working.getWidth() * ZTSMPCTypes::bitsPerIndex(count) / 8 + 1;
  r = inflater_->process(layer, indexed, working.getHeight() * rowLength + 16384);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (layer.position() != length) {
    return badFormat(u"Invalid compressed synthetic layer length or error in synthetic decompression", ZT_HERE);
  }
  in.skip(length);
  indexedSize_ = indexed.position();
  return ZTError::eNoError;
}

ZTResult ZTSMPCDecompressor::expand(const ZTImage& working) {
  const uint32_t bits = ZTSMPCTypes::bitsPerIndex(static_cast<uint32_t>(colourMap_.size()));
  const auto width = static_cast<uint32_t>(working.getWidth()), height = static_cast<uint32_t>(working.getHeight());
  const uint32_t rowLength = width * bits / 8 + 1;
  if (!working.getBits() || width % 8) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (indexedSize_ < static_cast<uint64_t>(height) * rowLength) {
    return badFormat(u"Invalid indexed image: size is too small", ZT_HERE);
  }
  const auto count = static_cast<uint32_t>(colourMap_.size());
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = indexedBlock_->data() + static_cast<size_t>(y) * rowLength;
    if (row[0] != 0) return badFormat(u"Invalid filter type", ZT_HERE);
    uint8_t* out = working.getScanLine(y);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t index = indexAt(row + 1, x, bits);
      if (index >= count) return badFormat(u"Invalid color index", ZT_HERE);
      storePixel(out + x * 4, colourMap_[index]);
    }
  }
  return ZTError::eNoError;
}

ZTResult ZTSMPCDecompressor::readNaturalLayer(ZTMemReader& in, const ZTImage& working, std::shared_ptr<ZTImage>& strip) {
  uint8_t countByte = 0;
  ZTResult r = in.readUInt8(countByte);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint32_t squares = countByte + 1u;
  const uint32_t blocks = (working.getWidth() / 16) * (working.getHeight() / 16);
  r = in.skip((blocks + 7) / 8);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = ZTSMPCTypes::imageOver(stripBlock_, 16 * squares, 16, working.getColorInfo(), strip);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = jpeg_->decompress(in, strip);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult ZTSMPCDecompressor::merge(const ZTImage& working, const ZTImage& strip, uint32_t transparency) {
  const auto count = static_cast<uint32_t>(colourMap_.size());
  const uint32_t bits = ZTSMPCTypes::bitsPerIndex(count);
  const auto width = static_cast<uint32_t>(working.getWidth()), height = static_cast<uint32_t>(working.getHeight());
  const auto stripWidth = static_cast<uint32_t>(strip.getWidth());
  const uint32_t rowLength = width * bits / 8 + 1;
  if (width % 16 || height % 16 || stripWidth % 16 || strip.getHeight() != 16 || count < 2) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  if (indexedSize_ < static_cast<uint64_t>(height) * rowLength) {
    return badFormat(u"Invalid indexed image: size is too small", ZT_HERE);
  }
  const uint32_t mask = working.getColorInfo()->combinedMask;
  uint32_t clear = 0;
  if ((transparency & mask) == (colourMap_[0] & mask)) {
    clear = 0;
  } else if ((transparency & mask) == (colourMap_[1] & mask)) {
    clear = 1;
  } else {
    return badFormat(u"Cannot find transparency color index", ZT_HERE);
  }
  uint32_t k = 0;
  bool usedUp = false;
  for (uint32_t by = 0; by < height; by += 16) {
    if (indexedBlock_->data()[static_cast<size_t>(by) * rowLength] != 0) return badFormat(u"Invalid filter type", ZT_HERE);
    for (uint32_t bx = 0; bx < width; bx += 16) {
      bool natural = false;
      for (uint32_t row = 0; row < 16; ++row) {
        const uint8_t* indices = indexedBlock_->data() + static_cast<size_t>(by + row) * rowLength + 1;
        uint8_t* out = working.getScanLine(by + row);
        for (uint32_t col = 0; col < 16; ++col) {
          const uint32_t index = indexAt(indices, bx + col, bits);
          if (index == clear) {
            // Checked before the strip is read: a used-up strip has no square k.
            if (usedUp) return badFormat(u"Missing pixels in the natural layer", ZT_HERE);
            natural = true;
            storePixel(out + (bx + col) * 4, ZTSMPCTypes::loadPixel(strip.getScanLine(row) + (16 * k + col) * 4));
          } else if (index >= count) {
            return badFormat(u"Invalid color index", ZT_HERE);
          } else {
            storePixel(out + (bx + col) * 4, colourMap_[index]);
          }
        }
      }
      if (!natural) continue;
      if (16 * (k + 1) == stripWidth) {
        usedUp = true;
      } else {
        ++k;
      }
    }
  }
  if (!usedUp) return badFormat(u"Not all natural layer has been merged", ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTSMPCDecompressor::decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) {
  if (!image || !image->getBits() || image->getWidth() == 0 || image->getHeight() == 0) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  if (in.remaining() <= 3 || image->getBitsPerPixel() != 32 || !image->getColorInfo()) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  // In-place decoding (flag bit 0) is only safe for whole 16 x 16 blocks, which the working-image
  // routine already decodes in place; any other size goes through the padded image.
  std::shared_ptr<ZTImage> working;
  bool isSelf = false;
  ZTResult r = ZTSMPCTypes::prepareWorkingImage(image, workingBlock_, false, working, isSelf);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uint8_t header = 0;
  in.readUInt8(header);
  const uint32_t type = header >> 5;
  if (type >= 5) return badFormat(u"Invalid image type", ZT_HERE);
  uint32_t colour = 0;
  if (type == 0 || type == 3) {
    r = ZTSMPCTypes::readColour(in, *working->getColorInfo(), colour);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (type == 1 || type == 4) {
    r = jpeg_->decompress(in, working);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  } else if (type == 0) {
    for (int32_t y = 0; y < working->getHeight(); ++y) {
      for (int32_t x = 0; x < working->getWidth(); ++x) storePixel(working->getScanLine(y) + x * 4, colour);
    }
  } else {
    r = readSyntheticLayer(in, *working);
    if (!r.isError() && type == 2) r = expand(*working);
    if (!r.isError() && type == 3) {
      if (in.remaining() == 0) return badFormat(u"Missing natural layer", ZT_HERE);
      std::shared_ptr<ZTImage> strip;
      r = readNaturalLayer(in, *working, strip);
      if (!r.isError()) r = merge(*working, *strip, colour);
    }
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (in.remaining() > 0) return badFormat(u"Not all input has been read", ZT_HERE);
  const ZTRect whole{0, 0, image->getWidth(), image->getHeight()};
  if (!isSelf && ZTImageUtils::copy(image.get(), whole, working.get(), whole).isError()) {
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  return ZTError::eNoError;
}
