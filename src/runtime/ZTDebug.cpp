#include "runtime/ZTDebug.h"

#include <cstdarg>

#include "pal/PalText.h"
#include "runtime/ZTFormat.h"
#include "runtime/ZTLog.h"
#include "runtime/ZTString.h"
#include "runtime/ZTUtf8.h"

namespace {

ZTString locationTail(const char16_t* file, int32_t line) {
  const char16_t* base = file ? file : u"";
  for (const char16_t* p = base; *p; ++p)
    if (*p == u'\\' || *p == u'/') base = p + 1;
  char16_t tail[256];
  ztFormat(tail, 256, u", %s:%d", base, line);
  ZTString out(tail);
  out.toLower();
  return out;
}

}  // namespace

ZTString ztMakeLocation(const char16_t* function, const char16_t* file, int32_t line) {
  ZTString out(function ? function : u"");
  out += locationTail(file, line);
  return out;
}

ZTString ztMakeLocation(const char* function, const char16_t* file, int32_t line) {
  ZTString out;
  if (function) out.fromUTF8(function);
  out += locationTail(file, line);
  return out;
}

void ztAssertFailed(const char16_t* location) {
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Assertion failure at %s", location ? location : u"");
}

void ztAssertFailed(const char16_t* format, const char16_t* location, ...) {
  char16_t message[512] = {0};
  if (format) {
    va_list args;
    va_start(args, location);
    ztVFormat(message, 512, format, args);
    va_end(args);
  }
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Assertion failure at %s. %s", location ? location : u"", message);
}
