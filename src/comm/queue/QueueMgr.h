// QueueMgr: the process's table of shared message queues, by id. Ids below kFirstDynamicQueueId
// are fixed by configuration; from it on they are allocated.
//
// The manager mutex guards the table and the id counter and is held only while the table is
// searched or changed, never while a queue's own lock is taken. A lookup keeps the queue alive
// through its shared pointer, so a queue destroyed meanwhile is freed only once the caller is done
// with it. The manager must outlive every dispatcher built on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "comm/queue/SharedMessageQueue.h"
#include "runtime/core/ZTResult.h"

namespace comm::queue {

class QueueDispatcher;

inline constexpr int32_t kFirstDynamicQueueId = 4096;

class QueueMgr {
 public:
  QueueMgr();
  virtual ~QueueMgr();
  QueueMgr(const QueueMgr&) = delete;
  QueueMgr& operator=(const QueueMgr&) = delete;

  // 2009 when the id has a queue.
  ZTResult createQueue(int32_t id);
  // Builds a dispatcher and runs its init(); on an error `dispatcher` stays empty.
  ZTResult createDispatcher(int32_t id, bool blocking, std::shared_ptr<QueueDispatcher>& dispatcher);
  // 2011 once the counter reached the largest int32.
  ZTResult allocateQueueId(int32_t& id);
  // Only dynamic queues: 2008 for an id below 4096 even when it has a queue. Messages are dropped.
  ZTResult destroyQueue(int32_t id);
  // 2002 for a null message, 2008 without a queue; a busy queue answers ZTStatus::eNo.
  ZTResult pushMessage(int32_t id, const std::shared_ptr<IQueueMessage>& message, bool blocking);
  // 2000 with an empty pointer for an empty queue.
  ZTResult popMessage(int32_t id, std::shared_ptr<IQueueMessage>& message, bool blocking);
  // Drops the queue and its messages and tells every remaining queue (a QueueMgrMessage with
  // kQueueClosed). 2008, telling nobody, when the id has no queue.
  ZTResult closeQueue(int32_t id);
  // pushMessage with blocking locks to each id; all are tried, the first error is answered.
  ZTResult pushToAll(const std::vector<int32_t>& ids, const std::shared_ptr<IQueueMessage>& message);

  // The dispatchers' bulk forms. push appends the whole outbox in order and empties it; pull moves
  // every queued message behind the inbox's. A busy queue answers ZTStatus::eNo and moves nothing.
  ZTResult push(int32_t id, MessageQueueRecord& outbox, bool blocking);
  ZTResult pull(int32_t id, MessageQueueRecord& inbox, bool blocking);

  // The queue of an id, or null; kept alive while the caller holds it.
  std::shared_ptr<SharedMessageQueue> find(int32_t id);

 private:
  std::map<int32_t, std::shared_ptr<SharedMessageQueue>> queues_;
  int32_t nextId_ = kFirstDynamicQueueId;
  ZTMutex mutex_;
};

}  // namespace comm::queue
