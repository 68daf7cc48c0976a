#include "runtime/core/ZTLog.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "pal/clock/PalClock.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLogCore.h"
#include "runtime/core/ZTResult.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"

namespace {

constexpr uint32_t kMessageRoom = 65534;      // the message buffer's largest size
constexpr uint64_t kPacificOffset = 288000000000ull;  // eight hours in 100-ns units

std::atomic<bool> gDebugLines{false};
std::atomic<bool> gShowContext{true};
std::atomic<int32_t> gNextThreadNumber{0};

}  // namespace


int32_t ztLogThreadNumber() {
  thread_local const int32_t number = ++gNextThreadNumber;
  return number;
}

ZTString ztLogTimestamp(uint64_t fileTime) {
  const pal::SystemTime st = pal::fileTimeToSystemTime(fileTime >= kPacificOffset ? fileTime - kPacificOffset : 0);
  char16_t text[32];
  ztFormat(text, 32, u"%04u-%02u-%02u %02u:%02u:%02u PST", st.year, st.month, st.day, st.hour, st.minute, st.second);
  return ZTString(text);
}

// ---- records -----------------------------------------------------------------------------------

ZTLogRecord::ZTLogRecord(int32_t lvl, const char16_t* t, const char16_t* exe, const char16_t* ctx, const char16_t* tg,
                         const char16_t* cat, const char16_t* txt)
    : level(lvl), time(ztLogTextOrEmpty(t)), executable(ztLogTextOrEmpty(exe)), context(ztLogTextOrEmpty(ctx)), tag(ztLogTextOrEmpty(tg)),
      category(ztLogTextOrEmpty(cat)), text(ztLogTextOrEmpty(txt)) {}

// ---- line formatter ----------------------------------------------------------------------------

ZTResultCode ZTLogLineFormatter::getTimestamp(ZTString& out) {
  const ZTString stamp = ztLogTimestamp(pal::systemFileTime());
  return out.assign(stamp).isError() ? ZTError::eIncomplete : ZTError::eNoError;
}

ZTResultCode ZTLogLineFormatter::formatRecord(const ZTLogRecord& r, ZTString& out) {
  return formatLine(r.level, r.time.c_str(), r.executable.c_str(), r.context.c_str(), r.tag.c_str(),
                    r.category.c_str(), r.text.c_str(), out);
}

ZTResultCode ZTLogLineFormatter::formatLine(int32_t level, const char16_t* time, const char16_t* executable,
                                            const char16_t* context, const char16_t* tag, const char16_t* category,
                                            const char16_t* text, ZTString& out) {
  if (level == 0 && !gDebugLines.load()) return ZTError::eIncomplete;
  const bool ok = compose(level, time, executable, gShowContext.load() ? context : nullptr, tag, category, text, out);
  return ok ? ZTError::eNoError : ZTError::eIncomplete;
}

bool ZTLogLineFormatter::levelPrefix(int32_t level, ZTString& out) {
  const char16_t* text = nullptr;
  switch (level) {
    case -1: return true;
    case 0: text = u"d: "; break;
    case 1: text = u"i: "; break;
    case 2: text = u"W: "; break;
    case 3: text = u"E: "; break;
    case 5: text = u"s: "; break;
    case 6: text = u"C: "; break;
    default: return false;
  }
  return !out.append(text).isError();
}

bool ZTLogLineFormatter::compose(int32_t level, const char16_t* time, const char16_t* executable,
                                 const char16_t* context, const char16_t* tag, const char16_t* category,
                                 const char16_t* text, ZTString& out) {
  ZTString prefix;
  if (!levelPrefix(level, prefix)) return false;
  bool ok = true;
  const auto add = [&ok, &out](const char16_t* s) {
    if (ok) ok = !out.append(s).isError();
  };
  const auto present = [](const char16_t* s) { return s && *s; };
  if (present(time)) {
    add(time);
    add(u" ");
  }
  add(prefix.c_str());
  if (present(executable)) {
    add(u"[");
    add(executable);
    add(u"] ");
  }
  if (present(context)) {
    add(u"<");
    add(context);
    add(u"> ");
  }
  if (present(category)) {
    add(u"{");
    add(category);
    add(u"} ");
  }
  if (present(tag)) {
    add(tag);
    add(u" - ");
  }
  if (present(text)) add(text);
  return ok;
}

// ---- backlog -----------------------------------------------------------------------------------

struct ZTLogBacklog::State {
  mutable std::mutex lock;
  std::deque<ZTLogRecord> records;
  bool enabled = true;
};

ZTLogBacklog::ZTLogBacklog() : state_(std::make_unique<State>()) {}
ZTLogBacklog::~ZTLogBacklog() = default;

void ZTLogBacklog::add(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
                       const char16_t* tag, const char16_t* category, const char16_t* text) {
  std::lock_guard<std::mutex> g(state_->lock);
  if (!state_->enabled || state_->records.size() >= kCapacity) return;
  state_->records.emplace_back(level, time, executable, context, tag, category, text);
}

void ZTLogBacklog::setEnabled(bool enabled) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->enabled = enabled;
}

bool ZTLogBacklog::accepting() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->enabled && state_->records.size() < kCapacity;
}

void ZTLogBacklog::clear() {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->records.clear();
}

size_t ZTLogBacklog::size() const {
  std::lock_guard<std::mutex> g(state_->lock);
  return state_->records.size();
}

void ZTLogBacklog::replayLines(ZTLogLineSink& sink, ZTLogLineFormatter& formatter, bool clearAfter) {
  std::lock_guard<std::mutex> g(state_->lock);
  for (const ZTLogRecord& r : state_->records) {
    ZTString line;
    if (formatter.formatRecord(r, line) < ZTError::eSomeError) sink.writeLine(line.c_str());
  }
  if (clearAfter) state_->records.clear();
}

void ZTLogBacklog::replayRecords(ZTLogForwarder& forwarder, bool clearAfter) {
  std::lock_guard<std::mutex> g(state_->lock);
  for (const ZTLogRecord& r : state_->records)
    forwarder.forward(r.level, r.time.c_str(), r.executable.c_str(), r.context.c_str(), r.tag.c_str(),
                      r.category.c_str(), r.text.c_str());
  if (clearAfter) state_->records.clear();
}

// ---- the logging entry -------------------------------------------------------------------------

namespace {

// A finished message on its way: origin, repeat filter, output.
void logMessage(ZTLogCore& core, int32_t level, const char16_t* tag, const char16_t* category,
                const char16_t* text) {
  const std::shared_ptr<const ZTCompactString> executable = core.executable();
  ZTString context;
  ztGetThreadLogContext(context);
  // Hooks always receive texts, never null.
  tag = ztLogTextOrEmpty(tag);
  category = ztLogTextOrEmpty(category);
  // The repeat filter is made with the core and never replaced: no lock needed to reach it.
  if (core.repeatFilter->log(level, executable->c_str(), context.c_str(), tag, category, text) != ZTError::eNoError)
    core.emit(level, executable->c_str(), context.c_str(), tag, category, text);
}

}  // namespace

void ztLogV(int32_t level, const char16_t* tag, const char16_t* category, const char16_t* format, va_list args) {
  if (!format) return;
  const std::shared_ptr<ZTLogCore> c = ztLogCore();
  // Most messages fit the first 256 units; the first pass measures longer ones, cut at 65,533.
  char16_t small[256];
  std::unique_ptr<char16_t[]> big;
  const char16_t* text = small;
  va_list copy;
  va_copy(copy, args);
  const ZTFormatOutcome first = ztVFormat(small, 256, format, copy);
  va_end(copy);
  if (first.status == ZTFormatStatus::eInvalid) return;
  if (first.status == ZTFormatStatus::eTruncated) {
    const uint32_t room = static_cast<uint32_t>(std::min<uint64_t>(first.needed + 1, kMessageRoom));
    big.reset(new (std::nothrow) char16_t[room]);
    if (big) {
      va_copy(copy, args);
      ztVFormat(big.get(), room, format, copy);
      va_end(copy);
      text = big.get();
    }
  }
  logMessage(*c, level, tag, category, text);
}

void ztLog(int32_t level, const char16_t* tag, const char16_t* category, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ztLogV(level, tag, category, format, args);
  va_end(args);
}

void ztLogText(int32_t level, const char16_t* text) {
  // A text that needs no cut goes on as it is, without being formatted into a copy first.
  if (text && ztWideLength(text) < kMessageRoom) return logMessage(*ztLogCore(), level, nullptr, nullptr, text);
  ztLog(level, nullptr, nullptr, u"%s", text);
}

// ---- thread contexts ---------------------------------------------------------------------------

void ztSetThreadLogContext(const char16_t* name, bool withNumber) {
  if (!name) return;
  ztClearThreadLogContext();
  auto* text = new (std::nothrow) ZTCompactString();
  if (!text) return;
  bool ok = false;
  if (withNumber) {
    ZTString numbered;
    ok = !numbered.format(u"%s_%d", name, ztLogThreadNumber()).isError() && text->assign(numbered.c_str());
  }
  if (!ok) text->assign(name);
  ztLogCore()->setContext(text);
}

void ztClearThreadLogContext() {
  const std::shared_ptr<ZTLogCore> c = ztLogCore();
  ZTCompactString* text = c->context();
  if (text) {
    c->setContext(nullptr);
    delete text;
  }
  c->repeatFilter->flushThread();
}

bool ztGetThreadLogContext(ZTString& out) {
  const ZTCompactString* text = ztLogCore()->context();
  if (text) {
    out.assign(text->c_str());
    return true;
  }
  out = ZTString(ztLogThreadNumber(), 10);
  return false;
}

bool ztHasThreadLogContext() { return ztLogCore()->context() != nullptr; }

void ztEnterRpcCall(const char16_t* name, bool& savedSuppression, bool& hadContext) {
  savedSuppression = ztExchangeFirstChanceSuppressed(true);
  hadContext = ztHasThreadLogContext();
  if (!hadContext) ztSetThreadLogContext(name, true);
}

void ztLeaveRpcCall(bool savedSuppression, bool hadContext) {
  if (!hadContext) ztClearThreadLogContext();
  ztExchangeFirstChanceSuppressed(savedSuppression);
}

// ---- hooks and switches ------------------------------------------------------------------------

const char16_t* ztGetLogExecutableName() { return ztLogCore()->executable()->c_str(); }

void ztSetLogExecutableName(const char16_t* name) { ztLogCore()->setExecutable(name); }

ZTResultCode ztInstallLogForwarder(std::shared_ptr<ZTLogForwarder> forwarder, int32_t replay) {
  const std::shared_ptr<ZTLogCore> c = ztLogCore();
  if (!c) return ZTError::eNotInitialized;
  if (!forwarder) return ZTError::eBadParameter;
  {
    std::lock_guard<std::mutex> g(c->hooksLock);
    if (c->forwarder) return ZTError::eExists;
    c->forwarder = forwarder;
  }
  if ((replay == 1 || replay == 2) && c->backlog) c->backlog->replayRecords(*forwarder, replay == 2);
  return ZTError::eNoError;
}

ZTResultCode ztUninstallLogForwarder() {
  const std::shared_ptr<ZTLogCore> c = ztLogCore();
  std::lock_guard<std::mutex> g(c->hooksLock);
  c->forwarder.reset();
  return ZTError::eNoError;
}

ZTResultCode ztInstallLogLineSink(std::shared_ptr<ZTLogLineSink> sink, int32_t replay) {
  const std::shared_ptr<ZTLogCore> c = ztLogCore();
  if (!c) return ZTError::eNotInitialized;
  if (!sink) return ZTError::eBadParameter;
  {
    std::lock_guard<std::mutex> g(c->hooksLock);
    if (c->sink) return ZTError::eExists;
    c->sink = sink;
  }
  if ((replay == 1 || replay == 2) && c->backlog && c->formatter)
    c->backlog->replayLines(*sink, *c->formatter, replay == 2);
  return ZTError::eNoError;
}

ZTResultCode ztUninstallLogLineSink() {
  const std::shared_ptr<ZTLogCore> c = ztLogCore();
  std::lock_guard<std::mutex> g(c->hooksLock);
  c->sink.reset();
  return ZTError::eNoError;
}

ZTResultCode ztGetLogLineFormatter(std::shared_ptr<ZTLogLineFormatter>& out) {
  const std::shared_ptr<ZTLogCore> c = ztLogCore();
  if (!c) return ZTError::eNotInitialized;
  out = c->hook(c->formatter);
  return out ? ZTError::eNoError : ZTError::eNotInitialized;
}

void ztWriteLogFileHeader(ZTLogLineSink& sink) {
  std::shared_ptr<ZTLogLineFormatter> f;
  ZTString stamp;
  if (ztGetLogLineFormatter(f) != ZTError::eNoError || f->getTimestamp(stamp) != ZTError::eNoError)
    stamp = u"<unknown>";
  ZTString line(u"Log file started at ");
  line += stamp;
  sink.writeLine(line.c_str());
}

void ztEnableDebugLines(bool enabled) { gDebugLines.store(enabled); }
void ztShowLogContext(bool show) { gShowContext.store(show); }

// ---- records with origin and function traces ---------------------------------------------------

ZTLogRecord::ZTLogRecord(bool fillOrigin) {
  if (!fillOrigin) return;
  executable.assign(ztGetLogExecutableName());
  ZTString ctx;
  ztGetThreadLogContext(ctx);
  context.assign(ctx.c_str());
  std::shared_ptr<ZTLogLineFormatter> f;
  ZTString stamp;
  if (ztGetLogLineFormatter(f) == ZTError::eNoError && f->getTimestamp(stamp) == ZTError::eNoError)
    time.assign(stamp.c_str());
}

CFunctionTrace::CFunctionTrace(const char16_t* format, ...) : text_(new (std::nothrow) char16_t[1024]) {
  if (!text_) return;
  text_[0] = 0;
  if (format) {
    va_list args;
    va_start(args, format);
    ztVFormat(text_, 1024, format, args);
    va_end(args);
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u">>> %s", text_);
}

CFunctionTrace::~CFunctionTrace() {
  if (!text_) return;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"<<< %s", text_);
  delete[] text_;
}
