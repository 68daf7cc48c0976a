// ZTLogRepeatFilter: folds the lines a thread logs again and again. A run of identical lines
// (same level, same text) on one thread becomes its first line and, when the next different line
// comes or the thread's context ends, one summary: the line once more for a single repeat, else
// "The last log message in this thread was repeated N time(s)" with the quoted text.
//
// Each thread's record lives in a thread slot of the filter's own, so folding takes no lock; a
// thread's record is freed when the thread ends (its pending summary is then not written).
#pragma once

#include <cstdint>
#include <functional>

#include "pal/thread/PalThreadSlot.h"
#include "runtime/core/ZTLog.h"

// One thread's folding state: the last line it logged (its time stays empty) and how often.
struct ZTLogRepeatRecord {
  ZTLogRecord record;
  int32_t count = 0;
  ZTLogRepeatRecord() { record.level = -1; }
};

class ZTLogRepeatFilter {
 public:
  // What turns a line into output (the core's stamp, keep, forward, format and write).
  using Emit = std::function<void(int32_t level, const char16_t* executable, const char16_t* context,
                                  const char16_t* tag, const char16_t* category, const char16_t* text)>;

  explicit ZTLogRepeatFilter(Emit emit);
  virtual ~ZTLogRepeatFilter();
  ZTLogRepeatFilter(const ZTLogRepeatFilter&) = delete;
  ZTLogRepeatFilter& operator=(const ZTLogRepeatFilter&) = delete;

  // Takes the calling thread's record out, writes its summary and frees it; 2007 without a slot.
  virtual ZTResultCode flushThread();
  // 2000 when the line was dealt with (emitted, or counted as a repeat). Anything else (2007
  // without a slot, 2004 when the record cannot be had) means: emit the line yourself.
  virtual ZTResultCode log(int32_t level, const char16_t* executable, const char16_t* context, const char16_t* tag,
                           const char16_t* category, const char16_t* text);
  // Writes the summary of a record that counted more than one line; 2005 for no record.
  virtual ZTResultCode emitSummary(const ZTLogRepeatRecord* record);

 private:
  Emit emit_;
  pal::ThreadSlot slot_;
};
