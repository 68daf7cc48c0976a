/*
 * Helpers shared by the data pipe and its manager: names of states and alerts for the log, clock
 * readings, file errors as results, and text and path conversion. Unknown states give an empty
 * name, unknown alerts "unknown".
 */
#include "transfer/pipe/DataPipeDefs.h"

#include <chrono>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "runtime/core/ZTNarrowString.h"

namespace datapipe {

const char16_t* stateName(int32_t state) {
  switch (state) {
    case StateIdle: return u"StateIdle";
    case WaitingForInit: return u"WaitingForInit";
    case GetAndPushFile: return u"GetAndPushFile";
    case WaitingForPushReply: return u"WaitingForPushReply";
    case SendingFile: return u"SendingFile";
    case WaitingForPush: return u"WaitingForPush";
    case ReceivingFile: return u"ReceivingFile";
    case WaitingForFinish: return u"WaitingForFinish";
    case WaitingForRecvConfirm: return u"WaitingForRecvConfirm";
    default: return u"";
  }
}

const char16_t* alertName(uint32_t alert) {
  switch (alert) {
    case eNoAlert: return u"eNoAlert";
    case eCompleted: return u"eCompleted";
    case eAborted: return u"eAborted";
    case eFailed: return u"eFailed";
    default: return u"unknown";
  }
}

// Taken from the steady clock, so changes of the system time do not disturb it. Only differences
// between two readings mean anything; they are not dates.
uint64_t nowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

uint64_t nowUs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Must be called right after the failed file call, since another system call in between may
// replace the last error it reads.
ZTResult ioFailureAt(const char16_t* what, const char16_t* file, int32_t line, const char* function) {
  const uint32_t error = pal::lastError();
  const bool full = error == pal::win32::ERROR_DISK_FULL_ || error == pal::win32::ERROR_HANDLE_DISK_FULL_;
  return ztErrorAt(full ? ZTResultCode(ZTError::eDiskFull) : ZTResultCode(ZTError::eIOError), what, file, line, function);
}

std::string toUtf8(const ZTString& text) {
  ZTUTF8String utf8(text);
  return utf8.data() ? std::string(utf8.data()) : std::string();
}

ZTString fromUtf8(const std::string& text) { return ZTString(text.c_str()); }

// Empty text and paths starting with a slash return unchanged. Anything else goes through mapPath,
// and if that fails the UTF-8 text itself is returned, so callers get no error.
std::string localPath(const ZTString& path) {
  std::string text = toUtf8(path);
  if (text.empty() || text.front() == '/') return text;
  std::string posix;
  return pal::mapPath(std::u16string_view(path.c_str(), path.length()), posix) ? posix : text;
}

}  // namespace datapipe
