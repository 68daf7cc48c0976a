#include "pal/process/PalProcessInfo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"

namespace pal {

const std::string& executablePath() {
  // The link cannot change while the process runs, so it is read once.
  static const std::string path = [] {
    std::string buf(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
  }();
  return path;
}

std::u16string ownCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> arguments;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    arguments.push_back(utf8ToUtf16(std::string_view(raw).substr(start, end - start)));
    start = end + 1;
  }
  return buildCommandLine(arguments);
}

bool isDebuggerPresent() {
  // A tracer shows in /proc/self/status as a non-zero TracerPid.
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof(line), f)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      traced = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(f);
  return traced;
}

}  // namespace pal
