// A queue id and its messages in arrival order. Not locked: SharedMessageQueue guards one, and a
// dispatcher's inbox and outboxes belong to its thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "comm/queue/IQueueMessage.h"

namespace comm::queue {

class MessageQueueRecord {
 public:
  explicit MessageQueueRecord(int32_t id = 0) : id_(id) {}
  int32_t id() const { return id_; }
  size_t size() const { return messages_.size(); }
  bool isEmpty() const { return messages_.empty(); }
  // A null message is ignored.
  void push(std::shared_ptr<IQueueMessage> message) {
    if (message) messages_.push_back(std::move(message));
  }
  // The first message, or an empty pointer.
  void pop(std::shared_ptr<IQueueMessage>& message) {
    message.reset();
    if (messages_.empty()) return;
    message = std::move(messages_.front());
    messages_.pop_front();
  }
  // Moves every message of `other` behind this record's, in order.
  void takeAll(MessageQueueRecord& other) {
    for (auto& m : other.messages_) messages_.push_back(std::move(m));
    other.messages_.clear();
  }
  void clear() { messages_.clear(); }

 private:
  int32_t id_;
  std::deque<std::shared_ptr<IQueueMessage>> messages_;
};

}  // namespace comm::queue
