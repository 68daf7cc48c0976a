#include "pal/process/PalProcessInfo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"

namespace pal {

const std::string& executablePath() {
  // The link cannot change while the process runs, so it is read once. Never destroyed: threads
  // still running during exit, and the logger rebuilt after the runtime's clean-up, read it.
  static const std::string* path = [] {
    std::string buf(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return new std::string(std::move(buf));
  }();
  return *path;
}

const std::vector<std::u16string>& commandLineArguments() {
  static const std::vector<std::u16string> arguments = [] {
    std::vector<std::u16string> out;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      out.push_back(utf8ToUtf16(all.substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }();
  return arguments;
}

std::u16string ownCommandLine() {
  return buildCommandLine(commandLineArguments());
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
