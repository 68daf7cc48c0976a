// ZTCodecJPEG: the JPEG pair of the codec interfaces. The compressor codes a 32-bit image into a
// JPEG stream at a writer's position; the decompressor decodes one from a reader into a 32-bit
// image, keeping the destination's bits outside the colour masks.
//
// Two forms, chosen by the useHeaders option: an ordinary baseline JFIF stream, or (the default,
// and what the SMPC codec uses) only the entropy-coded data of one baseline scan, with no markers
// at all. Both ends of the headerless form derive the frame, scan and tables from the image size,
// the quality and the subsampling option (codecs/jpeg/ZTJpegTables.h). The compressor always
// samples luminance 2 x 2; the decompressor expects 1 x 1 when its useSubsampling option is set.
//
// Every libjpeg error and decoder warning answers 2017 (eBadFormat) with a fixed text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/base/ZTImageCodec.h"

class ZTImageCompressorJPEG : public ZTImageCompressor {
 public:
  explicit ZTImageCompressorJPEG(int32_t quality);
  // The tile size is not used: the image's own size is coded.
  ZTResult compress(const std::shared_ptr<ZTImage>& image, uint32_t width, uint32_t height, ZTMemWriter& out) override;

 private:
  std::vector<uint8_t> rowBuffer_;
};

class ZTImageDecompressorJPEG : public ZTImageDecompressor {
 public:
  explicit ZTImageDecompressorJPEG(int32_t quality);
  // The stream is the rest of the reader's window: on success the reader stands at its end.
  ZTResult decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) override;
  // The same for an image whose bits outside the colour masks need not be kept: BGRX rows are
  // decoded straight into it (their fourth byte is then libjpeg's), other layouts as above. Rows
  // 4 bytes past a 16-byte boundary keep libjpeg's stores in the cache.
  ZTResult decompressInPlace(ZTMemReader& in, const std::shared_ptr<ZTImage>& image);

 private:
  ZTResult decompressRows(ZTMemReader& in, const std::shared_ptr<ZTImage>& image, bool inPlace);
  std::vector<uint8_t> rowBuffer_;
};
