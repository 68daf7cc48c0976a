/*
 * Turns a 32-bit image into JPEG bytes at the writer's current position. The compress method
 * checks the image, makes room, sets up the error handler and the destination, and lets encode
 * drive libjpeg one row at a time. During that run libjpeg calls back into the destination
 * functions, which share one WriterDestination and move or grow the output window. The writer's
 * position moves only after a successful encode, by a length worked out from what libjpeg left
 * unused.
 */
#include <algorithm>
#include <cstring>

#include "codecs/jpeg/ZTCodecJPEG.h"
#include "codecs/jpeg/ZTJpegLibInternal.h"
#include "codecs/jpeg/ZTJpegTables.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

// Writes libjpeg's output straight into the writer's memory. In the headerless form the 35 bytes
// of SOI, SOF0 and SOS land in a scratch buffer first, and the final EOI is cut off, so what
// remains in the writer is the entropy-coded data alone.
struct WriterDestination {
  // Must stay the first member: the callbacks cast cinfo->dest back to WriterDestination.
  jpeg_destination_mgr pub;
  ZTMemWriter* writer;
  bool headerless;
  bool inWriter;
  bool failed;
  uint32_t handed;  // bytes of writer memory given to libjpeg, from the writer's position
  uint8_t scratch[kZTJpegHeaderSize];
};

void toWriter(WriterDestination& dest) {
  dest.handed = dest.writer->remaining();
  dest.pub.next_output_byte = dest.writer->getWritePointer();
  dest.pub.free_in_buffer = dest.handed;
  dest.inWriter = true;
}

void initDestination(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<WriterDestination*>(cinfo->dest);
  if (dest.headerless) {
    dest.pub.next_output_byte = dest.scratch;
    dest.pub.free_in_buffer = sizeof(dest.scratch);
  } else {
    toWriter(dest);
  }
}

// libjpeg calls this once the current buffer is full, so all of the scratch, or all of the handed
// bytes, count as written.
boolean emptyOutput(j_compress_ptr cinfo) {
  auto& dest = *reinterpret_cast<WriterDestination*>(cinfo->dest);
  // SOI takes 2 bytes and SOF0 19, so SOS starts at offset 21 and its 14 bytes end at 35. Any
  // extra marker would shift these offsets.
  if (!dest.inWriter) {
    // The derived markers, exactly as the decoding side rebuilds them; anything else is a fault.
    if (dest.scratch[0] != 0xFF || dest.scratch[1] != 0xD8 || dest.scratch[2] != 0xFF || dest.scratch[3] != 0xC0 ||
        dest.scratch[21] != 0xFF || dest.scratch[22] != 0xDA) {
      dest.failed = true;
      cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    toWriter(dest);
    return TRUE;
  }
  // Output beyond the 3-bytes-per-pixel room: grow instead of writing past the window.
  const uint32_t more = std::max<uint32_t>(dest.handed, 4096);
  // libjpeg stores a byte before it tests for a full buffer, so at least one new byte must be
  // free.
  if (dest.writer->reserve(dest.handed + more).isError() || dest.writer->remaining() <= dest.handed) {
    dest.failed = true;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  // The pointer is fetched again after reserve and moved past the bytes already written. With
  // 12288 handed, output goes on at offset 12288.
  dest.pub.next_output_byte = dest.writer->getWritePointer() + dest.handed;
  dest.pub.free_in_buffer = dest.writer->remaining() - dest.handed;
  dest.handed = dest.writer->remaining();
  return TRUE;
}

void termDestination(j_compress_ptr) {}

void addTables(j_compress_ptr cinfo, int32_t quality) {
  uint16_t luma[64], chroma[64];
  ztJpegQualityTables(quality, luma, chroma);
  unsigned int l[64], c[64];
  for (int i = 0; i < 64; ++i) {
    l[i] = luma[i];
    c[i] = chroma[i];
  }
  // A scale of 100 uses the tables as given; TRUE limits entries to 255, as baseline needs.
  jpeg_add_quant_table(cinfo, 0, l, 100, TRUE);
  jpeg_add_quant_table(cinfo, 1, c, 100, TRUE);
}

// A libjpeg error at any point ends as image; row means only that a scanline was not accepted.
enum class EncodeStep { ok, image, row };

// libjpeg's part of a call. Nothing with a destructor lives here: an error jumps out of it.
EncodeStep encode(jpeg_compress_struct& cinfo, ZTJpegError& error, WriterDestination& dest, const ZTImage& image,
            int32_t quality, bool headers, uint8_t* rowBuffer) {
  if (setjmp(error.jump)) return EncodeStep::image;
  jpeg_create_compress(&cinfo);
  const ZTColorInfo& info = *image.getColorInfo();
  const bool bgrx = ztJpegIsBgrx(info);
  cinfo.image_width = image.getWidth();
  cinfo.image_height = image.getHeight();
  cinfo.input_components = bgrx ? 4 : 3;
  cinfo.in_color_space = bgrx ? JCS_EXT_BGRX : JCS_RGB;
  // Needs the input colour space set first, and creates the comp_info entries, tables and marker
  // flags that the following lines override.
  jpeg_set_defaults(&cinfo);
  addTables(&cinfo, quality);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  cinfo.dest = &dest.pub;
  if (headers) {
    jpeg_start_compress(&cinfo, TRUE);
  } else {
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = FALSE;
    // Marks the tables as already sent; the FALSE passed to jpeg_start_compress keeps that mark,
    // so no DQT or DHT is written.
    jpeg_suppress_tables(&cinfo, TRUE);
    jpeg_start_compress(&cinfo, FALSE);
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    uint8_t* source = image.getScanLine(cinfo.next_scanline);
    JSAMPROW row = source;
    if (!bgrx) {
      for (int32_t x = 0; x < image.getWidth(); ++x) {
        uint32_t p;
        std::memcpy(&p, source + x * 4, 4);
        // With redMask 0x00FF0000 and redShift 16, pixel 0x00112233 gives 0x11.
        rowBuffer[x * 3] = static_cast<uint8_t>((p & info.redMask) >> info.redShift);
        rowBuffer[x * 3 + 1] = static_cast<uint8_t>((p & info.greenMask) >> info.greenShift);
        rowBuffer[x * 3 + 2] = static_cast<uint8_t>((p & info.blueMask) >> info.blueShift);
      }
      row = rowBuffer;
    }
    if (jpeg_write_scanlines(&cinfo, &row, 1) != 1) return EncodeStep::row;
  }
  jpeg_finish_compress(&cinfo);
  return EncodeStep::ok;
}

}  // namespace

ZTImageCompressorJPEG::ZTImageCompressorJPEG(int32_t quality) { quality_ = quality; }

ZTResult ZTImageCompressorJPEG::compress(const std::shared_ptr<ZTImage>& image, uint32_t, uint32_t, ZTMemWriter& out) {
  if (!image) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!image->getBits()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (image->getWidth() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (image->getHeight() == 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (image->getBitsPerPixel() != 32 || !image->getColorInfo()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);

  // Computed in 64 bits: 40000 x 40000 pixels need 4800000000 bytes, which a uint32_t cannot hold.
  const uint64_t room = 3ull * image->getWidth() * image->getHeight();
  if (room > UINT32_MAX) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  if (out.remaining() < room) {
    ZTResult grown = out.reserve(static_cast<uint32_t>(room));
    if (grown.isError()) return ztResultAt(grown, ZT_HERE);
  }
  // Allocated here because encode may be left by a jump. Only layouts other than BGRX use it.
  try {
    rowBuffer_.resize(static_cast<size_t>(image->getWidth()) * 3);
  } catch (const std::bad_alloc&) {
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  // Zeroed so that jpeg_destroy_compress finds no memory manager if creation fails early.
  jpeg_compress_struct cinfo{};
  ZTJpegError error{};
  ztJpegInstallError(reinterpret_cast<j_common_ptr>(&cinfo), error);
  WriterDestination dest{};
  dest.pub.init_destination = initDestination;
  dest.pub.empty_output_buffer = emptyOutput;
  dest.pub.term_destination = termDestination;
  dest.writer = &out;
  const bool headers = (flags_ & ZTCodecOption::useHeaders) != 0;
  dest.headerless = !headers;
  const EncodeStep step = encode(cinfo, error, dest, *image, quality_, headers, rowBuffer_.data());
  // With 12288 bytes handed and 12000 still free, 288 were written; the headerless form keeps 286.
  const uint64_t written = dest.inWriter ? dest.handed - dest.pub.free_in_buffer : 0;
  jpeg_destroy_compress(&cinfo);
  if (step == EncodeStep::image) return ztErrorAt(ZTError::eBadFormat, u"libjpeg couldn't encode the image", ZT_HERE);
  if (step == EncodeStep::row) return ztErrorAt(ZTError::eBadFormat, u"libjpeg couldn't encode row", ZT_HERE);
  // The headerless form ends before the EOI marker.
  const uint64_t kept = headers ? written : (written >= 2 ? written - 2 : 0);
  // Reached only on success, so a failed encode leaves the position where it was.
  ZTResult moved = out.advance(static_cast<uint32_t>(kept));
  if (moved.isError()) return ztResultAt(moved, ZT_HERE);
  return ZTError::eNoError;
}
