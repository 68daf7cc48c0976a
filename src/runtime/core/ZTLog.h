// The logging entry that every subsystem writes its diagnostics through, and everything behind it
// inside one process: the process-wide core, records, per-thread contexts, folding of repeated
// lines, the backlog of early records, and the two hooks through which records leave the logger
// (a forwarder that receives whole records, a line sink that receives finished text lines).
//
// The line layout is the program's log format and is fixed:
//   2011-06-01 09:15:42 PST W: [tvq_service] <Loader> {QELCrypto} tag - text
// The time is UTC minus eight hours all year, labelled PST.
//
// Any thread may log at any time. Hooks are installed once during start-up; a logging thread holds
// its own reference to a hook while it calls it, so an uninstall never destroys a hook in use.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>

#include "runtime/core/ZTCompactString.h"
#include "runtime/core/ZTResultCodes.h"

class ZTString;

// One logged message with its origin.
struct ZTLogRecord {
  int32_t level = 0;
  ZTCompactString time;
  ZTCompactString executable;
  ZTCompactString context;
  ZTCompactString tag;
  ZTCompactString category;
  ZTCompactString text;

  ZTLogRecord() = default;
  // With `fillOrigin`: executable from the core, context from the calling thread, time now.
  explicit ZTLogRecord(bool fillOrigin);
  ZTLogRecord(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
              const char16_t* tag, const char16_t* category, const char16_t* text);
};

// Receives whole records (the logging service carries them to the comm process).
class ZTLogForwarder {
 public:
  virtual ~ZTLogForwarder() = default;
  virtual int32_t forward(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
                          const char16_t* tag, const char16_t* category, const char16_t* text) = 0;
};

// Receives finished text lines (without line end). Implementations serialise their own writes.
class ZTLogLineSink {
 public:
  virtual ~ZTLogLineSink() = default;
  virtual int32_t writeLine(const char16_t* line) = 0;
};

// Turns records into lines. Stateless; other components make instances of their own.
class ZTLogLineFormatter {
 public:
  virtual ~ZTLogLineFormatter() = default;
  // ZTError::eNoError, or ZTError::eIncomplete when the text cannot be stored.
  virtual ZTResultCode getTimestamp(ZTString& out);
  virtual ZTResultCode formatRecord(const ZTLogRecord& record, ZTString& out);
  // ZTError::eIncomplete for a debug line while debug lines are off, or a refused level.
  virtual ZTResultCode formatLine(int32_t level, const char16_t* time, const char16_t* executable,
                                  const char16_t* context, const char16_t* tag, const char16_t* category,
                                  const char16_t* text, ZTString& out);
  // Appends the level text; false for the private level and levels outside -1..6.
  virtual bool levelPrefix(int32_t level, ZTString& out);
  virtual bool compose(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
                       const char16_t* tag, const char16_t* category, const char16_t* text, ZTString& out);
};

// The records logged since the last clearing, oldest first, at most 100.
class ZTLogBacklog {
 public:
  static constexpr size_t kCapacity = 100;
  ZTLogBacklog();
  virtual ~ZTLogBacklog();
  virtual void add(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
                   const char16_t* tag, const char16_t* category, const char16_t* text);
  virtual void setEnabled(bool enabled);
  // Whether add would keep a record now (enabled and not full).
  virtual bool accepting() const;
  virtual void clear();
  virtual void replayLines(ZTLogLineSink& sink, ZTLogLineFormatter& formatter, bool clearAfter);
  virtual void replayRecords(ZTLogForwarder& forwarder, bool clearAfter);
  size_t size() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

void ztLog(int32_t level, const char16_t* tag, const char16_t* category, const char16_t* format, ...);
void ztLogV(int32_t level, const char16_t* tag, const char16_t* category, const char16_t* format, va_list args);
// Logs a finished text: percent signs in it are not read as a format.
void ztLogText(int32_t level, const char16_t* text);

// Gives the calling thread a context text: the name, or "name_<thread number>".
void ztSetThreadLogContext(const char16_t* name, bool withNumber);
// Removes the calling thread's context text and writes its pending repeat summary.
void ztClearThreadLogContext();
// The calling thread's context text and true; the thread number and false without one.
bool ztGetThreadLogContext(ZTString& out);
bool ztHasThreadLogContext();
// The bracket around an incoming inter-process call.
void ztEnterRpcCall(const char16_t* name, bool& savedSuppression, bool& hadContext);
void ztLeaveRpcCall(bool savedSuppression, bool hadContext);

const char16_t* ztGetLogExecutableName();
void ztSetLogExecutableName(const char16_t* name);

// replay: 1 hands the held records over and keeps them, 2 hands them over and clears them, any
// other value hands nothing over. Answers 2007 without a core, 2005 for an empty reference, 2009
// when one is installed already.
ZTResultCode ztInstallLogForwarder(std::shared_ptr<ZTLogForwarder> forwarder, int32_t replay);
ZTResultCode ztUninstallLogForwarder();
ZTResultCode ztInstallLogLineSink(std::shared_ptr<ZTLogLineSink> sink, int32_t replay);
ZTResultCode ztUninstallLogLineSink();
ZTResultCode ztGetLogLineFormatter(std::shared_ptr<ZTLogLineFormatter>& out);
// Writes "Log file started at <time stamp>" to the sink.
void ztWriteLogFileHeader(ZTLogLineSink& sink);

void ztEnableDebugLines(bool enabled);
void ztShowLogContext(bool show);

// "yyyy-mm-dd hh:mm:ss PST": UTC minus eight hours all year.
ZTString ztLogTimestamp(uint64_t fileTime);
// The calling thread's number: unique to the thread within the process.
int32_t ztLogThreadNumber();
// Tears the core down (process exit); a later logging call creates a new one.
void ztDestroyLogCore();

// Traces a scope: ">>> text" at construction and "<<< text" at destruction, at the debug level.
class CFunctionTrace {
 public:
  explicit CFunctionTrace(const char16_t* format, ...);
  ~CFunctionTrace();
  CFunctionTrace(const CFunctionTrace&) = delete;
  CFunctionTrace& operator=(const CFunctionTrace&) = delete;

 private:
  char16_t* text_;
};
