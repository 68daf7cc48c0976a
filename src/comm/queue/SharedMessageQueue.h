// A message queue that producers and consumers on different threads share: a MessageQueueRecord
// under its own mutex.
#pragma once

#include "comm/queue/MessageQueueRecord.h"
#include "runtime/sync/ZTMutex.h"

namespace comm::queue {

class SharedMessageQueue {
 public:
  explicit SharedMessageQueue(int32_t id) : record_(id), mutex_(u"SharedMessageQueue") {}
  // Blocking: ZTStatus::eYes when held. Non-blocking: eYes, or ZTStatus::eNo when another thread
  // holds it. A wait-abandoned mutex is released again and its status answered.
  ZTResultCode lock(bool blocking);
  void unlock() { mutex_.unlock(); }
  // Only while locked.
  MessageQueueRecord& record() { return record_; }

 private:
  MessageQueueRecord record_;
  ZTMutex mutex_;
};

}  // namespace comm::queue
