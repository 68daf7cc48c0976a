// The detecting spec provider (service 100): runs connection detection on its own scheduler
// thread ("cda1", "cda2", ...) and answers the socket providers' spec requests. A request that
// comes before a spec is known waits, as a trigger on the requester's own scheduler, until
// detection publishes one: the best-ranked result of the run that ended. A published spec goes to
// the spec cache too.
//
// Detection has two forms: the start-up run, which tries the stored specs first, and the full
// run over the server addresses. Only one runs at a time: a request for another while one runs is
// dropped. The runs come from a factory, so that tests can give their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/detect/JAttemptInfo.h"
#include "net/detect/JServerAddressTable.h"
#include "net/spec/JSpecProvider.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::dodiv {

// One candidate of a run: its rank (computed once, -1 before), the spec and what its attempt saw.
struct JCdaResult {
  int32_t rank = -1;
  ConnSpecPtr spec;
  std::shared_ptr<JAttemptInfo> outcome;
};
using JCdaResults = std::vector<JCdaResult>;

class JCdaRunOwner {
 public:
  virtual ~JCdaRunOwner() = default;
  // Once per run, on the provider's thread; the run may not be touched after.
  virtual void onRunFinished() = 0;
};

class JCdaRun {
 public:
  virtual ~JCdaRun() = default;
  virtual void start(JScheduler& scheduler, int32_t allottedMs) = 0;
  virtual void stop() = 0;
};

class JJediSpecProvider;

class JCdaRunFactory {
 public:
  virtual ~JCdaRunFactory() = default;
  virtual std::unique_ptr<JCdaRun> makeStartup(JJediSpecProvider& provider, JCdaRunOwner& owner) = 0;
  virtual std::unique_ptr<JCdaRun> makeFull(JJediSpecProvider& provider, JCdaRunOwner& owner) = 0;
};

// Delivers one published spec to a waiting receiver, on the receiver's scheduler.
class JAcquireSpecTrigger : public JEventTask {
 public:
  JAcquireSpecTrigger(JSpecReceiverPtr receiver, JSchedulerDriver* context)
      : JEventTask(u"JAcquireSpecTrigger", true), receiver_(std::move(receiver)), context_(context) {}
  void executeTask() override;

 private:
  friend class JJediSpecProvider;
  JSpecReceiverPtr receiver_;
  JSchedulerDriver* context_;
  ConnSpecPtr spec_;
};

class JJediSpecProvider : public JSpecProviderBase {
 public:
  static constexpr int32_t kAllottedMs = 180000;

  JJediSpecProvider(JProtocolDescriptorPtr protocol, std::shared_ptr<JCdaRunFactory> runs);
  ~JJediSpecProvider() override;

  void addServerAddresses(const JServerAddressesPtr& addresses) override;
  void removeServerAddresses(const JServerAddressesPtr& addresses) override;
  void start() override;
  void stop() override;
  void acquire(JSchedulerDriver& context, const JSpecReceiverPtr& receiver) override;
  void cancel(const JSpecReceiverPtr& receiver) override;
  void redetect() override;

  // What the runs work on and report into (the provider's thread).
  JServerAddressTable& addressTable() { return addresses_; }
  JCdaResults& results() { return results_; }
  const std::shared_ptr<JAuthProviderService>& auth() const { return authProvider_; }
  void setAuth(const std::shared_ptr<JAuthProviderService>& auth) override;
  ConnSpecPtr currentSpec() const;
  size_t waitingRequests() const;
  const ZTString& threadName() const { return name_; }

 private:
  class StartupOwner;
  class FullOwner;
  void post(void (JJediSpecProvider::*step)());
  void beginStartup();
  void beginFull();
  void beginFullUnguarded();
  bool mayBegin() const;
  void startupFinished();
  void fullFinished();
  void rankResults();
  void publish(const ConnSpecPtr& spec);
  void dropRuns();

  ZTString name_;
  std::unique_ptr<JSchedulerDriver> driver_;
  std::shared_ptr<JCdaRunFactory> runs_;
  std::shared_ptr<JAuthProviderService> authProvider_;
  std::atomic<bool> stopping_{false};
  mutable ZTCriticalSection lock_;
  ConnSpecPtr current_;
  std::vector<std::shared_ptr<JAcquireSpecTrigger>> requests_;
  JServerAddressTable addresses_;
  JCdaResults results_;
  std::unique_ptr<StartupOwner> startupOwner_;
  std::unique_ptr<FullOwner> fullOwner_;
  std::unique_ptr<JCdaRun> startup_;
  std::unique_ptr<JCdaRun> full_;
  // A run that has finished ends after the callback that reported it has returned.
  std::vector<std::unique_ptr<JCdaRun>> finished_;
};

}  // namespace comm::dodiv
