// QueueDispatcher: one consumer's end of the shared queues. Handlers of the owning thread put
// messages into outboxes (by destination queue id); push() moves them into the destination
// queues, pull() moves the own queue's messages into the inbox, deliver() hands one message to the
// handlers registered for its type.
//
// A dispatcher, its inbox, outboxes and handler lists belong to one thread and are not locked.
// With non-blocking locks a busy queue never makes that thread wait: push and pull answer
// ZTStatus::eInProgress and the messages stay where they were for the next attempt. Messages are
// dropped only when a queue is destroyed or closed, or when an outbox is removed after a close.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "comm/logging/LogTag.h"
#include "comm/queue/MessageQueueRecord.h"
#include "runtime/core/ZTResult.h"

namespace comm::queue {

class QueueMgr;

class QueueDispatcher : public IMessageHandler {
 public:
  // id 0: no own queue (push only). Handlers are not owned: they stay registered until removed.
  QueueDispatcher(QueueMgr& manager, int32_t id, bool blocking);
  ~QueueDispatcher() override;
  QueueDispatcher(const QueueDispatcher&) = delete;
  QueueDispatcher& operator=(const QueueDispatcher&) = delete;

  int32_t queueId() const { return id_; }
  // Messages in the inbox.
  size_t size() const { return inbox_.size(); }
  // The inbox for the own non-zero id; otherwise the outbox for `id`, created empty when absent.
  MessageQueueRecord& outbox(int32_t id);
  bool hasOutbox(int32_t id) const { return outboxes_.count(id) != 0; }
  // Creates the own queue (when the id is not 0) and handles the manager's messages.
  ZTResult init();
  // ZTStatus::eInProgress when a destination was busy; failures are logged and keep the outbox.
  ZTResult push(int32_t& count);
  ZTResult pull(int32_t& count);
  void deliver(int32_t queueId, const std::shared_ptr<IQueueMessage>& message);
  void addHandler(int32_t type, IMessageHandler* handler);
  void removeHandler(IMessageHandler* handler);
  void removeHandler(int32_t type, IMessageHandler* handler);

  // The manager's messages: a closed queue removes its outbox here.
  void handle(int32_t queueId, const std::shared_ptr<IQueueMessage>& message) override;
  void handleMessage(const std::shared_ptr<IQueueMessage>& message);

  const logging::ILogPrefix& logTag() const { return tag_; }

 private:
  QueueMgr& manager_;
  int32_t id_;
  bool blocking_;
  MessageQueueRecord inbox_;
  std::map<int32_t, MessageQueueRecord> outboxes_;
  std::map<int32_t, std::vector<IMessageHandler*>> handlers_;
  logging::SimpleTag tag_;
  bool initialized_ = false;
};

}  // namespace comm::queue
