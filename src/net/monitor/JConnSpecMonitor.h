// The connection-spec monitor (service 302): tells its listeners of every spec the spec cache
// stores.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "net/core/DOdivService.h"
#include "net/monitor/ConnSpecRecord.h"

namespace comm::dodiv {

class JConnSpecMonitorListener {
 public:
  virtual ~JConnSpecMonitorListener() = default;
  virtual ZTResult onConnSpec(const ConnSpecRecordPtr& record) = 0;
};

class JConnSpecMonitor : public DOdivService {
 public:
  int32_t getId() const override { return ServiceId::eConnSpecMonitor; }
  // 2009 for a listener registered already.
  virtual ZTResult registerListener(const std::shared_ptr<JConnSpecMonitorListener>& listener);
  // 2008 for a listener that is not registered.
  virtual ZTResult unregisterListener(const std::shared_ptr<JConnSpecMonitorListener>& listener);
  // Every listener gets the record; a failing listener does not stop the others.
  virtual void notify(const ConnSpecRecordPtr& record);
  size_t listenerCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<JConnSpecMonitorListener>> listeners_;
};

}  // namespace comm::dodiv
