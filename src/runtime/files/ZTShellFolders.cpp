#include "runtime/files/ZTShellFolders.h"

#include <string>

#include "pal/files/PalFiles.h"

namespace {
constexpr uint32_t kMinimumBuffer = 260;
}  // namespace

uint32_t ZTShellFolders::classifyShellVersion(uint32_t version) {
  if (version >= 0x60000) return 0x60000;
  if (version >= 0x50000) return 0x50000;
  if (version >= 0x40048) return 0x40048;
  if (version == 0x40047) return 0x40047;
  if (version >= 0x40000) return 0x40000;
  return 0;
}

uint32_t ZTShellFolders::getShellVersion() { return classifyShellVersion(kShellVersion); }

bool ZTShellFolders::isSupported(int32_t csidl, uint32_t version) {
  switch (csidl & ~kCreateFlag) {
    case 5: case 14: case 53: case 54: case 55: case 59: return version >= 0x60000;
    case 28: case 35: case 36: case 37: case 38: case 39: case 40: case 43: case 47: case 48: return version >= 0x50000;
    case 32: return version >= 0x40048;
    default: return true;
  }
}

bool ZTShellFolders::getFolderPath(int32_t csidl, char16_t* buffer, uint32_t length) {
  if (!buffer || length < kMinimumBuffer || !isSupported(csidl, kShellVersion)) return false;
  std::u16string path;
  if (!pal::specialFolderPath(csidl & ~kCreateFlag, (csidl & kCreateFlag) != 0, path)) return false;
  // The shell answers folders without a trailing separator, except for a drive root.
  if (path.size() > 3 && path.back() == u'\\') path.pop_back();
  if (path.size() + 1 > length) return false;
  path.copy(buffer, path.size());
  buffer[path.size()] = 0;
  return true;
}
