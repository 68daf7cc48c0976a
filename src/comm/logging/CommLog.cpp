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

// A line in `units` of room (the last one kept zero); false when some of it was cut.
class Line {
 public:
  Line(char16_t* text, uint32_t units) : text_(text), units_(units) {
    text_[0] = 0;
    text_[units_ - 1] = 0;
  }
  void appendV(const char16_t* format, va_list args) {
    if (length_ >= units_ - 1) {
      cut_ = true;
      return;
    }
    const ZTFormatOutcome out = ztVFormat(text_ + length_, units_ - length_, format, args);
    if (out.status == ZTFormatStatus::eTruncated) cut_ = true;
    length_ += out.length;
    text_[units_ - 1] = 0;
  }
  void append(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    appendV(format, args);
    va_end(args);
  }
  bool cut() const { return cut_; }
  const char16_t* text() const { return text_; }

 private:
  char16_t* text_;
  uint32_t units_;
  uint32_t length_ = 0;
  bool cut_ = false;
};

void composeInto(Line& line, const ILogPrefix* tag, const Suffix& suffix, const char16_t* format, va_list args) {
  if (tag) line.append(u"%s ", tag->prefix());
  line.appendV(format, args);
  if (suffix.code != 0) {
    const char16_t* name = ztResultCodeName(suffix.code);
    if (suffix.message)
      line.append(u" [(%d) \"%s\": %s]", suffix.code, name, suffix.message);
    else
      line.append(u" [(%d) \"%s\"]", suffix.code, name);
  }
}

// Nearly every line fits a small buffer on the stack; only a longer one is composed again in a
// buffer of the full size.
constexpr uint32_t kShortLineUnits = 512;

void compose(int32_t level, const ILogPrefix* tag, const Suffix& suffix, const char16_t* format, va_list args) {
  char16_t shortText[kShortLineUnits];
  Line shortLine(shortText, kShortLineUnits);
  va_list copy;
  va_copy(copy, args);
  composeInto(shortLine, tag, suffix, format, copy);
  va_end(copy);
  if (!shortLine.cut()) return ztLogText(level, shortLine.text());
  std::unique_ptr<char16_t[]> text(new (std::nothrow) char16_t[kCommLogLineUnits]);
  if (!text) return;
  Line line(text.get(), kCommLogLineUnits);
  composeInto(line, tag, suffix, format, args);
  ztLogText(level, line.text());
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
