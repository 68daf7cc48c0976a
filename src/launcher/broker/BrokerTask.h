// BrokerTask: one broker call as a task on the broker worker; its listener hears the outcome on
// that worker. IBrokerTaskListener tells its tasks apart by the method name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/containers/ZTContainer.h"
#include "runtime/threads/ZTTask.h"

class IBrokerTaskListener {
 public:
  virtual ~IBrokerTaskListener() = default;
  virtual void brokerTaskResponseEvent(const ZTString& method, const ZTContainer& reply) = 0;
  virtual void brokerTaskFailedEvent(const ZTString& method, const ZTResult& result, const ZTContainer& reply) = 0;
  // Only the checkForUpdate kind reports through this.
  virtual void updateCheckResponseEvent(const ZTString& method, const ZTContainer& reply,
                                        const std::shared_ptr<void>& object) {}
};

class BrokerTask : public ZTTask {
 public:
  BrokerTask(IBrokerTaskListener* listener, const char16_t* method, const char16_t* service, int32_t id = 0);

  ZTResult run(ZTThread* worker) override;
  // Makes the call; kinds with a call step of their own replace it.
  virtual ZTResult doCall(ZTContainer& reply, ZTThread* worker);
  // Reports the outcome; the update-check kind replaces it.
  virtual void notifyListener(const ZTResult& result, const ZTContainer& reply);
  // True on a thread while it reports a task's outcome: there a task queued on the broker's one
  // worker runs only after the report, so nothing may wait for it.
  static bool reporting();

  // The outcome goes to `listener` for as long as something else keeps it. A report holds it only
  // while the report runs, outside the listener lock: such a listener may be dropped at any time,
  // also from within its own report, and may start its next task from there.
  void setListener(const std::weak_ptr<IBrokerTaskListener>& listener);
  // The outcome is dropped from now on.
  void clearListener();

  const ZTString& method() const { return method_; }
  const ZTString& service() const { return service_; }
  ZTContainer& params() { return params_; }
  const ZTContainer& params() const { return params_; }
  int32_t timeoutMs() const { return timeoutMs_; }

 protected:
  std::mutex _mxListener;
  IBrokerTaskListener* listener_;
  std::weak_ptr<IBrokerTaskListener> sharedListener_;
  bool listenerShared_ = false;
  ZTString method_;
  ZTString service_;
  ZTContainer params_;
  int32_t timeoutMs_;
};
