// The tasks of the credentials store: a waiting request on its requester's scheduler
// (JAcquisitionReportTaskTrigger), the dialog that asks the user (JAcquireCredentialsTask) and
// the task that closes it (JCancelAcquisitionTask), both on the store's workers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "net/auth/JCredentials.h"
#include "net/auth/JCredentialsDialog.h"
#include "net/sched/JScheduler.h"
#include "net/sched/JTimerTask.h"
#include "runtime/threads/ZTTask.h"

namespace comm::dodiv {

class JAcquisitionReportTaskTrigger;

// What a dialog's outcome does in the store.
class JCredentialsDialogSink {
 public:
  virtual ~JCredentialsDialogSink() = default;
  virtual void storeCredentials(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                const JStoredCredentials& stored) = 0;
  virtual void cancelRequests(const JCredentialsKey& key, const JCredentialsKey& alternative) = 0;
  virtual void failRequests(const JCredentialsKey& key, const JCredentialsKey& alternative, const ZTResult& result) = 0;
};

// What a waiting request tells the store.
class JCredentialsRequestSink {
 public:
  virtual ~JCredentialsRequestSink() = default;
  // Its time is up: true, and the request is out of the store, when no answer had come for it.
  virtual bool withdrawRequest(const JAcquisitionReportTaskTrigger& request) = 0;
  // It has reported its answer.
  virtual void requestReported(const JAcquisitionReportTaskTrigger& request) = 0;
};

// One waiting request: the store answers it from any thread (answer sets the event); the report
// to the callback runs on the requester's scheduler, as do start, the time limit and takeOff.
class JAcquisitionReportTaskTrigger : public JEventTask,
                                      public std::enable_shared_from_this<JAcquisitionReportTaskTrigger> {
 public:
  JAcquisitionReportTaskTrigger(const JCredentialsKey& key, const JCredentialsKey& alternative,
                                JCredentialsCallback* callback, std::weak_ptr<JCredentialsRequestSink> store);

  void start(JScheduler& scheduler, int32_t timeLimitMs);
  // Off its scheduler; the callback hears nothing from it any more.
  void takeOff();
  // 2000 with credentials, 2028 cancelled, any other failure.
  void answer(const ZTResult& result, const JCredentials* credentials);
  // Whether the key is this request's key or its non-empty alternative key.
  bool waitsFor(const JCredentialsKey& key) const;

  const JCredentialsKey& key() const { return key_; }
  const JCredentialsKey& alternative() const { return alternative_; }
  JCredentialsCallback* callback() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_;
  }

  void run(JScheduler& scheduler) override;

 private:
  class Limit : public JTimerTask {
   public:
    explicit Limit(JAcquisitionReportTaskTrigger& owner) : owner_(owner) {}
    void onTimeout() override { owner_.timedOut(); }

   private:
    JAcquisitionReportTaskTrigger& owner_;
  };

  void timedOut();

  const JCredentialsKey key_;
  const JCredentialsKey alternative_;
  std::weak_ptr<JCredentialsRequestSink> store_;
  JSchedulerRef scheduler_;
  Limit limit_{*this};
  // Guards the callback and the answer, which the store writes from its workers.
  std::mutex mutex_;
  JCredentialsCallback* callback_;
  ZTResult result_{ZTError::eNoError};
  JCredentials credentials_;
};

class JAcquireCredentialsTask : public ZTTask {
 public:
  JAcquireCredentialsTask(const JCredentialsKey& key, const JCredentialsKey& alternative,
                          std::shared_ptr<JCredentialsDialogProvider> dialog, JCredentialsDialogSink* store)
      : ZTTask(u"JAcquireCredentialsTask", 0),
        key_(key),
        alternative_(alternative),
        dialog_(std::move(dialog)),
        store_(store) {}

  // The dialog's result.
  ZTResult run(ZTThread* worker) override;
  const std::shared_ptr<JCredentialsDialogProvider>& dialog() const { return dialog_; }
  // The outcome is logged in run already.
  int32_t onError(ZTResult&) override { return 0; }

 private:
  const JCredentialsKey key_;
  const JCredentialsKey alternative_;
  JStoredCredentials stored_;
  std::shared_ptr<JCredentialsDialogProvider> dialog_;
  JCredentialsDialogSink* store_;
};

class JCancelAcquisitionTask : public ZTTask {
 public:
  explicit JCancelAcquisitionTask(std::shared_ptr<JCredentialsDialogProvider> dialog)
      : ZTTask(u"JCancelAcquisitionTask", 0), dialog_(std::move(dialog)) {}
  ZTResult run(ZTThread*) override {
    if (dialog_) dialog_->cancel();
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<JCredentialsDialogProvider> dialog_;
};

}  // namespace comm::dodiv
