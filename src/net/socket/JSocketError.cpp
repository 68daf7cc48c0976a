#include "net/socket/JSocketError.h"

#include "pal/net/PalSocket.h"
#include "runtime/core/ZTString.h"
#include "runtime/crash/ZTDebug.h"

namespace comm::dodiv {

ZTResult makeSocketError(const ZTResultCode& code, const char16_t* message, int32_t error, const char16_t* file,
                         int32_t line) {
  ZTString text;
  text.format(u"%s, err=%d", error != 0 ? u"Socket error" : u"no error", error);
  if (message) text = ZTString(message) + u"[" + text + u"]";
  const ZTString location = ztMakeLocation(u"", file, line);
  return ZTResult(code, u"%s in %s", text.c_str(), location.c_str());
}

ZTResult makeSocketError(const ZTResultCode& code, const char16_t* message, const char16_t* file, int32_t line) {
  return makeSocketError(code, message, pal::net::lastError(), file, line);
}

}  // namespace comm::dodiv
