/*
 * Routes libjpeg's fatal errors, and optionally its warnings, back to the caller by longjmp
 * instead of ending the process, and serves the library's default Huffman tables from one cached
 * copy.
 */
#include "codecs/jpeg/ZTJpegLibInternal.h"

#include <cstring>

namespace {

[[noreturn]] void jumpOut(j_common_ptr common) {
  // The cast holds because err points at pub, the first member of ZTJpegError.
  auto* error = reinterpret_cast<ZTJpegError*>(common->err);
  std::longjmp(error->jump, 1);
}

// This displaces libjpeg's own warning counter, so num_warnings stays 0.
void onMessage(j_common_ptr common, int level) {
  auto* error = reinterpret_cast<ZTJpegError*>(common->err);
  // Level -1 is a warning: corrupt or truncated data when decoding.
  if (level < 0 && error->warningsFail) jumpOut(common);
}

void silent(j_common_ptr) {}

struct StdTables {
  ZTJpegHuffman dc[2];
  ZTJpegHuffman ac[2];
};

void copyTable(const JHUFF_TBL* from, ZTJpegHuffman& to) {
  std::memcpy(to.bits, from->bits, sizeof(to.bits));
  std::memcpy(to.values, from->huffval, sizeof(to.values));
}

// Read once from a compression object's defaults, which are the standard tables.
const StdTables& stdTables() {
  static const StdTables tables = [] {
    StdTables t{};
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    // jpeg_set_defaults reads the input colour space, so it must be set first.
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    for (int i = 0; i < 2; ++i) {
      copyTable(cinfo.dc_huff_tbl_ptrs[i], t.dc[i]);
      copyTable(cinfo.ac_huff_tbl_ptrs[i], t.ac[i]);
    }
    // Destroying the object frees its tables, hence the copies above.
    jpeg_destroy_compress(&cinfo);
    return t;
  }();
  return tables;
}

}  // namespace

void ztJpegInstallError(j_common_ptr common, ZTJpegError& error) {
  // jpeg_std_error fills in every handler, so the overrides must follow it.
  common->err = jpeg_std_error(&error.pub);
  error.pub.error_exit = jumpOut;
  error.pub.emit_message = onMessage;
  error.pub.output_message = silent;
}

const ZTJpegHuffman& ztJpegStdDc(int index) { return stdTables().dc[index]; }
const ZTJpegHuffman& ztJpegStdAc(int index) { return stdTables().ac[index]; }
