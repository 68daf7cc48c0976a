// A serial queue on a shared pool: the tasks given to one extension run one after another, in the
// order they were added, never two at once, on whichever worker the pool picks. At most one drain
// task per extension is on the pool at a time; it runs the queued tasks until it finds the queue
// empty, and the next addTask then submits a new drain.
//
// One listener of a listeners manager owns one extension, so its notifications keep their order
// even when several arrive while an earlier one is still running. (A batch that closes when it
// starts would let the next batch run beside it on another worker.)
#pragma once

#include <deque>
#include <memory>

#include "runtime/core/ZTResult.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTDynamicThreadPool.h"
#include "runtime/threads/ZTTask.h"

class ZTThreadPoolCompositeExtension {
 public:
  explicit ZTThreadPoolCompositeExtension(std::shared_ptr<ZTDynamicThreadPool> executor);
  ZTThreadPoolCompositeExtension(const ZTThreadPoolCompositeExtension&) = delete;
  ZTThreadPoolCompositeExtension& operator=(const ZTThreadPoolCompositeExtension&) = delete;

  // 2021 without an executor or task; the pool's refusal (a stopping pool) with the location
  // added, and the task is then dropped. Tasks still queued when the extension goes run anyway:
  // the drain holds the queue.
  ZTResult addTask(std::shared_ptr<ZTTask> task);

 private:
  struct Queue {
    ZTMutex mutex{u"ZTThreadPoolCompositeExtension::_compositeTaskMutex"};
    std::deque<std::shared_ptr<ZTTask>> tasks;
    bool draining = false;
  };
  class DrainTask;

  std::shared_ptr<ZTDynamicThreadPool> executor_;
  std::shared_ptr<Queue> queue_;
};
