#include "comm/logging/CommLog.h"

#include <cstdarg>
#include <memory>
#include <new>

#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"

namespace comm::logging {

namespace {

// The suffix of a line: none, the code with its name, or the code, its name and a message.
struct Suffix {
  int32_t code = 0;
  const char16_t* message = nullptr;
};

// Appends with the formatter at `length`, keeping the last unit of the buffer zero.
void appendV(char16_t* line, uint32_t& length, const char16_t* format, va_list args) {
  if (length >= kCommLogLineUnits - 1) return;
  const ZTFormatOutcome out = ztVFormat(line + length, kCommLogLineUnits - length, format, args);
  length += out.length;
  line[kCommLogLineUnits - 1] = 0;
}

void append(char16_t* line, uint32_t& length, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  appendV(line, length, format, args);
  va_end(args);
}

void compose(int32_t level, const ILogPrefix* tag, const Suffix& suffix, const char16_t* format, va_list args) {
  std::unique_ptr<char16_t[]> line(new (std::nothrow) char16_t[kCommLogLineUnits]);
  if (!line) return;
  line[0] = 0;
  line[kCommLogLineUnits - 1] = 0;
  uint32_t length = 0;
  if (tag) append(line.get(), length, u"%s ", tag->prefix());
  appendV(line.get(), length, format, args);
  if (suffix.code != 0) {
    const char16_t* name = ztResultCodeName(suffix.code);
    if (suffix.message)
      append(line.get(), length, u" [(%d) \"%s\": %s]", suffix.code, name, suffix.message);
    else
      append(line.get(), length, u" [(%d) \"%s\"]", suffix.code, name);
  }
  ztLog(level, nullptr, nullptr, u"%s", line.get());
}

void internalError(const char16_t* text) { ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s", text); }

}  // namespace

void logLevel(int32_t level, const char16_t* format, ...) {
  if (!format) return internalError(u"INTERNAL ERROR logLevel[3]() format==NULL");
  va_list args;
  va_start(args, format);
  compose(level, nullptr, Suffix{}, format, args);
  va_end(args);
}

void logLevel(int32_t level, const ILogPrefix& tag, const char16_t* format, ...) {
  if (!format) return internalError(u"INTERNAL ERROR logLevel[4]() format==NULL");
  va_list args;
  va_start(args, format);
  compose(level, &tag, Suffix{}, format, args);
  va_end(args);
}

void logResult(const int32_t& code, int32_t level, const char16_t* format, ...) {
  if (!format) return internalError(u"INTERNAL ERROR logResult[4]() format==NULL");
  va_list args;
  va_start(args, format);
  compose(level, nullptr, Suffix{code, nullptr}, format, args);
  va_end(args);
}

void logResult(const int32_t& code, int32_t level, const ILogPrefix& tag, const char16_t* format, ...) {
  if (!format) return internalError(u"INTERNAL ERROR logResult[5]() format==NULL");
  va_list args;
  va_start(args, format);
  compose(level, &tag, Suffix{code, nullptr}, format, args);
  va_end(args);
}

void logResult(const ZTResult& result, int32_t level, const char16_t* format, ...) {
  if (!format) return internalError(u"INTERNAL ERROR logResult[4]() format==NULL");
  va_list args;
  va_start(args, format);
  compose(level, nullptr, Suffix{result.getCode(), result.getMessage()}, format, args);
  va_end(args);
}

void logResult(const ZTResult& result, int32_t level, const ILogPrefix& tag, const char16_t* format, ...) {
  if (!format) return internalError(u"INTERNAL ERROR logResult[5]() format==NULL");
  va_list args;
  va_start(args, format);
  compose(level, &tag, Suffix{result.getCode(), result.getMessage()}, format, args);
  va_end(args);
}

namespace tags {
#define COMM_STATIC_TAG(fn, text)                                \
  const deprecated::MCLogTag& fn() {                             \
    static const auto* tag = new deprecated::MCLogTag(u"" text); \
    return *tag;                                                 \
  }
COMM_STATIC_TAG(epThread, "EPThread::")
COMM_STATIC_TAG(schedulingService, "SchedulingService::")
COMM_STATIC_TAG(scheduler, "Scheduler::")
COMM_STATIC_TAG(timedSchedule, "TimedSchedule::")
COMM_STATIC_TAG(dispatchSchedule, "DispatchSchedule::")
COMM_STATIC_TAG(timedTaskSchedule, "TimedTaskSchedule::")
COMM_STATIC_TAG(ioSchedule, "IoSchedule::")
COMM_STATIC_TAG(readSchedule, "ReadSchedule::")
COMM_STATIC_TAG(pushSchedule, "PushSchedule::")
COMM_STATIC_TAG(pullSchedule, "PullSchedule::")
COMM_STATIC_TAG(writeSchedule, "WriteSchedule::")
COMM_STATIC_TAG(bufferedDevice, "BufferedDevice::")
COMM_STATIC_TAG(cryptoFactory, "CryptoFactory::")
#undef COMM_STATIC_TAG
}  // namespace tags

}  // namespace comm::logging
