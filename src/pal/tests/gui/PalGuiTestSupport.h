// What the window-system tests share: a memory context over a DIB the test reads and writes, and
// a PNG writer (python's zlib) for resource images.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "pal/gui/PalGuiPaint.h"
#include "testsupport/TvqShell.h"

namespace pal::guitest {

// A memory context over a top-down 32-bit DIB of w × h pixels of one value.
struct Canvas {
  Canvas(int32_t w, int32_t h, uint32_t fill = 0) : width(w) {
    dc = createCompatibleDC(0);
    DibHeader header;
    header.width = w;
    header.height = -h;
    bitmap = createDIBSection(dc, header, reinterpret_cast<void**>(&bits));
    previous = selectObject(dc, bitmap);
    std::fill(bits, bits + w * h, fill);
  }
  ~Canvas() {
    selectObject(dc, previous);
    deleteObject(bitmap);
    deleteDC(dc);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  uint32_t& at(int32_t x, int32_t y) { return bits[y * width + x]; }
  int32_t width;
  DcHandle dc = 0;
  BitmapHandle bitmap = 0;
  GdiObject previous = 0;
  uint32_t* bits = nullptr;
};

// Writes an RGBA PNG of width × height from one "RRGGBBAA" value a pixel, top row first.
inline bool writePng(const std::string& path, int32_t width, int32_t height, const std::vector<std::string>& pixels) {
  static const char* script = R"(
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
w, h = int(sys.argv[2]), int(sys.argv[3])
px = [bytes.fromhex(v) for v in sys.argv[4:]]
rows = b"".join(b"\0" + b"".join(px[y * w:(y + 1) * w]) for y in range(h))
png = bytes([137]) + b"PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
)";
  std::vector<std::string> args{path, std::to_string(width), std::to_string(height)};
  args.insert(args.end(), pixels.begin(), pixels.end());
  std::string out;
  return tvqtest::python(script, args, out);
}

}  // namespace pal::guitest
