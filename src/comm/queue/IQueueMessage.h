// Messages between the threads of the comm process. A message is a shared object, handed on by
// pointer and never copied.
#pragma once

#include <cstdint>
#include <memory>

namespace comm::queue {

class IQueueMessage {
 public:
  virtual ~IQueueMessage() = default;
  virtual int32_t type() const = 0;
};

// Type 8 is reserved for the queue manager's own messages.
inline constexpr int32_t kQueueMgrMessageType = 8;
// Sub-type of a QueueMgrMessage: the queue was closed.
inline constexpr int32_t kQueueClosed = 0;

class QueueMgrMessage : public IQueueMessage {
 public:
  QueueMgrMessage(int32_t queueId, int32_t subType) : queueId_(queueId), subType_(subType) {}
  int32_t type() const override { return kQueueMgrMessageType; }
  int32_t queueId() const { return queueId_; }
  int32_t subType() const { return subType_; }

 private:
  int32_t queueId_;
  int32_t subType_;
};

class IMessageHandler {
 public:
  virtual ~IMessageHandler() = default;
  virtual void handle(int32_t queueId, const std::shared_ptr<IQueueMessage>& message) = 0;
};

}  // namespace comm::queue
