// A Python reader of the shared object packet, as another participant's runtime would read it.
#pragma once

namespace sharedobjtest {

// Prints n, m, whether n matches the inflated text and ends in its zero, and the text.
inline constexpr const char* kReadPacket = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
n, m = struct.unpack_from(">II", data, 0)
text = zlib.decompress(data[8:8 + m])
print(n == len(text), text.endswith(b"\0"), m == len(data) - 8)
print(text[:-1].decode("utf-8"))
)PY";

}  // namespace sharedobjtest
