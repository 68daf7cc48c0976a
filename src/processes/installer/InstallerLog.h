// The installer's own plain log file and the texts it shows to the user. The log does not use the
// runtime's logging service, so that a failed installation can be diagnosed even when the runtime
// or the resource library is unusable. One log per process; entries are dropped while none is
// open. Every entry begins with the time of day and the thread id and is flushed at once.
//
// ErrorReporter collects numbered strings of the resource library, formatted with their inserts
// (%1, %2, ... with an optional type marker such as %1!d!), and shows them at the end of a failed
// run.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ZTString.h"

namespace pal {
class ResourceModule;
}

namespace installer_log {

// Replaces the log folder (none for a null or empty text); a trailing "\" is dropped.
void setLogFolder(const char16_t* folder);
// Opens "<folder>\<baseName>.log" (without a folder: "<temp>\OrvaneLogs\<baseName>.log") in append
// mode, closing a log open before, and writes the header. False when it could not be opened.
bool openLog(const ZTString& baseName);
void closeLog();
// The open log's path; empty when none is open.
ZTString logPath();
// One entry; the text is formatted printf-style (wide %s) and ends with its own "\n".
void logLine(const char16_t* format, ...);

// The text with every value of a quoted "/CAT " argument replaced by "-" up to the next double
// quote (or the end); the quote stays.
ZTString maskSecrets(const ZTString& commandLine);
// "args received:\n" and the masked command line as "\t%s\n".
void logArguments(const ZTString& commandLine);
// The system's message for a Win32 code, else "Error 0x%X (description not found).".
ZTString formatSystemError(uint32_t code);
// The name of an integrity level; null for a value without one.
const char16_t* integrityLevelName(uint32_t level);
// The security-information line (system version, the policy values, the integrity level).
void logSecurityInfo();

// Fills %1, %2, ... of `text` with the inserts, in order; a type marker "!...!" after the number
// is read and skipped. False (error 87) for an insert number without an insert.
bool formatInserts(const ZTString& text, const std::vector<ZTString>& inserts, ZTString& out);

}  // namespace installer_log

class ErrorReporter {
 public:
  // The strings come from `module`; null reads the resource library loaded for the process.
  explicit ErrorReporter(const pal::ResourceModule* module = nullptr);

  // Appends the string `id` formatted with `inserts`; two blanks go between messages.
  void addMessage(uint32_t id, const std::vector<ZTString>& inserts = {});
  void clear() { text_.clear(); }
  const ZTString& text() const { return text_; }
  // The accumulated text, else string `textId` (or `textFallback`) when nothing was collected.
  ZTString finalText(uint32_t textId, const char16_t* textFallback) const;
  // String `id` from the module, else `fallback`.
  ZTString loadString(uint32_t id, const char16_t* fallback) const;

 private:
  const pal::ResourceModule* module_;
  ZTString text_;
};
