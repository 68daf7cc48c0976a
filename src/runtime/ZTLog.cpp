// The logger. Lines are composed in the program's fixed layout:
//   <time> <level>: [<executable>] <<context>> {<category>} <tag> - <text>
#include "runtime/ZTLog.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "pal/PalClock.h"
#include "runtime/ZTFormat.h"
#include "runtime/ZTResult.h"
#include "runtime/ZTString.h"
#include "runtime/ZTUtf8.h"

namespace {

constexpr uint32_t kMessageMax = 65534;
constexpr uint64_t kPacificOffset = 288000000000ull;  // eight hours in 100-ns units

std::atomic<bool> gDebugLines{false};
std::atomic<bool> gShowContext{true};

struct LogCore {
  std::mutex lock;
  std::shared_ptr<ZTLogLineSink> sink;
  ZTCompactString executable;

  LogCore() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return;
    path[n] = 0;
    const char* base = path;
    for (const char* p = path; *p; ++p)
      if (*p == '/') base = p + 1;
    ZTString name(base);
    const int32_t dot = name.reverseFind(u".");
    if (dot > 0) name.truncate(dot);
    executable.assign(name.c_str());
  }
};

LogCore& core() {
  static LogCore* instance = new LogCore();  // lives until exit: threads may log during teardown
  return *instance;
}

const char16_t* levelText(int32_t level) {
  switch (level) {
    case -1: return u"";
    case 0: return u"d: ";
    case 1: return u"i: ";
    case 2: return u"W: ";
    case 3: return u"E: ";
    case 5: return u"s: ";
    case 6: return u"C: ";
    default: return nullptr;
  }
}

bool composeLine(int32_t level, const ZTString& time, const char16_t* executable, const char16_t* context,
                 const char16_t* tag, const char16_t* category, const char16_t* text, ZTString& out) {
  const char16_t* prefix = levelText(level);
  if (!prefix) return false;
  if (!time.empty()) {
    out += time;
    out += u" ";
  }
  out += prefix;
  if (executable && *executable) {
    out += u"[";
    out += executable;
    out += u"] ";
  }
  if (context && *context) {
    out += u"<";
    out += context;
    out += u"> ";
  }
  if (category && *category) {
    out += u"{";
    out += category;
    out += u"} ";
  }
  if (tag && *tag) {
    out += tag;
    out += u" - ";
  }
  if (text && *text) out += text;
  return true;
}

}  // namespace

ZTString ztLogTimestamp(uint64_t fileTime) {
  const pal::SystemTime st = pal::fileTimeToSystemTime(fileTime >= kPacificOffset ? fileTime - kPacificOffset : 0);
  ZTString out;
  out.format(u"%04u-%02u-%02u %02u:%02u:%02u PST", st.year, st.month, st.day, st.hour, st.minute, st.second);
  return out;
}

void ztLogV(int32_t level, const char16_t* tag, const char16_t* category, const char16_t* format, va_list args) {
  if (!format) return;
  if (level == 0 && !gDebugLines.load()) return;
  ZTString message;
  va_list copy;
  va_copy(copy, args);
  const ZTFormatOutcome first = ztVFormat(message.getWritableBuffer(256), static_cast<uint32_t>(message.capacity()),
                                          format, copy);
  va_end(copy);
  if (first.status == ZTFormatStatus::eInvalid) return;
  message.releaseBuffer(-1);
  if (first.status == ZTFormatStatus::eTruncated) {
    va_copy(copy, args);
    const int64_t needed = ztVFormatLength(format, copy);
    va_end(copy);
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(needed, kMessageMax - 1)) + 1;
    char16_t* buf = message.getWritableBuffer(size);
    if (message.capacity() >= size) {
      va_copy(copy, args);
      ztVFormat(buf, static_cast<uint32_t>(size), format, copy);
      va_end(copy);
      message.releaseBuffer(-1);
    }
  }
  LogCore& c = core();
  std::shared_ptr<ZTLogLineSink> sink;
  {
    std::lock_guard<std::mutex> g(c.lock);
    sink = c.sink;
  }
  if (!sink) return;
  ZTString context;
  if (gShowContext.load()) context = ZTString(static_cast<int32_t>(gettid()), 10);
  ZTString line;
  if (composeLine(level, ztLogTimestamp(pal::systemFileTime()), c.executable.c_str(), context.c_str(), tag, category,
                  message.c_str(), line))
    sink->writeLine(line.c_str());
}

void ztLog(int32_t level, const char16_t* tag, const char16_t* category, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ztLogV(level, tag, category, format, args);
  va_end(args);
}

void ztLogText(int32_t level, const char16_t* text) { ztLog(level, nullptr, nullptr, u"%s", text); }

ZTResultCode ztInstallLogLineSink(std::shared_ptr<ZTLogLineSink> sink, int32_t /*replay*/) {
  if (!sink) return ZTError::eBadParameter;
  LogCore& c = core();
  std::lock_guard<std::mutex> g(c.lock);
  if (c.sink) return ZTError::eExists;
  c.sink = std::move(sink);
  return ZTError::eNoError;
}

ZTResultCode ztUninstallLogLineSink() {
  LogCore& c = core();
  std::lock_guard<std::mutex> g(c.lock);
  c.sink.reset();
  return ZTError::eNoError;
}

void ztEnableDebugLines(bool enabled) { gDebugLines.store(enabled); }
void ztShowLogContext(bool show) { gShowContext.store(show); }

const char16_t* ztGetLogExecutableName() { return core().executable.c_str(); }

void ztSetLogExecutableName(const char16_t* name) {
  LogCore& c = core();
  std::lock_guard<std::mutex> g(c.lock);
  c.executable.assign(name);
}
