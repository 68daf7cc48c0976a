#include "pal/process/PalProcessInfo.h"

#include <malloc.h>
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

// The sanitizers put their own allocator in place of the C library's, whose figures then stay
// near zero; theirs is asked instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TVQ_PAL_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TVQ_PAL_SANITIZER_HEAP 1
#endif
#endif
#if defined(TVQ_PAL_SANITIZER_HEAP)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// In the sanitizer's runtime; gcc ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#endif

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

uint64_t heapBytesInUse() {
#if defined(TVQ_PAL_SANITIZER_HEAP)
  return static_cast<uint64_t>(__sanitizer_get_current_allocated_bytes());
#else
  // Blocks in the arenas plus the large blocks mapped on their own.
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<uint64_t>(m.uordblks + m.hblkhd);
#endif
}

}  // namespace pal
