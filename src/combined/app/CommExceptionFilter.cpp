#include "combined/app/CommExceptionFilter.h"

#include <atomic>

#include "pal/exception/PalException.h"
#include "runtime/crash/ZTDebug.h"

namespace {

struct FlushTarget {
  CommExceptionFilter::Flush flush;
  void* context;
};

std::atomic<const FlushTarget*> gFlush{nullptr};
FlushTarget gTarget{nullptr, nullptr};
thread_local bool tInFilter = false;

}  // namespace

pal::ExceptionFilter CommExceptionFilter::install(Flush flush, void* context) {
  gFlush.store(nullptr);
  gTarget = FlushTarget{flush, context};
  gFlush.store(&gTarget);
  return pal::setUnhandledExceptionFilter(&CommExceptionFilter::filter);
}

void CommExceptionFilter::restore(pal::ExceptionFilter previous) {
  pal::setUnhandledExceptionFilter(previous);
  gFlush.store(nullptr);
}

int32_t CommExceptionFilter::filter(pal::ExceptionPointers* pointers) {
  if (tInFilter) return pal::kExceptionExecuteHandler;
  tInFilter = true;
  const int32_t answer = ZTDebugExceptionHandler(pointers);
  if (const FlushTarget* target = gFlush.load(); target && target->flush) target->flush(target->context);
  // Only a run in progress is guarded: a breakpoint passed on, or the fault reporter serving the
  // next thread's fault, gets a full report again.
  tInFilter = false;
  return answer;
}
