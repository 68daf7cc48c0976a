#include "comm/queue/QueueDispatcher.h"

#include <algorithm>

#include "comm/logging/CommLog.h"
#include "comm/queue/QueueMgr.h"

namespace comm::queue {

using logging::logLevel;
using logging::logResult;

namespace {
constexpr int32_t kInitialOutboxes = 7;

ZTString dispatcherTag(int32_t id) {
  ZTString text;
  text.format(u"QueueDispatcher[%d]::", id);
  return text;
}
}  // namespace

QueueDispatcher::QueueDispatcher(QueueMgr& manager, int32_t id, bool blocking)
    : manager_(manager), id_(id), blocking_(blocking), inbox_(id), tag_(dispatcherTag(id)) {
  for (int32_t i = 0; i < kInitialOutboxes; ++i) outboxes_.emplace(i, MessageQueueRecord(i));
}

QueueDispatcher::~QueueDispatcher() {
  if (id_ != 0 && initialized_) {
    ZTResult result = manager_.closeQueue(id_);
    if (result.isError()) logResult(result, ZTLogLevel::eError, tag_, u"_cleanup: failed to cleanup queue %d", id_);
  }
}

MessageQueueRecord& QueueDispatcher::outbox(int32_t id) {
  if (id != 0 && id == id_) return inbox_;
  auto it = outboxes_.find(id);
  if (it == outboxes_.end()) it = outboxes_.emplace(id, MessageQueueRecord(id)).first;
  return it->second;
}

ZTResult QueueDispatcher::init() {
  if (id_ != 0) {
    ZTResult result = manager_.createQueue(id_);
    if (result.isError()) {
      logResult(result, ZTLogLevel::eError, tag_, u"init: failed to create queue with id %d", id_);
      return result;
    }
  }
  initialized_ = true;
  addHandler(kQueueMgrMessageType, this);
  return ZTError::eNoError;
}

ZTResult QueueDispatcher::push(int32_t& count) {
  count = 0;
  bool busy = false;
  for (auto& [id, box] : outboxes_) {
    if (box.isEmpty()) continue;
    const auto waiting = static_cast<int32_t>(box.size());
    ZTResult result = manager_.push(id, box, blocking_);
    if (result.isError()) {
      logResult(result.getCode(), ZTLogLevel::eError, tag_, u"push: failed to push %d messages to queue %d", waiting,
                id);
    } else if (result.getCode() == ZTStatus::eNo) {
      busy = true;
    } else {
      count += waiting;
    }
  }
  return busy ? ZTStatus::eInProgress : ZTError::eNoError;
}

ZTResult QueueDispatcher::pull(int32_t& count) {
  count = 0;
  if (id_ == 0) return ZTError::eNoError;
  const size_t before = inbox_.size();
  ZTResult result = manager_.pull(id_, inbox_, blocking_);
  count = static_cast<int32_t>(inbox_.size() - before);
  if (result.isError()) {
    logResult(result.getCode(), ZTLogLevel::eError, tag_, u"pull: failed to pull on queue %d", id_);
    return ZTError::eNoError;
  }
  return result.getCode() == ZTStatus::eNo ? ZTStatus::eInProgress : ZTError::eNoError;
}

void QueueDispatcher::deliver(int32_t queueId, const std::shared_ptr<IQueueMessage>& message) {
  if (!message) return;
  const auto it = handlers_.find(message->type());
  if (it == handlers_.end()) return;
  // A handler may change the registrations while it runs.
  const std::vector<IMessageHandler*> handlers = it->second;
  for (IMessageHandler* handler : handlers) handler->handle(queueId, message);
}

void QueueDispatcher::addHandler(int32_t type, IMessageHandler* handler) {
  if (handler) handlers_[type].push_back(handler);
}

void QueueDispatcher::removeHandler(IMessageHandler* handler) {
  for (auto& [type, list] : handlers_) list.erase(std::remove(list.begin(), list.end(), handler), list.end());
}

void QueueDispatcher::removeHandler(int32_t type, IMessageHandler* handler) {
  const auto it = handlers_.find(type);
  if (it == handlers_.end()) return;
  it->second.erase(std::remove(it->second.begin(), it->second.end(), handler), it->second.end());
}

void QueueDispatcher::handle(int32_t, const std::shared_ptr<IQueueMessage>& message) { handleMessage(message); }

void QueueDispatcher::handleMessage(const std::shared_ptr<IQueueMessage>& message) {
  if (!message) return;
  if (message->type() != kQueueMgrMessageType) {
    logLevel(ZTLogLevel::eWarning, tag_, u"handleMessage: unknown message type %d received", message->type());
    return;
  }
  const auto* control = dynamic_cast<const QueueMgrMessage*>(message.get());
  const int32_t subType = control ? control->subType() : -1;
  if (subType != kQueueClosed) {
    logLevel(ZTLogLevel::eWarning, tag_, u"handleMessage: unknown QueueMgr message type %d received", subType);
    return;
  }
  outboxes_.erase(control->queueId());
}

}  // namespace comm::queue
