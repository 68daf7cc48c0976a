// Reading the minidumps crash reports carry in the log.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "pal/wait/PalWait.h"
#include "testsupport/TvqShell.h"

namespace zttest {

// Reads a minidump the way a crash analyst would: Python joins the pieces, decodes, inflates
// and walks the stream directory.
inline const char* kReadDump = R"PY(
import base64, struct, sys, zlib
text = open(sys.argv[1]).read()
dump = zlib.decompress(base64.b64decode(text))
sig, ver, n, rva = struct.unpack_from("<4sIII", dump, 0)
print(sig.decode(), n)
for i in range(n):
    kind, size, at = struct.unpack_from("<III", dump, rva + 12 * i)
    if kind == 6:
        tid, _, code = struct.unpack_from("<III", dump, at)
        print("exception", tid, "%08X" % code)
    if kind == 3:
        count, tid = struct.unpack_from("<II", dump, at)
        stack_start, stack_size = struct.unpack_from("<QI", dump, at + 4 + 24)
        print("threads", count, tid, stack_size > 0)
    if kind == 4:
        count = struct.unpack_from("<I", dump, at)[0]
        names = []
        for m in range(count):
            name_rva = struct.unpack_from("<I", dump, at + 4 + 108 * m + 20)[0]
            length = struct.unpack_from("<I", dump, name_rva)[0]
            names.append(dump[name_rva + 4:name_rva + 4 + length].decode("utf-16-le"))
        print("modules", count, any(x.endswith(sys.argv[2]) for x in names))
)PY";

// What the reader prints of the dump whose base64 text (the joined "MDUMP=" pieces) is given:
// "MDMP <streams>", "exception <thread> <code>", "threads <count> <thread> <has stack>" and
// "modules <count> <has the executable>". Empty when python3 cannot read it.
inline std::string readMinidump(const std::string& base64, const std::string& executable) {
  const std::string path = "/tmp/tvq-mdump-" + std::to_string(pal::currentProcessId());
  std::ofstream(path) << base64;
  std::string out;
  if (!tvqtest::python(kReadDump, {path, executable}, out)) out.clear();
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return out;
}

}  // namespace zttest
