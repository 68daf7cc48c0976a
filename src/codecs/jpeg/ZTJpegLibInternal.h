// What the JPEG compressor and decompressor share around libjpeg: the error manager that turns
// errors (and, when decoding, warnings) into a jump back to the call, the fast pixel layout test,
// and the standard Huffman tables.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "capture/image/ZTImage.h"

struct ZTJpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool warningsFail = false;
};

// Installs the manager into `common`; the caller setjmp()s on `error.jump` before any libjpeg call.
void ztJpegInstallError(j_common_ptr common, ZTJpegError& error);

// Pixels whose channels sit at 0xff0000, 0xff00, 0xff: libjpeg reads and writes them as
// blue-green-red-pad bytes in place, with no row conversion.
inline bool ztJpegIsBgrx(const ZTColorInfo& info) {
  return info.redMask == 0xff0000 && info.greenMask == 0xff00 && info.blueMask == 0xff;
}

// The standard DC and AC tables (Annex K), as libjpeg's defaults hold them; index 0 luminance,
// 1 chrominance.
struct ZTJpegHuffman {
  uint8_t bits[17];
  uint8_t values[256];
};
const ZTJpegHuffman& ztJpegStdDc(int index);
const ZTJpegHuffman& ztJpegStdAc(int index);
