/*
 * Builds a flagged copy of a result, adding its code, code name and place to the message before
 * logging that message.
 */
#include "session/mcapi/FlagResult.h"

#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResultCodes.h"

namespace comm::mcapi {

const char16_t* flaggedFileName(const char16_t* sourcePath) {
  if (!sourcePath) return u"";
  const char16_t* name = sourcePath;
  // Moves name to each backslash in turn, so the last one wins: "src\a\b.cpp" gives "\b.cpp", a
  // pointer into the caller's string.
  for (const char16_t* p = sourcePath; *p; ++p) {
    if (*p == u'\\') name = p;
  }
  return name;
}

ZTResult flagResult(const ZTResult& result, const char16_t* sourcePath, int32_t line) {
  ZTResult flagged(result);
  const char16_t* name = ztResultCodeName(flagged.getCode());
  // The name lookup may give null; the flag then shows nothing after the colon.
  flagged.appendMessage(u"Error [%d:%s] flagged by commlibs in %s:%d", flagged.getCode(), name ? name : u"",
                        flaggedFileName(sourcePath), line);
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s", flagged.getMessage());
  return flagged;
}

ZTResult flagError(ZTResultCode code, const char16_t* sourcePath, int32_t line) {
  return flagResult(ZTResult(code), sourcePath, line);
}

}  // namespace comm::mcapi
