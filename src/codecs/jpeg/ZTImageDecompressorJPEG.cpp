#include <algorithm>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "codecs/base/ZTCodecVectors.h"
#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/jpeg/ZTJpegLibInternal.h"
#include "codecs/jpeg/ZTJpegTables.h"
#include "runtime/core/ZTMemReader.h"

namespace {

const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

// Serves the derived markers (headerless form), then the reader's bytes in place, then EOI for as
// long as libjpeg asks: a stream that ends early meets a marker and never reads past the window.
struct ReaderSource {
  jpeg_source_mgr pub;
  const uint8_t* data;
  uint32_t size;
  int segment;  // 0 header, 1 data, 2 end of image
  uint8_t header[kZTJpegHeaderSize];
};

void serve(ReaderSource& src) {
  for (;;) {
    if (src.segment == 0) {
      src.segment = 1;
      if (src.size == 0) continue;
      src.pub.next_input_byte = src.data;
      src.pub.bytes_in_buffer = src.size;
      return;
    }
    src.segment = 2;
    src.pub.next_input_byte = kEndOfImage;
    src.pub.bytes_in_buffer = sizeof(kEndOfImage);
    return;
  }
}

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr cinfo) {
  serve(*reinterpret_cast<ReaderSource*>(cinfo->src));
  return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
  auto& src = *reinterpret_cast<ReaderSource*>(cinfo->src);
  while (count > 0) {
    if (src.pub.bytes_in_buffer == 0) serve(src);
    const auto step = std::min<size_t>(static_cast<size_t>(count), src.pub.bytes_in_buffer);
    src.pub.next_input_byte += step;
    src.pub.bytes_in_buffer -= step;
    count -= static_cast<long>(step);
    if (src.segment == 2 && src.pub.bytes_in_buffer == 0) break;  // never past the end
  }
}

void termSource(j_decompress_ptr) {}

void loadTables(jpeg_decompress_struct& cinfo, int32_t quality) {
  uint16_t luma[64], chroma[64];
  ztJpegQualityTables(quality, luma, chroma);
  for (int t = 0; t < 2; ++t) {
    JQUANT_TBL* q = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&cinfo));
    std::memcpy(q->quantval, t == 0 ? luma : chroma, sizeof(q->quantval));
    cinfo.quant_tbl_ptrs[t] = q;
    JHUFF_TBL* dc = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
    std::memcpy(dc->bits, ztJpegStdDc(t).bits, sizeof(dc->bits));
    std::memcpy(dc->huffval, ztJpegStdDc(t).values, sizeof(dc->huffval));
    cinfo.dc_huff_tbl_ptrs[t] = dc;
    JHUFF_TBL* ac = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&cinfo));
    std::memcpy(ac->bits, ztJpegStdAc(t).bits, sizeof(ac->bits));
    std::memcpy(ac->huffval, ztJpegStdAc(t).values, sizeof(ac->huffval));
    cinfo.ac_huff_tbl_ptrs[t] = ac;
  }
}

enum class DecodeStep { ok, image, header, start, row, finish };

// BGRX pixels decoded into a row, the target's bits of `keep` kept; answers how many were stored.
#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t storeBgrx(uint8_t* target, const uint8_t* decoded, size_t width, uint32_t keep) {
  const __m256i kept = _mm256_set1_epi32(static_cast<int>(keep)), colour = _mm256_set1_epi32(0x00ffffff);
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(target + x * 4));
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(decoded + x * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + x * 4),
                        _mm256_or_si256(_mm256_and_si256(p, colour), _mm256_and_si256(old, kept)));
  }
  return x;
}
#endif

struct DecodeJob {
  const ZTImage* image;
  int32_t quality;
  bool headers;
  bool fullChroma;
  bool inPlace;  // BGRX rows decoded straight into the image, libjpeg's fourth byte kept
  uint8_t* rowBuffer;
};

// Composes a decoded row into the destination, keeping the bits outside the colour masks. The
// size and the shifts are read once, so that the loops do not reload them after every store.
void storeRow(const DecodeJob& job, const uint8_t* decoded, bool bgrx, uint32_t y) {
  const ZTColorInfo& info = *job.image->getColorInfo();
  const uint32_t keep = ~info.combinedMask;
  uint8_t* target = job.image->getScanLine(static_cast<int32_t>(y));
  const auto width = static_cast<size_t>(std::max<int32_t>(job.image->getWidth(), 0));
  if (bgrx) {
    size_t x = 0;
#if defined(__x86_64__)
    if (ztCodecsAvx2()) x = storeBgrx(target, decoded, width, keep);
#endif
    for (; x < width; ++x) {
      uint32_t old, p;
      std::memcpy(&old, target + x * 4, 4);
      std::memcpy(&p, decoded + x * 4, 4);
      p = (p & 0x00ffffff) | (old & keep);
      std::memcpy(target + x * 4, &p, 4);
    }
    return;
  }
  const uint32_t red = info.redShift, green = info.greenShift, blue = info.blueShift;
  for (size_t x = 0; x < width; ++x) {
    uint32_t old;
    std::memcpy(&old, target + x * 4, 4);
    const uint8_t* rgb = decoded + x * 3;
    const uint32_t p = (static_cast<uint32_t>(rgb[0]) << red) | (static_cast<uint32_t>(rgb[1]) << green) |
                       (static_cast<uint32_t>(rgb[2]) << blue) | (old & keep);
    std::memcpy(target + x * 4, &p, 4);
  }
}

// The row libjpeg writes into, 4 bytes past a 16-byte boundary: into an aligned row its SIMD
// colour conversion writes past the cache, and reading the row back then waits for memory (a
// quarter of an SMPC decode went there).
uint8_t* unalignedRow(uint8_t* buffer) {
  const auto misalignment = reinterpret_cast<uintptr_t>(buffer) % 16;
  return buffer + (misalignment <= 4 ? 4 - misalignment : 20 - misalignment);
}

// libjpeg's part of a call. Nothing with a destructor lives here: an error jumps out of it.
DecodeStep decode(jpeg_decompress_struct& cinfo, ZTJpegError& error, ReaderSource& src, const DecodeJob& job) {
  if (setjmp(error.jump)) return DecodeStep::image;
  jpeg_create_decompress(&cinfo);
  cinfo.src = &src.pub;
  if (!job.headers) {
    ztJpegHeaderless(job.image->getWidth(), job.image->getHeight(), job.fullChroma, src.header);
    src.pub.next_input_byte = src.header;
    src.pub.bytes_in_buffer = sizeof(src.header);
    loadTables(cinfo, job.quality);
  }
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return DecodeStep::header;
  // A stream with headers must still fit the destination it is decoded into.
  if (cinfo.image_width != static_cast<JDIMENSION>(job.image->getWidth()) ||
      cinfo.image_height != static_cast<JDIMENSION>(job.image->getHeight())) {
    return DecodeStep::header;
  }
  const bool bgrx = ztJpegIsBgrx(*job.image->getColorInfo());
  cinfo.out_color_space = bgrx ? JCS_EXT_BGRX : JCS_RGB;
  cinfo.dct_method = JDCT_ISLOW;
  if (!jpeg_start_decompress(&cinfo)) return DecodeStep::start;
  while (cinfo.output_scanline < cinfo.output_height) {
    const uint32_t y = cinfo.output_scanline;
    const bool inPlace = job.inPlace && bgrx;
    JSAMPROW row = inPlace ? job.image->getScanLine(static_cast<int32_t>(y)) : job.rowBuffer;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return DecodeStep::row;
    if (!inPlace) storeRow(job, job.rowBuffer, bgrx, y);
  }
  if (!jpeg_finish_decompress(&cinfo)) return DecodeStep::finish;
  return DecodeStep::ok;
}

}  // namespace

ZTImageDecompressorJPEG::ZTImageDecompressorJPEG(int32_t quality) { quality_ = quality; }

ZTResult ZTImageDecompressorJPEG::decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) {
  return decompressRows(in, image, false);
}

ZTResult ZTImageDecompressorJPEG::decompressInPlace(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) {
  return decompressRows(in, image, true);
}

ZTResult ZTImageDecompressorJPEG::decompressRows(ZTMemReader& in, const std::shared_ptr<ZTImage>& image, bool inPlace) {
  if (!image) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!image->getBits()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (image->getWidth() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (image->getHeight() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!image->getColorInfo()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (image->getBitsPerPixel() != 32) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The headerless frame holds 16-bit sizes.
  if (image->getWidth() > 65535 || image->getHeight() > 65535) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  try {
    rowBuffer_.resize(static_cast<size_t>(image->getWidth()) * 4 + 16);
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  jpeg_decompress_struct cinfo{};
  ZTJpegError error{};
  ztJpegInstallError(reinterpret_cast<j_common_ptr>(&cinfo), error);
  error.warningsFail = true;
  ReaderSource src{};
  src.pub.init_source = initSource;
  src.pub.fill_input_buffer = fillInput;
  src.pub.skip_input_data = skipInput;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = termSource;
  src.data = in.unread(src.size);
  const bool headers = (flags_ & ZTCodecOption::useHeaders) != 0;
  const DecodeJob job{image.get(), quality_, headers, (flags_ & ZTCodecOption::useSubsampling) != 0,
                      inPlace, unalignedRow(rowBuffer_.data())};
  const DecodeStep step = decode(cinfo, error, src, job);
  jpeg_destroy_decompress(&cinfo);
  switch (step) {
    case DecodeStep::ok:
      break;
    case DecodeStep::image:
      return ztErrorAt(ZTError::eBadFormat, u"libjpeg couldn't decode the image", ZT_HERE);
    case DecodeStep::header:
      return ztErrorAt(ZTError::eBadFormat, u"libjpeg couldn't read headers", ZT_HERE);
    case DecodeStep::start:
      return ztErrorAt(ZTError::eBadFormat, u"libjpeg couldn't start decompression", ZT_HERE);
    case DecodeStep::row:
      return ztErrorAt(ZTError::eBadFormat, u"libjpeg couldn't decode row", ZT_HERE);
    case DecodeStep::finish:
      return ztErrorAt(ZTError::eBadFormat, u"libjpeg couldn't finalize decompression", ZT_HERE);
  }
  // The JPEG part is the last part of what the reader holds.
  ZTResult moved = in.skip(in.remaining());
  if (moved.isError()) return ztResultAt(moved, ZT_HERE);
  return ZTError::eNoError;
}
