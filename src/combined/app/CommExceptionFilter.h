// The comm process's unhandled-exception filter: the runtime's crash handler writes the report
// (and the dump) into the log, then the logging service is flushed so that the report reaches the
// file before the process ends. An exception on a thread whose filter is still running (the flush
// itself failing, say) gets "execute handler" at once.
//
// The filter may run on any thread, and on the fault reporter for another thread's processor
// fault; install and restore come from the comm main thread.
#pragma once

#include <cstdint>

namespace pal {
struct ExceptionPointers;
using ExceptionFilter = int32_t (*)(ExceptionPointers*);
}  // namespace pal

class CommExceptionFilter {
 public:
  using Flush = void (*)(void* context);

  // Makes the filter the process's; `flush` (with `context`) flushes the logging service. Answers
  // the filter it replaced.
  static pal::ExceptionFilter install(Flush flush, void* context);
  // Puts `previous` back and forgets the flush.
  static void restore(pal::ExceptionFilter previous);
  // Answers the crash handler's answer, or 1 (execute handler) when re-entered on the thread.
  static int32_t filter(pal::ExceptionPointers* pointers);
};
