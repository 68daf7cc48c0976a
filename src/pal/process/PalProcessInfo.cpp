#include "pal/process/PalProcessInfo.h"

#include <unistd.h>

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

}  // namespace pal
