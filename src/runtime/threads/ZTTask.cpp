#include "runtime/threads/ZTTask.h"

#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTThread.h"

namespace {
constexpr int32_t kMaxLogContext = 128;
}

ZTTask::ZTTask(const char16_t* name, int32_t id) : id_(id), doneEvent_(name, 1), result_(ZTError::eIncomplete) {}

int32_t ZTTask::onError(ZTResult& result) {
  if (result.getCode() != ZTError::eNoError) ztLogResultAt(ZTLogLevel::eWarning, result, ZT_HERE);
  return ZTTaskDisposition::eContinue;
}

ZTResult ZTTask::execute(ZTThread* worker, int32_t& disposition) {
  disposition = ZTTaskDisposition::eContinue;
  const ZTString workerName = worker ? worker->threadName() : ZTString();
  ZTString context;
  context.formatN(kMaxLogContext, u"%s(%s)(%d)", workerName.c_str(), name().c_str(), id_);
  ZTThread::setLogContext(context);
  result_ = run(worker);
  if (result_.getCode() != ZTError::eNoError) disposition = onError(result_);
  ZTThread::setLogContext(workerName);
  ztLogIfError(ZTLogLevel::eError, signalDone(), ZT_HERE);
  return result_;
}

ZTResult ZTTask::signalDone() { return doneEvent_.set(); }

ZTResult ZTTask::wait(int32_t ms) { return doneEvent_.wait(ms); }

CCompositeTask::CCompositeTask() : ZTTask(u"CompositeTask", 0), mutex_(u"CCompositeTask::_mutex") {}

bool CCompositeTask::add(std::shared_ptr<ZTTask> task) {
  ZTGuard<ZTMutex> g(&mutex_);
  if (closed_) return false;
  tasks_.push_back(std::move(task));
  return true;
}

bool CCompositeTask::isClosed() {
  ZTGuard<ZTMutex> g(&mutex_);
  return closed_;
}

std::shared_ptr<ZTTask> CCompositeTask::next() {
  ZTGuard<ZTMutex> g(&mutex_);
  if (tasks_.empty()) {
    closed_ = true;
    return nullptr;
  }
  std::shared_ptr<ZTTask> task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

ZTResult CCompositeTask::run(ZTThread* worker) {
  ZTResult result = ZTError::eNoError;
  std::shared_ptr<ZTTask> task = next();
  while (task && !(worker && worker->isStopping())) {
    int32_t ignored = 0;
    result = task->execute(worker, ignored);
    task = next();
  }
  return result;
}
