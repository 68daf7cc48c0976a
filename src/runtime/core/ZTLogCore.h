// ZTLogCore: the process's one logger object behind ztLog. It holds the executable name, the two
// hooks (forwarder and line sink), the backlog, the repeat filter, the line formatter and each
// thread's context text, and turns a line into output (emit: stamp, keep, forward, format, write).
//
// The core is made on the first logging call and lives until ztDestroyLogCore; a call after that
// makes a new one. Hooks are read under hooksLock and used through a reference of the caller's
// own, so an uninstall never destroys a hook in use. Used by the logger's own files only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "pal/thread/PalThreadSlot.h"
#include "runtime/core/ZTCompactString.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTLogRepeatFilter.h"

// Hooks and records receive texts, never null.
inline const char16_t* ztLogTextOrEmpty(const char16_t* s) { return s ? s : u""; }

class ZTLogCore {
 public:
  ZTLogCore();
  ~ZTLogCore();
  ZTLogCore(const ZTLogCore&) = delete;
  ZTLogCore& operator=(const ZTLogCore&) = delete;

  std::shared_ptr<const ZTCompactString> executable();
  void setExecutable(const char16_t* name);

  template <typename T>
  std::shared_ptr<T> hook(const std::shared_ptr<T>& slot) {
    std::lock_guard<std::mutex> g(hooksLock);
    return slot;
  }

  // Stamps the line, keeps it in the backlog, forwards it, formats it and writes it to the sink.
  void emit(int32_t level, const char16_t* executable, const char16_t* context, const char16_t* tag,
            const char16_t* category, const char16_t* text);

  // The calling thread's context text, null without one.
  ZTCompactString* context() const;
  // Takes ownership of the text (null clears the slot); a text that cannot be stored is freed.
  void setContext(ZTCompactString* text);

  std::mutex hooksLock;
  std::shared_ptr<ZTLogForwarder> forwarder;
  std::shared_ptr<ZTLogLineSink> sink;
  std::shared_ptr<ZTLogBacklog> backlog;
  std::shared_ptr<ZTLogRepeatFilter> repeatFilter;
  std::shared_ptr<ZTLogLineFormatter> formatter;

 private:
  std::shared_ptr<const ZTCompactString> executable_;
  // Callers may still hold a text ztGetLogExecutableName gave them, so replaced names are kept.
  std::vector<std::shared_ptr<const ZTCompactString>> retired_;
  pal::ThreadSlot contextSlot_;
};

// The process's core, made on first use.
std::shared_ptr<ZTLogCore> ztLogCore();
