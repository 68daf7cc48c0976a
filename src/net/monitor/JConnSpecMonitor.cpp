#include "net/monitor/JConnSpecMonitor.h"

#include <algorithm>

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

ZTResult JConnSpecMonitor::registerListener(const std::shared_ptr<JConnSpecMonitorListener>& listener) {
  if (!listener) return ZTError::eNullPointer;
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return ZTError::eExists;
  listeners_.push_back(listener);
  return ZTError::eNoError;
}

ZTResult JConnSpecMonitor::unregisterListener(const std::shared_ptr<JConnSpecMonitorListener>& listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto at = std::find(listeners_.begin(), listeners_.end(), listener);
  if (at == listeners_.end()) return ZTError::eNotFound;
  listeners_.erase(at);
  return ZTError::eNoError;
}

void JConnSpecMonitor::notify(const ConnSpecRecordPtr& record) {
  std::vector<std::shared_ptr<JConnSpecMonitorListener>> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) {
    const ZTResult r = listener->onConnSpec(record);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
}

size_t JConnSpecMonitor::listenerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listeners_.size();
}

}  // namespace comm::dodiv
