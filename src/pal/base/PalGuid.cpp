#include "pal/base/PalGuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "pal/text/PalErrorText.h"

namespace pal {

uint32_t createGuid(GUID& guid) {
  uint8_t bytes[sizeof(GUID)];
  size_t got = 0;
  while (got < sizeof(bytes)) {
    const ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return win32ErrorFromErrno(errno);
    }
    got += static_cast<size_t>(n);
  }
  GUID g;
  std::memcpy(&g, bytes, sizeof(g));
  g.Data3 = static_cast<uint16_t>((g.Data3 & 0x0FFFu) | 0x4000u);       // version 4: random
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3Fu) | 0x80u);      // the standard variant
  guid = g;
  return win32::ERROR_SUCCESS_;
}

}  // namespace pal
