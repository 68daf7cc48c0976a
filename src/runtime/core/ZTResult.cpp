#include "runtime/core/ZTResult.h"


#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "pal/process/PalProcessInfo.h"
#include "pal/text/PalErrorText.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"

namespace {

constexpr uint32_t kMessageMax = 65533;
constexpr uint32_t kLineMax = 65534;

// Formats a message text of at most 65,533 units, handing it to `use`. Short texts stay on the
// stack; longer ones get a heap buffer of their exact size.
template <typename Use>
bool formatMessage(const char16_t* format, va_list args, Use&& use) {
  char16_t small[512];
  va_list copy;
  va_copy(copy, args);
  ZTFormatOutcome out = ztVFormat(small, sizeof(small) / 2, format, copy);
  va_end(copy);
  if (out.status == ZTFormatStatus::eOk) {
    use(small);
    return true;
  }
  if (out.status == ZTFormatStatus::eInvalid) return false;
  va_copy(copy, args);
  const int64_t needed = ztVFormatLength(format, copy);
  va_end(copy);
  const uint32_t size = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(needed, 0), kMessageMax)) + 1;
  std::unique_ptr<char16_t[]> big(new (std::nothrow) char16_t[size]);
  if (!big) return false;
  va_copy(copy, args);
  out = ztVFormat(big.get(), size, format, copy);
  va_end(copy);
  if (out.status == ZTFormatStatus::eInvalid) return false;
  use(big.get());
  return true;
}

const char16_t* levelName(int32_t level) {
  switch (level) {
    case 0: return u"Debug message";
    case 1: return u"Information";
    case 2: return u"Warning";
    case 3: return u"Error";
    default: return u"";
  }
}

// The log line of a result: [prefix, separator,] (code) "name" [, separator, message].
void writeResultLine(int32_t level, const ZTResult& result, const char16_t* prefix) {
  ZTCompactString line;
  const auto add = [&line](const char16_t* text) {
    const uint32_t n = ztWideLength(text);
    if (static_cast<uint32_t>(line.length()) + n <= kLineMax) line.append(text);
  };
  if (prefix) {
    add(prefix);
    add(kZTResultSeparator);
  }
  add(ztFormatCode(result.getCode()).c_str());
  if (!result.message().isEmpty()) {
    if (static_cast<uint32_t>(line.length()) + 2 + result.message().length() <= kLineMax) {
      line.append(kZTResultSeparator);
      line.append(result.getMessage());
    }
  }
  ztLog(level, nullptr, nullptr, u"%s", line.c_str());
}

}  // namespace

ZTResult::ZTResult(ZTAllocator* allocator) : message_(allocator), code_(0), level_(0) {}

ZTResult::ZTResult(const ZTResultCode& code, const char16_t* format, ...) : message_(), code_(code), level_(0) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  setMessageV(format, args);
  va_end(args);
}

ZTResult::ZTResult(int32_t level, const ZTResultCode& code, const char16_t* format, ...)
    : message_(), code_(code), level_(static_cast<int8_t>(level)) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  setMessageV(format, args);
  va_end(args);
}

ZTResult::ZTResult(const ZTResult& other, ZTAllocator* allocator)
    : message_(other.message_, allocator), code_(other.code_), level_(other.level_) {}

void ZTResult::setMessageV(const char16_t* format, va_list args) {
  formatMessage(format, args, [this](const char16_t* text) { message_.appendClipped(text); });
}

void ZTResult::raiseLevel(int32_t level) {
  if (level > level_ && level != ZTLogLevel::ePrivate && level != ZTLogLevel::eStatistics)
    level_ = static_cast<int8_t>(level);
}

bool ZTResult::appendMessageV(const char16_t* format, va_list args) {
  if (!format) return false;
  formatMessage(format, args, [this](const char16_t* text) {
    if (!message_.isEmpty()) message_.appendClipped(kZTResultSeparator);
    message_.appendClipped(text);
  });
  return true;
}

bool ZTResult::appendMessage(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = appendMessageV(format, args);
  va_end(args);
  return ok;
}

bool ZTResult::appendLevelMessageV(int32_t level, const char16_t* format, va_list args) {
  raiseLevel(level);
  if (level == ZTLogLevel::ePrivate) {
    // Private text never enters a message: a fixed marker stands in its place.
    message_.appendClipped(u"< Private Data Supressed >");
    message_.appendClipped(kZTResultSeparator);
    return true;
  }
  return appendMessageV(format, args);
}

bool ZTResult::appendMessage(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const bool ok = appendLevelMessageV(level, format, args);
  va_end(args);
  return ok;
}

bool ZTResult::appendMessage(int32_t level, const ZTResultCode& code, const char16_t* format, ...) {
  code_ = code;
  va_list args;
  va_start(args, format);
  const bool ok = appendLevelMessageV(level, format, args);
  va_end(args);
  return ok;
}

void ZTResult::appendResult(const ZTResult& other, const char16_t* file, int32_t line, const char* function) {
  if (!other.isError()) return;
  if (!isError()) code_ = other.code_;
  appendMessage(u"Appended: %s at %s%s[%s]", ztFormatCode(other.code_).c_str(),
                ztMakeLocation(function, file, line).c_str(), kZTResultSeparator, other.getMessage());
}

void ZTResult::logV(int32_t level, const char16_t* format, va_list args) const {
  if (!format) {
    writeResultLine(level, *this, nullptr);
    return;
  }
  if (!formatMessage(format, args, [&](const char16_t* prefix) { writeResultLine(level, *this, prefix); }))
    writeResultLine(level, *this, nullptr);
}

#define ZT_RESULT_LOG(name, lvl)                 \
  void ZTResult::name(const char16_t* format, ...) const { \
    va_list args;                                \
    va_start(args, format);                      \
    logV(lvl, format, args);                     \
    va_end(args);                                \
  }
ZT_RESULT_LOG(log, level_)
ZT_RESULT_LOG(logDebug, ZTLogLevel::eDebug)
ZT_RESULT_LOG(logInfo, ZTLogLevel::eInfo)
ZT_RESULT_LOG(logWarning, ZTLogLevel::eWarning)
ZT_RESULT_LOG(logError, ZTLogLevel::eError)
ZT_RESULT_LOG(logCritical, ZTLogLevel::eCritical)
#undef ZT_RESULT_LOG

void ZTResult::log(int32_t level, const char16_t* format, ...) const {
  va_list args;
  va_start(args, format);
  logV(level, format, args);
  va_end(args);
}

// ---- location helpers --------------------------------------------------------------------------

ZTResult ztResultAt(const ZTResult& result, const char16_t* file, int32_t line, const char* function) {
  ZTResult copy(result);
  copy.appendMessage(u"Error returned at %s%s", result.message().isEmpty() ? kZTResultSeparator : u"",
                     ztMakeLocation(function, file, line).c_str());
  return copy;
}

ZTResult ztErrorAt(const ZTResultCode& code, const char16_t* file, int32_t line, const char* function) {
  return ZTResult(code, u"Error returned at %s", ztMakeLocation(function, file, line).c_str());
}

ZTResult ztErrorAt(const ZTResultCode& code, const char16_t* text, const char16_t* file, int32_t line,
                   const char* function) {
  return ZTResult(code, u"%s %s", text ? text : u"", ztMakeLocation(function, file, line).c_str());
}

ZTResult ztResultFromHRESULTAt(const ZTResultCode& code, const char16_t* method, pal::HRESULT hr,
                               const char16_t* file, int32_t line, const char* function) {
  ZTResult r = ztResultFromHRESULT(method, hr);
  r.setCode(code);
  r.appendMessage(u"Error returned to %s", ztMakeLocation(function, file, line).c_str());
  return r;
}

namespace {
// The system text goes behind the method line; it is cut at its first line break.
ZTResult withSystemText(ZTResult r, uint32_t number) {
  const char16_t* text = pal::systemErrorText(number);
  if (!text) return r;
  ZTString cut(text);
  const int32_t cr = cut.findOneOf(u"\r");
  if (cr >= 0) cut.cutAt(static_cast<uint32_t>(cr));
  const int32_t lf = cut.findOneOf(u"\n");
  if (lf >= 0) cut.cutAt(static_cast<uint32_t>(lf));
  ZTCompactString msg(r.message());
  msg.appendClipped(cut.c_str());
  ZTResult out(r.getCode(), u"%s", msg.c_str());
  return out;
}
}  // namespace

ZTResult ztResultFromHRESULT(const char16_t* method, pal::HRESULT hr) {
  ZTResult r(ztCodeFromHRESULT(hr), u"Method \"%s\" returned HRESULT [%#X]. ", method ? method : u"<Unknown>",
             static_cast<uint32_t>(hr));
  return withSystemText(r, static_cast<uint32_t>(hr));
}

ZTResult ztResultFromWin32(const char16_t* method, int32_t error) {
  if (error < 0) return ztResultFromHRESULT(method, error);
  ZTResult r(ztCodeFromWin32(error), u"Method \"%s\" returned Win32 error [%d]. ", method ? method : u"<Unknown>",
             error);
  return withSystemText(r, static_cast<uint32_t>(error));
}

ZTResult ztResultFromCRTError(const char16_t* method, int32_t error) {
  ZTResult r(ztCodeFromCRTError(error), u"Method \"%s\" returned CRT error [%d]. %s", method ? method : u"", error,
             pal::crtErrorText(error));
  return r;
}

// ---- logging helpers ---------------------------------------------------------------------------

void ztLogResultAt(int32_t level, const ZTResult& result, const char16_t* file, int32_t line, const char* function) {
  result.log(level, u"%s in %s", levelName(level), ztMakeLocation(function, file, line).c_str());
}

void ztLogIfError(int32_t level, const ZTResult& result, const char16_t* file, int32_t line, const char* function) {
  if (result.isError()) ztLogResultAt(level, result, file, line, function);
}

void ztLogIfError(int32_t level, const ZTResultCode& code, const char16_t* file, int32_t line, const char* function) {
  if (code > ZTError::eNoError) ztLogResultAt(level, ZTResult(code), file, line, function);
}

bool ztCheckError(const ZTResult& result, const char16_t* file, int32_t line, const char* function) {
  if (!result.isError()) return false;
  ztLogResultAt(ZTLogLevel::eError, result, file, line, function);
  return true;
}

bool ztCheckError(const ZTResultCode& code, const char16_t* file, int32_t line, const char* function) {
  return ztCheckError(ZTResult(code), file, line, function);
}

void ztLogCOMError(pal::HRESULT hr, const char16_t* file, int32_t line, const char* function) {
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s- %s", ztResultFromHRESULT(u"<COM call>", hr).getMessage(),
        ztMakeLocation(function, file, line).c_str());
}

void ztLogAt(const char16_t* text, const char16_t* file, int32_t line, const char* function) {
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s- %s", text ? text : u"", ztMakeLocation(function, file, line).c_str());
}

void ztLogInfoAt(const char16_t* text, const char16_t* file, int32_t line, const char* function) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s- %s", text ? text : u"", ztMakeLocation(function, file, line).c_str());
}

void ztCheckPointerMemberIsNull(const void* member, const char16_t* name, const char16_t* file, int32_t line,
                                const char* function) {
  if (member)
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Pointer member \"%s\" should be deleted and set to NULL in %s",
          name ? name : u"", ztMakeLocation(function, file, line).c_str());
}

ZTString ztFormatCode(const ZTResultCode& code) {
  ZTString out;
  out.format(u"(%d) \"%s\"", code, ztResultCodeName(code));
  return out;
}

bool ztIsDebuggerPresent() { return pal::isDebuggerPresent(); }
