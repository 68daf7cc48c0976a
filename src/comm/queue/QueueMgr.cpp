#include "comm/queue/QueueMgr.h"

#include <new>

#include "comm/queue/QueueDispatcher.h"

namespace comm::queue {

ZTResultCode SharedMessageQueue::lock(bool blocking) {
  const ZTResultCode code = blocking ? mutex_.lock() : mutex_.tryLock();
  if (code == ZTError::eNoError) return ZTStatus::eYes;
  if (code == ZTThreadError::eWaitAbandoned) mutex_.unlock();
  return code;
}

namespace {
// Holds a queue's lock for one bulk operation.
class QueueLock {
 public:
  QueueLock(SharedMessageQueue& queue, bool blocking) : queue_(queue), status_(queue.lock(blocking)) {}
  ~QueueLock() {
    if (held()) queue_.unlock();
  }
  bool held() const { return status_ == ZTStatus::eYes; }
  ZTResultCode status() const { return status_; }

 private:
  SharedMessageQueue& queue_;
  ZTResultCode status_;
};
}  // namespace

QueueMgr::QueueMgr() : mutex_(u"QueueMgr") {}

QueueMgr::~QueueMgr() = default;

std::shared_ptr<SharedMessageQueue> QueueMgr::find(int32_t id) {
  ZTGuard<ZTMutex> guard(&mutex_);
  const auto it = queues_.find(id);
  return it == queues_.end() ? nullptr : it->second;
}

ZTResult QueueMgr::createQueue(int32_t id) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (queues_.count(id)) return ZTError::eExists;
  std::shared_ptr<SharedMessageQueue> queue(new (std::nothrow) SharedMessageQueue(id));
  if (!queue) return ZTError::eNoMemory;
  queues_.emplace(id, std::move(queue));
  return ZTError::eNoError;
}

ZTResult QueueMgr::createDispatcher(int32_t id, bool blocking, std::shared_ptr<QueueDispatcher>& dispatcher) {
  dispatcher.reset();
  std::shared_ptr<QueueDispatcher> made(new (std::nothrow) QueueDispatcher(*this, id, blocking));
  if (!made) return ZTError::eNoMemory;
  ZTResult result = made->init();
  if (result.isError()) return result;
  dispatcher = std::move(made);
  return ZTError::eNoError;
}

ZTResult QueueMgr::allocateQueueId(int32_t& id) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (nextId_ == INT32_MAX) return ZTError::eTooMany;
  id = nextId_++;
  return ZTError::eNoError;
}

ZTResult QueueMgr::destroyQueue(int32_t id) {
  std::shared_ptr<SharedMessageQueue> gone;
  ZTGuard<ZTMutex> guard(&mutex_);
  if (id < kFirstDynamicQueueId) return ZTError::eNotFound;
  const auto it = queues_.find(id);
  if (it == queues_.end()) return ZTError::eNotFound;
  gone = std::move(it->second);
  queues_.erase(it);
  return ZTError::eNoError;
}

ZTResult QueueMgr::pushMessage(int32_t id, const std::shared_ptr<IQueueMessage>& message, bool blocking) {
  if (!message) return ZTError::eNullPointer;
  const std::shared_ptr<SharedMessageQueue> queue = find(id);
  if (!queue) return ZTError::eNotFound;
  QueueLock lock(*queue, blocking);
  if (!lock.held()) return lock.status();
  queue->record().push(message);
  return ZTError::eNoError;
}

ZTResult QueueMgr::popMessage(int32_t id, std::shared_ptr<IQueueMessage>& message, bool blocking) {
  message.reset();
  const std::shared_ptr<SharedMessageQueue> queue = find(id);
  if (!queue) return ZTError::eNotFound;
  QueueLock lock(*queue, blocking);
  if (!lock.held()) return lock.status();
  queue->record().pop(message);
  return ZTError::eNoError;
}

ZTResult QueueMgr::closeQueue(int32_t id) {
  std::shared_ptr<SharedMessageQueue> gone;
  std::vector<int32_t> others;
  {
    ZTGuard<ZTMutex> guard(&mutex_);
    const auto it = queues_.find(id);
    if (it == queues_.end()) return ZTError::eNotFound;
    gone = std::move(it->second);
    queues_.erase(it);
    for (const auto& entry : queues_) others.push_back(entry.first);
  }
  std::shared_ptr<IQueueMessage> closed(new (std::nothrow) QueueMgrMessage(id, kQueueClosed));
  if (!closed) return ZTError::eNoMemory;
  pushToAll(others, closed);
  return ZTError::eNoError;
}

ZTResult QueueMgr::pushToAll(const std::vector<int32_t>& ids, const std::shared_ptr<IQueueMessage>& message) {
  ZTResult first(ZTError::eNoError);
  for (int32_t id : ids) {
    ZTResult result = pushMessage(id, message, true);
    if (result.isError() && !first.isError()) first = result;
  }
  return first;
}

ZTResult QueueMgr::push(int32_t id, MessageQueueRecord& outbox, bool blocking) {
  if (outbox.isEmpty()) return ZTError::eNoError;
  const std::shared_ptr<SharedMessageQueue> queue = find(id);
  if (!queue) return ZTError::eNotFound;
  QueueLock lock(*queue, blocking);
  if (!lock.held()) return lock.status();
  queue->record().takeAll(outbox);
  return ZTError::eNoError;
}

ZTResult QueueMgr::pull(int32_t id, MessageQueueRecord& inbox, bool blocking) {
  const std::shared_ptr<SharedMessageQueue> queue = find(id);
  if (!queue) return ZTError::eNotFound;
  QueueLock lock(*queue, blocking);
  if (!lock.held()) return lock.status();
  inbox.takeAll(queue->record());
  return ZTError::eNoError;
}

}  // namespace comm::queue
