/*
 * Queues posted events by type and hands each type's queue to the interested listeners as one
 * batch. Posting only appends; delivery happens in runQuantum, which walks the types in ascending
 * order and calls the listeners synchronously.
 */
#include "session/base/EventMgr.h"

#include <algorithm>
#include <atomic>

namespace comm::session::mcast {

namespace {
std::atomic<int64_t> gEventSequence{0};
}

Event::Event(int32_t type) : sequence_(++gEventSequence), type_(type) {}

ZTResult EventMgr::postEvent(const std::shared_ptr<const Event>& event) {
  if (!event) return ZTError::eNullPointer;
  if (event->type() == 0) return ZTError::eInvalidType;
  queues_[event->type()].push_back(event);
  return ZTError::eNoError;
}

ZTResult EventMgr::postEvents(const EventList& events) {
  ZTResult first = ZTError::eNoError;
  for (const auto& event : events) {
    ZTResult r = postEvent(event);
    // A failing event does not stop the loop, so the events after it are still queued.
    if (r.isError() && !first.isError()) first = r;
  }
  return first;
}

void EventMgr::addListener(IMCEventListener* listener, int32_t mask) {
  for (auto& entry : listeners_) {
    if (entry.first == listener) {
      entry.second = mask;
      return;
    }
  }
  listeners_.emplace_back(listener, mask);
}

void EventMgr::removeListener(IMCEventListener* listener) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [listener](const auto& entry) { return entry.first == listener; }),
                   listeners_.end());
}

bool EventMgr::isRegistered(IMCEventListener* listener) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [listener](const auto& e) { return e.first == listener; });
}

ZTResult EventMgr::runQuantum() {
  // Types are looked up afresh each step: a listener may post events of any type.
  for (auto it = queues_.begin(); it != queues_.end(); ++it) {
    if (it->second.empty()) continue;
    const int32_t type = it->first;
    EventList batch;
    // The queue is emptied before the first listener runs. An event of the same type posted by a
    // listener then goes into the emptied queue and cannot reallocate the vector being read.
    batch.swap(it->second);
    // A copy: a listener may add or remove listeners while it handles the batch.
    const auto listeners = listeners_;
    for (const auto& [listener, mask] : listeners) {
      // The mask comes from the copy but registration is checked live: a removal counts at once, a
      // changed mask from the next type's batch on.
      if ((mask & type) != 0 && isRegistered(listener)) listener->handleEvents(batch);
    }
  }
  return ZTError::eNoError;
}

}  // namespace comm::session::mcast
