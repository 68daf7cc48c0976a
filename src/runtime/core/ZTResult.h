// ZTResult: the outcome of every operation that can fail. A code, a log level and a message that
// gains one line per layer as the result travels up. Failures are returned, never thrown.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "pal/base/PalTypes.h"
#include "runtime/core/ZTCompactString.h"
#include "runtime/core/ZTResultCodes.h"

class ZTAllocator;
class ZTString;

// Separator between the parts of a message and of a result's log line.
inline constexpr const char16_t* kZTResultSeparator = u"\n\t";

// Log levels as results carry them.
namespace ZTLogLevel {
inline constexpr int32_t eUnclassified = -1;
inline constexpr int32_t eDebug = 0;
inline constexpr int32_t eInfo = 1;
inline constexpr int32_t eWarning = 2;
inline constexpr int32_t eError = 3;
inline constexpr int32_t ePrivate = 4;
inline constexpr int32_t eStatistics = 5;
inline constexpr int32_t eCritical = 6;
}  // namespace ZTLogLevel

class ZTResult {
 public:
  explicit ZTResult(ZTAllocator* allocator = nullptr);
  ZTResult(const ZTResultCode& code) : code_(code), level_(0) {}  // NOLINT: the common way to answer a bare code
  ZTResult(const ZTResultCode& code, const char16_t* format, ...);
  ZTResult(int32_t level, const ZTResultCode& code, const char16_t* format, ...);
  ZTResult(const ZTResult& other, ZTAllocator* allocator = nullptr);
  ZTResult(ZTResult&& other) noexcept = default;
  ~ZTResult() = default;

  ZTResult& operator=(const ZTResult& other) {
    level_ = other.level_;
    code_ = other.code_;
    message_ = other.message_;
    return *this;
  }
  ZTResult& operator=(ZTResult&& other) noexcept = default;
  ZTResult& operator=(const ZTResultCode& code) {
    level_ = 0;
    code_ = code;
    message_.clear();
    return *this;
  }

  bool isError() const { return code_ > ZTError::eNoError; }
  ZTResultCode getCode() const { return code_; }
  int32_t getLevel() const { return level_; }
  const char16_t* getMessage() const { return message_.c_str(); }
  const ZTCompactString& message() const { return message_; }

  void setCode(const ZTResultCode& code) { code_ = code; }
  // Raises the level; never lowers it and never raises it to the private or statistics level.
  void raiseLevel(int32_t level);
  bool sameCode(const ZTResult& other) const { return code_ == other.code_; }

  bool appendMessage(const char16_t* format, ...);
  bool appendMessage(int32_t level, const char16_t* format, ...);
  bool appendMessage(int32_t level, const ZTResultCode& code, const char16_t* format, ...);
  bool appendMessageV(const char16_t* format, va_list args);
  // Appends an error result as "Appended: (code) "name" at location\n\t[message]".
  void appendResult(const ZTResult& other, const char16_t* file, int32_t line, const char* function);

  void log(const char16_t* format = nullptr, ...) const;
  void log(int32_t level, const char16_t* format, ...) const;
  void logDebug(const char16_t* format = nullptr, ...) const;
  void logInfo(const char16_t* format = nullptr, ...) const;
  void logWarning(const char16_t* format = nullptr, ...) const;
  void logError(const char16_t* format = nullptr, ...) const;
  void logCritical(const char16_t* format = nullptr, ...) const;
  void logV(int32_t level, const char16_t* format, va_list args) const;

 private:
  void setMessageV(const char16_t* format, va_list args);
  bool appendLevelMessageV(int32_t level, const char16_t* format, va_list args);

  ZTCompactString message_;
  ZTResultCode code_;
  int8_t level_;
};

// Location helpers. `file`, `line` and `function` are the caller's source location (ZT_HERE).
#define ZT_HERE u"" __FILE__, __LINE__, __func__

// A copy of the result whose message gains "Error returned at <location>".
ZTResult ztResultAt(const ZTResult& result, const char16_t* file, int32_t line, const char* function);
ZTResult ztErrorAt(const ZTResultCode& code, const char16_t* file, int32_t line, const char* function);
ZTResult ztErrorAt(const ZTResultCode& code, const char16_t* text, const char16_t* file, int32_t line,
                   const char* function);
ZTResult ztResultFromHRESULTAt(const ZTResultCode& code, const char16_t* method, pal::HRESULT hr,
                               const char16_t* file, int32_t line, const char* function);

ZTResult ztResultFromHRESULT(const char16_t* method, pal::HRESULT hr);
ZTResult ztResultFromWin32(const char16_t* method, int32_t error);
// `error` in the Windows C library numbering.
ZTResult ztResultFromCRTError(const char16_t* method, int32_t error);

void ztLogResultAt(int32_t level, const ZTResult& result, const char16_t* file, int32_t line, const char* function);
void ztLogIfError(int32_t level, const ZTResult& result, const char16_t* file, int32_t line, const char* function);
void ztLogIfError(int32_t level, const ZTResultCode& code, const char16_t* file, int32_t line,
                  const char* function);
bool ztCheckError(const ZTResult& result, const char16_t* file, int32_t line, const char* function);
bool ztCheckError(const ZTResultCode& code, const char16_t* file, int32_t line, const char* function);
void ztLogCOMError(pal::HRESULT hr, const char16_t* file, int32_t line, const char* function);
void ztLogAt(const char16_t* text, const char16_t* file, int32_t line, const char* function);
void ztLogInfoAt(const char16_t* text, const char16_t* file, int32_t line, const char* function);
void ztCheckPointerMemberIsNull(const void* member, const char16_t* name, const char16_t* file, int32_t line,
                                const char* function);

// "(2008) "ZTError::eNotFound"".
ZTString ztFormatCode(const ZTResultCode& code);

// Whether a debugger is attached to this process.
bool ztIsDebuggerPresent();
